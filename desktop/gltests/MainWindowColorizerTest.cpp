// The Colorizer's own dialog reached as a user reaches it: a double click on the device in the
// graph editor of the main window as the program builds it (QtAppWindow, CMainFrame, Corvex64
// loaded with its dialogs) over the example "Terraced Mesa".
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <vector>

#include "desktop/MainFrame.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/partsbar/WorkViewClient.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "core/device/Device.h"
#include "core/image/ColorTable.h"
#include "editor/gui/WorkView.h"
#include "gui/widgettests/WidgetTestSupport.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

class MainWindowColorizerTest : public MainWindowOnWorldTest {
protected:
    void SetUp() override {
        MainWindowStartTest::SetUp();
        if (IsSkipped()) return;
        const std::string bin = apptest::BinFolder();
        fs::copy_file(bin + kColorTableNamesFile, program() + kColorTableNamesFile);
        fs::copy_file(bin + "Examples/Terraced Mesa.trd", scratch.path + "mesa.trd");
        StartOn(scratch.path + "mesa.trd");
    }
};

TEST_F(MainWindowColorizerTest, ADoubleClickOpensColorizeWithTheTableNamesAndAKeyDragStays) {
    Device* colorizer = Named("Canyon Colours");
    ASSERT_TRUE(colorizer);
    ASSERT_STREQ(colorizer->GetTag(), "COG2");
    doc->BuildWorld(nullptr, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->WorldForTest().IsBuilt(colorizer, 0); }, 20000));

    doc->MarkSaved();
    const std::vector<uint8_t> record = CTellurixDoc::SaveDeviceRecord(colorizer);
    std::vector<std::string> names;
    ASSERT_TRUE(ReadColorTableNames(program() + kColorTableNamesFile, 1 << 16, names));
    ASSERT_GT(names.size(), 1u);
    bool shown = false;
    QTimer::singleShot(200, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), "Colorize");
        auto* tables = dialog->findChild<QComboBox*>("id1034");
        ASSERT_TRUE(tables);
        ASSERT_GE(tables->count(), 2);
        EXPECT_EQ(tables->itemText(0).toStdString(), names[0]);
        EXPECT_EQ(tables->itemText(1).toStdString(), names[1]);
        // A key dragged along the strip, then Cancel: the edit stays, the results go stale.
        QWidget* editor = dialog->findChild<QWidget*>("id1098");
        ASSERT_TRUE(editor);
        const QPoint start(editor->width() / 2, editor->height() / 2);
        QTest::mousePress(editor, Qt::LeftButton, {}, start);
        QTest::mouseRelease(editor, Qt::LeftButton, {}, start);
        QTest::mousePress(editor, Qt::LeftButton, {}, start);
        QTest::mouseMove(editor, start + QPoint(20, 0));
        QTest::mouseMove(editor, start + QPoint(60, 0));
        QTest::mouseRelease(editor, Qt::LeftButton, {}, start + QPoint(60, 0));
        widgettest::SaveShot(dialog, "main-window-colorize-dialog.png");
        dialog->reject();
    });
    QTest::mouseDClick(view, Qt::LeftButton, {}, PixelOf(colorizer));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(doc->WorldForTest().IsBuilt(colorizer, 0));
    // What Cancel kept is an edit: marked, and one Ctrl+Z gives the colours back.
    EXPECT_NE(CTellurixDoc::SaveDeviceRecord(colorizer), record);
    EXPECT_TRUE(doc->IsModified());
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetBuildEngine()->IsFinished(); }, 20000));
    main->OnFrameworkIdle();
    QApplication::setActiveWindow(view->window());
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 2000));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc->UndoPosition(), 1);
    EXPECT_EQ(CTellurixDoc::SaveDeviceRecord(Named("Canyon Colours")), record);
}

} // namespace
} // namespace Tellurix
