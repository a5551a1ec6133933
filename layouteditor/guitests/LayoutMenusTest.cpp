// The layout's context menus as the view shows them: the shape menu's entries, states, titled
// sections and commands and the render-extent menu's title and check, read back from the built
// QMenu; the view's presenter shows it centred on the cursor and answers the chosen command.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <memory>

#include "desktop/DesktopMain.h"
#include "desktop/tests/MainFrameFixture.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutView.h"
#include "views/widgets/ContextMenuWidget.h"

namespace Tellurix {
namespace {

class LayoutMenusTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    void BeforeFrame() override { RegisterLayoutView(); }
    void BeforeFrameGoes() override { ClearMainFrameViews(); }
    CLayoutView* Layout() { return dynamic_cast<CLayoutView*>(frame->GetViewWindow(4)); }
    static QList<QAction*> Entries(const QMenu& menu) {
        QList<QAction*> entries;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) entries << a;
        return entries;
    }
};

TEST_F(LayoutMenusTest, ShapeMenuShowsItsEntriesStatesAndFourTitledSections) {
    ASSERT_NE(Layout(), nullptr);
    auto layout = std::make_unique<LayoutGenerator>();
    LayoutShape* shape = layout->CreateShape(kShapeBox);
    ASSERT_NE(shape, nullptr);
    shape->locked = 1;
    const ContextMenu data = Layout()->Model().Editor().ShapeMenu(*shape);
    QMenu menu;
    AddContextMenuItems(&menu, data);
    const QList<QAction*> entries = Entries(menu);
    widgettest::SaveShot(&menu, "layout_shape_menu.png");
    ASSERT_EQ(size_t(entries.size()), data.size() - 2);   // the two separators of the first column

    // The titles in the order of the columns, greyed, with a separator before each new column.
    QStringList titles;
    for (QAction* a : entries)
        if (a->data().toInt() == 0) {
            titles << a->text();
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
            EXPECT_TRUE(a->font().bold());
        }
    EXPECT_EQ(titles, (QStringList{"-- Basic Commands --", "-- Z Order --", "-- Transformation --",
                                   "-- Shape Commands --", "-- Multiple Shape Commands --"}));
    for (const char* title : {"-- Transformation --", "-- Shape Commands --", "-- Multiple Shape Commands --"}) {
        const QList<QAction*> all = menu.actions();
        qsizetype at = -1;
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i]->text() == title) at = i;
        ASSERT_GT(at, 0) << title;
        EXPECT_TRUE(all[at - 1]->isSeparator()) << title;
    }
    // The commands carry their ids as data and object names; the state follows the shape.
    auto entry = [&](int id) { return menu.findChild<QAction*>(QString("id%1").arg(id)); };
    ASSERT_NE(entry(LayoutShapeEditor::kCmdLock), nullptr);
    EXPECT_EQ(entry(LayoutShapeEditor::kCmdLock)->text(), "Unlock Shape");
    EXPECT_EQ(entry(LayoutShapeEditor::kCmdProperties)->text(), "Edit Shape Properties...");
    EXPECT_EQ(entry(LayoutShapeEditor::kCmdTranslate)->text(), "Translate Shape\tT");
    const int n = shape->GetShapeMenuCount();
    QAction* group = entry(LayoutShapeEditor::kCmdShapeBase + n);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(), "Group Shapes\tG");
    EXPECT_FALSE(group->isEnabled());
    // The shape's own entries keep their states: check boxes get our check-mark icons.
    for (int i = 0; i < n; ++i) {
        const ShapeMenuItem item = shape->GetShapeMenuItem(i);
        QAction* a = entry(LayoutShapeEditor::kCmdShapeBase + i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text().toStdString(), item.text);
        EXPECT_EQ(a->isEnabled(), item.state != MENU_DISABLED);
        const bool box = item.state == MENU_CHECKED || item.state == MENU_UNCHECKED;
        EXPECT_EQ(a->isCheckable(), box);
        EXPECT_EQ(a->isChecked(), item.state == MENU_CHECKED);
        EXPECT_EQ(!a->icon().isNull(), box);
    }
}

TEST_F(LayoutMenusTest, CheckMarkIconsDifferMarkedFromUnmarked) {
    const QImage on = ContextMenuCheckIcon(true).pixmap(13, 13).toImage();
    const QImage off = ContextMenuCheckIcon(false).pixmap(13, 13).toImage();
    ASSERT_FALSE(on.isNull());
    EXPECT_NE(on, off);
    EXPECT_EQ(off.pixelColor(6, 6), QColor(Qt::white));
}

TEST_F(LayoutMenusTest, ViewShowsTheExtentMenuCentredAndAnswersTheChosenCommand) {
    ASSERT_NE(Layout(), nullptr);
    frame->SwitchView(4);
    ASSERT_TRUE(Layout()->isVisible());
    const ContextMenu data = Layout()->Model().Manager().ExtentMenu(0);
    QString title;
    bool checked = true;
    QRect shown;
    // The popup (it opens inside ShowMenu's own loop) read back, then the lock picked.
    widgettest::ChoosePopupEntry(OVM_RQManager::kCommandLockExtent, [&](QMenu* menu) {
        EXPECT_EQ(menu->objectName(), "LayoutMenu");
        title = menu->actions().value(0)->text();
        QAction* lock = menu->findChild<QAction*>(QString("id%1").arg(OVM_RQManager::kCommandLockExtent));
        if (!lock) return;
        checked = lock->isChecked();
        shown = menu->geometry();
        widgettest::SaveShot(menu, "layout_extent_menu.png");
    });
    LayoutViewWindow& window = Layout()->Model();
    const int chosen = window.ShowMenu(data, 200, 150, true);
    EXPECT_EQ(chosen, OVM_RQManager::kCommandLockExtent);
    EXPECT_EQ(title.toStdString(), data[0].text);
    EXPECT_TRUE(title.startsWith("-- Render Extent "));
    EXPECT_EQ(checked, data[1].checked);
    QWidget* canvas = Layout()->findChild<QWidget*>("id1028");
    ASSERT_NE(canvas, nullptr);
    EXPECT_LE((shown.center() - canvas->mapToGlobal(QPoint(200, 150))).manhattanLength(), 4);
}

} // namespace
} // namespace Tellurix
