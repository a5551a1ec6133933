// First start, the user folder, the first-run set-up and the content a new version adds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/prefs/Preferences.h"
#include "app/userfolder/UserFolder.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"

using namespace Tellurix;
using namespace Tellurix::UserFolder;
namespace fs = std::filesystem;

namespace {

// Parent folders are made first because an ofstream creates the file but never a directory. An
// existing file is replaced whole. A failed open goes unreported here and shows only in a later
// expectation.
void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
// A file that is missing or cannot be opened gives an empty string, so comparing the result with
// non-empty text also proves that the file exists.
std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Plays the user in the first-run tests: it keeps the pages it was shown, counts its runs and
// returns the scripted answer, so a test can check both what was proposed and what followed from
// the reply.
class ScriptedWizard : public FirstRunWizard {
public:
    FirstRunAnswer Run(const FirstRunPages& p) override {
        pages = p;
        ++runs;
        FirstRunAnswer a = answer;
        // An empty scripted path means the user accepted the proposed one. The change is made to a
        // copy, so the script itself stays as the test wrote it.
        if (a.documentsPath.empty()) a.documentsPath = p.documentsPath;
        return a;
    }
    FirstRunAnswer answer;
    FirstRunPages pages;
    int runs = 0;
};

// A program folder with its shipped content (folder names in the case the program ships),
// an empty application-data folder and a personal documents folder.
class UserFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep test programs running at the same time
        // out of each other's folders.
        root = fs::temp_directory_path() / ("txuser_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that ended before TearDown could have left a folder of
        // the same name. Stale files there would upset the checks that something does not exist.
        fs::remove_all(root);
        program = root / "program";
        appData = root / "home/.local/share";   // not created: a fresh account
        personal = root / "home/Documents";
        // The value 64 marks the shipped preferences. The rerun test puts 512 in the user's file
        // and can tell from the number which of the two survived.
        Put(program / "world.ini", "Preview_Size=64\nEND\n");
        Put(program / "startup.trd", "startup");
        Put(program / "Examples/Canyon.trd", "canyon");
        Put(program / "Examples/Tiled/Big.trd", "big");
        Put(program / "macros/Rivers.dev", "rivers");
        Put(program / "presets/GRAD/Soft.pre", "soft");
        fs::create_directories(personal);

        // Before any set-up each of these folders lies in the program folder, with a closing
        // slash. The tests then check which ones have moved to the user's side and which have
        // stayed.
        std::string p = program.string() + "/";
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, p);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::User, p);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, p);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Macros, p + "macros/");
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, p + "presets/");
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, p + "temp/");
        // The context holds a pointer into the fixture's own host, so a folder changed through the
        // context is read back through host.appImpl.
        ctx.app = &host.appImpl;
        ctx.appDataFolder = appData.string() + "/";
        ctx.personalDocumentsFolder = personal.string() + "/";
        // Messages are collected instead of shown. An empty list therefore means that the step
        // under test had nothing to tell the user.
        ctx.showMessage = [this](const std::string& text) { messages.push_back(text); };
    }
    void TearDown() override { fs::remove_all(root); }

    // The script beside the worlds, and what runs leave in the program folder's examples.
    void PutScriptAndLeftovers() const {
        // Of the five files only this script belongs in the user's examples. The other four are
        // what runs leave: two outputs, one of them in a nested folder, a session and a report.
        Put(program / "Examples/demo.trs", "<automation/>");
        Put(program / "Examples/output/canyon_height.png", "stale");
        Put(program / "Examples/Tiled/output/big_x0_y0.ter", "stale");
        Put(program / "Examples/Canyon.trd.session", "session");
        Put(program / "Examples/Canyon.trd.txt", "report");
    }
    // The documents folder's examples hold the worlds and the script, and an empty outputs
    // folder: nothing a run left in the program folder.
    void ExpectNoLeftovers() const {
        EXPECT_TRUE(fs::is_directory(DocsDir() + "Examples/output"));
        EXPECT_TRUE(fs::is_empty(DocsDir() + "Examples/output"));
        // Only the stale file is ruled out here, not its folder, so an empty output folder under
        // Tiled would still pass.
        EXPECT_FALSE(fs::exists(DocsDir() + "Examples/Tiled/output/big_x0_y0.ter"));
        EXPECT_FALSE(fs::exists(DocsDir() + "Examples/Canyon.trd.session"));
        EXPECT_FALSE(fs::exists(DocsDir() + "Examples/Canyon.trd.txt"));
    }
    // Both helpers return the path with a closing slash, the form the host's folders have, so
    // results can be compared directly and file names simply appended.
    std::string UserDir() const { return (appData / kUserFolderName).string() + "/"; }
    std::string DocsDir() const { return (personal / kDocumentsFolderName).string() + "/"; }

    fs::path root, program, appData, personal;
    HostGlobalAccess host;
    Context ctx;
    std::vector<std::string> messages;
};

} // namespace

