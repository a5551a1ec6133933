#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "gui/tiles/BigTileChooser.h"
#include "gui/widgettests/WidgetTestSupport.h"

namespace Tellurix {
namespace {

// A tiled record of nx x ny tiles that builds only its selected tiles.
TiledBuildData PickerTileSet(int nx, int ny) {
    TiledBuildData tiles;
    tiles.tilesX = nx;
    tiles.tilesY = ny;
    tiles.selection.Resize(nx, ny);
    tiles.options |= TiledCommonData::kOptionSelectedOnly;
    return tiles;
}

// The centre of tile (x, y) of an nx x ny grid in a picker, row 0 at the bottom.
QPoint TileCentre(const QWidget& picker, int nx, int ny, int x, int y) {
    return {(2 * x + 1) * picker.width() / (2 * nx), picker.height() - (2 * y + 1) * picker.height() / (2 * ny)};
}

void HoverPicker(QWidget* picker, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(picker->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(picker, &move);
}

QRgb PixelAt(const QImage& image, QPoint at) { return image.pixel(at) & 0xFFFFFF; }

constexpr QRgb kPickerGreen = 0x24B44B;   // 0x4BB424 as 0x00BBGGRR
constexpr QRgb kPickerGrey = 0x7F7F7F;
constexpr QRgb kPickerRed = 0xFF4B4B;     // press highlight over an enabled tile
constexpr QRgb kPickerMuted = 0xB46F6F;
constexpr QRgb kPickerDark = 0x404040;

TEST(TilePickerWidget, ClicksAndDragsEditTheTileSetAndReportIt) {
    widgettest::TestApplication();
    TiledBuildData tiles = PickerTileSet(4, 4);
    int changes = 0;
    std::vector<Coord> hovers;
    CTilePicker picker;
    picker.SetTileData(&tiles);
    picker.SetChangeCallback([&] { ++changes; });
    picker.SetHoverCallback([&](Coord c) { hovers.push_back(c); });
    picker.resize(100, 100);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    EXPECT_TRUE(picker.hasMouseTracking());

    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(tiles.selection.IsSelected(0, 3));
    EXPECT_EQ(tiles.selection.CountSelected(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(picker.Changed());
    picker.ClearChanged();
    QImage shot = picker.grab().toImage();
    EXPECT_EQ(PixelAt(shot, {12, 12}), kPickerGreen);
    EXPECT_EQ(PixelAt(shot, {60, 60}), kPickerGrey);
    EXPECT_EQ(PixelAt(shot, {25, 60}), 0u);   // a grid line

    // A drag from the enabled tile (0, 3) to tile (2, 2) shows the red highlight over the
    // six tiles, then turns them all off.
    QTest::mousePress(&picker, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&picker, QPoint(14, 14));
    QTest::mouseMove(&picker, QPoint(60, 40));
    shot = picker.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(widgettest::ShotFolder() + "tile-picker-drag.png"), "PNG"));
    EXPECT_EQ(PixelAt(shot, {60, 40}), kPickerRed);
    EXPECT_EQ(PixelAt(shot, {12, 40}), kPickerRed);
    EXPECT_EQ(PixelAt(shot, {85, 40}), kPickerGrey);
    QTest::mouseRelease(&picker, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(tiles.selection.CountSelected(), 0);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(picker.Changed());

    // Pressing on a disabled tile and dragging over a 3 x 2 rectangle enables it.
    QTest::mousePress(&picker, Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseMove(&picker, QPoint(64, 44));
    QTest::mouseMove(&picker, QPoint(10, 10));
    QTest::mouseRelease(&picker, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(tiles.selection.CountSelected(), 6);
    EXPECT_TRUE(tiles.selection.IsSelected(0, 2) && tiles.selection.IsSelected(2, 3));
    EXPECT_EQ(changes, 3);

    // Moves without a button report the tile under the mouse; the right button edits nothing.
    hovers.clear();
    HoverPicker(&picker, {90, 90});
    EXPECT_EQ(hovers, (std::vector<Coord>{{3, 0}}));
    QTest::mouseClick(&picker, Qt::RightButton, {}, QPoint(90, 90));
    EXPECT_FALSE(tiles.selection.IsSelected(3, 0));
    EXPECT_EQ(changes, 3);
}

TEST(TilePickerWidget, BigChooserShowsTileNumbersAndFollowsResizes) {
    widgettest::TestApplication();
    TiledBuildData tiles = PickerTileSet(16, 8);
    tiles.startNumberX = 1;
    tiles.startNumberY = 1;
    int changes = 0;
    CBigTileChooser chooser(&tiles, [&] { ++changes; });
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));

    auto* picker = chooser.findChild<CTilePicker*>("id1234");
    auto* column = chooser.findChild<QLineEdit*>("id1021");
    auto* row = chooser.findChild<QLineEdit*>("id1022");
    auto* frame = chooser.findChild<QWidget*>("id1096");
    auto* ok = chooser.findChild<QPushButton*>("id1");
    auto* cancel = chooser.findChild<QPushButton*>("id2");
    ASSERT_TRUE(picker && column && row && frame && ok && cancel);
    EXPECT_TRUE(column->isReadOnly() && row->isReadOnly());
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(picker->geometry(), frame->geometry());

    HoverPicker(picker, TileCentre(*picker, 16, 8, 3, 2));
    EXPECT_EQ(column->text(), "4");
    EXPECT_EQ(row->text(), "3");

    // The opener's callback runs after a click.
    QTest::mouseClick(picker, Qt::LeftButton, {}, TileCentre(*picker, 16, 8, 5, 6));
    EXPECT_TRUE(tiles.selection.IsSelected(5, 6));
    EXPECT_EQ(changes, 1);

    const QSize before = picker->size();
    chooser.resize(chooser.size() + QSize(100, 50));
    EXPECT_EQ(picker->size(), before + QSize(100, 50));
    EXPECT_EQ(frame->size(), picker->size());
    EXPECT_EQ(chooser.width() - picker->geometry().right() - 1, 12);
    EXPECT_EQ(chooser.height() - picker->geometry().bottom() - 1, 12);
}

TEST(TilePickerWidget, BigChooserKeepsChangesHoweverItCloses) {
    widgettest::TestApplication();
    TiledBuildData tiles = PickerTileSet(4, 2);
    CBigTileChooser chooser(&tiles, {});
    // First with OK, then with the window's close button.
    for (bool withOk : {true, false}) {
        SCOPED_TRACE(withOk);
        QTimer::singleShot(0, [&] {
            CTilePicker* picker = chooser.Picker();
            QTest::mouseClick(picker, Qt::LeftButton, {}, TileCentre(*picker, 4, 2, withOk ? 1 : 2, 1));
            if (withOk)
                chooser.findChild<QPushButton*>("id1")->click();
            else
                chooser.close();
        });
        const int result = chooser.exec();
        EXPECT_EQ(result, withOk ? QDialog::Accepted : QDialog::Rejected);
    }
    EXPECT_TRUE(tiles.selection.IsSelected(1, 1));
    EXPECT_TRUE(tiles.selection.IsSelected(2, 1));
    EXPECT_EQ(tiles.selection.CountSelected(), 2);
}

TEST(TilePickerWidget, BigChooserScreenshotWithAReferenceSelection) {
    widgettest::TestApplication();
    TiledBuildData tiles = PickerTileSet(16, 8);
    tiles.selection.SetRange({2, 1, 9, 5}, true);
    // The reference holds the left half: the selected tiles right of it show muted red, the
    // unselected ones outside it dark grey, and the unselected ones inside it the background.
    TileSelectionContainer reference(16, 8);
    reference.SetRange({0, 0, 7, 7}, true);
    CBigTileChooser chooser(&tiles, {});
    chooser.Picker()->SetReferenceSelection(&reference);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    HoverPicker(chooser.Picker(), TileCentre(*chooser.Picker(), 16, 8, 9, 5));

    const QImage shot = chooser.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(widgettest::ShotFolder() + "big-tile-chooser.png"), "PNG"));
    const QPoint origin = chooser.Picker()->pos();
    const auto at = [&](int x, int y) { return PixelAt(shot, origin + TileCentre(*chooser.Picker(), 16, 8, x, y)); };
    EXPECT_EQ(at(3, 3), kPickerGreen);
    EXPECT_EQ(at(9, 3), kPickerMuted);
    EXPECT_EQ(at(12, 6), kPickerDark);
    EXPECT_EQ(at(0, 0), kPickerGrey);
    EXPECT_EQ(chooser.findChild<QLineEdit*>("id1021")->text(), "9");
    EXPECT_EQ(chooser.findChild<QLineEdit*>("id1022")->text(), "5");
}

} // namespace
} // namespace Tellurix
