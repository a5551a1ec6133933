// The macro library dialogs over a scratch macros folder with nested folders: the load
// dialog's tree, checked state, previews, a damaged file, the parts-bar button and refresh;
// the save dialog through command 204 into the root and a subfolder with the overwrite
// question; the documentation dialog's stock icons, ".bmp" files and OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "desktop/dialogs/MacroLibraryDialogs.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "app/doc/DocumentCommandTable.h"
#include "app/tests/AppTestSupport.h"
#include "desktop/builddialogs/MacroDocDialog.h"
#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroDev.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/ExternalOpener.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// Scripted boxes, and open-file dialogs answered from a queue (empty: Cancel).
class LibraryDialogUI : public ScriptedUI {
public:
    // Notes the request before looking at the queue, so a dialog answered with Cancel is recorded
    // too. On Cancel, chosen keeps whatever the caller had in it.
    bool ChooseOpenFile(const char* ext, const char*, const char* filter, bool, std::string& chosen) override {
        offered.push_back(std::string(ext) + " " + filter);
        if (files.empty()) return false;
        chosen = files.front();
        files.pop_front();
        return true;
    }
    // Answers are used up front first, one per dialog, so a test queues a path before the click
    // that asks for it.
    std::deque<std::string> files;
    // One entry per call, the extension and the filter joined by a space, such as ".bmp Windows
    // BMP File (*.bmp)|*.bmp||".
    std::vector<std::string> offered;
};

// Counts the rebuilds of the macros tab, so a test can tell that a button reached the frame and
// did so once.
class LibraryDialogFrame : public apptest::RecordingFrame {
public:
    void BuildMacrosTab() override { ++tabBuilds; }
    int tabBuilds = 0;
};

// Finds a control by its object name, "id" and the number, so id 1057 is looked up as "id1057" at
// any depth below the dialog. A miss or a wrong widget class fails the test without stopping it
// and returns null, which a caller must check before going on with the pointer.
template <class W>
W* LibraryControl(QWidget* dialog, int id) {
    W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// The same number may name a one-line or a many-line field depending on the dialog, so both
// classes are tried. A missing field is reported here, since the empty string returned could
// otherwise pass for an empty field.
std::string LibraryText(QWidget* dialog, int id) {
    if (auto* e = dialog->findChild<QLineEdit*>(QStringLiteral("id%1").arg(id))) return e->text().toStdString();
    if (auto* p = dialog->findChild<QPlainTextEdit*>(QStringLiteral("id%1").arg(id)))
        return p->toPlainText().toStdString();
    ADD_FAILURE() << "no text control " << id;
    return {};
}

// Runs `drive` on the next modal dialog once its event loop turns.
void DriveLibraryDialog(std::function<void(QDialog*)> drive) {
    // The call that opens the dialog blocks until it closes, so this has to be queued before that
    // call; the zero timer then fires inside the dialog's own event loop. The function is captured
    // by value because DriveLibraryDialog has returned by then. One call serves one dialog.
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Leaves only this lambda; the test itself goes on.
        ASSERT_NE(dialog, nullptr);
        drive(dialog);
    });
}

// Searches all levels by exact text and expects one hit, so the names used in these tests must
// differ across the whole tree, folders and files alike. With several hits the first is returned
// after the failure is noted.
QTreeWidgetItem* FindLibraryItem(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1) << text.toStdString();
    return found.isEmpty() ? nullptr : found.front();
}

// Direct children only, in the order shown, so a comparison checks the sorting as well as the
// names.
std::vector<std::string> ChildTexts(QTreeWidgetItem* item) {
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
}

std::vector<std::string> TopTexts(QTreeWidget* tree) {
    std::vector<std::string> texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) texts.push_back(tree->topLevelItem(i)->text(0).toStdString());
    return texts;
}

