#include "app/startup/TellurixApp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <cctype>

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include "app/crash/CrashHandler.h"
#include "app/doc/TellurixDoc.h"
#include "app/loader/PluginLoader.h"
#include "app/prefs/Preferences.h"
#include "app/userfolder/UserFolder.h"
#include "buildengine/automation/AutomationScalar.h"
#include "buildengine/macro/DeviceFile.h"
#include "layout/LayoutGenerator.h"
#include "buildengine/macro/MacroGuid.h"
#include "buildengine/macro/MacroTypes.h"
#include "core/device/Device.h"
#include "core/packet/PageFileFolders.h"
#include "core/platform/ClassicRandom.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Paths.h"

namespace fs = std::filesystem;

namespace Tellurix {

// ---- single-instance lock ----

namespace {
// Whether the open file is the one now at `path` (the last holder may have removed it).
bool LockFileStillAt(int fd, const std::string& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}
} // namespace

bool SingleInstanceLock::Acquire(const std::string& path, std::string* why, bool* busy) {
    Release();
    if (busy) *busy = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (f < 0) {
            if (why) *why = "cannot create the lock file " + path + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            if (busy) *busy = held;
            if (why) *why = held ? "another instance holds " + path : "cannot lock " + path + ": " + std::strerror(errno);
            ::close(f);
            return false;
        }
        if (LockFileStillAt(f, path)) {
            fd = f;
            lockPath = path;
            return true;
        }
        // Locked a file its holder removed on leaving: the lock means nothing; try the new one.
        ::close(f);
    }
    if (why) *why = "the lock file " + path + " keeps being replaced";
    return false;
}

void SingleInstanceLock::Release() {
    if (fd < 0) return;
    // Removed while still held, and only when the path still names the file locked here.
    if (LockFileStillAt(fd, lockPath)) ::unlink(lockPath.c_str());
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
    lockPath.clear();
}

std::string SingleInstanceLock::OutsideUserFolder(const std::string& runtimeFolder) {
    std::string folder = runtimeFolder;
    if (folder.empty())
        if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') folder = run;
    if (!folder.empty()) return Paths::EnsureTrailingSeparator(folder) + kName;
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return Paths::EnsureTrailingSeparator(temp.string()) + kName + "-" + std::to_string(::getuid());
}

std::string ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return Paths::EnsureTrailingSeparator(exe.parent_path().string());
}

bool TakesWindowPath(const CommandLineInfo& commandLine, bool displayAvailable) {
    if (commandLine.GetShellCommand() == CommandLineInfo::ShellCommand::FileOpen) {
        const CommandLineFileKind kind = ClassifyCommandLineFile(commandLine.FileName());
        if (kind == CommandLineFileKind::Script || kind == CommandLineFileKind::Macro) return false;
    }
    return displayAvailable;
}

bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

BuiltInDeviceTypes ProgramDeviceTypes() {
    BuiltInDeviceTypes b;
    b.macro = &CreateMacroDev;
    b.macroInput = &CreateMacroIn;
    b.macroOutput = &CreateMacroOut;
    b.macroParameter = &CreateMacroParam;
    b.macroHelp = &CreateMacroHelp;
    b.automationScalar = &CreateAutomationScalar;
    b.layoutGenerator = &CreateLayoutGenerator;
    return b;
}

namespace {

// Denormal results and operands become zero, as the kernels expect.
void FlushDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
}


// The whole of a macro file named on the command line, read from one open file.
bool ReadMacroFile(const std::string& path, std::string& bytes, std::string& why) {
    FILE* f = Paths::OpenForReading(path, why);
    if (!f) return false;
    bytes.clear();
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) why = "cannot read " + Paths::Printable(path) + ": " + std::strerror(err);
    return !failed;
}

bool SameFolder(std::string a, std::string b) {
    auto trim = [](std::string& s) {
        s = Paths::Normalize(s);
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    trim(a);
    trim(b);
    return a == b;
}

} // namespace

// ---- the application object ----

CTellurixApp::CTellurixApp() = default;

CTellurixApp::~CTellurixApp() { ExitInstance(); }

int CTellurixApp::ShowBox(const std::string& text, const char* title, unsigned flags) {
    return GetUIServices()->ShowMessageBox(text.c_str(), title ? title : kTitle, flags);
}

