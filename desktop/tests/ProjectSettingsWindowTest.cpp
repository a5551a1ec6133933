// The project settings sheet's three pages typed into by id on an example world through
// command 32792, OK keeping and Cancel restoring the world, and the world information pop-up
// after a world file opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>

#include "desktop/QtUIServices.h"
#include "desktop/dialogs/PreferencesSheet.h"
#include "desktop/dialogs/ProjectSettingsPages.h"
#include "desktop/dialogs/WorldInfoPopup.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/frame/CommandIds.h"
#include "gui/tiles/BigTileChooser.h"
#include "gui/tiles/TilePicker.h"
#include "gui/widgettests/WidgetTestSupport.h"

using namespace Tellurix;

namespace {

// Types into the project settings pages and watches the document's world change while the sheet is
// still open. BeforeShow loads an example and reduces it to one known extent and scale, so exact
// texts and numbers can be expected. WithModal opens a dialog, runs the test's step in its modal
// loop and closes it with OK or Cancel, which decides whether the edits already made to the world
// stay or are taken back. OnPage searches the current tab only, so the tab has to be selected
// first. WithModal can be nested, as the tile chooser opened from within the sheet shows.
class ProjectSettingsWindowTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    void BeforeShow() override {
        ASSERT_TRUE(doc->OpenDocument(apptest::BinFolder() + "Examples/Perlin Hills.trd"));
        DeviceWorld& w = doc->WorldForTest();
        w.fields.extents.resize(1);
        // Width 4 and height 2 at resolution 1024 are the basis of the texts checked on the first
        // page, and CancelRestoresExtentsAndScale compares against this same extent.
        w.fields.extents[0] = RenderExtent("Main", 0, 0, 4, 2, 1024);
        w.fields.activeExtent = 0;
        // With non-square extents off, typing a width also changes the height; the first test
        // relies on that.
        w.fields.settings.allowNonSquare = 0;
        w.fields.settings.elevationRange = 1.0f;
        w.fields.settings.elevationBase = 0.0f;
        w.fields.settings.unitSystem = 0;
        // Clears the modified state these direct writes may leave, so that IsModified() later
        // speaks for the sheet alone.
        doc->MarkSaved();
    }
    // Runs `step` on the modal widget the command opens, then closes it with OK or Cancel.
    template <class D>
    void WithModal(const std::function<void()>& open, const std::function<void(D&)>& step, bool ok) {
        bool ran = false;
        // Has to be queued before open(), which blocks until the dialog closes. The captured
        // locals stay alive because open() is still running when the step is called.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
            if (!dialog) return;
            ran = true;
            step(*dialog);
            // The cast calls accept() through QDialog, whatever access D gives its own override;
            // being virtual, the call still reaches D. A step that closed the dialog itself skips
            // this line.
            if (dialog->isVisible()) ok ? static_cast<QDialog*>(dialog)->accept() : dialog->reject();
        });
        open();
        EXPECT_TRUE(ran);
    }
    // Ids repeat between tabs: 1022 is the size text on the first, a tile edit on the second and
    // the author on the third. A missing control is reported with its id and comes back as null.
    template <class W>
    static W* OnPage(CPropertySheetTX& sheet, int id) {
        W* w = sheet.Tabs()->currentWidget()->findChild<W*>(QString("id%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    static void Type(QLineEdit* edit, const char* text) {
        widgettest::TypeInto(edit, text);
    }
    // Pictures go to a screens folder beside the binary folder; it is created when absent, and an
    // existing one is left as it is.
    static void ProjectShot(QWidget& widget, const std::string& name) {
        const std::string folder = std::string(TX_BIN_DIR "/../screens/");
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(widget.grab().save(QString::fromStdString(folder + name), "PNG"));
    }
    void ProjectSettings() { frame->ExecuteCommand(Cmd::ProjectSettings); }
};

} // namespace

