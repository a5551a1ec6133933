/*
 * Locates the per-user folder, fills it and the documents folder from the program folder, and
 * later adds content that came with newer versions. RunFirstRunWizard stores the chosen documents
 * folder in the app before SetUpUserFolder reads it back and copies into it. RunNewVersionStep
 * looks up the version stored in the preferences in a table and copies again if needed. Tree
 * copies go through CopyTree, which has ListDirectoryTree list the whole source first and leaves
 * files already in the target alone. FindEntryIgnoringCase settles the spelling of folder names on
 * case-sensitive file systems.
 */
#include "app/userfolder/UserFolder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/prefs/Preferences.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

namespace fs = std::filesystem;

namespace Tellurix::UserFolder {

namespace {

using Folder = TXAppCore::TXAppImpl::Folder;

std::string FromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    // Only absolute paths count: an unset, empty or relative value gives an empty string, which
    // callers take as "not set".
    if (!v || v[0] != '/') return std::string();
    return Paths::EnsureTrailingSeparator(v);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void Show(const Context& ctx, const std::string& text) {
    if (ctx.showMessage) ctx.showMessage(text);
}

// Copies one file to a path that does not exist yet; a partial copy is removed again.
bool CopyNewFile(const std::string& source, const std::string& target) {
    std::error_code ec;
    // Looks at the entry itself and not at what it links to, so a dangling link also counts as
    // taken and nothing is written through it.
    if (fs::exists(fs::symlink_status(target, ec))) return false;
    if (fs::copy_file(source, target, fs::copy_options::none, ec)) return true;
    std::error_code ignored;
    // With file_exists the target appeared after the check above and belongs to someone else, so
    // it must not be removed.
    if (ec != std::errc::file_exists) fs::remove(target, ignored);
    return false;
}

// Counts files only, and only those that `keep` lets through; folders are not counted.
struct TreeCopy {
    int copied = 0;
    int existing = 0;   // files already there, kept as they are
    int failed = 0;
};

// False when the source cannot be read. `keep`, when given, chooses the files (by their path
// below the source) that are copied.
bool CopyTree(const std::string& sourceFolder, const std::string& targetFolder, TreeCopy& count,
              const std::function<bool(const std::string&)>& keep = {}) {
    std::string source = Paths::EnsureTrailingSeparator(sourceFolder);
    std::string target = Paths::EnsureTrailingSeparator(targetFolder);
    std::vector<std::string> folders, files;
    try {
        // The listing is complete before the first write, so an unreadable subfolder leaves the
        // target untouched, and a target inside the source does not feed its own copies back in.
        ListDirectoryTree(source, folders, files);
    } catch (const TXException&) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(target, ec);
    // ListDirectoryTree names a folder before its subfolders. Cutting the source prefix leaves the
    // relative path: "/p/Examples/a/b/" under "/p/Examples/" gives "a/b/". Files in a folder that
    // could not be made show up below as failed.
    for (const std::string& f : folders) fs::create_directories(target + f.substr(source.size()), ec);
    for (const std::string& f : files) {
        // Filters files, not folders: a folder whose files are all refused is still created,
        // empty.
        if (keep && !keep(f.substr(source.size()))) continue;
        std::string to = target + f.substr(source.size());
        if (fs::exists(fs::symlink_status(to, ec))) ++count.existing;
        else if (CopyNewFile(f, to)) ++count.copied;
        else ++count.failed;
    }
    return true;
}

// Must stay in lower case, since IsExampleContent looks for it in a lowered path.
constexpr const char* kExampleOutputFolder = "output";

} // namespace

// Takes a path relative to the examples folder. "Output/a.trd" and "Sub/output/a.trd" are refused
// as results of a run, "Sub/A.TRD" is accepted, and "outputs/a.trd" is accepted too, because the
// whole folder name has to match.
bool IsExampleContent(const std::string& relativePath) {
    const std::string lower = Lower(relativePath);
    const std::string outputs = std::string(kExampleOutputFolder) + "/";
    if (lower.rfind(outputs, 0) == 0 || lower.find("/" + outputs) != std::string::npos) return false;
    const std::string ext = Lower(Paths::Extension(relativePath));
    return ext == ".trd" || ext == ".trs" || ext == ".xml";
}

bool CopyExamples(const std::string& source, const std::string& target, std::string* why) {
    TreeCopy count;
    if (!CopyTree(source, target, count, IsExampleContent)) {
        if (why) *why = "cannot read the examples in " + Paths::EnsureTrailingSeparator(source);
        return false;
    }
    // The outputs' folder, empty: the examples write there by relative names.
    const std::string folder = Paths::EnsureTrailingSeparator(target);
    // Runs after the tree copy, so an "Output" folder that came with the examples is found and
    // used instead of a second one in another spelling.
    const std::string outputs = folder + FindEntryIgnoringCase(folder, kExampleOutputFolder);
    std::error_code ec;
    fs::create_directories(outputs, ec);
    // What counts is that a folder is there afterwards, whether new or old; a plain file of that
    // name fails here.
    if (!fs::is_directory(outputs, ec)) {
        if (why) *why = "cannot create " + outputs + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    // Checked last, so the output folder exists even when some files could not be copied, and the
    // caller still learns of them.
    if (count.failed > 0) {
        if (why) *why = "cannot copy " + std::to_string(count.failed) + " example file(s) into " + folder;
        return false;
    }
    return true;
}

// Answers the folder with its trailing slash, or an empty string with the reason in `why`. Calling
// it again is harmless to edited examples, as existing files are kept.
std::string UserExamplesFolder(const std::string& programFolder, const std::string& documentsFolder,
                               std::string& why) {
    const std::string program = Paths::EnsureTrailingSeparator(programFolder);
    const std::string docs = Paths::EnsureTrailingSeparator(documentsFolder);
    // With "/" the examples would land in the file system's root.
    if (docs.empty() || docs == "/") {
        why = "no documents folder is set";
        return std::string();
    }
    const std::string source = program + FindEntryIgnoringCase(program, "Examples") + "/";
    const std::string target = docs + FindEntryIgnoringCase(docs, "Examples") + "/";
    // Compared in normalized form, so two spellings of one folder are still recognized as the
    // same.
    if (Paths::Normalize(source) == Paths::Normalize(target)) {
        why = "the documents folder is the program folder";
        return std::string();
    }
    if (!CopyExamples(source, target, &why)) return std::string();
    return target;
}

std::string ApplicationDataFolder() {
    std::string data = FromEnvironment("XDG_DATA_HOME");
    if (!data.empty()) return data;
    std::string home = FromEnvironment("HOME");
    // FromEnvironment has already added the slash after the home folder, so HOME=/home/u gives
    // "/home/u/.local/share/".
    return home.empty() ? std::string() : home + ".local/share/";
}

// Tries XDG_DOCUMENTS_DIR, then an existing "Documents" in the home folder, then the home folder
// itself. It creates nothing; an empty answer means that HOME gave no absolute path either.
std::string PersonalDocumentsFolder() {
    std::string docs = FromEnvironment("XDG_DOCUMENTS_DIR");
    if (!docs.empty()) return docs;
    std::string home = FromEnvironment("HOME");
    if (home.empty()) return std::string();
    std::error_code ec;
    if (fs::is_directory(home + "Documents", ec)) return home + "Documents/";
    return home;
}

StartLocation DetectFirstStart(const std::string& programFolder, const std::string& appDataFolder) {
    StartLocation loc;
    std::string program = Paths::EnsureTrailingSeparator(programFolder);
    if (!appDataFolder.empty()) {
        std::string candidate = Paths::EnsureTrailingSeparator(appDataFolder) + kUserFolderName + "/";
        std::error_code ec;
        // The preferences file decides, not the folder: a user folder without it is still a first
        // start. SetUpUserFolder copies the file there, which ends that state.
        if (fs::is_regular_file(candidate + kPreferencesFileName, ec)) {
            loc.firstStart = false;
            loc.userFolder = candidate;
            loc.preferencesPath = candidate + kPreferencesFileName;
            return loc;
        }
    }
    loc.firstStart = true;
    // Until a user folder is set up, the program folder and its preferences file stand in for it.
    loc.userFolder = program;
    loc.preferencesPath = program + kPreferencesFileName;
    return loc;
}

// Builds the path without looking at the disk, unlike DetectFirstStart, so the folder need not
// exist.
std::string DefaultUserFolder(const std::string& programFolder, const std::string& appDataFolder) {
    if (appDataFolder.empty()) return Paths::EnsureTrailingSeparator(programFolder);
    return Paths::EnsureTrailingSeparator(appDataFolder) + kUserFolderName + "/";
}

std::string GetUserIniPath(const std::string& userFolder) {
    return Paths::EnsureTrailingSeparator(userFolder) + kPreferencesFileName;
}

// Returns false without an app or application-data folder, before anything is changed, and also
// when some document could not be copied. In the second case the user and temp folders are already
// set in the app.
bool SetUpUserFolder(const Context& ctx, bool copyDocuments) {
    if (!ctx.app || ctx.appDataFolder.empty()) return false;
    TXAppCore::TXAppImpl& app = *ctx.app;
    std::error_code ec;
    // Parents too: a fresh account may lack the application-data folder itself.
    std::string user = Paths::EnsureTrailingSeparator(ctx.appDataFolder) + kUserFolderName + "/";
    std::string temp = user + "temp/";
    fs::create_directories(user, ec);
    fs::create_directories(temp, ec);
    app.SetFolder(Folder::User, user);
    app.SetFolder(Folder::Temp, temp);

    std::string program = app.GetProgramFolder();
    std::string why;
    Paths::CopyFileReplacing(program + kPreferencesFileName, user + kPreferencesFileName, why);   // failure is silent
    if (!copyDocuments) return true;

    // Read from the app, so a newly chosen documents folder must have been set there before this
    // call.
    std::string docs = Paths::EnsureTrailingSeparator(app.GetDocumentsFolder());
    fs::create_directories(docs, ec);
    struct Row { const char* source; const char* target; Folder becomes; bool setsFolder; bool examples; };
    // The examples row leaves the app's folders alone, so its `becomes` goes unused; macros and
    // presets move to their new copies.
    const Row rows[] = {
        {"Examples", "Examples", Folder::Documents, false, true},
        {"Macros", "Macros", Folder::Macros, true, false},
        {"presets", "Presets", Folder::Presets, true, false},
    };
    bool error = false;
    // A failed row only raises the flag and the others are still copied, so the user gets one
    // message at the end.
    for (const Row& row : rows) {
        std::string target = docs + FindEntryIgnoringCase(docs, row.target) + "/";
        std::string source = program + FindEntryIgnoringCase(program, row.source) + "/";
        TreeCopy count;
        // The conditional takes in the whole "||" expression as its last branch: example rows are
        // judged by CopyExamples alone, the others by an unreadable source or any failed file.
        // Files that already exist are no error.
        if (row.examples ? !CopyExamples(source, target) : !CopyTree(source, target, count) || count.failed > 0)
            error = true;
        if (row.setsFolder) app.SetFolder(row.becomes, target);
    }
    std::string startup = program + FindEntryIgnoringCase(program, "startup.trd");
    // A dangling link counts as present as well, and leaving the file alone is not an error.
    if (fs::exists(fs::symlink_status(docs + "startup.trd", ec))) {
        // The user's own start-up world stays.
    } else if (!CopyNewFile(startup, docs + "startup.trd")) {
        error = true;
    }
    if (error)
        Show(ctx, "There was an error copying some document files to your user directory. You may copy these files "
                  "manually from inside the Program Files directory to your newly created user directory");
    return !error;
}

// Finishes at once and accepts the proposed documents path unchanged; just the choice to create
// documents can be set beforehand.
FirstRunAnswer HeadlessFirstRunWizard::Run(const FirstRunPages& pages) {
    FirstRunAnswer a;
    a.result = kWizardFinish;
    a.createDocuments = createDocuments;
    a.documentsPath = pages.documentsPath;
    return a;
}

FirstRunPages MakeFirstRunPages(const Context& ctx, const Preferences& prefs, uint64_t memoryLimit) {
    FirstRunPages p;
    p.documentsPath = Paths::EnsureTrailingSeparator(ctx.personalDocumentsFolder) + kDocumentsFolderName + "/";
    p.threadsText = Numbers::Format("%d", prefs.systemThreadMax);
    // Rounds down: 536870912 bytes read "512 MB", and anything below 1048576 reads "0 MB".
    p.memoryText = Numbers::Format("%llu MB", static_cast<unsigned long long>(memoryLimit / 1048576ull));
    // Widened before the multiplication so the product cannot overflow an int, and divided last to
    // lose less: 65536 gives 256, while 100 gives 0.
    p.detailText = Numbers::Format("%lld kTri", static_cast<long long>(prefs.layoutDetailMax) * 4 / 1024);
    p.previewText = Numbers::Format("%d pixels", prefs.previewSize);
    return p;
}

int RunFirstRunWizard(const Context& ctx, FirstRunWizard& wizard, Preferences& prefs, uint64_t memoryLimit) {
    FirstRunAnswer answer = wizard.Run(MakeFirstRunPages(ctx, prefs, memoryLimit));
    // Any other outcome leaves the app, the preferences and the disk as they were.
    if (answer.result != kWizardFinish) return answer.result;
    if (answer.createDocuments && ctx.app) {
        std::string docs = Paths::EnsureTrailingSeparator(Paths::Normalize(answer.documentsPath));
        if (docs.size() > TXAppCore::TXAppImpl::kFolderSize - 1) docs.resize(TXAppCore::TXAppImpl::kFolderSize - 1);
        // If the app refuses the path, only the documents step is dropped; the user folder is
        // still set up below.
        if (!ctx.app->SetFolder(Folder::Documents, docs)) answer.createDocuments = false;
    }
    SetUpUserFolder(ctx, answer.createDocuments);
    // Has to follow SetUpUserFolder, which changes the app's user, temp, macros and presets
    // folders.
    if (ctx.app) CaptureFolders(prefs, *ctx.app);
    return answer.result;
}

// Asks whether a version after `versionCode` brought content; the entry of `versionCode` itself
// does not count. So 2033 gives true, being older than the table, while 2034 gives false, since
// 2035 and 2036 brought none. An unlisted code above 2034 gives false. The table must stay in
// ascending order.
bool HasNewVersionContent(int versionCode) {
    struct Entry { int code; bool newContent; };
    static const Entry kTable[] = {{2034, true}, {2035, false}, {2036, false}};
    for (size_t i = 0; i < std::size(kTable); ++i) {
        if (kTable[i].code != versionCode) continue;
        for (size_t j = i + 1; j < std::size(kTable); ++j)
            if (kTable[j].newContent) return true;
        return false;
    }
    return versionCode < kTable[0].code;
}

bool CopyNewVersionContent(const std::string& programFolder, const std::string& documentsFolder) {
    std::string program = Paths::EnsureTrailingSeparator(programFolder);
    std::string docs = Paths::EnsureTrailingSeparator(documentsFolder);
    const char* const rows[][2] = {{"Examples", "Examples"}, {"macros", "macros"}, {"presets", "presets"}};
    bool all = true;
    for (const auto& row : rows) {
        int copied = 0;
        std::string source = program + FindEntryIgnoringCase(program, row[0]) + "/";
        std::string target = docs + FindEntryIgnoringCase(docs, row[1]) + "/";
        // `row` is a reference into `rows`, so its address tells the first row, the examples,
        // which alone are filtered.
        if (&row == &rows[0]) {
            // Files that exist are skipped silently here: only an unreadable source counts.
            TreeCopy count;
            if (!CopyTree(source, target, count, IsExampleContent)) all = false;
        } else if (!CopyDirectoryTree(source, target, copied)) {
            all = false;
        }
    }
    return all;
}

void RunNewVersionStep(const Context& ctx, Preferences& prefs, const std::function<void()>& writePreferences) {
    // Reads the stored version before it is overwritten below.
    if (HasNewVersionContent(prefs.tellurixVersion) && ctx.app) {
        if (CopyNewVersionContent(ctx.app->GetProgramFolder(), ctx.app->GetDocumentsFolder()))
            Show(ctx, "We've added new examples, macros, and presets with this version for you to use!");
        else
            Show(ctx, "We were unable to copy the new examples, macros, and presets for this version of Tellurix to "
                      "your user folder. You may copy these files yourself from the Program Files directory to take "
                      "advantage of the new features!");
    }
    // Set even when the copy failed or there is no app, so the step and its message do not return
    // at the next start. It must precede the writing, or the old version would be saved.
    prefs.tellurixVersion = Preferences::kVersionCode;
    if (writePreferences) writePreferences();
}

// Adds to `copied`, so the caller sets its starting value. False means an unreadable source;
// single files that failed or already existed do not change the answer.
bool CopyDirectoryTree(const std::string& source, const std::string& target, int& copied) {
    TreeCopy count;
    bool ok = CopyTree(source, target, count);
    copied += count.copied;
    return ok;
}

// Appends to both lists, depth first: for "/p" holding "a/x.trd", `folders` gets "/p/a/" with a
// slash and `files` gets "/p/a/x.trd". One unreadable subfolder makes the whole call throw, with
// the lists partly filled.
void ListDirectoryTree(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>& files) {
    std::string base = Paths::EnsureTrailingSeparator(folder);
    std::error_code ec;
    fs::directory_iterator it(base, ec);
    if (ec) throw TXException("Could not find directory to recurse.");
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) throw TXException("Could not find directory to recurse.");
        entries.push_back(*it);
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops before its
    // own check; without this one a cut-off listing would pass as complete.
    if (ec) throw TXException("Could not find directory to recurse.");
    // Directory order differs between file systems; a sorted list copies the same way anywhere.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& e : entries) {
        std::string name = e.path().filename().string();
        std::error_code sec;
        fs::file_status link = e.symlink_status(sec);
        // A link to a folder is not a folder here, so it is not entered and circular links cannot
        // recurse forever. The file test below does follow links: a link to a file is listed,
        // while one to a folder or to nothing is left out.
        if (fs::is_directory(link)) {
            folders.push_back(base + name + "/");
            ListDirectoryTree(base + name, folders, files);
        } else if (fs::is_regular_file(e.status(sec))) {
            files.push_back(base + name);
        }
    }
}

// An exact match wins. Without one or any other match the name comes back as given, so callers can
// use the result to create the entry.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
    std::string base = Paths::EnsureTrailingSeparator(folder);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(base + name, ec))) return name;
    std::string want = Lower(name);
    std::vector<std::string> matches;
    fs::directory_iterator it(base, ec);
    if (ec) return name;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string n = it->path().filename().string();
        if (Lower(n) == want) matches.push_back(n);
    }
    if (matches.empty()) return name;
    // Makes the choice independent of directory order: with "EXAMPLES" and "examples" present, a
    // search for "Examples" gives "EXAMPLES", as capitals sort first.
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

} // namespace Tellurix::UserFolder