bool CTellurixApp::InitInstance(int argc, const char* const* argv, AppWindow& w, const StartupOptions& options) {
    window = &w;
    exitCode = 0;
    updateTransport = options.updateTransport ? options.updateTransport : &curlTransport;
    updateRequest.service = options.updateService;
    if (updateRequest.service.empty())
        if (const char* service = std::getenv("TELLURIX_UPDATE_SERVICE"); service && *service) updateRequest.service = service;
    if (updateRequest.service.empty()) updateRequest.service = kUpdateService;
    FlushDenormals();
    if (options.crashHandler) {
        std::error_code tempError;
        const fs::path temp = fs::temp_directory_path(tempError);
        crash::InstallCrashHandler("/proc/self/exe", tempError ? "/tmp" : temp.string(), "");
    }
    commandLine = CommandLineInfo(argc, argv);
    {
        std::error_code cwd;
        const fs::path here = fs::current_path(cwd);
        if (!cwd) commandLine.ResolveFileName(here.string());
    }
    std::string logRefused;
    const ConsoleMode console =
        SetUpConsole(commandLine, &logRefused,
                     ClassifyCommandLineFile(commandLine.FileName()) == CommandLineFileKind::Script
                         ? AutomationEngine::FilesUsedBy(commandLine.FileName())
                         : std::vector<std::string>());
    if (console == ConsoleMode::LogRefused) {
        // Nothing was truncated; the run ends before it could write what nobody would see.
        ShowBox("The log file cannot be written: " + logRefused, "Tellurix Error", TX_MB_OK | TX_MB_ICONERROR);
        return Fail(1);
    }
    totalMemory = TotalPhysicalMemory();
    ClassicSrand(static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count()));
    SetGlobalAccess(&host);

    TXAppCore::TXAppImpl& app = host.appImpl;
    programFolder = Paths::EnsureTrailingSeparator(
        Paths::Normalize(options.programFolder.empty() ? ExecutableFolder() : options.programFolder));
    if (!app.SetFolder(TXAppCore::TXAppImpl::Program, programFolder)) return Fail(1);

    std::error_code ec;
    if (!fs::is_directory(programFolder + "resources/", ec)) {
        ShowBox(kResourceFolderText, "Tellurix Error", TX_MB_OK | TX_MB_ICONERROR);
        return Fail(1);
    }
    // The plug-in libraries go through their test processes while the steps up to their
    // binding run here.
    PluginPreloader preload(programFolder + "plugins/devices/");
    const std::string appData = options.appDataFolder.empty() ? UserFolder::ApplicationDataFolder()
                                                              : Paths::EnsureTrailingSeparator(options.appDataFolder);
    // Folders the user has not chosen lie in the user folder, never in the program's, which
    // may be installed read-only; its own macros and presets are the library's defaults.
    const std::string user = UserFolder::DefaultUserFolder(programFolder, appData);
    app.SetFolder(TXAppCore::TXAppImpl::User, user);
    app.SetFolder(TXAppCore::TXAppImpl::Documents, user);
    app.SetFolder(TXAppCore::TXAppImpl::Macros, user + "macros/");
    app.SetFolder(TXAppCore::TXAppImpl::Presets, user + "presets/");
    app.SetFolder(TXAppCore::TXAppImpl::Temp, user + "temp/");

    UserFolder::StartLocation where = UserFolder::DetectFirstStart(programFolder, appData);
    firstStart = where.firstStart;
    preferencesPath = where.preferencesPath;
    // The profile with its recent-file list lives in the user folder.
    profile = window->OpenProfile(app.GetUserFolder());

    // The document, the main frame and its views, and the first (empty) project.
    doc = new CTellurixDoc();
    Tellurix::SetDocument(doc);
    // Macro devices open their inner worlds as the document's tabs.
    Tellurix::SetMacroDocument(doc);
    // Layout shapes ask it for the selected device and terrain heights.
    Tellurix::SetLayoutDocument(doc);
    if (!window->CreateMainFrame(*doc)) return Fail(1);
    window->SetUpdateCommand([this] { CheckForUpdates(true, false); });
    doc->OnNewDocument();

    if (!doc->ReadPreferences(preferencesPath, host, totalMemory)) {
        const std::string reason = doc->prefs.error.empty() ? "The preferences could not be read." : doc->prefs.error;
        app.Log(0, (std::string(kPreferencesErrorText) + " " + reason).c_str());
        ShowBox(std::string(kPreferencesErrorText) + "\n\n" + reason + "\n\n" + kPreferencesErrorAdvice, "Terminal Failure",
                TX_MB_OK | TX_MB_ICONERROR);
    }
    for (const std::string& refused : doc->prefs.refused) app.Log(0, refused.c_str());
    firstStartPing = firstStart || doc->prefs.firstRun;
    if (!doc->prefs.HasUserKey()) doc->prefs.userKey = FormatMacroGuid(NewMacroGuid());

    const CommandLineFileKind fileKind = commandLine.GetShellCommand() == CommandLineInfo::ShellCommand::FileOpen
                                             ? ClassifyCommandLineFile(commandLine.FileName())
                                             : CommandLineFileKind::None;
    const bool runsWithoutWindow = fileKind == CommandLineFileKind::Script || fileKind == CommandLineFileKind::Macro;
    // A window program's standard output goes nowhere unless -log or -console gives it a
    // target; a run without a window keeps reporting on standard output.
    app.DiscardLog(!runsWithoutWindow && window->HasDisplay() && console == ConsoleMode::None);

    // First-run set-up. A script or macro run has nobody to ask: it keeps the default folders
    // and leaves the set-up to the first start with a window.
    if ((firstStart || doc->prefs.firstRun) && !runsWithoutWindow) {
        UserFolder::FirstRunWizard* wizard = window->GetFirstRunWizard();
        if (wizard) {
            UserFolder::Context ctx;
            ctx.app = &app;
            ctx.appDataFolder = appData;
            ctx.personalDocumentsFolder = UserFolder::PersonalDocumentsFolder();
            ctx.showMessage = [this](const std::string& text) { ShowBox(text, kTitle, TX_MB_OK); };
            int result = UserFolder::RunFirstRunWizard(ctx, *wizard, doc->prefs, doc->prefs.MemoryLimit(totalMemory));
            if (result != UserFolder::kWizardFinish) return Fail(0);
            doc->prefs.firstRun = false;
            // The set-up made the user folder: the profile moves there.
            profile = window->OpenProfile(app.GetUserFolder());
        }
    }

    doc->AttachSessionProfile(profile.get());

    // Tiled builds and page files need the temporary folder. A run that was killed left its
    // page-file folder there (or, before it knew the folder, in the system's).
    std::string tempWhy;
    if (!Paths::MakeFolders(app.GetTempFolder(), tempWhy)) app.Log(0, ("Temporary folder: " + tempWhy).c_str());
    SweepStalePageFileFolders(app.GetTempFolder());
    if (Paths::EnsureTrailingSeparator(app.GetTempFolder()) != SystemTempFolder())
        SweepStalePageFileFolders(SystemTempFolder());
    if (::chdir(app.GetDocumentsFolder()) != 0)
        app.Log(0, ("Cannot enter the documents folder " + std::string(app.GetDocumentsFolder()) + ": " +
                    std::strerror(errno))
                       .c_str());
    if (crash::CrashHandlerInstalled())
        crash::SetCrashDocumentsFolder(crash::KnownDocumentsFolder(app.GetDocumentsFolder(), app.GetProgramFolder()));

    if (commandLine.ShowSplash() && !runsWithoutWindow) window->StartSplash();
    const auto splashStart = std::chrono::steady_clock::now();

    PluginLoader loader(doc->catalogue, host);
    loader.loadMacroLibrary = [this](const std::vector<std::string>& names) { doc->LoadMacroLibrary(names); };
    loader.LoadPlugins(programFolder + "plugins/devices/", ProgramDeviceTypes(), &preload);
    for (const PluginLoader::Skipped& s : loader.SkippedLibraries())
        app.Log(0, ("Plug-in skipped: " + s.path + " (" + s.reason + ")").c_str());
    for (const PluginLoader::DoubledTypes& d : loader.DoubledLibraries()) {
        std::string tags;
        for (const std::string& tag : d.tags) tags += (tags.empty() ? "\"" : ", \"") + tag + "\"";
        app.Log(0, ("Plug-in " + d.path + " gives device types already registered by " +
                    (d.firstPath.empty() ? std::string("the program") : d.firstPath) + ": " + tags +
                    "; worlds create them from the first")
                       .c_str());
    }
    doc->MarkSaved();

    // The user folder's lock, else (no user folder yet, or one that takes no file) the
    // runtime folder's. Only another holder makes "once" end this instance: a lock that
    // cannot be made leaves no instance to defer to.
    std::string lockWhy;
    bool lockBusy = false;
    bool locked = !firstStart && instanceLock.Acquire(SingleInstanceLock::PathIn(app.GetUserFolder()), &lockWhy, &lockBusy);
    if (!locked && !lockBusy)
        locked = instanceLock.Acquire(SingleInstanceLock::OutsideUserFolder(options.runtimeFolder), &lockWhy, &lockBusy);
    if (!locked && !lockBusy) app.Log(0, ("Single-instance lock not taken: " + lockWhy).c_str());
    if (lockBusy && commandLine.HasSwitch("once")) {
        window->EndSplash();
        return Fail(0);
    }

    if (fileKind == CommandLineFileKind::Macro) {
        InstallMacro(commandLine.FileName());
        window->EndSplash();
        return false;
    }
    if (fileKind == CommandLineFileKind::Script) {
        RunScript(commandLine.FileName());
        window->EndSplash();
        return false;
    }

    started = true;
    doc->startupFinished = true;
    if (window->HasDisplay()) {
        auto shown = std::chrono::steady_clock::now() - splashStart;
        if (shown < options.splashMinimum)
            window->WaitWithEvents(std::chrono::ceil<std::chrono::milliseconds>(options.splashMinimum - shown));
    }
    window->EndSplash();

    if (commandLine.GetShellCommand() == CommandLineInfo::ShellCommand::FileOpen) {
        // The same open as File > Open: previews, the world's information and the session offer.
        // A world that cannot be opened, for whatever reason, ends the program after its box.
        if (!doc->OnOpenDocument(commandLine.FileName())) return Fail(1);
        if (profile && !doc->DocumentPath().empty()) profile->AddRecentFile(doc->DocumentPath());
    } else {
        doc->OnNewDocument();
    }
    doc->UpdateAllViews(nullptr, ViewHint::StartUp);
    window->ShowMainWindowMaximized();

    if (doc->prefs.tellurixVersion != kVersionCode) {
        UserFolder::Context ctx;
        ctx.app = &app;
        ctx.appDataFolder = appData;
        ctx.personalDocumentsFolder = UserFolder::PersonalDocumentsFolder();
        ctx.showMessage = [this](const std::string& text) { ShowBox(text, kTitle, TX_MB_OK); };
        // The stamp goes into the user's own "world.ini". Until the first-run set-up has made
        // one there is none: the program folder's copy is the shipped template.
        const std::string userIni = UserFolder::GetUserIniPath(app.GetUserFolder());
        UserFolder::RunNewVersionStep(ctx, doc->prefs, [this, userIni] {
            std::error_code exists;
            if (fs::is_regular_file(userIni, exists) && !doc->WritePreferences(userIni)) {
                const std::string text = "The preferences could not be written: " + doc->prefs.error;
                host.appImpl.Log(0, text.c_str());
                ShowBox(text, "Tellurix Error", TX_MB_OK | TX_MB_ICONERROR);
            }
        });
    }
    window->StartRunFunctionTimer(hooks);
    if (window->ChecksForUpdates() && doc->IsUpdateCheckDue()) CheckForUpdates(false, firstStartPing);
    window->EndSplash();
    return true;
}

