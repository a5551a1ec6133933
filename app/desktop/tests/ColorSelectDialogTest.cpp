// The colour-table chooser through the document's command: a terrain pick recolours the
// views before OK, Cancel puts both rows back, a mask pick alone is told once after OK, and
// a missing names file is reported with empty lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "app/desktop/dialogs/ColorSelectDialog.h"
#include "app/desktop/tests/DesktopTestApp.h"
#include "app/tests/AppTestSupport.h"

namespace Tellurix {
namespace {

// Runs the real dialog against a test document. The fixture's hook opens ColorSelect without a
// parent, and RunChooser drives it from inside its own modal loop.
class ColorSelectDialogTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        // The application object must exist before any widget is created, so this precedes the
        // base fixture.
        desktoptest::TestApplication();
        DocFixture::SetUp();
        doc->dialogs.colorTable = [](CTellurixDoc& d, int32_t& terrain, int32_t& mask) {
            return ColorSelect::Choose(d, terrain, mask, nullptr);
        };
        // The tests select rows up to index 5, which takes at least six rows.
        ASSERT_GE(doc->colorTable.height, 6) << "the program's colour tables";
    }
    // Runs the command with `step` acting on the open dialog.
    void RunChooser(std::function<void(ColorSelect&)> step) {
        bool reached = false;
        // OnColorTable blocks while the dialog is open, so the step is queued first and runs from
        // the dialog's event loop. The step must close the dialog, or the command would not
        // return. The captured references stay valid because the locals outlive that blocking
        // call.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<ColorSelect*>(QApplication::activeModalWidget());
            if (!dialog) return;
            reached = true;
            step(*dialog);
        });
        doc->OnColorTable();
        // Without this check a dialog that failed to open would skip the step and its expectations
        // unnoticed.
        EXPECT_TRUE(reached);
    }
    int ChooserHints() const {
        int n = 0;
        for (const apptest::HintRecord& h : views.hints) n += h.hint == ViewHint::ColorTableChanged;
        return n;
    }
    // Buttons are found by object name: id1 is OK and id2 is Cancel.
    static void ClickChooser(ColorSelect& dialog, const char* id) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(id), Qt::LeftButton);
    }
};

TEST_F(ColorSelectDialogTest, ATerrainPickShowsAtOnceAndCancelPutsTheRowsBack) {
    doc->SetColorRows(1, 2);
    RunChooser([&](ColorSelect& dialog) {
        EXPECT_EQ(dialog.TerrainList()->count(), doc->colorTable.height);
        EXPECT_EQ(dialog.TerrainList()->itemText(0), "Greyscale");
        EXPECT_EQ(dialog.TerrainList()->currentIndex(), 1);
        EXPECT_EQ(dialog.MaskList()->currentIndex(), 2);
        dialog.TerrainList()->setFocus();
        // Two presses move the list from row 1 to row 3, and each one changes the document while
        // the dialog is still open.
        QTest::keyClick(dialog.TerrainList(), Qt::Key_Down);
        QTest::keyClick(dialog.TerrainList(), Qt::Key_Down);
        EXPECT_EQ(doc->colorRow, 3);
        EXPECT_EQ(ChooserHints(), 2) << "one for each pick, before OK";
        const std::string folder = std::string(TX_BIN_DIR) + "/../tests/screenshots/";
        std::filesystem::create_directories(folder);
        dialog.grab().save(QString::fromStdString(folder + "color-select.png"), "PNG");
        ClickChooser(dialog, "id2");
    });
    EXPECT_EQ(doc->colorRow, 1);
    EXPECT_EQ(doc->maskColorRow, 2);
    EXPECT_EQ(ChooserHints(), 3) << "each pick, then once more after Cancel";
}

TEST_F(ColorSelectDialogTest, AMaskPickAloneIsToldOnceAfterOk) {
    RunChooser([&](ColorSelect& dialog) {
        // A mask pick stays inside the dialog: the document keeps row 0 and gets no hint until OK.
        dialog.MaskList()->setCurrentIndex(5);
        EXPECT_EQ(ChooserHints(), 0);
        EXPECT_EQ(doc->maskColorRow, 0);
        ClickChooser(dialog, "id1");
    });
    EXPECT_EQ(doc->maskColorRow, 5);
    EXPECT_EQ(doc->colorRow, 0);
    EXPECT_EQ(ChooserHints(), 1);
}

TEST_F(ColorSelectDialogTest, NoNamesFileMeansEmptyListsAndRowsKept) {
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, scratch.path);
    // Rows other than 0 are used so that a reset to the first row by OK on empty lists would show
    // up.
    doc->SetColorRows(4, 1);
    ui.boxTexts.clear();
    RunChooser([&](ColorSelect& dialog) {
        EXPECT_EQ(dialog.TerrainList()->count(), 0);
        EXPECT_EQ(dialog.MaskList()->count(), 0);
        ClickChooser(dialog, "id1");
    });
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("Could not open colors.txt file!"), std::string::npos) << ui.boxTexts[0];
    EXPECT_EQ(doc->colorRow, 4);
    EXPECT_EQ(doc->maskColorRow, 1);
}

} // namespace
} // namespace Tellurix