// Follows one account from nothing, through a bare user folder, to one holding world.ini. That
// file decides the answer, and until it exists the program folder serves as the user folder.
TEST_F(UserFolderTest, FirstStartUntilTheUserFolderHoldsPreferences) {
    StartLocation first = DetectFirstStart(program.string(), ctx.appDataFolder);
    EXPECT_TRUE(first.firstStart);
    EXPECT_EQ(first.userFolder, program.string() + "/");
    EXPECT_EQ(first.preferencesPath, program.string() + "/world.ini");

    fs::create_directories(UserDir());   // a folder alone is not enough
    EXPECT_TRUE(DetectFirstStart(program.string(), ctx.appDataFolder).firstStart);

    Put(UserDir() + "world.ini", "END\n");
    // The program folder is passed with a closing slash this time and without one above. Both
    // forms must be accepted.
    StartLocation next = DetectFirstStart(program.string() + "/", ctx.appDataFolder);
    EXPECT_FALSE(next.firstStart);
    EXPECT_EQ(next.userFolder, UserDir());
    EXPECT_EQ(next.preferencesPath, UserDir() + "world.ini");
    EXPECT_EQ(GetUserIniPath(next.userFolder), next.preferencesPath);
    // With no application-data folder there is nowhere to look for the user's preferences, so the
    // answer is a first start even though world.ini was written just above.
    EXPECT_TRUE(DetectFirstStart(program.string(), "").firstStart);
}

// With false as the second argument the user folder, its temp folder and the preferences are set
// up, while documents and macros stay in the program folder.
TEST_F(UserFolderTest, WithoutDocumentsOnlyTheUserFolderIsMade) {
    EXPECT_TRUE(SetUpUserFolder(ctx, false));
    EXPECT_STREQ(host.appImpl.GetUserFolder(), UserDir().c_str());
    EXPECT_STREQ(host.appImpl.GetTempFolder(), (UserDir() + "temp/").c_str());
    EXPECT_TRUE(fs::is_directory(UserDir() + "temp"));
    EXPECT_EQ(Get(UserDir() + "world.ini"), "Preview_Size=64\nEND\n");
    EXPECT_STREQ(host.appImpl.GetDocumentsFolder(), (program.string() + "/").c_str());
    EXPECT_STREQ(host.appImpl.GetMacrosFolder(), (program.string() + "/macros/").c_str());
    EXPECT_FALSE(fs::exists(DocsDir()));
    EXPECT_TRUE(messages.empty());
    // The copied world.ini is what ends the first-start state, so set-up and detection have to
    // agree on its name and place.
    EXPECT_FALSE(DetectFirstStart(program.string(), ctx.appDataFolder).firstStart);
}