TEST_F(ProjectSettingsWindowTest, PagesWriteTheWorldAndOkKeepsIt) {
    WithModal<CPropertySheetTX>([this] { ProjectSettings(); }, [&](CPropertySheetTX& sheet) {
        EXPECT_EQ(sheet.windowTitle(), "Project Settings");
        // Page 1: the texts of a 4 x 2 extent at 1024, then a square width.
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1022)->text(), "1024 x 512");
        // 4 world units over 1024 pixels at 31.25 m make 32,000 m, so one unit counts as 8,000 m.
        EXPECT_EQ(OnPage<QLabel>(sheet, 1055)->text(), "31.250 m/pixel");
        // 1024 x 512 is 524,288 pixels, which at 4 bytes each is 2 MB.
        EXPECT_EQ(OnPage<QLabel>(sheet, 1077)->text(), "2 MB");
        ProjectShot(sheet, "project_extents.png");
        // The right edge moves from 4 to 3, and as the extent must be square its height becomes 3
        // too, taking y1 from 2 to 3.
        Type(OnPage<QLineEdit>(sheet, 1021), "3");
        EXPECT_FLOAT_EQ(doc->WorldForTest().fields.extents[0].x1, 3.0f);
        EXPECT_FLOAT_EQ(doc->WorldForTest().fields.extents[0].y1, 3.0f);
        // This edit was not typed into; the page rewrote it, with six decimals, from the new
        // extent.
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1027)->text(), "3.000000");
        OnPage<QCheckBox>(sheet, 1041)->click();   // save memory

        // Page 2: 4 x 4 tiles, the chosen tiles only.
        sheet.Tabs()->setCurrentIndex(1);
        // One slider sets both directions: the sample name below ends in x3_y3, the last index of
        // 4 columns and 4 rows.
        OnPage<QSlider>(sheet, 1024)->setValue(4);
        EXPECT_EQ(doc->WorldForTest().fields.extents[0].tiledData.tilesX, 4);
        // The names the build writes: one digit is enough for 4 tiles.
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1026)->text(), "file_x3_y3.bmp");
        // Only a difference is checked, so the wording of the merged size may change without
        // breaking the test.
        const QString unshared = OnPage<QLabel>(sheet, 1042)->text();
        OnPage<QCheckBox>(sheet, 1064)->click();   // shared edges lie once in the merged size
        EXPECT_NE(OnPage<QLabel>(sheet, 1042)->text(), unshared);
        OnPage<QCheckBox>(sheet, 1064)->click();
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1021)->text(), "(all)");
        // Switching from all tiles to chosen ones replaces "(all)" with a first and a last tile.
        OnPage<QCheckBox>(sheet, 1039)->click();
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1021)->text(), "0, 0");
        // The first tile becomes 2,2 while the last one stays at 3,3, so columns 2 to 3 and rows 2
        // to 3 are chosen: 2 x 2 = 4 tiles.
        Type(OnPage<QLineEdit>(sheet, 1021), "2,2");
        EXPECT_EQ(doc->WorldForTest().fields.extents[0].tiledData.selection.CountSelected(), 4);
        ProjectShot(sheet, "project_tiles.png");

        // Page 3: a maximum elevation and the author.
        sheet.Tabs()->setCurrentIndex(2);
        Type(OnPage<QLineEdit>(sheet, 1032), "1.5");
        EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationRange, 1.5f);
        // The cancel test has position 150 for 2.0, which is 75 steps per unit; 1.5 would be 112.5
        // and lands on 112.
        EXPECT_EQ(OnPage<QSlider>(sheet, 1060)->value(), 112);
        Type(OnPage<QLineEdit>(sheet, 1022), "A. Surveyor");
        ProjectShot(sheet, "project_scale.png");
    }, true);
    const DeviceWorld& w = doc->WorldForTest();
    EXPECT_FLOAT_EQ(w.fields.extents[0].x1, 3.0f);
    EXPECT_FLOAT_EQ(w.fields.settings.elevationRange, 1.5f);
    EXPECT_EQ(w.fields.author, "A. Surveyor");
    EXPECT_EQ(w.fields.saveMemory, 1);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(ProjectSettingsWindowTest, AGrooveClickMovesTheNotchSlidersOneStep) {
    // Right of the handle on the groove: a page step up.
    auto grooveClick = [](QSlider* slider) {
        // Four pixels inside the right end and at half height, which is clear of the handle as
        // long as the slider is not near its maximum.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 4, slider->height() / 2));
    };
    WithModal<CPropertySheetTX>([this] { ProjectSettings(); }, [&](CPropertySheetTX& sheet) {
        auto* resolution = OnPage<QSlider>(sheet, 1072);
        // Positions act as powers of two: 10 stands for 1024 and 11 for 2048. Qt's default page
        // step of 10 would overshoot, so the slider must move by 1.
        ASSERT_EQ(resolution->value(), 10);   // 1024
        grooveClick(resolution);
        EXPECT_EQ(resolution->value(), 11);
        EXPECT_EQ(doc->WorldForTest().fields.extents[0].resolution, 2048);
        sheet.Tabs()->setCurrentIndex(1);
        auto* tileResolution = OnPage<QSlider>(sheet, 1074);
        // The fixture sets no tile resolution, so the step is measured from the position found.
        const int before = tileResolution->value();
        grooveClick(tileResolution);
        EXPECT_EQ(tileResolution->value(), before + 1);
    }, false);
}