bool CTellurixApp::CheckForUpdates(bool manual, bool firstPing) {
    if (!doc || !window) return false;
    UpdateCheck::Context ctx;
    ctx.http = updateTransport;
    ctx.request = updateRequest;
    ctx.request.userKey = doc->prefs.userKey;
    ctx.dialog = window->GetUpdateCheckDialog();
    AppWindow* w = window;
    ctx.openAddress = [w](const std::string& address) { w->OpenWebAddress(address); };
    ctx.showMessage = [this](const std::string& text) { ShowBox(text, kTitle, TX_MB_OK); };
    return UpdateCheck::CheckForUpdates(ctx, doc->prefs, manual, firstPing);
}

UpgradeCheckInfo CTellurixApp::FetchUpdateInfo(int channel, bool firstPing, bool* answered) {
    UpdateCheck::Request request = updateRequest;
    if (doc) request.userKey = doc->prefs.userKey;
    return UpdateCheck::FetchUpdateInfo(*updateTransport, request, channel, firstPing, answered);
}

void CTellurixApp::InstallMacro(const std::string& given) {
    window->HideMainWindow();
    const std::string path = Paths::Normalize(given);
    const std::string macros = host.appImpl.GetMacrosFolder();
    std::string stem = path.substr(0, path.rfind('.'));
    size_t slash = stem.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : stem.substr(0, slash);
    std::string file = Paths::FileName(path);

    // The file is read once: the bytes checked here are the bytes installed, whatever another
    // process does to the file meanwhile. It must be a device file this program can read
    // before it goes into the library.
    std::string why, bytes;
    Device* device = nullptr;
    if (ReadMacroFile(path, bytes, why)) {
        std::istringstream in(bytes, std::ios::binary);
        int version = 0;
        device = ReadDeviceFile(in, &version, nullptr, &why);
    }
    if (!device) {
        ShowBox("Macro could not be installed: " + path + (why.empty() ? std::string() : " (" + why + ")"), "Error",
                TX_MB_OK | TX_MB_ICONERROR);
        exitCode = 1;
        return;
    }
    device->DeleteSelf();

    std::error_code ec;
    const std::string target = macros + file;
    bool installed = SameFolder(folder.empty() ? "." : folder, macros);
    if (!installed && fs::exists(fs::symlink_status(target, ec))) {
        // Only a macro that reads counts as installed: one cut short by a killed or failed
        // install is replaced.
        if (Device* existing = LoadDeviceFile(target, nullptr, nullptr, nullptr)) {
            existing->DeleteSelf();
            installed = true;
        }
    }
    if (installed) {
        ShowBox("Macro is already installed!", "Already Exists", TX_MB_OK);
        exitCode = 0;
        return;
    }
    // Complete or not at all under the final name.
    Paths::FileReplacer copy;
    bool copied = Paths::MakeFolders(macros, why);
    if (copied && !(copy.Open(target) && copy.Write(bytes.data(), bytes.size()) && copy.Commit())) {
        copied = false;
        why = copy.Error();
    }
    if (!copied) {
        ShowBox("Macro could not be installed: cannot copy " + path + " to " + target + " (" + why + ")", "Error",
                TX_MB_OK | TX_MB_ICONERROR);
        exitCode = 1;
        return;
    }
    ShowBox("Macro has been installed!", "Installation Complete", TX_MB_OK);
    exitCode = 0;
}