// Runs the whole path: the pages are built from the preferences and the context, the wizard
// answers, the folders are made and filled, and the new locations reach both the host and the
// preferences.
TEST_F(UserFolderTest, WizardFinishFillsTheDocumentsFolder) {
    PutScriptAndLeftovers();
    Preferences prefs(PreferenceEnvironment{4, false});
    ScriptedWizard wizard;
    wizard.answer.result = kWizardFinish;
    wizard.answer.createDocuments = true;
    // The memory size is given in bytes: 3000 times 1048576 must come out as "3000 MB" on the
    // page.
    EXPECT_EQ(RunFirstRunWizard(ctx, wizard, prefs, 3000ull * 1048576ull), kWizardFinish);
    // The script sets no path, so the proposed folder checked here is also the one the wizard
    // hands back for the copies below.
    EXPECT_EQ(wizard.pages.documentsPath, DocsDir());
    EXPECT_TRUE(wizard.pages.createDocuments);
    EXPECT_EQ(wizard.pages.threadsText, "4");
    EXPECT_EQ(wizard.pages.memoryText, "3000 MB");
    EXPECT_EQ(wizard.pages.detailText, "1024 kTri");
    EXPECT_EQ(wizard.pages.previewText, "128 pixels");

    // The streamed text is evaluated only when the expectation fails, and then the list has an
    // entry, so front() is not called on an empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_STREQ(host.appImpl.GetDocumentsFolder(), DocsDir().c_str());
    EXPECT_STREQ(host.appImpl.GetMacrosFolder(), (DocsDir() + "Macros/").c_str());
    EXPECT_STREQ(host.appImpl.GetPresetsFolder(), (DocsDir() + "Presets/").c_str());
    // The next write of the preferences records the moved folders.
    EXPECT_EQ(prefs.macroPath, DocsDir() + "Macros/");
    EXPECT_EQ(prefs.documentPath, DocsDir());
    EXPECT_EQ(prefs.tempPath, UserDir() + "temp/");
    EXPECT_EQ(Get(DocsDir() + "Examples/Tiled/Big.trd"), "big");
    EXPECT_EQ(Get(DocsDir() + "Examples/demo.trs"), "<automation/>");
    ExpectNoLeftovers();
    EXPECT_EQ(Get(DocsDir() + "Macros/Rivers.dev"), "rivers");     // from "macros": one folder in any case
    EXPECT_EQ(Get(DocsDir() + "Presets/GRAD/Soft.pre"), "soft");
    EXPECT_EQ(Get(DocsDir() + "startup.trd"), "startup");
    EXPECT_EQ(Get(UserDir() + "world.ini"), "Preview_Size=64\nEND\n");
}

// The two kinds of file follow opposite rules. Preferences go back to the shipped ones, from 512
// to 64, while documents already present keep the user's text and only missing ones, such as
// Big.trd, are added.
TEST_F(UserFolderTest, RerunReplacesPreferencesButKeepsTheUsersFiles) {
    Put(UserDir() + "world.ini", "Preview_Size=512\nEND\n");
    Put(DocsDir() + "Examples/Canyon.trd", "my canyon");
    Put(DocsDir() + "startup.trd", "my startup");
    // No wizard runs here to supply a path, so the test points Documents at the user's folder
    // itself before the set-up.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, DocsDir());
    EXPECT_TRUE(SetUpUserFolder(ctx, true));
    EXPECT_EQ(Get(UserDir() + "world.ini"), "Preview_Size=64\nEND\n");
    EXPECT_EQ(Get(DocsDir() + "Examples/Canyon.trd"), "my canyon");
    EXPECT_EQ(Get(DocsDir() + "startup.trd"), "my startup");
    EXPECT_EQ(Get(DocsDir() + "Examples/Tiled/Big.trd"), "big");
    EXPECT_TRUE(messages.empty());
}

// An empty source folder still yields its empty counterpart and no message. A source that does not
// exist makes the set-up return false and tell the user.
TEST_F(UserFolderTest, EmptySourceIsFineMissingSourceIsAnError) {
    fs::remove_all(program / "presets");
    fs::create_directories(program / "presets");
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, DocsDir());
    EXPECT_TRUE(SetUpUserFolder(ctx, true));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(fs::is_directory(DocsDir() + "Presets"));

    fs::remove_all(program / "Examples");
    EXPECT_FALSE(SetUpUserFolder(ctx, true));
    // This stops the test when the count is wrong, because the next line indexes the list.
    ASSERT_EQ(messages.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // message begins and leaves the rest of its text open.
    EXPECT_EQ(messages[0].rfind("There was an error copying some document files", 0), 0u);
    // The folders still move, whatever the copies reported.
    EXPECT_STREQ(host.appImpl.GetMacrosFolder(), (DocsDir() + "Macros/").c_str());
}

// Compares three answers: cancel, finish with the documents box unchecked, and the headless
// wizard. Only finishing creates the user folder, and without the box the documents stay where
// they were.
TEST_F(UserFolderTest, CancelledOrUncheckedWizard) {
    Preferences prefs(PreferenceEnvironment{2, false});
    ScriptedWizard cancel;
    cancel.answer.result = kWizardCancel;
    EXPECT_EQ(RunFirstRunWizard(ctx, cancel, prefs, 0), kWizardCancel);
    EXPECT_FALSE(fs::exists(appData));   // nothing created: the next start is a first start again

    ScriptedWizard unchecked;
    unchecked.answer.result = kWizardFinish;
    unchecked.answer.createDocuments = false;
    EXPECT_EQ(RunFirstRunWizard(ctx, unchecked, prefs, 0), kWizardFinish);
    EXPECT_TRUE(fs::exists(UserDir() + "world.ini"));
    EXPECT_FALSE(fs::exists(DocsDir()));
    EXPECT_STREQ(host.appImpl.GetDocumentsFolder(), (program.string() + "/").c_str());

    // Built with false, the headless wizard finishes without asking for documents, yet still
    // passes on the path from the pages.
    HeadlessFirstRunWizard headless(false);
    FirstRunAnswer a = headless.Run(MakeFirstRunPages(ctx, prefs, 0));
    EXPECT_EQ(a.result, kWizardFinish);
    EXPECT_FALSE(a.createDocuments);
    EXPECT_EQ(a.documentsPath, DocsDir());
}

