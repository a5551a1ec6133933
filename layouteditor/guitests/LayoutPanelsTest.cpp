// The layout view's general panel in the main frame: made at the first show in its place, its
// controls by id, the new render extent named through the name hook, the device buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include "desktop/DesktopMain.h"
#include "desktop/tests/MainFrameFixture.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "layout/LayoutHooks.h"
#include "layouteditor/gui/LayoutPanels.h"
#include "layouteditor/gui/LayoutView.h"

namespace Tellurix {
namespace {

std::string offeredName;
bool NameAs(std::string& name) {
    offeredName = name;
    name = "Coast";
    return true;
}
bool Cancel(std::string& name) {
    offeredName = name;
    return false;
}

class LayoutPanelsTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    void BeforeFrame() override { RegisterLayoutView(); }
    void BeforeFrameGoes() override {
        SetLayoutDialogHooks(saved);
        ClearMainFrameViews();
    }
    CLayoutView* Layout() { return dynamic_cast<CLayoutView*>(frame->GetViewWindow(4)); }
    void SetNameHook(bool (*hook)(std::string&)) {
        LayoutDialogHooks hooks = saved;
        hooks.nameRenderExtent = hook;
        SetLayoutDialogHooks(hooks);
    }
    QAbstractButton* Button(int id) {
        return Layout()->GeneralPanel()->findChild<QAbstractButton*>(QString("id%1").arg(id));
    }
    LayoutDialogHooks saved = GetLayoutDialogHooks();
};

TEST_F(LayoutPanelsTest, GeneralPanelShowsOnTheOverviewAndNamesANewExtent) {
    ASSERT_NE(Layout(), nullptr);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    frame->SwitchView(4);
    ASSERT_TRUE(Layout()->isVisible());
    EXPECT_TRUE(Layout()->Panel(1)->isVisible());
    LayoutGeneralDialog* panel = Layout()->GeneralPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(Layout()->Panel(1)->pos(), QPoint(0, 60));
    for (int id : {1003, 1004, 1016, 1017, 1018, 1019, 1025, 1089})
        EXPECT_NE(Button(id), nullptr) << id;
    for (int id : {32842, 32843, 32845}) EXPECT_NE(panel->findChild<QAction*>(QString("id%1").arg(id)), nullptr) << id;
    EXPECT_FALSE(Button(1003)->isEnabled());   // no device selected
    EXPECT_FALSE(Button(1004)->isEnabled());
    widgettest::SaveShot(panel, "layout_general_panel.png");

    // Cancel in the name dialog changes nothing; OK appends the named copy and makes it active.
    SetNameHook(&Cancel);
    Button(1018)->click();
    EXPECT_EQ(offeredName, "New Viewport 2");
    EXPECT_EQ(doc->WorldForTest().ExtentCount(), 1);
    SetNameHook(&NameAs);
    Button(1018)->click();
    ASSERT_EQ(doc->WorldForTest().ExtentCount(), 2);
    EXPECT_EQ(doc->WorldForTest().fields.activeExtent, 1);
    EXPECT_STREQ(doc->WorldForTest().fields.extents[1].name, "Coast");
    EXPECT_EQ(Layout()->Model().Manager().Mode(), HandleMode::RenderExtents);
    // The mode toolbar runs the view's mode commands.
    panel->findChild<QAction*>("id32842")->trigger();
    EXPECT_EQ(Layout()->Model().Manager().Mode(), HandleMode::Navigate);
    // Without the hook the command does nothing, as Cancel.
    SetNameHook(nullptr);
    Button(1018)->click();
    EXPECT_EQ(doc->WorldForTest().ExtentCount(), 2);
}

TEST_F(LayoutPanelsTest, DeactivatingTheGeneralPanelTakesTheViewOffTheIdleList) {
    frame->SwitchView(4);
    ASSERT_TRUE(Layout()->isVisible());
    ASSERT_NE(Layout()->GeneralPanel(), nullptr);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(frame, &activate);
    const size_t drawing = hooks.idleCallbacks.Size();
    ASSERT_GT(drawing, 0u);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(Layout()->GeneralPanel(), &deactivate);
    EXPECT_EQ(hooks.idleCallbacks.Size(), drawing - 1);
}

TEST_F(LayoutPanelsTest, TheProgramFillsTheNameHook) {
    InstallDesktopDialogHooks();
    EXPECT_NE(GetLayoutDialogHooks().nameRenderExtent, nullptr);
}

} // namespace
} // namespace Tellurix