// A 24-bit BMP of one colour.
void WriteLibraryBmp(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const int stride = (w * 3 + 3) & ~3;
    // The 14-byte file header and the 40-byte info header together. Fields not set below stay
    // zero, which for the compression field means plain pixels.
    std::string bytes(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        // BMP numbers are little-endian, so the lowest byte goes first.
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The size of the whole file: for 5 by 3 pixels, 54 + 16 * 3 = 102.
    put32(2, uint32_t(54 + stride * h));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    // A positive height means the bottom row is stored first. With a single colour the order of
    // the rows makes no difference.
    put32(22, uint32_t(h));
    // Planes and bits per pixel are 16-bit fields; both values fit in the low byte, and the high
    // byte is already zero.
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < h; ++y) {
        std::string row(size_t(stride), '\0');
        for (int x = 0; x < w; ++x) {
            // Pixels are stored as blue, green, red.
            row[size_t(x) * 3] = char(b);
            row[size_t(x) * 3 + 1] = char(g);
            row[size_t(x) * 3 + 2] = char(r);
        }
        bytes += row;
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets up a macros folder with a nested folder, an empty one, three good files and a damaged one,
// and points the document at a recording frame and the scripted boxes. The tests rely on this
// exact layout when they compare tree contents.
class MacroLibraryDialogs : public apptest::DocFixture {
protected:
    void SetUp() override {
        // Qt needs an application object before the first widget is made.
        desktoptest::TestApplication();
        DocFixture::SetUp();
        // Comes after the base set-up so that the boxes of this fixture are the ones in force
        // during the test.
        SetUIServices(&boxes);
        macros = scratch.path + "macros/";
        // The dot in the folder's name is deliberate test data: the tree must show "Rivers.v2"
        // whole, although it drops the ".dev" of files.
        fs::create_directories(macros + "Rivers.v2/deep");
        fs::create_directories(macros + "Alps");
        // File names are lower case and device names are not, which lets a test tell which of the
        // two a dialog shows.
        Save(MakeMacro("Delta", "Ann", "Where rivers end."), "Rivers.v2/delta.dev");
        Save(MakeMacro("Gorge", "Bo", "Deep cuts."), "Rivers.v2/deep/gorge.dev");
        Save(MakeMacro("Top", "Cy", "At the root."), "top.dev");
        // Nine bytes and then the end of the file: enough to be listed by name, too little to load
        // as a macro.
        std::ofstream(macros + "broken.dev", std::ios::binary) << "TXDEVICE\x04";
        doc->SetFrame(&frame);
    }
    void TearDown() override {
        // The frame and the boxes are members of this fixture, so the document and the UI services
        // are turned away from them before the base class tears down.
        doc->SetFrame(nullptr);
        SetUIServices(&ui);
        DocFixture::TearDown();
    }
    // The caller has to dispose of the returned macro, by Save, by DeleteSelf or by adding it to a
    // world. The icon is 32 pixels wide with four bytes each, and byte 2 of a pixel is red, so the
    // square at rows and columns 8 to 23 starts at byte (8 * 32 + 8) * 4 + 2 = 1058.
    MacroDev* MakeMacro(const char* name, const char* author, const char* text) {
        auto* macro = static_cast<MacroDev*>(Make("MACR"));
        macro->SetName(name);
        macro->GetHelpDevice()->author = author;
        macro->GetHelpDevice()->description = text;
        // A red square in the middle of the icon.
        for (int y = 8; y < 24; ++y)
            for (int x = 8; x < 24; ++x) macro->GetHelpDevice()->icon.data[(y * 32 + x) * 4 + 2] = 0xE0;
        return macro;
    }
    // Uses the macro up: it is deleted once written, so the pointer must not be used after this
    // call.
    void Save(MacroDev* macro, const std::string& relative) {
        ASSERT_TRUE(SaveDeviceFile(macros + relative, macro));
        macro->DeleteSelf();
    }
    // Ends in a slash, so relative paths are simply appended.
    std::string macros;
    LibraryDialogUI boxes;
    LibraryDialogFrame frame;
};

TEST_F(MacroLibraryDialogs, LoadDialogListsTheLibraryAndPreviewsEachFile) {
    // Loaded before the dialog is built, because the tree takes its check marks from the
    // document's library.
    doc->LoadMacroLibrary({"Rivers.v2/delta.dev"});
    CMacroLoadDlg dialog(*doc, macros);
    dialog.show();
    // The window has to be on screen for the later isVisible checks to mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = LibraryControl<QTreeWidget>(&dialog, 1057);
    ASSERT_TRUE(tree);
    // Folders come first and files after them, each group by name. That is why "broken" follows
    // "Rivers.v2".
    EXPECT_EQ(TopTexts(tree), (std::vector<std::string>{"Alps", "Rivers.v2", "broken", "top"}));
    QTreeWidgetItem* rivers = FindLibraryItem(tree, "Rivers.v2");
    EXPECT_EQ(ChildTexts(rivers), (std::vector<std::string>{"deep", "delta"}));
    EXPECT_TRUE(rivers->font(0).bold());
    EXPECT_TRUE(rivers->isExpanded());
    EXPECT_TRUE(FindLibraryItem(tree, "deep")->isExpanded());
    EXPECT_EQ(FindLibraryItem(tree, "delta")->checkState(0), Qt::Checked);
    EXPECT_EQ(FindLibraryItem(tree, "gorge")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(FindLibraryItem(tree, "top")->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(FindLibraryItem(tree, "top")->font(0).bold());
    EXPECT_EQ(LibraryText(&dialog, 1021), "(No Macro Selected)");

    // Each file is selected straight after another, so a field left over from the previous preview
    // would show up as a mismatch.
    const struct {
        const char* item;
        const char* author;
        const char* description;
    } files[] = {{"gorge", "Bo", "Deep cuts."}, {"top", "Cy", "At the root."}, {"delta", "Ann", "Where rivers end."}};
    for (const auto& f : files) {
        tree->setCurrentItem(FindLibraryItem(tree, f.item));
        // The name shown is that of the file, "gorge", and not the device's own "Gorge".
        EXPECT_EQ(LibraryText(&dialog, 1021), f.item);
        EXPECT_EQ(LibraryText(&dialog, 1022), f.author);
        EXPECT_EQ(LibraryText(&dialog, 1023), f.description);
        EXPECT_EQ(LibraryText(&dialog, 1024), "Tellurix 2");
        const QPixmap icon = LibraryControl<QLabel>(&dialog, 1055)->pixmap();
        ASSERT_FALSE(icon.isNull()) << f.item;
        // Pixel (16, 16) lies inside the red square of MakeMacro and (2, 2) outside it, so
        // together they check the colour order and the position.
        EXPECT_EQ(icon.toImage().pixel(16, 16), qRgb(0xE0, 0, 0)) << f.item;
        EXPECT_EQ(icon.toImage().pixel(2, 2), qRgb(0, 0, 0)) << f.item;
    }
    desktoptest::SaveShot(&dialog, "macro_load_dialog.png");

    // A folder after a macro: the preview goes.
    tree->setCurrentItem(rivers);
    // Selecting a folder must drop the loaded device as well as the texts; otherwise Load could
    // still hand out the macro selected before.
    EXPECT_EQ(dialog.Preview().GetDevice(), nullptr);
    EXPECT_EQ(LibraryText(&dialog, 1021), "(No Macro Selected)");
    EXPECT_EQ(LibraryText(&dialog, 1023), "");
    EXPECT_TRUE(LibraryControl<QLabel>(&dialog, 1055)->pixmap().isNull());

    // A damaged file: the error and its reason; Load asks for a valid macro and stays.
    tree->setCurrentItem(FindLibraryItem(tree, "broken"));
    const std::string error = LibraryText(&dialog, 1023);
    // rfind with position 0 matches only at the start of the text. The size check after it makes
    // sure that a reason follows the fixed sentence.
    EXPECT_EQ(error.rfind("There was an unknown error loading this macro.", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("There was an unknown error loading this macro.").size());
    EXPECT_EQ(LibraryText(&dialog, 1022), "");
    EXPECT_EQ(LibraryText(&dialog, 1024), "");
    desktoptest::SaveShot(&dialog, "macro_load_dialog_damaged.png");
    LibraryControl<QPushButton>(&dialog, 1)->click();
    ASSERT_FALSE(boxes.boxTexts.empty());
    // A recorded box is its title and its text joined by a bar.
    EXPECT_EQ(boxes.boxTexts.back(), "Tellurix|Please select a valid macro device first.");
    EXPECT_TRUE(dialog.isVisible());

    tree->setCurrentItem(FindLibraryItem(tree, "gorge"));
    LibraryControl<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Taking the macro moves it out of the dialog, so the test has to delete it. Its name is now
    // the one stored in the device.
    Device* taken = dialog.TakeMacro();
    ASSERT_NE(taken, nullptr);
    EXPECT_STREQ(taken->GetName(), "Gorge");
    taken->DeleteSelf();
}

TEST_F(MacroLibraryDialogs, PartsBarButtonPutsTheCheckedMacrosOnTheTabAndRefreshRescans) {
    doc->LoadMacroLibrary({"Rivers.v2/delta.dev", "top.dev"});
    // Read after the library was loaded, so that only rebuilds caused by the dialog are counted.
    const int builds = frame.tabBuilds;
    // Not shown on purpose: click() and the check states work on a dialog that has no window on
    // screen.
    CMacroLoadDlg dialog(*doc, macros);
    auto* tree = LibraryControl<QTreeWidget>(&dialog, 1057);
    ASSERT_TRUE(tree);
    EXPECT_EQ(FindLibraryItem(tree, "top")->checkState(0), Qt::Checked);
    FindLibraryItem(tree, "delta")->setCheckState(0, Qt::Unchecked);
    FindLibraryItem(tree, "gorge")->setCheckState(0, Qt::Checked);
    // Applies the check marks to the library: delta drops out, gorge comes in and top stays.
    // Entries are paths relative to the macros folder, with the extension.
    LibraryControl<QPushButton>(&dialog, 1016)->click();
    EXPECT_EQ(frame.tabBuilds, builds + 1);
    std::vector<std::string> names;
    for (const MacroLibraryEntry& e : doc->macroLibrary.Entries()) names.push_back(e.fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"Rivers.v2/deep/gorge.dev", "top.dev"}));
    EXPECT_FALSE(doc->macroLibrary.Contains("Rivers.v2/delta.dev"));

    // A macro added on disk appears after a refresh; the checks come from the library again.
    fs::copy_file(macros + "top.dev", macros + "Alps/peak.dev");
    // This mark is changed but not applied with button 1016, so the refresh has to discard it and
    // show top as checked again.
    FindLibraryItem(tree, "top")->setCheckState(0, Qt::Unchecked);
    LibraryControl<QPushButton>(&dialog, 1026)->click();
    // Items are looked up anew after the refresh instead of being kept across it, since a rescan
    // may replace them.
    EXPECT_EQ(ChildTexts(FindLibraryItem(tree, "Alps")), std::vector<std::string>{"peak"});
    EXPECT_EQ(FindLibraryItem(tree, "top")->checkState(0), Qt::Checked);
    EXPECT_EQ(LibraryText(&dialog, 1021), "(No Macro Selected)");

    // The folder goes to the desktop's opener.
    desktoptest::RecordingOpener opener;
    // The opener lives on this stack, so it must be unregistered before the test ends.
    SetExternalOpener(&opener);
    LibraryControl<QPushButton>(&dialog, 1025)->click();
    SetExternalOpener(nullptr);
    EXPECT_EQ(opener.opened, std::vector<std::string>{macros});

    // Close deletes the preview.
    tree->setCurrentItem(FindLibraryItem(tree, "peak"));
    // Makes sure a preview is loaded, as the null check after closing would otherwise prove
    // nothing.
    EXPECT_NE(dialog.Preview().GetDevice(), nullptr);
    LibraryControl<QPushButton>(&dialog, 2)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Preview().GetDevice(), nullptr);
}

TEST_F(MacroLibraryDialogs, LoadDialogHookHandsTheChosenMacroToTheCaller) {
    // The document knows the dialog only through this hook, so ChooseLibraryMacro is tested along
    // the same path a user's command takes into CMacroLoadDlg::Run.
    doc->dialogs.macroLoad = [](CTellurixDoc& d, const std::string& folder) {
        return CMacroLoadDlg::Run(d, folder, nullptr);
    };
    DriveLibraryDialog([](QDialog* dialog) {
        auto* tree = LibraryControl<QTreeWidget>(dialog, 1057);
        tree->setCurrentItem(FindLibraryItem(tree, "top"));
        LibraryControl<QPushButton>(dialog, 1)->click();
    });
    // Blocks until the driver queued above has pressed Load. The macro returned belongs to the
    // caller.
    Device* placed = doc->ChooseLibraryMacro();
    ASSERT_NE(placed, nullptr);
    EXPECT_STREQ(placed->GetName(), "Top");
    placed->DeleteSelf();
    DriveLibraryDialog([](QDialog* dialog) { LibraryControl<QPushButton>(dialog, 2)->click(); });
    // Closing the dialog without choosing gives the caller null instead of a device.
    EXPECT_EQ(doc->ChooseLibraryMacro(), nullptr);
}

TEST_F(MacroLibraryDialogs, SaveCommandSavesIntoTheRootAndASubfolder) {
    {
        // The path already ends in a slash, so this one ends in two; the folders must be listed
        // all the same.
        CMacroSaveDlg dialog(macros + "/", "Ridge");
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(LibraryText(&dialog, 1021), "Ridge");
        EXPECT_TRUE(LibraryControl<QPushButton>(&dialog, 1016)->isHidden());
        auto* tree = LibraryControl<QTreeWidget>(&dialog, 1057);
        // The macros folder itself is the single top item, so that it can be chosen as a target.
        // Only folders are listed below it; top and broken do not appear.
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* root = tree->topLevelItem(0);
        EXPECT_EQ(root->text(0), "(Macro Folder)");
        EXPECT_TRUE(root->font(0).bold());
        EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"Alps", "Rivers.v2"}));
        EXPECT_EQ(ChildTexts(root->child(1)), std::vector<std::string>{"deep"});
        EXPECT_TRUE(root->child(1)->isExpanded());
        desktoptest::SaveShot(&dialog, "macro_save_dialog.png");
        // Without a selection, or without a name, Save says what is missing and stays.
        tree->clearSelection();
        LibraryControl<QPushButton>(&dialog, 1)->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.Subfolder(), "");
        // With the root selected only the name is missing, so the next message must be about the
        // name.
        tree->setCurrentItem(root);
        auto* name = LibraryControl<QLineEdit>(&dialog, 1021);
        EXPECT_FALSE(name->isReadOnly());
        // A name of blanks counts as no name.
        name->setText("  ");
        LibraryControl<QPushButton>(&dialog, 1)->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(boxes.boxTexts, (std::vector<std::string>{std::string("Tellurix|") + CMacroSaveDlg::kNoFolder,
                                                             std::string("Tellurix|") + CMacroSaveDlg::kNoName}));
        // Emptied so that the check after the saves below sees only boxes raised by them.
        boxes.boxTexts.clear();
    }

    CommandTable table;
    AddDocumentCommands(table, *doc, nullptr);
    // Name and folder go in and out by reference: the name arrives as a proposal and comes back as
    // typed.
    doc->dialogs.macroSaveFolder = [](const std::string& root, std::string& name, std::string& folder) {
        return CMacroSaveDlg::Choose(root, name, folder, nullptr);
    };
    auto* macro = MakeMacro("Ridge", "Di", "Ridges.");
    doc->WorldForTest().AddDevice(macro);
    // The save command works on the selected device, so the macro has to be selected as well as
    // added.
    doc->SetSelectedDevice(macro);
    // Runs one whole save through the command, with the driver queued first because Execute blocks
    // in the dialog. A null folder stands for the root item.
    auto saveInto = [&](const char* folder) {
        DriveLibraryDialog([folder](QDialog* dialog) {
            auto* tree = LibraryControl<QTreeWidget>(dialog, 1057);
            tree->setCurrentItem(folder ? FindLibraryItem(tree, folder) : tree->topLevelItem(0));
            LibraryControl<QPushButton>(dialog, 1)->click();
        });
        EXPECT_TRUE(table.Execute(Cmd::SaveToLibrary));
    };
    saveInto(nullptr);
    EXPECT_TRUE(fs::exists(macros + "Ridge.dev"));
    // The name typed is the file's.
    DriveLibraryDialog([](QDialog* dialog) {
        // Only the file takes the typed name; the later saves still propose "Ridge", the name of
        // the device.
        LibraryControl<QLineEdit>(dialog, 1021)->setText("Crest");
        auto* tree = LibraryControl<QTreeWidget>(dialog, 1057);
        tree->setCurrentItem(tree->topLevelItem(0));
        LibraryControl<QPushButton>(dialog, 1)->click();
    });
    EXPECT_TRUE(table.Execute(Cmd::SaveToLibrary));
    EXPECT_TRUE(fs::exists(macros + "Crest.dev"));
    fs::remove(macros + "Crest.dev");
    saveInto("deep");
    EXPECT_TRUE(fs::exists(macros + "Rivers.v2/deep/Ridge.dev"));
    // The second "Ridge.dev" went to another folder, so there was nothing to overwrite and no
    // question.
    EXPECT_TRUE(boxes.boxTexts.empty());

    // Again into the root: the overwrite question; No keeps the file, Yes replaces it.
    const auto before = fs::last_write_time(macros + "Ridge.dev");
    // Marks the new version: the author read back from the file tells whether a save really wrote
    // it.
    macro->GetHelpDevice()->author = "Ed";
    boxes.boxAnswers = {TX_IDNO};
    saveInto(nullptr);
    ASSERT_EQ(boxes.boxTexts.size(), 1u);
    EXPECT_EQ(boxes.boxTexts[0], "Tellurix|A macro already exists with this name in this folder. Overwrite?");
    MacroPreview check;
    // Loads from disk, so it checks the file itself and not the macro held by the document.
    ASSERT_TRUE(check.Load(macros + "Ridge.dev", "Ridge"));
    EXPECT_EQ(check.author, "Di");
    boxes.boxAnswers = {TX_IDYES};
    saveInto(nullptr);
    ASSERT_TRUE(check.Load(macros + "Ridge.dev", "Ridge"));
    EXPECT_EQ(check.author, "Ed");
    // Not a strict comparison, since two writes close together can carry the same time stamp.
    EXPECT_GE(fs::last_write_time(macros + "Ridge.dev"), before);
    // The saved macros are in the library at once.
    EXPECT_TRUE(doc->macroLibrary.Contains("Ridge.dev"));
    EXPECT_TRUE(doc->macroLibrary.Contains("Rivers.v2/deep/Ridge.dev"));
}