// The boundary lies between 2033 and 2034: the listed codes up to 2033 bring a copy, those from
// 2034 on do not. Moving it changes which users receive the new files.
TEST(UserFolderVersions, NewContentByVersionCode) {
    struct Case { int code; bool copies; };
    const Case cases[] = {{0, true},      {2000, true},  {2033, true},  {2034, false}, {2035, false},
                          {2036, false},  {2037, false}, {2048, false}, {2049, false}, {9999, false}};
    for (const Case& c : cases) EXPECT_EQ(HasNewVersionContent(c.code), c.copies) << c.code;
}

// Takes one user through three updates: a copy that succeeds, one with a missing source, and one
// with nothing new. The version is stamped and the preferences written once in each case, so the
// step does not repeat at the next start.
TEST_F(UserFolderTest, NewVersionCopyAddsButNeverReplaces) {
    PutScriptAndLeftovers();
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, DocsDir());
    Put(DocsDir() + "Examples/Canyon.trd", "my canyon");
    Put(DocsDir() + "Macros/Mine.dev", "mine");
    Preferences prefs(PreferenceEnvironment{2, false});
    // The highest code in the table above that still brings a copy.
    prefs.tellurixVersion = 2033;
    int writes = 0;
    // The callback stands for writing the preferences. Counting its calls shows one write per
    // step, hence 1, 2 and 3 below.
    RunNewVersionStep(ctx, prefs, [&] { ++writes; });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "We've added new examples, macros, and presets with this version for you to use!");
    EXPECT_EQ(prefs.tellurixVersion, 2049);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(Get(DocsDir() + "Examples/Canyon.trd"), "my canyon");
    EXPECT_EQ(Get(DocsDir() + "Examples/Tiled/Big.trd"), "big");
    ExpectNoLeftovers();
    EXPECT_EQ(Get(DocsDir() + "Macros/Rivers.dev"), "rivers");   // into the user's "Macros"
    EXPECT_EQ(Get(DocsDir() + "Macros/Mine.dev"), "mine");
    EXPECT_FALSE(fs::exists(DocsDir() + "macros"));
    // The user has no presets folder in any spelling, so the program's lower-case name is kept.
    // The first-run set-up makes "Presets" instead, and code that looks for the folder must cope
    // with both.
    EXPECT_EQ(Get(DocsDir() + "presets/GRAD/Soft.pre"), "soft");

    // A missing source: the other message, and the step is still stamped and written.
    messages.clear();
    fs::remove_all(program / "macros");
    prefs.tellurixVersion = 1999;
    RunNewVersionStep(ctx, prefs, [&] { ++writes; });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("We were unable to copy the new examples", 0), 0u);
    EXPECT_EQ(prefs.tellurixVersion, 2049);
    EXPECT_EQ(writes, 2);

    // No new content for this version: no copy, no message, still stamped.
    messages.clear();
    prefs.tellurixVersion = 2040;
    RunNewVersionStep(ctx, prefs, [&] { ++writes; });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(prefs.tellurixVersion, 2049);
    EXPECT_EQ(writes, 3);
}