void CTellurixApp::RunScript(const std::string& path) {
    window->HideMainWindow();
    RedirectStandardOutput(std::string());
    std::printf("Tellurix Command line Console Open\n");
    std::fflush(stdout);
    AutomationEngine& engine = *doc->GetAutomationEngine();
    engine.SetDocument(doc);
    engine.SetMessageCallback(&PrintAutomationMessage, nullptr);
    exitCode = 0;
    try {
        engine.RunScriptFile(path);
        if (engine.HadErrors()) exitCode = 1;
    } catch (const TXException& e) {
        std::printf("Automation Error encountered :%s\n", ExceptionText(e).c_str());
        exitCode = 1;
    } catch (const std::exception& e) {
        std::printf("Automation Error encountered :%s\n", DescribeException(e).c_str());
        exitCode = 1;
    }
    host.appImpl.FlushLog();
    std::fflush(stdout);
}

int CTellurixApp::ExitInstance() {
    if (window) {
        window->StopRunFunctionTimer();
        window->DestroyMainFrame();
    }
    window = nullptr;
    if (doc) doc->DetachSessionProfile();   // written to the profile before it goes
    profile.reset();
    if (doc) {
        // The document (and its engines) go while the pool still runs.
        Tellurix::SetDocument(nullptr);
        if (Tellurix::GetMacroDocument() == doc) Tellurix::SetMacroDocument(nullptr);
        if (Tellurix::GetLayoutDocument() == doc) Tellurix::SetLayoutDocument(nullptr);
        delete doc;
        doc = nullptr;
    }
    instanceLock.Release();
    if (GetGlobalAccess() == &host) {
        host.appImpl.FlushLog();
        host.poolImpl.Stop();
        SetGlobalAccess(nullptr);
    }
    return exitCode;
}

} // namespace Tellurix