TEST_F(ProjectSettingsWindowTest, CancelRestoresExtentsAndScale) {
    WithModal<CPropertySheetTX>([this] { ProjectSettings(); }, [&](CPropertySheetTX& sheet) {
        Type(OnPage<QLineEdit>(sheet, 1031), "0.5");
        sheet.Tabs()->setCurrentIndex(2);
        OnPage<QSlider>(sheet, 1060)->setValue(150);
        // Proves that the world really was changed before Cancel; otherwise the checks below would
        // pass with nothing to restore.
        EXPECT_FLOAT_EQ(doc->WorldForTest().fields.settings.elevationRange, 2.0f);
    }, false);
    const DeviceWorld& w = doc->WorldForTest();
    // The whole extent is compared, so a field left behind by the typed coordinate would show up
    // here.
    EXPECT_EQ(w.fields.extents[0], RenderExtent("Main", 0, 0, 4, 2, 1024));
    EXPECT_FLOAT_EQ(w.fields.settings.elevationRange, 1.0f);
    // Cancel also leaves the document unmodified, as it was after MarkSaved().
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(ProjectSettingsWindowTest, InformationPopupAfterOpeningAWorld) {
    doc->WorldForTest().fields.author = "Ada";
    doc->WorldForTest().fields.description = "Rolling hills\nand a lake";
    doc->WorldForTest().fields.showInfoOnOpen = true;
    const std::string path = scratch.path + "info.trd";
    // The author, description and flag go through a file, because the pop-up describes the world
    // just opened from disk.
    ASSERT_TRUE(doc->SaveDocument(path));
    // Both this preference and the world's own showInfoOnOpen are set for the pop-up to appear.
    doc->prefs.showStartInfo = true;
    WithModal<CWorldInfoPopup>([&] { doc->OnOpenDocument(path); }, [&](CWorldInfoPopup& popup) {
        EXPECT_EQ(popup.findChild<QLineEdit*>("id1022")->text(), "Ada");
        EXPECT_EQ(popup.findChild<QPlainTextEdit*>("id1021")->toPlainText(), "Rolling hills\nand a lake");
        // This field was never filled in: it holds a placeholder text and is hidden.
        EXPECT_EQ(popup.findChild<QLineEdit*>("id1023")->text(), "(none)");
        EXPECT_TRUE(popup.findChild<QLineEdit*>("id1023")->isHidden());
        auto* again = popup.findChild<QCheckBox*>("id1063");
        EXPECT_TRUE(again->isChecked());
        ProjectShot(popup, "world_info.png");
        // Unticking the box clears the preference once OK closes the pop-up. The world's own flag
        // is left alone.
        again->click();
    }, true);
    EXPECT_FALSE(doc->prefs.showStartInfo);
    EXPECT_TRUE(doc->WorldForTest().fields.showInfoOnOpen);

    // The preference off: no pop-up (a modal one would block the open).
    ASSERT_TRUE(doc->OnOpenDocument(path));
}

TEST_F(ProjectSettingsWindowTest, TilePickerClicksAreUndoneByCancelAndIgnoredForAllTiles) {
    TiledBuildData& tiles = doc->WorldForTest().fields.extents[0].tiledData;
    tiles.tilesX = tiles.tilesY = 4;
    // Gives the selection a 4 x 4 grid with nothing chosen, so one click must bring the count to
    // exactly 1.
    tiles.selection.Resize(4, 4);
    tiles.options |= TiledCommonData::kOptionSelectedOnly;
    WithModal<CPropertySheetTX>([this] { ProjectSettings(); }, [&](CPropertySheetTX& sheet) {
        sheet.Tabs()->setCurrentIndex(1);
        auto* picker = OnPage<QWidget>(sheet, 1234);
        // Five pixels from the left and bottom edges hits the lower left tile.
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(5, picker->height() - 5));
        EXPECT_EQ(doc->WorldForTest().fields.extents[0].tiledData.selection.CountSelected(), 1);
        EXPECT_NE(OnPage<QLineEdit>(sheet, 1021)->text(), "(all)");
    }, false);
    EXPECT_EQ(doc->WorldForTest().fields.extents[0].tiledData.selection.CountSelected(), 0);

    // With the option cleared every tile is built, so the same click must change neither the
    // selection nor the two texts, and the button for the large chooser is disabled.
    tiles.options &= ~TiledCommonData::kOptionSelectedOnly;
    WithModal<CPropertySheetTX>([this] { ProjectSettings(); }, [&](CPropertySheetTX& sheet) {
        sheet.Tabs()->setCurrentIndex(1);
        auto* picker = OnPage<QWidget>(sheet, 1234);
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(5, picker->height() - 5));
        EXPECT_EQ(doc->WorldForTest().fields.extents[0].tiledData.selection.CountSelected(), 0);
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1021)->text(), "(all)");
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1022)->text(), "(all)");
        EXPECT_FALSE(OnPage<QWidget>(sheet, 1016)->isEnabled());
        // A locked extent: its six coordinate edits are disabled.
        sheet.Tabs()->setCurrentIndex(0);
        // Id 1042 is the lock box only on the first tab; on the second it is the merged size
        // label, so the tab change above is needed.
        OnPage<QCheckBox>(sheet, 1042)->click();
        for (int id : {1023, 1026, 1027, 1028, 1021, 1031}) EXPECT_FALSE(OnPage<QWidget>(sheet, id)->isEnabled()) << id;
    }, true);
}

