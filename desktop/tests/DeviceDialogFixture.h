#pragma once
// The fixture of the device dialog tests that open the plug-ins' dialogs through
// EditParameters, as the program does: a document with the plug-ins loaded, the desktop test
// application, and an opener that records the help pages asked for.
#include "desktop/tests/DesktopTestApp.h"
#include "app/doc/TellurixDoc.h"
#include "app/tests/AppTestSupport.h"
#include "gui/ExternalOpener.h"

namespace Tellurix::desktoptest {

class DeviceDialogFixture : public apptest::DocFixture {
protected:
    void SetUp() override {
        TestApplication();
        DocFixture::SetUp();
        SetExternalOpener(&opener);
    }
    void TearDown() override {
        SetExternalOpener(nullptr);
        DocFixture::TearDown();
    }
    // A device of `tag` placed in the main world.
    Device* Place(const char* tag, IntPoint at) {
        Device* d = Make(tag);
        EXPECT_NE(d, nullptr) << tag;
        if (d) {
            EXPECT_TRUE(doc->AddDevice(&doc->WorldForTest(), d, at));
        }
        return d;
    }
    RecordingOpener opener;
};

} // namespace Tellurix::desktoptest