TEST_F(UserFolderTest, DirectoryTreeListingAndCopy) {
    fs::create_directories(program / "Examples/Empty");
    // The link points back to its own ancestor, so a walk that followed it would go round in
    // circles.
    fs::create_directory_symlink(program / "Examples", program / "Examples/Tiled/Loop");
    std::vector<std::string> folders, files;
    ListDirectoryTree((program / "Examples").string(), folders, files);
    const std::string ex = program.string() + "/Examples/";
    // The vectors are compared in order, so the listing must come out in this sequence. Folders
    // end in a slash and files do not, and the link appears in neither list.
    EXPECT_EQ(folders, (std::vector<std::string>{ex + "Empty/", ex + "Tiled/"}));   // the link is not followed
    EXPECT_EQ(files, (std::vector<std::string>{ex + "Canyon.trd", ex + "Tiled/Big.trd"}));

    folders.clear();
    files.clear();
    ListDirectoryTree((program / "Examples/Empty").string(), folders, files);
    EXPECT_TRUE(folders.empty());
    EXPECT_TRUE(files.empty());
    try {
        ListDirectoryTree((program / "Nothing").string(), folders, files);
        // Reached only if the call returns normally. Without it a missing exception would pass
        // unnoticed.
        FAIL() << "a missing folder must throw";
    } catch (const TXException& e) {
        EXPECT_STREQ(e.what(), "Could not find directory to recurse.");
    }

    // The copy adds to the caller's counter and does not reset it: two files make it 2, and the
    // second call, which finds everything in place, leaves it at 2.
    int copied = 0;
    const std::string target = (root / "copy").string();
    EXPECT_TRUE(CopyDirectoryTree((program / "Examples").string(), target, copied));
    EXPECT_EQ(copied, 2);
    EXPECT_TRUE(fs::is_directory(target + "/Empty"));
    EXPECT_TRUE(CopyDirectoryTree(ex, target + "/", copied));   // all there already: nothing copied
    EXPECT_EQ(copied, 2);
    EXPECT_TRUE(CopyDirectoryTree((program / "Examples/Empty").string(), target + "/e", copied));
    // The copy reports a missing source by returning false, where the listing above throws.
    EXPECT_FALSE(CopyDirectoryTree((program / "Nothing").string(), target, copied));

    // A match gives the spelling found on disk. With no match, or no folder to search, the
    // requested name comes back, so the caller can use the result as the name to create.
    EXPECT_EQ(FindEntryIgnoringCase(program.string(), "MACROS"), "macros");
    EXPECT_EQ(FindEntryIgnoringCase(program.string(), "Other"), "Other");
    EXPECT_EQ(FindEntryIgnoringCase((root / "missing").string(), "x"), "x");
}

// The call returns the user's examples folder after making or completing it. An empty result means
// refusal, with the reason left in the last argument.
TEST_F(UserFolderTest, OpenExampleUsesTheUsersCopiesMadeOrCompleted) {
    PutScriptAndLeftovers();
    std::string why;
    // Made when missing.
    EXPECT_EQ(UserExamplesFolder(program.string(), DocsDir(), why), DocsDir() + "Examples/") << why;
    EXPECT_EQ(Get(DocsDir() + "Examples/Canyon.trd"), "canyon");
    ExpectNoLeftovers();
    // Completed, the user's own changes kept.
    Put(DocsDir() + "Examples/Canyon.trd", "my canyon");
    fs::remove(DocsDir() + "Examples/Tiled/Big.trd");
    // A plain remove is enough because the folder was just shown to be empty; a filled one would
    // make it throw.
    fs::remove(DocsDir() + "Examples/output");
    EXPECT_EQ(UserExamplesFolder(program.string() + "/", DocsDir(), why), DocsDir() + "Examples/") << why;
    EXPECT_EQ(Get(DocsDir() + "Examples/Canyon.trd"), "my canyon");
    EXPECT_EQ(Get(DocsDir() + "Examples/Tiled/Big.trd"), "big");
    ExpectNoLeftovers();

    // Refused with the reason: no documents folder, the program folder itself, a folder that
    // cannot be made.
    EXPECT_EQ(UserExamplesFolder(program.string(), "", why), "");
    EXPECT_EQ(why, "no documents folder is set");
    EXPECT_EQ(UserExamplesFolder(program.string(), program.string(), why), "");
    EXPECT_EQ(why, "the documents folder is the program folder");
    // A plain file stands where the documents folder should be, so no Examples folder can be made
    // below it. The reason must name the path that failed.
    Put(root / "plain", "a file");
    EXPECT_EQ(UserExamplesFolder(program.string(), (root / "plain").string(), why), "");
    EXPECT_NE(why.find(root.string() + "/plain/Examples/"), std::string::npos) << why;
}

// The real environment differs between machines, so an empty result is accepted and only the
// closing slash is required, since callers append names directly. The guards also keep back() away
// from an empty string.
TEST(UserFolderLocations, FromTheEnvironment) {
    std::string appData = ApplicationDataFolder();
    if (!appData.empty()) {
        EXPECT_EQ(appData.back(), '/');
    }
    std::string docs = PersonalDocumentsFolder();
    if (!docs.empty()) {
        EXPECT_EQ(docs.back(), '/');
    }
}
