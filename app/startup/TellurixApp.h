#pragma once
// The application object: owns the core services handed to plug-ins, fixes the six folders,
// and runs the start-up sequence: console and log, folder rules, first-start detection, the
// document, preferences, first-run set-up, plug-ins, the single-instance lock and the file
// named on the command line (".trd" opens a world, ".dev" installs a macro, ".trs" / ".xml"
// runs a script without a window). The window steps (main frame, splash, wizard, timer) go
// through AppWindow; HeadlessAppWindow stands in when there is no display.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/cmdline/CommandLine.h"
#include "app/profile/Profile.h"
#include "app/update/UpdateCheck.h"
#include "app/startup/MessageHooks.h"
#include "core/HostGlobalAccess.h"

namespace Tellurix {

class CTellurixDoc;
class DocumentFrame;
namespace UserFolder {
class FirstRunWizard;
}

// One instance per user: an exclusive flock on a lock file. The first holder keeps it until
// it is released or the process ends. Release removes the file while the lock is still held,
// and only the file this holder locked (another holder's newer file of that name stays); a
// taker whose file was removed meanwhile takes the lock again on the file now at the path.
class SingleInstanceLock {
public:
    static constexpr const char* kName = "Tellurix2_ONEAPP_LOCK";

    SingleInstanceLock() = default;
    ~SingleInstanceLock() { Release(); }
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock on `path` without waiting; false when another holder has it (`busy`) or
    // the file cannot be created (`why` tells which).
    bool Acquire(const std::string& path, std::string* why = nullptr, bool* busy = nullptr);
    void Release();
    bool Held() const { return fd >= 0; }

    // The lock file of a user folder: "<folder>Tellurix2_ONEAPP_LOCK".
    static std::string PathIn(const std::string& folder) { return folder + kName; }
    // Where the lock lives while there is no user folder: the user's runtime folder
    // (`runtimeFolder`, else $XDG_RUNTIME_DIR), else the system's temporary folder under a
    // name with the user id. Never the program folder, which may be read-only.
    static std::string OutsideUserFolder(const std::string& runtimeFolder = {});

private:
    int fd = -1;
    std::string lockPath;
};

// The window steps of start-up. The program's Qt layer implements it.
class AppWindow {
public:
    virtual ~AppWindow() = default;
    // Makes the main frame and its views for the document (still hidden); false ends start-up.
    virtual bool CreateMainFrame(CTellurixDoc& doc) = 0;
    // Destroys the main frame and its views, which observe the document: shutdown calls it
    // after the timer stops and before the document goes.
    virtual void DestroyMainFrame() = 0;
    // The user's profile kept in `userFolder`; null when nothing is kept (headless).
    virtual std::unique_ptr<Profile> OpenProfile(const std::string& userFolder) = 0;
    virtual void StartSplash() = 0;
    virtual void EndSplash() = 0;
    // Lets `span` pass; a window goes on handling its events (the splash paints and follows
    // a drag) meanwhile.
    virtual void WaitWithEvents(std::chrono::milliseconds span) { std::this_thread::sleep_for(span); }
    virtual void HideMainWindow() = 0;
    virtual void ShowMainWindowMaximized() = 0;
    // The 250 ms run-function timer.
    virtual void StartRunFunctionTimer(MainThreadHooks& hooks) = 0;
    virtual void StopRunFunctionTimer() = 0;
    // The first-run wizard; null when there is none to show.
    virtual UserFolder::FirstRunWizard* GetFirstRunWizard() = 0;
    // Whether a window is shown at all (false: headless).
    virtual bool HasDisplay() const = 0;
    // The update check: only a window start checks at its end. The dialog, the web opener
    // and the application's "check now" command come from the window.
    virtual bool ChecksForUpdates() const { return false; }
    virtual UpdateCheck::Dialog* GetUpdateCheckDialog() { return nullptr; }
    virtual void OpenWebAddress(const std::string&) {}
    virtual void SetUpdateCommand(std::function<void()>) {}
};

// No display: nothing is shown, there is no wizard and no timer.
class HeadlessAppWindow : public AppWindow {
public:
    bool CreateMainFrame(CTellurixDoc&) override { return true; }
    void DestroyMainFrame() override {}
    std::unique_ptr<Profile> OpenProfile(const std::string&) override { return nullptr; }
    void StartSplash() override {}
    void EndSplash() override {}
    void HideMainWindow() override {}
    void ShowMainWindowMaximized() override {}
    void StartRunFunctionTimer(MainThreadHooks&) override {}
    void StopRunFunctionTimer() override {}
    UserFolder::FirstRunWizard* GetFirstRunWizard() override { return nullptr; }
    bool HasDisplay() const override { return false; }
};

// Settings that a test or an embedding program fixes before InitInstance.
struct StartupOptions {
    std::string programFolder;    // empty: the folder of the running executable
    std::string appDataFolder;    // empty: the system's application-data folder
    std::string runtimeFolder;    // empty: $XDG_RUNTIME_DIR when set
    // The splash stays up at least this long in a start with a window.
    std::chrono::milliseconds splashMinimum{500};
    // The update service: empty takes $TELLURIX_UPDATE_SERVICE, else the default (https).
    std::string updateService;
    // The update check's transport; null: libcurl.
    UpdateCheck::HttpGet* updateTransport = nullptr;
    // The program's own runs install the crash handler at step 2.
    bool crashHandler = false;
};

class CTellurixApp {
public:
    static constexpr int kVersionCode = 2049;
    static constexpr const char* kTitle = "Tellurix";
    static constexpr const char* kResourceFolderText =
        "Could not locate resource folder. The Tellurix executable is probably not located in its proper "
        "location.\n\nPlease try re-installing the application!";
    static constexpr const char* kUpdateService = UpdateCheck::kDefaultService;
    static constexpr const char* kPreferencesErrorText =
        "Error reading Tellurix Preferences File. Your preference file may be corrupted or inaccessible.\n\n"
        "Tellurix goes on with its default settings. If this keeps happening, delete the file so that a "
        "fresh one is written, or ask Tellurix support (support@tellurix.example) for help.";

