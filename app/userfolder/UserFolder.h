#pragma once
// The per-user folder (preferences and temporary files), the first start, the first-run
// set-up with its documents folder, and the content a new version adds to that folder.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TXAppCore { class TXAppImpl; }

namespace Tellurix {

struct Preferences;

namespace UserFolder {

constexpr const char* kUserFolderName = "Tellurix 2.2 Ultrane";
constexpr const char* kDocumentsFolderName = "Tellurix Documents";
constexpr const char* kPreferencesFileName = "world.ini";
constexpr int kWizardFinish = 12325;   // the wizard's Finish result
constexpr int kWizardCancel = 2;

// The per-user application-data folder: $XDG_DATA_HOME, else $HOME/.local/share/ (ends '/').
// Empty when neither is known.
std::string ApplicationDataFolder();
// The personal documents folder: $XDG_DOCUMENTS_DIR, else $HOME/Documents/ when it exists,
// else $HOME/ (ends '/').
std::string PersonalDocumentsFolder();

// Where start-up takes its preferences from. With a "world.ini" in the user folder under the
// application-data folder that folder is the user folder; else it is a first start and the
// preferences come from the program folder's "world.ini", the shipped defaults.
struct StartLocation {
    bool firstStart = true;
    std::string userFolder;        // ends '/'
    std::string preferencesPath;   // the "world.ini" to read
};
StartLocation DetectFirstStart(const std::string& programFolder, const std::string& appDataFolder);

// The user folder: "Tellurix 2.2 Ultrane/" in the application-data folder; the program
// folder only when no application-data folder is known.
std::string DefaultUserFolder(const std::string& programFolder, const std::string& appDataFolder);

// `userFolder` followed by "world.ini".
std::string GetUserIniPath(const std::string& userFolder);

// What the set-up steps need from the program. `showMessage` shows a box with the
// application title and an OK button (null: messages are dropped).
struct Context {
    TXAppCore::TXAppImpl* app = nullptr;    // the six folders
    std::string appDataFolder;              // ends '/'
    std::string personalDocumentsFolder;    // ends '/'
    std::function<void(const std::string&)> showMessage;
};

// The user folder and its "temp" folder are created under the application-data folder and
// become the user and temporary folders; the program's "world.ini" replaces the user's copy.
// With `copyDocuments` the documents folder (already chosen) is created and filled from the
// program folder: Examples, Macros (becomes the macros folder), Presets (becomes the presets
// folder) and "startup.trd". Existing files in the documents folder are never replaced; an
// empty source folder is not an error, a missing or unreadable one is, and any such error
// shows one summary message. Answers false when a content copy had an error.
bool SetUpUserFolder(const Context& ctx, bool copyDocuments);

// The wizard's pages as the GUI shows them, and what the user decided.
struct FirstRunPages {
    std::string documentsPath;     // personal documents folder + "Tellurix Documents/"
    bool createDocuments = true;   // the documents check box, set at first
    std::string threadsText;       // "%d" System_thread_max
    std::string memoryText;        // "%d MB" memory limit / 1048576
    std::string detailText;        // "%d kTri" Layout Detail Max * 4 / 1024
    std::string previewText;       // "%d pixels" Preview_Size
};
struct FirstRunAnswer {
    int result = kWizardCancel;    // kWizardFinish when the user pressed Finish
    bool createDocuments = true;
    std::string documentsPath;     // the chosen "…/Tellurix Documents/" folder
};
class FirstRunWizard {
public:
    virtual ~FirstRunWizard() = default;
    virtual FirstRunAnswer Run(const FirstRunPages& pages) = 0;
};
// Without a window: Finish with the pages as they stand (`createDocuments` overrides the box).
class HeadlessFirstRunWizard : public FirstRunWizard {
public:
    explicit HeadlessFirstRunWizard(bool createDocuments = true) : createDocuments(createDocuments) {}
    FirstRunAnswer Run(const FirstRunPages& pages) override;
    bool createDocuments;
};

FirstRunPages MakeFirstRunPages(const Context& ctx, const Preferences& prefs, uint64_t memoryLimit);
// Runs the wizard; on Finish sets the documents folder (when asked for), runs SetUpUserFolder
// and records the folders it moved in `prefs` for the next write. Answers the wizard's
// result; anything but kWizardFinish ends start-up with nothing created.
int RunFirstRunWizard(const Context& ctx, FirstRunWizard& wizard, Preferences& prefs, uint64_t memoryLimit);

// True when a version after `versionCode` brought content that its folder lacks.
bool HasNewVersionContent(int versionCode);
// Copies Examples, macros and presets from the program folder into the documents folder,
// never replacing a file. True when all three sources could be read.
bool CopyNewVersionContent(const std::string& programFolder, const std::string& documentsFolder);
// When HasNewVersionContent: copies and shows its message. Then stamps the preferences with
// this version and calls `writePreferences` (the document's WritePreferences), either way.
void RunNewVersionStep(const Context& ctx, Preferences& prefs, const std::function<void()>& writePreferences);

// Copies the tree under `source` into `target`, creating folders and never replacing files;
// `copied` counts the files copied. False only when `source` cannot be read.
bool CopyDirectoryTree(const std::string& source, const std::string& target, int& copied);
// Every folder (before its sub-folders) and file under `folder`, full paths, folders ending
// in '/'. An empty folder gives empty lists. Throws TXException "Could not find directory to
// recurse." when the folder cannot be read. Symbolic links to folders are not followed.
void ListDirectoryTree(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>& files);

// The examples are their worlds (".trd") and scripts (".trs", ".xml"): what runs leave beside
// them in the program folder (the outputs in "output/", sessions, reports) is not copied. The
// copy gets an empty "output/" of its own, where the examples' relative outputs go.
bool IsExampleContent(const std::string& relativePath);
// Copies the program folder's examples into `target` as above, never replacing a file. False
// when the source cannot be read or a file or folder cannot be made; `why` then says which.
bool CopyExamples(const std::string& source, const std::string& target, std::string* why = nullptr);
// The documents folder's copy of the examples, made or completed from the program folder's
// (File > Open Example opens them there, so that what they write stays out of the program
// folder). Empty when it cannot be made; `why` then says why.
std::string UserExamplesFolder(const std::string& programFolder, const std::string& documentsFolder,
                               std::string& why);

// `name` inside `folder` as it exists there under any case ("Macros" finds "macros"), else
// `name` unchanged; the shipped content names its folders in either case.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name);

} // namespace UserFolder
} // namespace Tellurix
