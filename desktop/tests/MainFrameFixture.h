#pragma once
// A shown main frame over a fresh document in a scratch user folder, with the test's own UI
// services (UI: a QtUIServices with scripted answers) owning its boxes. Recent files the frame
// is given are kept in `recent`. BoxRecordingUI is the UI of fixtures that only watch the boxes.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/MainFrame.h"
#include "desktop/QtUIServices.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/startup/MessageHooks.h"
#include "app/tests/AppTestSupport.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix::desktoptest {

// Records the text of each message box and answers OK.
class BoxRecordingUI : public QtUIServices {
public:
    int ShowMessageBox(const char* text, const char*, unsigned) override {
        boxes.push_back(text);
        return TX_IDOK;
    }
    std::vector<std::string> boxes;
};

template <class UI>
class MainFrameFixture : public apptest::AppFixture {
protected:
    void SetUp() override {
        TestApplication();
        AppFixture::SetUp();
        SetUIServices(&windowUI);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::User, scratch.path);
        std::filesystem::create_directories(scratch.path + "macros");
        CTellurixDoc::checkEditStamps = true;
        doc = new CTellurixDoc();
        SetDocument(doc);
        doc->startupFinished = true;
        // Every frame starts from the placeholder views; a fixture registers its own views here.
        ClearMainFrameViews();
        BeforeFrame();
        frame = new CMainFrame(*doc, hooks, [] { return nullptr; }, [this](const std::string& p) { recent.push_back(p); });
        doc->SetFrame(frame);
        windowUI.SetOwner(frame);
        BeforeShow();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        frame->activateWindow();
    }
    void TearDown() override {
        BeforeFrameGoes();
        windowUI.SetOwner(nullptr);
        delete frame.data();
        delete doc;
        doc = nullptr;
        AppFixture::TearDown();
    }
    // Steps of a fixture's own around the frame's life.
    virtual void BeforeFrame() {}
    virtual void BeforeShow() {}
    virtual void BeforeFrameGoes() {}

    UI windowUI;
    CTellurixDoc* doc = nullptr;
    MainThreadHooks hooks{host.appImpl, doc};
    QPointer<CMainFrame> frame;
    std::vector<std::string> recent;
};

} // namespace Tellurix::desktoptest