namespace {
// Black pixels of a picker's picture: its grid lines.
int GridPixels(QWidget& picker) {
    const QImage image = picker.grab().toImage();
    int n = 0;
    // The mask drops the alpha byte, so opaque black, 0xFF000000, counts as black.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == 0;
    return n;
}
} // namespace

TEST_F(ProjectSettingsWindowTest, ANewExtentsTilesAreChosenInAGridOfItsTileCounts) {
    // The extent as made new: 2 x 2 tiles and a selection that has no grid yet.
    ASSERT_EQ(doc->WorldForTest().fields.extents[0].tiledData.selection.CountX(), 0);
    WithModal<CPropertySheetTX>([this] { ProjectSettings(); }, [&](CPropertySheetTX& sheet) {
        sheet.Tabs()->setCurrentIndex(1);
        OnPage<QCheckBox>(sheet, 1039)->click();   // "Build all tiles" off
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1021)->text(), "0, 0");
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1022)->text(), "1, 1");
        auto* picker = OnPage<CTilePicker>(sheet, 1234);
        EXPECT_EQ(picker->Model().CountX(), 2);
        EXPECT_EQ(picker->Model().CountY(), 2);
        // One vertical line is at most as many pixels as the picker is high, so more than two
        // heights of black means several lines were drawn. An empty picker fails.
        EXPECT_GT(GridPixels(*picker), picker->height() * 2) << "the grid is drawn";
        ProjectShot(sheet, "project_tiles_new_extent.png");
        // A second modal loop runs inside the sheet's step. The chooser is then the active modal
        // widget, so the inner WithModal finds it and closes it while the sheet stays open.
        WithModal<CBigTileChooser>([&] { OnPage<QPushButton>(sheet, 1016)->click(); }, [&](CBigTileChooser& chooser) {
            EXPECT_EQ(chooser.windowTitle(), "Choose Tiles");
            auto* big = chooser.findChild<CTilePicker*>("id1234");
            ASSERT_TRUE(big);
            EXPECT_EQ(big->Model().CountX(), 2);
            EXPECT_GT(GridPixels(*big), big->height() * 2);
            // In a grid of 2 x 2, a quarter of the width and height is the middle of the upper
            // left tile.
            QTest::mouseClick(big, Qt::LeftButton, {}, QPoint(big->width() / 4, big->height() / 4));
            ProjectShot(chooser, "project_choose_tiles.png");
        }, true);
        EXPECT_EQ(doc->WorldForTest().fields.extents[0].tiledData.selection.CountSelected(), 1);
        // Rows count from the bottom, so the upper row of two is row 1.
        EXPECT_EQ(OnPage<QLineEdit>(sheet, 1021)->text(), "0, 1") << "the upper left tile";
    }, true);
}
