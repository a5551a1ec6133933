// Corvex64's filter and selector dialogs opened through EditParameters with the library loaded:
// the Splitter's output count in the generic dialog, and the Help buttons' pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QSlider>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/QtUIServices.h"
#include "desktop/tests/DeviceDialogFixture.h"
#include "app/doc/TellurixDoc.h"
#include "app/tests/AppTestSupport.h"
#include "gui/ExternalOpener.h"
#include "gui/widgettests/WidgetTestSupport.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

using desktoptest::ClickDeviceDialogControl;
using desktoptest::DeviceDialogControl;
using desktoptest::DriveDeviceDialog;

class FilterDeviceDialogsTest : public desktoptest::DeviceDialogFixture {
protected:
    QtUIServices qtUI;   // the program's generic dialog
};

TEST_F(FilterDeviceDialogsTest, SplitterKeepsItsLinkedOutputsAndAddsTheChosenOnes) {
    Device* gen = Place("BPRL", {0, 0});
    Device* split = Place("SPLT", {200, 0});
    Device* first = Place("CLMP", {400, 0});
    Device* fourth = Place("CLMP", {400, 200});
    ASSERT_TRUE(gen && split && first && fourth);
    ASSERT_EQ(split->OutputCount(), 3);
    ASSERT_TRUE(doc->WorldForTest().Connect(gen->outputs[0], split->inputs[0], false));
    SetUIServices(&qtUI);
    // Outputs 0 and 3 linked: the splitter has 4 outputs first.
    DriveDeviceDialog([](QDialog* d) {
        auto* count = DeviceDialogControl<QSlider>(d, 4128);
        EXPECT_EQ(count->minimum(), 2);
        count->setValue(4);
        ClickDeviceDialogControl(d, 1);
    });
    ASSERT_TRUE(split->EditParameters());
    ASSERT_EQ(split->OutputCount(), 4);
    ASSERT_TRUE(doc->WorldForTest().Connect(split->outputs[0], first->inputs[0], false));
    ASSERT_TRUE(doc->WorldForTest().Connect(split->outputs[3], fourth->inputs[0], false));

    DriveDeviceDialog([](QDialog* d) {
        auto* count = DeviceDialogControl<QSlider>(d, 4128);
        EXPECT_EQ(count->minimum(), 4);
        EXPECT_EQ(count->maximum(), 16);
        auto* box = DeviceDialogControl<QLineEdit>(d, 4129);
        // Below the raised minimum: refused, the box shows 4 again.
        EXPECT_EQ(widgettest::TypeIntoAnswering(box, "1"), "Please enter an integer between 4 and 16.");
        EXPECT_EQ(box->text(), "4");
        widgettest::TypeInto(box, "5");
        desktoptest::SaveShot(d, "splitter-dialog.png");
        ClickDeviceDialogControl(d, 1);
    });
    ASSERT_TRUE(split->EditParameters());
    EXPECT_EQ(split->GetIntParameter("Outputs"), 5);
    ASSERT_EQ(split->OutputCount(), 5);
    EXPECT_EQ(split->outputs[0]->GetConnectedDevice(), first);
    EXPECT_EQ(split->outputs[3]->GetConnectedDevice(), fourth);
    EXPECT_EQ(split->outputs[4]->GetConnectedDevice(), nullptr);
    SetUIServices(&ui);
    doc->BuildWorld(nullptr, false);
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(first, 0));
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(fourth, 0));
}

// Every dialog with a Help button opens its tag's page, which the program carries; the old
// Combiner's dialog has none, but its page is there for the device list.
TEST_F(FilterDeviceDialogsTest, HelpOpensEachDialogsPage) {
    const struct {
        const char* tag;
        int help;
    } dialogs[] = {{"CHOS", 1016}, {"CLMP", 9}, {"HSEL", 3}, {"SSEL", 3}, {"MTRN", 3}, {"P_BA", 3}};
    for (const auto& c : dialogs) {
        Device* d = Place(c.tag, {0, 0});
        ASSERT_NE(d, nullptr);
        opener.opened.clear();
        const int help = c.help;
        DriveDeviceDialog([help](QDialog* dialog) {
            ClickDeviceDialogControl(dialog, help);
            EXPECT_TRUE(dialog->isVisible());   // Help leaves the dialog open
            ClickDeviceDialogControl(dialog, 2);
        });
        EXPECT_FALSE(d->EditParameters()) << c.tag;
        ASSERT_EQ(opener.opened.size(), 1u) << c.tag;
        EXPECT_EQ(fs::path(opener.opened[0]), fs::path(apptest::BinFolder()) / "help" / (std::string(c.tag) + ".html"));
    }
    for (const char* tag : {"P_BA", "COMB", "SPLT"}) {
        std::ifstream page(fs::path(apptest::BinFolder()) / "help" / (std::string(tag) + ".html"));
        ASSERT_TRUE(page) << tag;
        std::ostringstream html;
        html << page.rdbuf();
        Device* d = Make(tag);
        ASSERT_NE(d, nullptr);
        EXPECT_NE(html.str().find(std::string("<h1>") + d->GetTypeName() + "</h1>"), std::string::npos) << tag;
        d->identity.destroy(d);
    }
}

} // namespace
} // namespace Tellurix
