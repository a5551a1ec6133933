// The document's macro library: loading it rebuilds the Macros tab and is what the
// favourites file keeps; command 204 saves the selected macro through the folder dialog,
// making the library's folder, and adds it to the library; the load dialog hook.
#include "app/tests/AppTestSupport.h"

#include <filesystem>
#include <fstream>

#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "app/doc/DocumentCommandTable.h"
#include "app/prefs/Preferences.h"
#include "core/platform/MessageBoxCodes.h"

using namespace Tellurix;
namespace fs = std::filesystem;

namespace {

// Counts the requests to rebuild the Macros tab, so the tests can tell how many times the library
// announced a change.
class MacroTabFrame : public apptest::RecordingFrame {
public:
    void BuildMacrosTab() override { ++tabBuilds; }
    int tabBuilds = 0;
};

class MacroLibraryCommands : public apptest::DocFixture {
protected:
    // The path keeps its trailing slash, so file names are appended to it directly. The subfolder
    // has a dot in its name, which puts a second dot in library paths ahead of the ".dev"
    // extension.
    void SetUp() override {
        DocFixture::SetUp();
        macros = scratch.path + "macros/";
        fs::create_directories(macros + "Rivers.v2");
        doc->SetFrame(&frame);
        AddDocumentCommands(table, *doc, nullptr);
    }
    // The frame is a member of this class and is destroyed before the base fixture's members, so
    // the document must let go of it first.
    void TearDown() override {
        doc->SetFrame(nullptr);
        DocFixture::TearDown();
    }
    Device* AddMacro(const char* name) {
        Device* macro = Make("MACR");
        macro->SetName(name);
        doc->WorldForTest().AddDevice(macro);
        return macro;
    }
    std::string macros;
    MacroTabFrame frame;
    CommandTable table;
};

TEST_F(MacroLibraryCommands, LoadingTheLibraryRebuildsTheTabAndIsWhatFavouritesKeep) {
    Device* macro = AddMacro("Ridge");
    ASSERT_TRUE(SaveDeviceFile(macros + "Ridge.dev", macro));
    ASSERT_TRUE(SaveDeviceFile(macros + "Rivers.v2/Delta.dev", macro));

    // Command ids follow the position in the list, not the number of macros loaded: the first gets
    // 33501, the missing second leaves 33502 unused, and the third gets 33503. The tab is rebuilt
    // once for the whole list.
    doc->LoadMacroLibrary({"Rivers.v2/Delta.dev", "gone.dev", "Ridge.dev"});
    EXPECT_EQ(frame.tabBuilds, 1);
    ASSERT_EQ(doc->macroLibrary.Entries().size(), 2u);
    EXPECT_EQ(doc->macroLibrary.Entries()[0].commandId, 33501);
    EXPECT_EQ(doc->macroLibrary.Entries()[1].commandId, 33503);
    EXPECT_TRUE(doc->macroLibrary.Contains("Ridge.dev"));

    // Writing world.ini also writes favorites.ini in the macros folder, from the loaded entries,
    // so the missing file drops out of the list.
    ASSERT_TRUE(doc->WritePreferences(scratch.path + "world.ini"));
    std::vector<std::string> kept;
    ASSERT_TRUE(ReadFavorites(macros + "favorites.ini", kept));
    EXPECT_EQ(kept, (std::vector<std::string>{"Rivers.v2/Delta.dev", "Ridge.dev"}));

    // A second load replaces the library instead of adding to it.
    doc->LoadMacroLibrary({"Ridge.dev"});
    EXPECT_EQ(frame.tabBuilds, 2);
    EXPECT_FALSE(doc->macroLibrary.Contains("Rivers.v2/Delta.dev"));
}

TEST_F(MacroLibraryCommands, SaveToLibrarySavesTheSelectedMacroWhereTheDialogSays) {
    Device* macro = AddMacro("Ridge");
    doc->LoadMacroLibrary({});
    std::vector<std::string> asked;
    std::string answer = "Rivers.v2/";
    // The answer is captured by reference, so changing it later redirects the next save without
    // installing a new hook.
    doc->dialogs.macroSaveFolder = [&](const std::string& root, const std::string& name, std::string& folder) {
        asked.push_back(root + "|" + name);
        folder = answer;
        return true;
    };

    // Nothing selected: nothing asked.
    EXPECT_TRUE(table.Execute(Cmd::SaveToLibrary));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(ui.boxTexts.empty());

    doc->SetSelectedDevice(macro);
    EXPECT_TRUE(table.Execute(Cmd::SaveToLibrary));
    ASSERT_EQ(asked.size(), 1u);
    // The root reaches the hook with one more slash than the fixture's path, so it ends in two
    // here.
    EXPECT_EQ(asked[0], macros + "/|Ridge");
    EXPECT_TRUE(fs::exists(macros + "Rivers.v2/Ridge.dev"));
    // A lone slash stands for the library's top folder.
    answer = "/";
    EXPECT_EQ(doc->OnSaveToLibrary(), LibrarySaveResult::Saved);
    EXPECT_TRUE(fs::exists(macros + "Ridge.dev"));
    // Ridge.dev exists from the save just before, so this one asks about overwriting and is told
    // no.
    ui.boxAnswers = {TX_IDNO};
    EXPECT_EQ(doc->OnSaveToLibrary(), LibrarySaveResult::OverwriteDeclined);
    // Each saved macro joins the library and its tab at once; a declined overwrite changes nothing.
    ASSERT_EQ(doc->macroLibrary.Entries().size(), 2u);
    EXPECT_TRUE(doc->macroLibrary.Contains("Rivers.v2/Ridge.dev"));
    EXPECT_TRUE(doc->macroLibrary.Contains("Ridge.dev"));
    // One rebuild for the initial load and one for each of the two completed saves.
    EXPECT_EQ(frame.tabBuilds, 3);

    doc->dialogs.macroSaveFolder = nullptr;
    EXPECT_EQ(doc->OnSaveToLibrary(), LibrarySaveResult::Cancelled);
    Device* plain = Make("SAGN");
    doc->WorldForTest().AddDevice(plain);
    doc->SetSelectedDevice(plain);
    // The hook is still null here, yet the result is not Cancelled: the device's type is checked
    // before the dialog is considered.
    EXPECT_EQ(doc->OnSaveToLibrary(), LibrarySaveResult::NotAMacro);
    EXPECT_EQ(ui.boxTexts.back(), "ERROR|Only macro devices may be saved to the library");
}

TEST_F(MacroLibraryCommands, SaveToLibraryMakesMissingFoldersAndNamesTheMacroAsSaved) {
    fs::remove_all(macros);
    Device* macro = AddMacro("Macro");
    doc->SetSelectedDevice(macro);
    // The hook takes the name by reference and may change it. The new name goes to the file and to
    // the library's own device, while the macro in the world keeps "Macro".
    doc->dialogs.macroSaveFolder = [&](const std::string&, std::string& name, std::string& folder) {
        name = "Dunes";
        folder = "Deserts/Erg/";
        return true;
    };
    ASSERT_EQ(doc->OnSaveToLibrary(), LibrarySaveResult::Saved);
    ASSERT_TRUE(fs::exists(macros + "Deserts/Erg/Dunes.dev"));
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_STREQ(macro->GetName(), "Macro");
    ASSERT_EQ(doc->macroLibrary.Entries().size(), 1u);
    EXPECT_EQ(doc->macroLibrary.Entries()[0].fileName, "Deserts/Erg/Dunes.dev");
    EXPECT_STREQ(doc->macroLibrary.Entries()[0].device->GetName(), "Dunes");

    // A folder that cannot be made is refused with the system's reason.
    std::ofstream(macros + "Blocked") << "a file";
    doc->dialogs.macroSaveFolder = [&](const std::string&, std::string&, std::string& folder) {
        folder = "Blocked/";
        return true;
    };
    EXPECT_EQ(doc->OnSaveToLibrary(), LibrarySaveResult::CannotCreate);
    ASSERT_FALSE(ui.boxTexts.empty());
    EXPECT_NE(ui.boxTexts.back().find("Could not create library file -- check name"), std::string::npos);
    EXPECT_NE(ui.boxTexts.back().find("Blocked"), std::string::npos);
}

TEST_F(MacroLibraryCommands, TheLoadDialogHookGetsTheMacrosFolder) {
    EXPECT_EQ(doc->ChooseLibraryMacro(), nullptr);
    Device* offered = Make("MACR");
    std::string folderSeen;
    doc->dialogs.macroLoad = [&](CTellurixDoc& d, const std::string& folder) {
        EXPECT_EQ(&d, doc.get());
        folderSeen = folder;
        return offered;
    };
    // The hook's device comes back to the caller without joining the world, so the test deletes it
    // itself.
    Device* taken = doc->ChooseLibraryMacro();
    EXPECT_EQ(taken, offered);
    EXPECT_EQ(folderSeen, macros);
    taken->DeleteSelf();
}

} // namespace
