// The colour-table chooser wired to the document's colour-table command: previews on a
// terrain pick, Cancel restores, a mask-only change is told once after the dialog closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/tests/AppTestSupport.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "views/dialogs/ColorSelect.h"

using namespace Tellurix;

namespace {

// Plugs the real chooser into the document as its colour-table callback, so that the tests go
// through doc->OnColorTable() as the application does and read the outcome from the document's
// rows and the recorded hints.
class ColorSelectTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        widgettest::TestApplication();
        DocFixture::SetUp();
        // Four table rows, three names: row 3 cannot be picked.
        Bitmap table;
        table.Create(2, 4);
        const std::string tga = scratch.path + "resources/colors.tga";
        std::filesystem::create_directories(scratch.path + "resources");
        ASSERT_TRUE(table.SaveTGA(tga));
        ASSERT_TRUE(doc->LoadColorTable(tga));
        // The line ends are mixed, CRLF after the first name and bare LF after the others, and
        // "Sea, 1" holds a comma and a space that must stay part of one name.
        apptest::WriteBytes(scratch.path + "resources/colors.txt",
                            {'A', 'l', 'p', 's', '\r', '\n', 'S', 'e', 'a', ',', ' ', '1', '\n', 'Z', '\n'});
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, scratch.path);
        doc->dialogs.colorTable = [](CTellurixDoc& d, int32_t& terrain, int32_t& mask) {
            return ColorSelect::Run(d, terrain, mask, nullptr);
        };
        // Hints recorded during set-up would otherwise be counted by HintCount and show up in
        // views.Codes().
        views.hints.clear();
    }
    // Runs the command; `drive` acts on the open dialog, then the dialog's button is pressed.
    void RunChooser(const std::function<void(ColorSelect&)>& drive, const char* button) {
        // The action is queued before the command runs, because OnColorTable does not return until
        // the dialog closes. The zero timer fires inside the dialog's own event loop, while the
        // captured references are still alive.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<ColorSelect*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            drive(*dialog);
            QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        });
        doc->OnColorTable();
    }
    static QComboBox* List(ColorSelect& d, const char* id) { return d.findChild<QComboBox*>(id); }
    // Picks the next item as the user does, with the keyboard.
    static void PickNext(QComboBox* list) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
    }
    int HintCount() {
        // Counts the hints with code 43 received since SetUp cleared the record.
        const std::vector<int> codes = views.Codes();
        return int(std::count(codes.begin(), codes.end(), 43));
    }
};

TEST_F(ColorSelectTest, ListsHoldTheNamesAndTheInitialRows) {
    // Three names fill indices 0 to 2, so terrain row 3 shows as index -1, while mask row 1 is an
    // ordinary selection.
    doc->SetColorRows(3, 1);   // row 3 has no name: no selection
    RunChooser([](ColorSelect& d) {
        QComboBox* terrain = List(d, "id1033");
        QComboBox* mask = List(d, "id1034");
        ASSERT_EQ(terrain->count(), 3);
        EXPECT_EQ(terrain->itemText(1), "Sea, 1");
        EXPECT_EQ(mask->itemText(0), "Alps");
        EXPECT_EQ(terrain->currentIndex(), -1);
        EXPECT_EQ(mask->currentIndex(), 1);
        d.adjustSize();
        widgettest::SaveShot(&d, "ColorSelect.png");
    }, "id1");
    // OK with no terrain selection keeps the row.
    EXPECT_EQ(doc->GetColorRow(), 3);
    EXPECT_EQ(doc->GetMaskColorRow(), 1);
}

// One key press moves the terrain from row 0 to row 1 and sends one hint while the dialog is open.
// Cancel puts row 0 back and has to tell the views again, which makes two.
TEST_F(ColorSelectTest, ATerrainPickPreviewsAndCancelRestores) {
    int hintsWhileOpen = -1;
    int rowWhileOpen = -1;
    RunChooser([&](ColorSelect& d) {
        PickNext(List(d, "id1033"));
        hintsWhileOpen = HintCount();
        rowWhileOpen = doc->GetColorRow();
    }, "id2");
    EXPECT_EQ(hintsWhileOpen, 1);
    EXPECT_EQ(rowWhileOpen, 1);
    EXPECT_EQ(doc->GetColorRow(), 0);
    EXPECT_EQ(doc->GetMaskColorRow(), 0);
    EXPECT_EQ(HintCount(), 2);
}

// Two key presses take the mask from row 0 through 1 to 2. Neither sends a hint while the dialog
// is open, and the final comparison of the whole list also rules out a hint of another kind.
TEST_F(ColorSelectTest, AMaskOnlyChangeIsToldOnceAfterOk) {
    int hintsWhileOpen = -1;
    RunChooser([&](ColorSelect& d) {
        PickNext(List(d, "id1034"));
        PickNext(List(d, "id1034"));
        hintsWhileOpen = HintCount();
    }, "id1");
    EXPECT_EQ(hintsWhileOpen, 0);
    EXPECT_EQ(doc->GetMaskColorRow(), 2);
    EXPECT_EQ(doc->GetColorRow(), 0);
    EXPECT_EQ(views.Codes(), std::vector<int>{43});
}

TEST_F(ColorSelectTest, AMissingNamesFileIsToldAndTheListsStayEmpty) {
    // SetUp has already written the names, so they are removed here, before the command opens the
    // chooser. The dialog must still open, since RunChooser presses its OK button.
    std::filesystem::remove(scratch.path + "resources/colors.txt");
    RunChooser([](ColorSelect& d) { EXPECT_EQ(List(d, "id1033")->count(), 0); }, "id1");
    ASSERT_FALSE(ui.boxTexts.empty());
    EXPECT_EQ(ui.boxTexts.back(), "Tellurix|Could not open colors.txt file!");
    EXPECT_EQ(doc->GetColorRow(), 0);
}

} // namespace