    CTellurixApp();
    ~CTellurixApp();
    CTellurixApp(const CTellurixApp&) = delete;
    CTellurixApp& operator=(const CTellurixApp&) = delete;

    // The start-up sequence. True when the program goes on to its event loop; false when the
    // process is to end now, with ExitCode() as its status (a script or macro install, a
    // second instance with "once", or a failure).
    bool InitInstance(int argc, const char* const* argv, AppWindow& window, const StartupOptions& options = {});
    // Stops the timer, destroys the main frame, then the document goes before the core
    // services.
    int ExitInstance();
    int ExitCode() const { return exitCode; }

    CTellurixDoc* GetDocument() const { return doc; }
    HostGlobalAccess& Host() { return host; }
    // The user's profile; null in a run without a window.
    Profile* GetProfile() const { return profile.get(); }
    MainThreadHooks& Hooks() { return hooks; }
    const CommandLineInfo& CommandLine() const { return commandLine; }
    const std::string& PreferencesPath() const { return preferencesPath; }
    bool IsFirstStart() const { return firstStart; }
    bool IsStarted() const { return started; }
    bool HoldsInstanceLock() const { return instanceLock.Held(); }
    uint64_t TotalMemory() const { return totalMemory; }

    // The update check (manual: from the command; firstPing: the first start's announcement).
    // Answers whether the service answered.
    bool CheckForUpdates(bool manual, bool firstPing);
    UpgradeCheckInfo FetchUpdateInfo(int channel, bool firstPing, bool* answered = nullptr);
    const std::string& UpdateService() const { return updateRequest.service; }

    // The command-line file steps, each ending start-up; they set ExitCode().
    void InstallMacro(const std::string& path);
    void RunScript(const std::string& path);

private:
    bool Fail(int code) {
        exitCode = code;
        return false;
    }
    int ShowBox(const std::string& text, const char* title, unsigned flags);

    HostGlobalAccess host;
    CTellurixDoc* doc = nullptr;   // owned; destroyed before the core services
    MainThreadHooks hooks{host.appImpl, doc};
    SingleInstanceLock instanceLock;
    CommandLineInfo commandLine;
    AppWindow* window = nullptr;
    std::unique_ptr<Profile> profile;
    std::string programFolder;
    std::string preferencesPath;
    uint64_t totalMemory = 0;
    bool firstStart = false;
    bool firstStartPing = false;
    UpdateCheck::CurlHttpGet curlTransport;
    UpdateCheck::HttpGet* updateTransport = &curlTransport;
    UpdateCheck::Request updateRequest;
    bool started = false;
    int exitCode = 0;
};

// Whether a run takes the window path: every run but a script or macro named on the command
// line, when there is a display to show a window on.
bool TakesWindowPath(const CommandLineInfo& commandLine, bool displayAvailable);
// Whether the environment names a display (X11, Wayland, or a Qt platform chosen outright).
bool DisplayAvailable();

// The folder of the running executable, ending with '/'.
std::string ExecutableFolder();

// The device types built into the program (macros and their boundary devices, the automation
// scalar), as the plug-in loader registers them before the libraries.
struct BuiltInDeviceTypes;
BuiltInDeviceTypes ProgramDeviceTypes();

} // namespace Tellurix