TEST_F(MacroLibraryDialogs, DocumentationDialogDrawsStockIconsLoadsBmpFilesAndStoresTheIcon) {
    MacroDev* macro = MakeMacro("Ridge", "Ann", "Ridges.");
    MacroHelp* help = macro->GetHelpDevice();
    // Chosen with leading zeros and high bytes in its parts, which a careless formatter would drop
    // or sign-extend.
    MacroGuid id;
    id.data1 = 0x0123abcd;
    id.data2 = 0x0e0f;
    id.data3 = 0xa001;
    id.data4 = {0x00, 0x01, 0xfe, 0x7f, 0x80, 0x0a, 0xb0, 0xff};
    MacroDocumentation fields{help->author, help->description, id};
    // A copy taken before the dialog opens, to compare against once the icon has been changed.
    const std::vector<uint8_t> stored = MacroIconPixels(help->icon);
    {
        MacroDocDlg dialog(help->icon, fields);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(LibraryText(&dialog, 1022), "Ann");
        EXPECT_EQ(LibraryText(&dialog, 1023), "Ridges.");
        // Each part keeps its leading zeros. The first two bytes of data4 form the fourth group,
        // 0001, and the other six the last, fe7f800ab0ff.
        EXPECT_EQ(LibraryText(&dialog, 1021), "0123abcd-0e0f-a001-0001-fe7f800ab0ff");
        EXPECT_TRUE(LibraryControl<QLineEdit>(&dialog, 1021)->isHidden());
        EXPECT_TRUE(LibraryControl<QPushButton>(&dialog, 1016)->isHidden());
        auto* stock = LibraryControl<QListWidget>(&dialog, 1080);
        ASSERT_EQ(stock->count(), 7);
        EXPECT_EQ(dialog.ShownIcon(), stored);

        // Stock image 2 (the sun) over the stored icon: its corners are transparent.
        const QRect cell = stock->visualItemRect(stock->item(2));
        // Item rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the list itself.
        QTest::mouseClick(stock->viewport(), Qt::LeftButton, {}, cell.center());
        const std::vector<uint8_t>& shown = dialog.ShownIcon();
        // Sixteen bytes are the first four pixels of the top row. They must still be the stored
        // ones, showing through the transparent corner.
        EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.begin() + 16),
                  std::vector<uint8_t>(stored.begin(), stored.begin() + 16));
        // Row 16, column 16: (512 + 16) * 4 = 2112.
        const size_t centre = (16 * 32 + 16) * 4;
        // Three bytes are compared, so a change in the fourth byte alone would not count as a new
        // picture.
        EXPECT_NE(std::vector<uint8_t>(shown.begin() + centre, shown.begin() + centre + 3),
                  std::vector<uint8_t>(stored.begin() + centre, stored.begin() + centre + 3));
        desktoptest::SaveShot(&dialog, "macro_doc_dialog.png");

        // A ".bmp" through a click on the picture, scaled to 32 x 32.
        WriteLibraryBmp(scratch.path + "green.bmp", 5, 3, 0x10, 0xC0, 0x20);
        // Queued before the click, because an empty queue answers the file dialog with Cancel.
        boxes.files = {scratch.path + "green.bmp"};
        QTest::mouseClick(LibraryControl<QLabel>(&dialog, 1055), Qt::LeftButton);
        ASSERT_EQ(boxes.offered.size(), 1u);
        EXPECT_EQ(boxes.offered[0], ".bmp Windows BMP File (*.bmp)|*.bmp||");
        // The first, the centre and the last pixel, which shows that the 5 by 3 picture was
        // stretched over the whole icon. Bytes are in the order blue, green, red.
        for (size_t at : {size_t(0), centre, kMacroIconBytes - 4}) {
            EXPECT_EQ(dialog.ShownIcon()[at + 0], 0x20) << at;
            EXPECT_EQ(dialog.ShownIcon()[at + 1], 0xC0) << at;
            EXPECT_EQ(dialog.ShownIcon()[at + 2], 0x10) << at;
        }
        const std::vector<uint8_t> green = dialog.ShownIcon();
        desktoptest::SaveShot(&dialog, "macro_doc_dialog_bmp.png");

        // A file that is no picture keeps the icon and says so.
        std::ofstream(scratch.path + "bad.bmp", std::ios::binary) << "BM not really";
        EXPECT_FALSE(dialog.LoadIconFile(scratch.path + "bad.bmp"));
        EXPECT_EQ(dialog.ShownIcon(), green);
        ASSERT_EQ(boxes.boxTexts.size(), 1u);
        EXPECT_EQ(boxes.boxTexts[0].rfind("ERROR|The icon could not be loaded from " + scratch.path + "bad.bmp", 0), 0u)
            << boxes.boxTexts[0];

        // The hidden renew button makes a new identifier and shows it.
        LibraryControl<QPushButton>(&dialog, 1016)->click();
        // click() works on a hidden button as long as it is enabled, which is how the button can
        // be tested at all.
        EXPECT_NE(dialog.Fields().identifier, id);
        EXPECT_EQ(LibraryText(&dialog, 1021), FormatMacroGuid(dialog.Fields().identifier));
        const MacroGuid renewed = dialog.Fields().identifier;

        LibraryControl<QLineEdit>(&dialog, 1022)->setText("Bo");
        LibraryControl<QPushButton>(&dialog, 1)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Fields().author, "Bo");
        EXPECT_EQ(dialog.Fields().identifier, renewed);
        // OK writes the picture into the icon given to the constructor: 32 * 32 pixels of four
        // bytes make 4096.
        EXPECT_EQ(help->icon.format, Bitmap::Format32);
        EXPECT_EQ(help->icon.width, 32);
        EXPECT_EQ(help->icon.height, 32);
        ASSERT_EQ(help->icon.dataSize, 4096);
        EXPECT_EQ(MacroIconPixels(help->icon), green);
    }
    // The stored icon reads back from a device file.
    ASSERT_TRUE(SaveDeviceFile(macros + "green.dev", macro));
    MacroPreview back;
    ASSERT_TRUE(back.Load(macros + "green.dev", "green"));
    const std::vector<uint8_t> green = MacroIconPixels(help->icon);
    EXPECT_EQ(back.Icon(), green);

    // Through the device's own command: the hook opens the dialog; Cancel keeps everything.
    MacroDialogHooks hooks;
    // EditParameters reaches the dialog only through this hook.
    hooks.editDocumentation = &MacroDocDlg::Edit;
    SetMacroDialogHooks(hooks);
    DriveLibraryDialog([](QDialog* dialog) {
        LibraryControl<QLineEdit>(dialog, 1022)->setText("Cy");
        LibraryControl<QPushButton>(dialog, 1)->click();
    });
    EXPECT_TRUE(help->EditParameters());
    EXPECT_EQ(help->author, "Cy");
    DriveLibraryDialog([](QDialog* dialog) {
        LibraryControl<QLineEdit>(dialog, 1022)->setText("Zed");
        LibraryControl<QPushButton>(dialog, 2)->click();
    });
    // The false result tells the caller that nothing changed, and the typed "Zed" is dropped.
    EXPECT_FALSE(help->EditParameters());
    EXPECT_EQ(help->author, "Cy");
    // The hooks outlive the test, so they are put back to empty ones.
    SetMacroDialogHooks(MacroDialogHooks{});
    macro->DeleteSelf();
}

} // namespace
} // namespace Tellurix
