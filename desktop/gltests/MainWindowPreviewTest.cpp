// The side panel's preview in the main window as the program builds it: a world opened from the
// File menu over the start-up project and built with Ctrl+B; each device clicked in the device
// list is drawn in the preview, read back as the area shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <deque>

#include "desktop/MainFrame.h"
#include "desktop/MultiViewSplitter.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/panel/LeftSideNew.h"
#include "desktop/panel/PanelPreviewArea.h"
#include "desktop/tests/OpenFileQueueUI.h"
#include "core/device/Device.h"
#include "gui/widgettests/ShownGLFrame.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {
namespace {

// Boxes as scripted; the open dialog answers with the next queued path.
using OpenAnsweringUI = desktoptest::OpenFileQueueUI<ScriptedUI>;

class MainWindowPreviewTest : public MainWindowOnWorldTest {
protected:
    void SetUp() override {
        iniLines["Show_report_after"] = "0";
        iniLines["PostBuild_Action"] = "0";
        MainWindowStartTest::SetUp();
        if (IsSkipped()) return;
        SetUIServices(&openUI);
        StartOn("");
    }
    LeftSideNew* Panel() const { return dynamic_cast<LeftSideNew*>(main->Splitter()->widget(0)); }
    // Clicks the device list's item of that name, as a user does.
    void ClickDevice(const char* name) {
        QTreeWidget& tree = Panel()->Tree();
        const QList<QTreeWidgetItem*> items = tree.findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1) << name;
        tree.scrollToItem(items.front());
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(items.front()).center());
        ASSERT_TRUE(doc->GetSelectedDevice());
        EXPECT_STREQ(doc->GetSelectedDevice()->GetName(), name);
    }
    QImage Shown(const char* name) {
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QTest::qWait(10);
        }
        ViewGLWidget* gl = Panel()->Preview().GLView();
        if (!gl) return {};
        QImage image = widgettest::ShownGLFrame(*gl);
        image.save(QString::fromStdString(desktoptest::ShotFolder() + name), "PNG");
        return image;
    }
    static int NotBlack(const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) != 0;
        return n;
    }

    OpenAnsweringUI openUI;
};

TEST_F(MainWindowPreviewTest, AfterOpenAndBuildEachDeviceClickedInTheListIsPreviewed) {
    ASSERT_TRUE(Panel());
    ASSERT_TRUE(Panel()->Preview().GLView());
    openUI.files = {scratch.path + "hills.trd"};
    QApplication::setActiveWindow(main);
    QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(doc->DocumentPath(), scratch.path + "hills.trd");
    QTest::keyClick(main, Qt::Key_B, Qt::ControlModifier);
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);

    ClickDevice("Hills");
    const QImage hills = Shown("main-window-preview-hills.png");
    EXPECT_EQ(Panel()->Preview().StatusText(), "");
    const int all = hills.width() * hills.height();
    EXPECT_GT(NotBlack(hills), all / 5) << "the Hills terrain is drawn";

    ClickDevice("Light Map");
    const QImage light = Shown("main-window-preview-light-map.png");
    EXPECT_EQ(Panel()->Preview().StatusText(), "");
    EXPECT_GT(NotBlack(light), all / 2);
    EXPECT_GT(widgettest::DifferingPixels(hills, light, 8), all / 10) << "the Light Map replaces the Hills picture";
}

} // namespace
} // namespace Tellurix
