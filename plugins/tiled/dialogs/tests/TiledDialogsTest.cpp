// The Tiled File Input's and the Coverage Maker's dialogs, run through the devices' edits and
// driven by control ids.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "gui/ExternalOpener.h"
#include "gui/tiles/TilePicker.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/tiled/devices/CoverageMaker.h"
#include "plugins/tiled/devices/TileCache.h"
#include "plugins/tiled/dialogs/CoverageDialog.h"
#include "plugins/tiled/dialogs/TiledDialogs.h"
#include "plugins/tiled/dialogs/TiledInputDialog.h"
#include "plugins/tiled/tests/TiledTestSupport.h"

using namespace TiledTest;
namespace wt = Tellurix::widgettest;

namespace {

// Fixture for dialogs that run modally inside EditParameters(): a test first queues a driver with
// Drive(), then makes the call that blocks until the driver or its end code has closed the dialog.
struct TiledDialogs : TiledWorld {
    void SetUp() override {
        // Qt needs its application object before the first widget is made.
        wt::TestApplication();
        TiledWorld::SetUp();
        RegisterQuorvaneDialogs();
        // Control 3 of the dialog opens a help page below the Program folder, so the folder and a
        // small TFLI.html are made here. RgbToggledTwiceFlushesOnceAtOk looks for that file name
        // in `opener`.
        std::filesystem::create_directories(dir / "program" / "help");
        std::ofstream(dir / "program" / "help" / "TFLI.html") << "<p>help</p>";
        ASSERT_TRUE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, (dir / "program").string().c_str()));
        Tellurix::SetExternalOpener(&opener);
    }
    void TearDown() override {
        // `opener` is a member of this fixture, so the global pointer to it is taken back before
        // the fixture goes.
        Tellurix::SetExternalOpener(nullptr);
        TiledWorld::TearDown();
    }
    // Runs `drive` on the next modal dialog; it ends it itself or `ok` does.
    static void Drive(std::function<void(QDialog*)> drive, int end = -1) {
        // `drive` and `end` are captured by copy because this lambda runs after Drive() has
        // returned, inside the modal loop of a later call. The test's own lambdas may capture
        // locals by reference, since the test body is still waiting in that call.
        wt::DriveModalDialog([drive, end](QDialog* d) {
            drive(d);
            // 1 closes as OK and 0 as Cancel; the default -1 leaves the closing to `drive`, for
            // instance by a click on a button.
            if (end == 1) d->accept();
            else if (end == 0) d->reject();
        });
    }
    template <class W = QWidget>
    static W* C(QWidget* d, int id) {
        return wt::DialogControl<W>(d, id);
    }
    // A read-out may be a line edit or a label, so both are tried under the object name "id" plus
    // the number, such as "id1012". An unknown id fails the test and gives an empty text.
    static QString Text(QWidget* d, int id) {
        if (auto* e = d->findChild<QLineEdit*>(QStringLiteral("id%1").arg(id))) return e->text();
        if (auto* l = d->findChild<QLabel*>(QStringLiteral("id%1").arg(id))) return l->text();
        ADD_FAILURE() << "no text control " << id;
        return {};
    }
    static void Click(QWidget* d, int id) {
        auto* b = C<QAbstractButton>(d, id);
        // The assertion returns from this helper only; the calling driver runs on, so the dialog
        // still gets closed.
        ASSERT_NE(b, nullptr);
        b->click();
    }
    // A detected 2 x 2 PNG tileset with every tile read into its cache.
    TiledFileInput* Loaded(const char* pattern = "t_%d_%d.png") {
        WriteTileset(pattern, 2, 2, 9, 9, true, Ramp);
        TiledFileInput* d = Input(pattern);
        EXPECT_EQ(d->DetectTileset(false), 1);
        // The range scan goes through the cache and leaves four entries there. That is the
        // baseline of the flush tests: still 4 while a flush is pending, 0 once it is done.
        d->ScanElevationRange();
        EXPECT_EQ(d->GetCache()->EntryCount(), 4u);
        return d;
    }
    int Calls(const char* prefix) {
        const auto calls = doc.Calls();
        // rfind with position 0 can match only at the start of the text, which makes it a "starts
        // with" test on the recorded calls.
        return int(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    wt::RecordingOpener opener;
};

// Two clicks bring the flag back to its opening value, yet the flush stays pending: a toggle only
// leaves a mark, and the cache is emptied when the dialog ends with OK.
TEST_F(TiledDialogs, RgbToggledTwiceFlushesOnceAtOk) {
    TiledFileInput* d = Loaded();
    TFITileCache* cache = d->GetCache();
    Drive([&](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Tiled File Input");
        EXPECT_EQ(Text(dlg, 1012), "2 by 2 (4 total)");
        EXPECT_EQ(Text(dlg, 1016), "PNG");
        EXPECT_EQ(Text(dlg, 1018), "9x9 (18x18)");
        Click(dlg, 1010);
        Click(dlg, 1010);
        EXPECT_TRUE(Text(dlg, 1028).startsWith("0.01 (")) << "natural elevations of a PNG: value and elevation";
        auto* tid = dynamic_cast<TiledInputDlg*>(dlg);
        ASSERT_NE(tid, nullptr);
        EXPECT_TRUE(tid->FlushPending());
        EXPECT_EQ(cache->EntryCount(), 4u) << "toggles only mark the cache stale";
        EXPECT_EQ(Text(dlg, 1021), "4");
        wt::SaveShot(dlg, "tiled-input-dialog.png");
        // Help leaves the dialog open; control 1 is the OK that ends it, so Drive() needs no end
        // code here.
        Click(dlg, 3);
        Click(dlg, 1);
    });
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(cache->EntryCount(), 0u);
    EXPECT_EQ(cache->GetMisses(), 0u);
    EXPECT_EQ(d->GetBlock().data.rgb, 0);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(std::filesystem::path(opener.opened[0]).filename(), "TFLI.html");
}

// Validate works on the live device while the dialog is open, so tilesX is 3 before the dialog
// ends. Cancel therefore has to put back the specifier, the counts, the tile size, the present
// tiles and the cache of the old 2 by 2 set.
TEST_F(TiledDialogs, CancelAfterSpecifyAndValidateKeepsTheOldTileset) {
    TiledFileInput* d = Loaded();
    const std::string oldSpecifier = d->GetBlock().data.specifier;
    WriteTileset("n_x%.2d_y%.2d.png", 3, 1, 5, 5, false, Ramp);
    Drive([&](QDialog* dlg) {
        // The inner driver is queued before the click on 1011, because that click blocks in a
        // nested modal loop until the selector is closed.
        Drive([&](QDialog* pick) {
            EXPECT_EQ(pick->windowTitle(), "Tiled File Input Stream Selector");
            auto* p = dynamic_cast<TFPick*>(pick);
            ASSERT_NE(p, nullptr);
            // The two names differ only in x, 00 and 02, but y is turned into a number field as
            // well. Both numbers have two digits, so each becomes %.2d.
            p->SetFile(0, Path("n_x00_y00.png"));
            p->SetFile(1, Path("n_x02_y00.png"));
            wt::SaveShot(pick, "tiled-input-stream-selector.png");
            pick->accept();
        });
        Click(dlg, 1011);
        EXPECT_EQ(Text(dlg, 1000).toStdString(), Path("n_x%.2d_y%.2d.png"));
        wt::ExpectReadOnlyLook(C<QLineEdit>(dlg, 1000));
        Click(dlg, 1001);
        EXPECT_EQ(Text(dlg, 1040), "Validated!");
        EXPECT_EQ(Text(dlg, 1012), "3 by 1 (3 total)");
        EXPECT_EQ(d->GetBlock().common.tilesX, 3);
    }, 0);
    EXPECT_FALSE(d->EditParameters());
    const TilesetBlock b = d->GetBlock();
    EXPECT_EQ(std::string(b.data.specifier), oldSpecifier);
    EXPECT_EQ(b.common.tilesX, 2);
    EXPECT_EQ(b.data.tileWidth, 9);
    EXPECT_EQ(d->GetPresentTiles().CountX(), 2);
    // The cache is the one the registry holds for the old specifier.
    TFITileCache* held = TileCacheRegistry::Acquire(oldSpecifier.c_str());
    EXPECT_EQ(held, d->GetCache());
    // Balances the Acquire above, which took a hold for the test itself.
    TileCacheRegistry::Release(held);
}

TEST_F(TiledDialogs, StreamSelectorRefusesWhatItCannotDerive) {
    // Shown without a modal loop, so isVisible() tells the outcome of accept(): a refused dialog
    // stays up, an accepted one is hidden.
    TFPick pick;
    pick.show();
    pick.accept();   // nothing chosen: a message, the dialog stays
    EXPECT_TRUE(pick.isVisible());
    // The same file as first and last, with a single number in its name, gives nothing to derive x
    // and y from.
    pick.SetFile(0, "/t/one_7.png");
    pick.SetFile(1, "/t/one_7.png");
    pick.accept();
    EXPECT_TRUE(pick.isVisible());
    // one_7 holds one number and one_7_2 holds two, so the names do not share a pattern.
    pick.SetFile(1, "/t/one_7_2.png");
    pick.accept();
    EXPECT_TRUE(pick.isVisible());
    // Now both names hold two numbers, 7 and 1 against 7 and 2. The unchanged 7 is replaced too,
    // and one digit gives %.1d for each.
    pick.SetFile(0, "/t/one_7_1.png");
    pick.accept();
    EXPECT_FALSE(pick.isVisible());
    EXPECT_EQ(pick.Specifier(), "/t/one_%.1d_%.1d.png");
}

// Flipping marks the cache stale without emptying it, so the entries are still 4 before the click
// on 1026. That button ends the dialog as OK does: EditParameters() returns true, the cache is
// empty and the host is asked once to show the device.
TEST_F(TiledDialogs, SetInLayoutViewFlushesAfterFlipAndThenShowsTheDevice) {
    TiledFileInput* d = Loaded();
    TFITileCache* cache = d->GetCache();
    Drive([&](QDialog* dlg) {
        Click(dlg, 1014);
        EXPECT_EQ(cache->EntryCount(), 4u);
        Click(dlg, 1026);
    });
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(cache->EntryCount(), 0u);
    EXPECT_EQ(d->GetBlock().common.flipY, 1);
    EXPECT_EQ(Calls("ShowDeviceInLayout"), 1);
}

// Cancel restores a tileset but not the budget: with no detection in between, the device keeps the
// same cache object, and the cache keeps the new limit.
TEST_F(TiledDialogs, AMovedBudgetStaysAfterACancelThatDetectedNothing) {
    TiledFileInput* d = Loaded();
    TFITileCache* cache = d->GetCache();
    Drive([&](QDialog* dlg) {
        auto* slider = C<QSlider>(dlg, 1002);
        EXPECT_EQ(slider->minimum(), 4);
        EXPECT_EQ(slider->maximum(), 80);
        EXPECT_EQ(slider->value(), 25);
        // Each slider step is ten million bytes here: 20 x 10,000,000 = 200,000,000, shown as
        // 200.00MB, so a megabyte in the text is a million bytes.
        slider->setValue(20);
        // The part before "of" is the current usage, which depends on the loaded tiles; only the
        // budget after it is compared.
        EXPECT_EQ(Text(dlg, 1003).toStdString().substr(Text(dlg, 1003).indexOf("of")), "of 200.00MB");
    }, 0);
    EXPECT_FALSE(d->EditParameters());
    EXPECT_EQ(d->GetCache(), cache);
    EXPECT_EQ(cache->GetBudget(), 200000000u);
}

TEST_F(TiledDialogs, ValidationTexts) {
    WriteTileset("v_%d_%d.png", 2, 2, 9, 9, true, Ramp);
    // With (1, 1) gone, tiles (1, 0) and (0, 1) still span two columns and two rows, so the size
    // stays 2 by 2 and only the status tells of the gap.
    std::filesystem::remove(Path("v_1_1.png"));
    struct Case {
        const char* pattern;
        const char* status;
        const char* facts;
    };
    for (const Case& c : {Case{"v_%d_%d.png", "Some tiles are missing!", "2 by 2 (4 total)"},
                          Case{"none_%d_%d.png", "Could not detect tileset!", "No Tileset Loaded"}}) {
        // Input() sets the pattern without detecting anything, which is why the facts are blank
        // until Validate is clicked.
        TiledFileInput* d = Input(c.pattern);
        Drive([&](QDialog* dlg) {
            EXPECT_EQ(Text(dlg, 1012), "No Tileset Loaded");
            EXPECT_EQ(Text(dlg, 1016), "--");
            EXPECT_EQ(Text(dlg, 1028), "(auto)");
            Click(dlg, 1001);
            EXPECT_EQ(Text(dlg, 1040), c.status);
            EXPECT_EQ(Text(dlg, 1012), c.facts);
        }, 1);
        // OK is accepted after a failed validation too: the second pattern matches no file and the
        // edit still returns true.
        EXPECT_TRUE(d->EditParameters());
    }
}

TEST_F(TiledDialogs, HandSetExtentsAreStoredOrRefused) {
    TiledFileInput* d = Loaded();
    // Queues a driver for the next "Verify Extents" dialog, so each call has to come before the
    // click on 1046 that opens it. `refused` is what the test expects of OK.
    auto typed = [&](const char* nx, const char* ny, const char* sx, bool refused) {
        Drive([=](QDialog* ext) {
            EXPECT_EQ(ext->windowTitle(), "Verify Extents");
            C<QLineEdit>(ext, 1000)->setText(sx);
            C<QLineEdit>(ext, 1002)->setText(nx);
            C<QLineEdit>(ext, 1003)->setText(ny);
            wt::SaveShot(ext, "tiled-input-verify-extents.png");
            Click(ext, 1);
            EXPECT_EQ(ext->isVisible(), refused) << nx << " x " << ny << " from " << sx;
            // A refused dialog stays open, and without this reject() the click on 1046 would not
            // return.
            if (ext->isVisible()) ext->reject();
        });
    };
    Drive([&](QDialog* dlg) {
        EXPECT_FALSE(C<QWidget>(dlg, 1046)->isEnabled());
        // The button for hand-set extents is disabled until 1036 is clicked.
        Click(dlg, 1036);
        EXPECT_TRUE(C<QWidget>(dlg, 1046)->isEnabled());
        // Counts below one are not refused but raised: 0 and -3 both become 1, and the present
        // tiles follow.
        typed("0", "-3", "0", false);
        Click(dlg, 1046);
        EXPECT_EQ(d->GetBlock().common.tilesX, 1);
        EXPECT_EQ(d->GetBlock().common.tilesY, 1);
        EXPECT_EQ(d->GetPresentTiles().CountX(), 1);
        // Each count fits in an int32_t, but the total of 10,000,000,000 tiles does not.
        typed("100000", "100000", "0", true);
        Click(dlg, 1046);
        // The total is only 1000 here. It is the last number, 2147483000 + 999 = 2147483999, that
        // passes the int32_t limit of 2147483647.
        typed("1000", "1", "2147483000", true);
        Click(dlg, 1046);
        // After both refusals the device still has the 1 by 1 extents and the start number 0 of
        // the first dialog.
        EXPECT_EQ(d->GetBlock().common.tilesX, 1);
        EXPECT_EQ(d->GetBlock().common.startNumberX, 0);
        typed("2", "2", "0", false);
        Click(dlg, 1046);
        EXPECT_EQ(d->GetBlock().common.tilesX, 2);
    }, 1);
    EXPECT_TRUE(d->EditParameters());
}

TEST_F(TiledDialogs, PickerClicksToggleSelectedTilesOnly) {
    TiledFileInput* d = Loaded();
    Drive([&](QDialog* dlg) {
        auto* picker = dlg->findChild<Tellurix::CTilePicker*>("id1234");
        ASSERT_NE(picker, nullptr);
        EXPECT_FALSE(C<QWidget>(dlg, 1044)->isEnabled());
        // Bottom-left tile is (0, 0): without "selected tiles only" a click changes nothing.
        const QPoint bottomLeft(picker->width() / 4, picker->height() * 3 / 4);
        // With two tiles each way, a quarter of the width and three quarters of the height falls
        // in the lower left tile: widget y grows downwards, tile rows count upwards.
        QTest::mouseClick(picker, Qt::LeftButton, {}, bottomLeft);
        EXPECT_FALSE(d->GetBlock().common.selection.IsSelected(0, 0));
        // Sets kFlagSelectedOnly on the device and enables the auto-detect button 1044; from here
        // on the same click changes the selection.
        Click(dlg, 1017);
        EXPECT_TRUE(C<QWidget>(dlg, 1044)->isEnabled());
        EXPECT_NE(d->GetBlock().common.options & TiledFileInput::kFlagSelectedOnly, 0);
        QTest::mouseClick(picker, Qt::LeftButton, {}, bottomLeft);
        const Tellurix::TileSelectionContainer s = d->GetBlock().common.selection;
        EXPECT_TRUE(s.IsSelected(0, 0));
        EXPECT_FALSE(s.IsSelected(1, 0));
        EXPECT_FALSE(s.IsSelected(0, 1));
        // Auto-detect selects what is on disk.
        Click(dlg, 1044);
        // Tile (1, 1) was not clicked, so its selection can only come from auto-detect.
        EXPECT_TRUE(d->GetBlock().common.selection.IsSelected(1, 1));
    }, 1);
    EXPECT_TRUE(d->EditParameters());
}

// ---- coverage ---------------------------------------------------------------------------------

TEST_F(TiledDialogs, CoverageDialogShowsDropsAndWeighsEntries) {
    auto* d = Add<CoverageMaker>();
    Drive([&](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Surface Coverage Setup");
        auto* tree = C<QTreeWidget>(dlg, 1001);
        auto* masks = C<QListWidget>(dlg, 1003);
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* base = tree->topLevelItem(0);
        EXPECT_EQ(base->text(0), "(Base Coverage)");
        EXPECT_EQ(base->childCount(), 0);
        EXPECT_FALSE(base->flags() & Qt::ItemIsEditable);
        EXPECT_EQ(Text(dlg, 1028), "1.000");
        EXPECT_EQ(Text(dlg, 1029), "0.000");
        EXPECT_EQ(Text(dlg, 1030), "0.500");
        // The sliders have 32 steps per unit: 1.000 stands at 32, 0.500 at 16, and position 8 set
        // further down gives a strength of 8 / 32 = 0.25.
        EXPECT_EQ(C<QSlider>(dlg, 1002)->value(), 32);
        EXPECT_EQ(C<QSlider>(dlg, 1005)->value(), 0);
        EXPECT_EQ(C<QSlider>(dlg, 1004)->value(), 16);
        ASSERT_EQ(masks->count(), 4);
        EXPECT_EQ(masks->item(3)->text(), "Mask 4");

        // "Mask 2" dragged with the mouse onto the base.
        QWidget* from = masks->viewport();
        const QPoint start = masks->visualItemRect(masks->item(1)).center();
        // The mouse events all go to the list's viewport, where the press happens, so the base's
        // centre is mapped from the tree through global coordinates into that viewport.
        const QPoint onBase = from->mapFromGlobal(tree->viewport()->mapToGlobal(tree->visualItemRect(base).center()));
        QTest::mousePress(from, Qt::LeftButton, {}, start);
        // A short first move leaves the pressed point so that a drag can begin before the pointer
        // jumps to its target.
        QTest::mouseMove(from, start + QPoint(12, 0));
        QTest::mouseMove(from, onBase);
        QTest::mouseRelease(from, Qt::LeftButton, {}, onBase);
        ASSERT_EQ(base->childCount(), 1);
        QTreeWidgetItem* layer = base->child(0);
        EXPECT_EQ(layer->text(0), "Layer (Mask 2)");
        EXPECT_TRUE(layer->flags() & Qt::ItemIsEditable);
        const CoverageEntry* e = DialogCoverage2::EntryOf(layer);
        ASSERT_NE(e, nullptr);
        // Mask labels count from 1 and inputs from 0, so "Mask 2" is input 1.
        EXPECT_EQ(e->inputIndex, 1);
        EXPECT_EQ(e->parent, d->Base());
        // Colours are 0xRRGGBB; only the red byte of a new layer is checked, and it has to be 0.
        EXPECT_EQ(e->color & 0xFF0000, 0);

        // The drop did not move the selection: the slider still acts on the base, not on the new
        // layer.
        C<QSlider>(dlg, 1002)->setValue(8);
        EXPECT_FLOAT_EQ(d->Base()->strength, 0.25f);
        EXPECT_EQ(Text(dlg, 1028), "1.000") << "the boxes follow the selection, not the sliders";
        // The base itself does not move; a drop onto itself changes nothing.
        auto* dc = static_cast<DialogCoverage2*>(dlg);
        // Putting the base below its own child would close a loop in the tree, so the drop has to
        // be ignored.
        dc->DropEntry(base, layer);
        dc->DropEntry(layer, layer);
        EXPECT_EQ(tree->topLevelItemCount(), 1);
        EXPECT_EQ(base->childCount(), 1);
        // Renaming in place.
        layer->setText(0, "Grass");
        // The new text has to reach the device's own entry, not just the tree item.
        EXPECT_STREQ(d->Base()->firstChild->name, "Grass");
        tree->setCurrentItem(layer);
        EXPECT_EQ(Text(dlg, 1031), "Grass");
        wt::SaveShot(dlg, "coverage-dialog.png");
    }, 0);
    EXPECT_FALSE(d->EditParameters());
    // Cancel keeps the edits.
    ASSERT_NE(d->Base()->firstChild, nullptr);
    EXPECT_STREQ(d->Base()->firstChild->name, "Grass");
    EXPECT_GE(Calls("OnDeviceChanged"), 3);
}

TEST_F(TiledDialogs, CoverageEntriesDraggedOutLeftAreDeleted) {
    auto* d = Add<CoverageMaker>();
    Drive([&](QDialog* dlg) {
        auto* dc = static_cast<DialogCoverage2*>(dlg);
        auto* tree = C<QTreeWidget>(dlg, 1001);
        QTreeWidgetItem* base = tree->topLevelItem(0);
        // A null target stands for the base, both for a mask dropped here and for the entry moved
        // below.
        dc->DropMask(0, nullptr);
        // Makes a chain of base, layer of input 0 and layer of input 2, so that the next move has
        // an entry to lift out of its parent.
        dc->DropMask(2, base->child(0));
        ASSERT_EQ(base->child(0)->childCount(), 1);
        // The child moved to the base goes to the front of the hierarchy's list.
        dc->DropEntry(base->child(0)->child(0), nullptr);
        EXPECT_STREQ(d->Base()->firstChild->name, "Layer (Mask 3)");
        // A drag of the first layer out to the tree's left.
        QWidget* vp = tree->viewport();
        QTreeWidgetItem* first = base->child(0);
        const QPoint at = tree->visualItemRect(first).center();
        // The point lies 20 pixels left of the tree widget; it is mapped into the viewport because
        // that is where the events are sent.
        const QPoint left = vp->mapFromGlobal(tree->mapToGlobal(QPoint(-20, 10)));
        QTest::mousePress(vp, Qt::LeftButton, {}, at);
        QTest::mouseMove(vp, at + QPoint(10, 0));
        QTest::mouseMove(vp, left);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, left);
        EXPECT_EQ(base->childCount(), 1);
    }, 1);
    EXPECT_TRUE(d->EditParameters());
    // CountEntries() includes the base, so 2 means the base and the one layer that was not dragged
    // out.
    EXPECT_EQ(d->Base()->CountEntries(), 2u);
}

} // namespace
