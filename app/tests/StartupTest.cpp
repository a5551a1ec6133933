// Start-up: the command-line file by kind with its exit status (scripts and macro installs,
// in this process and through the built program), the resource-folder rule, the single-
// instance lock with "once", and the main thread's hooks.
#include "app/tests/AppTestSupport.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/startup/TellurixApp.h"
#include "app/userfolder/UserFolder.h"
#include "buildengine/macro/DeviceFile.h"
#include "core/CoreInterfaces.h"
#include "core/device/ParameterList.h"
#include "core/preset/PresetLibrary.h"
#include "core/platform/Paths.h"
#include "core/tests/SpecialFiles.h"

using namespace Tellurix;
using apptest::ScratchFolder;
namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string StartupFileText(const std::string& path) {
    const std::vector<char> bytes = apptest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the built program in `folder` (empty: here) without a display, with the user folder in
// `folder`xdg and the command-line tail `args`; its exit status, what it printed in `out`.
int RunProgramIn(const std::string& folder, const std::string& args, std::string& out, const std::string& xdg = {}) {
    return apptest::RunCommand((folder.empty() ? std::string() : "cd '" + folder + "' && ") +
                                   "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" +
                                   (xdg.empty() ? folder : xdg) + "xdg' timeout 120 '" + apptest::BinFolder() +
                                   "Tellurix64' " + args + " 2>&1",
                               out);
}

// An empty macro saved as a device file by this program.
void WriteStartupMacroFile(const std::string& path) {
    HostGlobalAccess host;
    SetGlobalAccess(&host);
    host.appImpl.SetLogStream(std::tmpfile());
    DeviceCatalogue catalogue;
    PluginLoader loader(catalogue, host);
    loader.RegisterBuiltInTypes(apptest::ProgramTypes());
    Device* macro = host.devices->CreateDevice("MACR");
    ASSERT_TRUE(macro);
    ASSERT_TRUE(SaveDeviceFile(path, macro));
    macro->DeleteSelf();
    SetGlobalAccess(nullptr);
}

// A program folder of its own: resources (the build's colour tables) and the build's plug-ins.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program() + "resources");
        fs::create_directories(program() + "plugins");
        fs::copy_file(apptest::BinFolder() + "resources/colors.tga", program() + "resources/colors.tga");
        fs::create_directory_symlink(apptest::BinFolder() + "plugins/devices", program() + "plugins/devices");
        WriteText(program() + "world.ini", "System_thread_max=2\nEND\n");
        options.programFolder = program();
        options.appDataFolder = scratch.path + "appdata/";
        fs::create_directories(scratch.path + "run");
        options.runtimeFolder = scratch.path + "run/";
        options.splashMinimum = std::chrono::milliseconds(0);
        SetUIServices(&ui);
        startFolder = fs::current_path();
    }
    void TearDown() override {
        SetUIServices(nullptr);
        fs::current_path(startFolder);   // start-up enters the documents folder
    }
    std::string program() const { return scratch.path + "program/"; }
    // The user folder start-up gives folders nobody chose.
    std::string user() const { return options.appDataFolder + UserFolder::kUserFolderName + "/"; }

    // Runs start-up with these parameters; answers InitInstance's result.
    bool Start(CTellurixApp& app, std::vector<std::string> params) {
        std::vector<const char*> argv{"Tellurix64"};
        for (const std::string& p : params) argv.push_back(p.c_str());
        return app.InitInstance(static_cast<int>(argv.size()), argv.data(), window, options);
    }
    bool SawBox(const std::string& titleAndText) const {
        return std::find(ui.boxTexts.begin(), ui.boxTexts.end(), titleAndText) != ui.boxTexts.end();
    }

    ScratchFolder scratch{"start"};
    fs::path startFolder;
    HeadlessAppWindow window;
    StartupOptions options;
    ScriptedUI ui;
};

} // namespace

TEST_F(StartupTest, ScriptsEndStartUpWithTheirStatus) {
    const std::string good = scratch.path + "good.trs";
    WriteText(good, "<automation version=\"TXP2\"><echo text=\"hello\"/></automation>");
    const std::string badLoad = scratch.path + "bad load.trs";
    WriteText(badLoad, "<automation version=\"TXP2\"><load file=\"nowhere.trd\"/></automation>");
    const std::string wrongVersion = scratch.path + "old.xml";
    WriteText(wrongVersion, "<automation version=\"TXP1\"/>");
    struct Case {
        std::string file;
        int status;
    } cases[] = {{good, 0}, {badLoad, 1}, {wrongVersion, 1}, {scratch.path + "absent.trs", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {c.file}));
        EXPECT_EQ(app.ExitCode(), c.status);
        EXPECT_FALSE(app.IsStarted());
        // The preferences came from the program folder (a first start) and started the pool.
        EXPECT_TRUE(app.IsFirstStart());
        EXPECT_EQ(app.Host().pool->GetWorkerCount(), 2);
        // A script run without a display sets up nothing: the user folder gets its temporary
        // folder only, no preferences (the next start is a first start still).
        EXPECT_FALSE(fs::exists(user() + "world.ini"));
        EXPECT_FALSE(fs::exists(program() + "temp"));
        EXPECT_EQ(app.ExitInstance(), c.status);
    }
}

TEST_F(StartupTest, MacroInstallsSayWhatHappenedAndEndWithTheirStatus) {
    // A macro file written by this program, and one that is no device file.
    const std::string macroFile = scratch.path + "Ridge Maker.dev";
    WriteStartupMacroFile(macroFile);
    const std::string junk = scratch.path + "junk.dev";
    WriteText(junk, "TXDEVICE but nothing after it");

    {
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {macroFile}));
        EXPECT_EQ(app.ExitCode(), 0);
        EXPECT_TRUE(SawBox("Installation Complete|Macro has been installed!"));
        EXPECT_TRUE(fs::exists(user() + "macros/Ridge Maker.dev"));
    }
    {
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {macroFile}));
        EXPECT_EQ(app.ExitCode(), 0);
        EXPECT_TRUE(SawBox("Already Exists|Macro is already installed!"));
    }
    // A macro cut short under its final name (an install killed or out of space) is no
    // installed macro: installing again replaces it. A full disk says so and leaves nothing.
    const std::string installed = user() + "macros/Ridge Maker.dev";
    const std::vector<char> whole = apptest::ReadBytes(macroFile);
    for (size_t cut : {size_t(0), whole.size() / 2}) {
        SCOPED_TRACE(cut);
        apptest::WriteBytes(installed, std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        ui.boxTexts.clear();
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {macroFile}));
        EXPECT_EQ(app.ExitCode(), 0);
        EXPECT_TRUE(SawBox("Installation Complete|Macro has been installed!"));
        EXPECT_EQ(apptest::ReadBytes(installed), whole);
    }
    {
        fs::remove(installed);
        ui.boxTexts.clear();
        Paths::FileReplacer::FailFlushForTests(1);
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {macroFile}));
        Paths::FileReplacer::FailFlushForTests(0);
        EXPECT_EQ(app.ExitCode(), 1);
        EXPECT_TRUE(SawBox("Error|Macro could not be installed: cannot copy " + macroFile + " to " + installed +
                           " (cannot write " + installed + ": No space left on device)"));
        EXPECT_FALSE(fs::exists(installed));
        for (const auto& e : fs::directory_iterator(user() + "macros"))
            EXPECT_NE(e.path().filename().string().rfind(".tellurix-", 0), 0u) << e.path();   // no temporary left
    }
    {
        ui.boxTexts.clear();
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {junk}));
        EXPECT_EQ(app.ExitCode(), 1);
        ASSERT_FALSE(ui.boxTexts.empty());
        EXPECT_EQ(ui.boxTexts.back().rfind("Error|Macro could not be installed: " + junk, 0), 0u) << ui.boxTexts.back();
        EXPECT_FALSE(fs::exists(user() + "macros/junk.dev"));
    }
}

// While another process rewrites the macro file in place, what is installed is the file that
// was checked: a run that says "installed" leaves exactly the whole macro, never the junk it
// may have read by name a moment later.
TEST_F(StartupTest, AMacroIsInstalledFromTheBytesThatWereChecked) {
    const std::string good = scratch.path + "good.dev", macroFile = scratch.path + "Rewritten.dev";
    WriteStartupMacroFile(good);
    const std::vector<char> whole = apptest::ReadBytes(good);
    std::vector<char> junk(whole.size(), 'x');
    std::memcpy(junk.data(), "TXDEVICE", 8);
    apptest::WriteBytes(macroFile, whole);
    std::atomic<bool> stop{false};
    // The junk stands for a moment now and then: most checks see the macro.
    std::thread writer([&] {
        while (!stop.load()) {
            apptest::WriteBytes(macroFile, junk);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            apptest::WriteBytes(macroFile, whole);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    const std::string installed = user() + "macros/Rewritten.dev";
    int said = 0;
    for (int run = 0; run < 20; ++run) {
        fs::remove(installed);
        ui.boxTexts.clear();
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {macroFile}));
        if (!SawBox("Installation Complete|Macro has been installed!")) {
            EXPECT_EQ(app.ExitCode(), 1);
            EXPECT_FALSE(fs::exists(installed));
            continue;
        }
        ++said;
        EXPECT_EQ(app.ExitCode(), 0);
        EXPECT_EQ(apptest::ReadBytes(installed), whole) << "run " << run;
    }
    stop = true;
    writer.join();
    RecordProperty("installed", said);
}

// Folders and files that start-up cannot use say why, with the system's reason, and start-up
// goes on where it can: preferences that cannot be read, a user folder that cannot be made
// (a file stands where the application-data folder must be) for a macro install.
TEST_F(StartupTest, FoldersAndPreferencesThatCannotBeUsedSayWhy) {
    const std::string script = scratch.path + "echo.trs";
    WriteText(script, "<automation version=\"TXP2\"><echo text=\"hello\"/></automation>");
    {
        fs::remove(program() + "world.ini");
        fs::create_directories(program() + "world.ini");
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {script}));
        EXPECT_EQ(app.ExitCode(), 0);
        EXPECT_TRUE(SawBox(std::string("Terminal Failure|") + CTellurixApp::kPreferencesErrorText + "\n\nCannot read \"" +
                           program() + "world.ini\": it is a folder.\n\n" + CTellurixApp::kPreferencesErrorAdvice))
            << (ui.boxTexts.empty() ? std::string() : ui.boxTexts.front());
        EXPECT_EQ(app.ExitInstance(), 0);
        fs::remove(program() + "world.ini");
    }
    {
        const std::string macroFile = scratch.path + "Ridge.dev";
        WriteStartupMacroFile(macroFile);
        ASSERT_FALSE(HasFatalFailure());
        fs::remove_all(scratch.path + "appdata");
        WriteText(scratch.path + "appdata", "a file, not a folder");
        ui.boxTexts.clear();
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {macroFile}));
        EXPECT_EQ(app.ExitCode(), 1);
        ASSERT_FALSE(ui.boxTexts.empty());
        EXPECT_EQ(ui.boxTexts.back(), "Error|Macro could not be installed: cannot copy " + macroFile + " to " + user() +
                                          "macros/Ridge.dev (cannot make the folder " +
                                          scratch.path + "appdata/: a file of that name is in the way)");
    }
}

// A plug-in library cut short (as a failed copy leaves it) or damaged inside would crash
// start-up inside dlopen: it is skipped, named with its reason in the log, as is an entry that
// is no library file, and a script still runs with the other libraries' devices.
TEST_F(StartupTest, ALibraryCutShortIsSkippedAndStartUpGoesOn) {
    const std::string devices = program() + "plugins/devices/";
    fs::remove(program() + "plugins/devices");
    fs::create_directories(devices);
    for (const auto& e : fs::directory_iterator(apptest::BinFolder() + "plugins/devices"))
        fs::create_symlink(e.path(), devices + e.path().filename().string());
    // The libraries find the program's shared libraries two folders up from themselves.
    for (const auto& e : fs::directory_iterator(apptest::BinFolder()))
        if (e.path().extension() == ".so") fs::create_symlink(e.path(), program() + e.path().filename().string());
    std::vector<char> library = apptest::ReadBytes(apptest::BinFolder() + "plugins/devices/Corvex64.so");
    ASSERT_GT(library.size(), 100000u);
    // Its dynamic segment zeroed, its length and section tables intact: the loader would crash.
    std::vector<char> zeroed = library;
    Elf64_Ehdr header;
    std::memcpy(&header, zeroed.data(), sizeof header);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr p;
        std::memcpy(&p, zeroed.data() + header.e_phoff + size_t(i) * header.e_phentsize, sizeof p);
        if (p.p_type == PT_DYNAMIC) std::memset(zeroed.data() + p.p_offset, 0, p.p_filesz);
    }
    apptest::WriteBytes(devices + "Zeroed64.so", zeroed);
    library.resize(100000);
    apptest::WriteBytes(devices + "Cut64.so", library);
    ASSERT_EQ(::mkfifo((devices + "Pipe64.so").c_str(), 0600), 0);
    const std::string script = scratch.path + "echo.trs";
    WriteText(script, "<automation version=\"TXP2\"><echo text=\"hello\"/></automation>");

    CTellurixApp app;
    testing::internal::CaptureStdout();
    const bool started = Start(app, {script});
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(started);
    EXPECT_EQ(app.ExitCode(), 0);
    for (const std::string line : {"Cut64.so (the file is cut short: its section headers end past its end)",
                                   "Zeroed64.so (its dynamic section names no string table (DT_STRTAB, DT_STRSZ))",
                                   "Pipe64.so (it is a pipe, not a library file)"})
        EXPECT_NE(log.find("Plug-in skipped: " + devices + line), std::string::npos) << log;
    for (const char* tag : {"CHGT", "PRBO"}) {   // one type from each of two libraries
        DeviceTypeEntry entry{};
        EXPECT_TRUE(app.Host().devices->FindType(entry, tag).create) << tag;
    }
    EXPECT_EQ(app.ExitInstance(), 0);
}

// Start-up enters the documents folder: a relative name is taken from the folder the program
// was started in before that.
TEST_F(StartupTest, RelativeFileNamesOpenFromTheStartingFolder) {
    fs::create_directories(scratch.path + "work/sub");
    const std::string work = scratch.path + "work/";
    WriteText(work + "sub/run.trs", "<automation version=\"TXP2\"><load file=\"hills.trd\"/></automation>");
    fs::copy_file(apptest::BinFolder() + "Examples/Perlin Hills.trd", work + "sub/hills.trd");
    WriteStartupMacroFile(work + "sub/Ridge.dev");
    ASSERT_FALSE(HasFatalFailure());
    fs::current_path(work);
    {
        CTellurixApp script;
        EXPECT_FALSE(Start(script, {"sub/run.trs"}));
        EXPECT_EQ(script.ExitCode(), 0);
    }
    fs::current_path(work + "sub");
    {
        CTellurixApp world;
        ASSERT_TRUE(Start(world, {"hills.trd"}));
        EXPECT_EQ(world.GetDocument()->DocumentPath(), work + "sub/hills.trd");
        EXPECT_GT(world.GetDocument()->WorldForTest().DeviceCount(), 0);
    }
    fs::current_path(work);
    {
        CTellurixApp macro;
        EXPECT_FALSE(Start(macro, {"./sub/Ridge.dev"}));
        EXPECT_EQ(macro.ExitCode(), 0);
        EXPECT_TRUE(fs::exists(user() + "macros/Ridge.dev"));
    }
}

// Preferences of an older version get stamped in the user's own "world.ini"; the program's
// copy is the template of every first start and stays as shipped.
TEST_F(StartupTest, TheNewVersionStepWritesTheUsersPreferences) {
    const std::string shipped = "System_thread_max=2\nTellurix Version=2040\nEND\n";
    WriteText(program() + "world.ini", shipped);
    const std::string userIni = options.appDataFolder + UserFolder::kUserFolderName + "/world.ini";
    auto fileText = [](const std::string& path) {
        std::vector<char> bytes = apptest::ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    {
        // No wizard: no user folder, nothing to stamp.
        CTellurixApp app;
        ASSERT_TRUE(Start(app, {}));
        EXPECT_EQ(fileText(program() + "world.ini"), shipped);
        EXPECT_FALSE(fs::exists(userIni));
    }
    struct WizardWindow : HeadlessAppWindow {
        UserFolder::FirstRunWizard* GetFirstRunWizard() override { return &wizard; }
        UserFolder::HeadlessFirstRunWizard wizard{false};
    } withWizard;
    WriteText(program() + "world.ini", shipped);
    std::vector<const char*> argv{"Tellurix64"};
    {
        CTellurixApp app;
        ASSERT_TRUE(app.InitInstance(1, argv.data(), withWizard, options));
        EXPECT_EQ(fileText(program() + "world.ini"), shipped);
        EXPECT_NE(fileText(userIni).find("\nTellurix Version=2049\n"), std::string::npos) << fileText(userIni);
    }

    // On a full disk the write fails, and says so with the file and the system's reason; the
    // old file stays.
    WriteText(userIni, "Tellurix Version=2040\nEND\n");
    Paths::FileReplacer::FailFlushForTests(1);
    ui.boxTexts.clear();
    CTellurixApp full;
    ASSERT_TRUE(full.InitInstance(1, argv.data(), withWizard, options));
    EXPECT_EQ(fileText(userIni), "Tellurix Version=2040\nEND\n");
    const auto said = std::find_if(ui.boxTexts.begin(), ui.boxTexts.end(), [](const std::string& t) {
        return t.find("The preferences could not be written: ") != std::string::npos;
    });
    ASSERT_NE(said, ui.boxTexts.end()) << ::testing::PrintToString(ui.boxTexts);
    EXPECT_NE(said->find("world.ini"), std::string::npos) << *said;
    EXPECT_NE(said->find("No space left on device"), std::string::npos) << *said;
}

TEST_F(StartupTest, FoldersNobodyChoseLieInTheUserFolderAndNothingIsWrittenUnderTheProgram) {
    // The wizard was skipped: the user's preferences are there, without any folder key. The
    // program folder ships a library macro with its favourites and a preset.
    fs::create_directories(user());
    WriteText(user() + "world.ini", "System_thread_max=2\nEND\n");
    fs::create_directories(program() + "macros");
    WriteStartupMacroFile(program() + "macros/Ridge.dev");
    WriteText(program() + "macros/favorites.ini", "Ridge.dev\n");
    ASSERT_FALSE(HasFatalFailure());
    auto listing = [](const std::string& folder) {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (!e.is_directory()) files.push_back(e.path().string() + " " + std::to_string(fs::last_write_time(e.path()).time_since_epoch().count()));
        std::sort(files.begin(), files.end());
        return files;
    };
    fs::create_directories(program() + "presets/BPRL");
    fs::copy_file(apptest::BinFolder() + "resources/colors.tga", program() + "presets/BPRL/Shipped.pre");
    const std::vector<std::string> before = listing(program());
    {
        CTellurixApp app;
        ASSERT_TRUE(Start(app, {}));
        AppCore& core = *app.Host().app;
        EXPECT_EQ(std::string(core.GetUserFolder()), user());
        EXPECT_EQ(std::string(core.GetDocumentsFolder()), user());
        EXPECT_EQ(std::string(core.GetMacrosFolder()), user() + "macros/");
        EXPECT_EQ(std::string(core.GetPresetsFolder()), user() + "presets/");
        EXPECT_EQ(std::string(core.GetTempFolder()), user() + "temp/");
        // The program's own macro is the library's default.
        ASSERT_EQ(app.GetDocument()->macroLibrary.Entries().size(), 1u);
        EXPECT_EQ(app.GetDocument()->macroLibrary.Entries()[0].fileName, "Ridge.dev");
        // The program's presets are listed and stay where they are.
        PresetLibrary presets;
        presets.Open(nullptr, "BPRL", core.GetPresetsFolder(), program() + "presets/");
        ASSERT_TRUE(presets.Scan());
        ASSERT_EQ(presets.entries.size(), 1u);
        EXPECT_TRUE(presets.entries[0].libraryDefault);
        EXPECT_FALSE(presets.DeletePreset(presets.entries[0]));
        ParameterList none;
        EXPECT_TRUE(presets.SavePreset(presets.entries[0], none)) << presets.GetLastError();
        EXPECT_TRUE(fs::exists(user() + "presets/BPRL/Shipped.pre"));
        // What the session writes on its way out: the preferences and the favourites.
        std::string why;
        ASSERT_TRUE(app.GetDocument()->WriteUserPreferences(why)) << why;
        app.ExitInstance();
    }
    EXPECT_EQ(listing(program()), before);
    std::ifstream in(user() + "world.ini");
    const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ini.find(program()), std::string::npos) << ini;
    EXPECT_NE(ini.find("Macro Path=" + user() + "macros/"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Temp Path=" + user() + "temp/"), std::string::npos) << ini;
    std::ifstream favourites(user() + "macros/favorites.ini");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(favourites)), std::istreambuf_iterator<char>()), "Ridge.dev\n");
}

TEST_F(StartupTest, WithoutAResourceFolderStartUpEnds) {
    fs::remove_all(program() + "resources");
    CTellurixApp app;
    EXPECT_FALSE(Start(app, {}));
    EXPECT_EQ(app.ExitCode(), 1);
    EXPECT_TRUE(SawBox(std::string("Tellurix Error|") + CTellurixApp::kResourceFolderText));
}

TEST_F(StartupTest, AStartWithoutAFileMakesANewProjectFromTheTemplate) {
    WriteText(program() + "startup.trd", "");   // no world in it: an empty project
    CTellurixApp app;
    ASSERT_TRUE(Start(app, {}));
    EXPECT_TRUE(app.IsStarted());
    EXPECT_TRUE(app.GetDocument()->startupFinished);
    EXPECT_EQ(app.GetDocument()->Title(), "New Project");
    EXPECT_TRUE(app.HoldsInstanceLock());
    EXPECT_TRUE(app.GetDocument()->prefs.HasUserKey());
    EXPECT_EQ(std::string(app.Host().app->GetTempFolder()), user() + "temp/");
    EXPECT_TRUE(fs::is_directory(user() + "temp"));
    // Macro devices open their tabs in the document.
    EXPECT_EQ(Tellurix::GetMacroDocument(), static_cast<Tellurix::MacroDocument*>(app.GetDocument()));
    app.ExitInstance();
    EXPECT_EQ(Tellurix::GetMacroDocument(), nullptr);
}

TEST(SingleInstanceLock, OneHolderAtATime) {
    ScratchFolder scratch("lock");
    const std::string path = SingleInstanceLock::PathIn(scratch.path);
    SingleInstanceLock first, second;
    EXPECT_TRUE(first.Acquire(path));
    std::string why;
    bool busy = false;
    EXPECT_FALSE(second.Acquire(path, &why, &busy));
    EXPECT_TRUE(busy);
    EXPECT_FALSE(why.empty());
    first.Release();
    EXPECT_FALSE(fs::exists(path));   // its holder removes it
    EXPECT_TRUE(second.Acquire(path));
    // A file put in its place by someone else is not the holder's to remove.
    fs::remove(path);
    WriteText(path, "");
    second.Release();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(SingleInstanceLock().Acquire(scratch.path + "no/such/folder/lock", &why, &busy));
    EXPECT_FALSE(busy);

    EXPECT_EQ(SingleInstanceLock::OutsideUserFolder("/run/user/7"), "/run/user/7/Tellurix2_ONEAPP_LOCK");
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = run ? run : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string temp = SingleInstanceLock::OutsideUserFolder();
    if (run) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_EQ(temp, (fs::temp_directory_path() / ("Tellurix2_ONEAPP_LOCK-" + std::to_string(::getuid()))).string());
}

TEST_F(StartupTest, OnceEndsASecondInstanceOnly) {
    // No user folder yet: the lock lives in the user's runtime folder, never the program's.
    const std::string lockPath = options.runtimeFolder + SingleInstanceLock::kName;
    SingleInstanceLock other;   // the first instance
    ASSERT_TRUE(other.Acquire(lockPath));
    {
        CTellurixApp app;
        EXPECT_FALSE(Start(app, {"-once"}));
        EXPECT_EQ(app.ExitCode(), 0);
    }
    {
        CTellurixApp app;   // without "once" both run
        EXPECT_TRUE(Start(app, {}));
        EXPECT_FALSE(app.HoldsInstanceLock());
    }
    other.Release();
    {
        CTellurixApp app;
        EXPECT_TRUE(Start(app, {"-once"}));
        EXPECT_TRUE(app.HoldsInstanceLock());
        EXPECT_FALSE(other.Acquire(lockPath));
    }
    EXPECT_FALSE(fs::exists(program() + SingleInstanceLock::kName));

    // Once the user folder exists, the lock is there.
    const std::string user = options.appDataFolder + UserFolder::kUserFolderName + "/";
    fs::create_directories(user);
    WriteText(user + "world.ini", "System_thread_max=2\nEND\n");
    CTellurixApp app;
    EXPECT_TRUE(Start(app, {"-once"}));
    EXPECT_TRUE(app.HoldsInstanceLock());
    EXPECT_FALSE(other.Acquire(user + SingleInstanceLock::kName));
}

// A read-only install with nowhere to put the lock: there is no instance to defer to.
TEST_F(StartupTest, OnceGoesOnWhenTheLockCannotBeMade) {
    fs::permissions(program(), fs::perms::owner_write, fs::perm_options::remove);
    options.runtimeFolder = scratch.path + "no runtime folder/";
    FILE* log = std::tmpfile();
    CTellurixApp app;
    app.Host().appImpl.SetLogStream(log);
    EXPECT_TRUE(Start(app, {"-once"}));
    EXPECT_FALSE(app.HoldsInstanceLock());
    app.ExitInstance();
    fs::permissions(program(), fs::perms::owner_write, fs::perm_options::add);
    std::rewind(log);
    std::string text;
    char line[1024];
    while (std::fgets(line, sizeof line, log)) text += line;
    std::fclose(log);
    EXPECT_NE(text.find("Single-instance lock not taken: cannot create the lock file " + options.runtimeFolder +
                        SingleInstanceLock::kName),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(program() + SingleInstanceLock::kName));
}

// The built program itself: a world copied from the examples is built and written by a
// script, on no display, and the status tells success from failure.
TEST(StartupProgram, RunsAScriptHeadlessAndWritesItsOutputs) {
    ScratchFolder scratch("program");
    fs::create_directories(scratch.path + "output");
    fs::copy_file(apptest::BinFolder() + "Examples/Perlin Hills.trd", scratch.path + "hills.trd");
    WriteText(scratch.path + "run.trs",
              "<automation version=\"TXP2\"><load file=\"hills.trd\"/><build/><output/>"
              "<save file=\"saved.trd\"/></automation>");
    WriteText(scratch.path + "broken.trs", "<automation version=\"TXP2\"><load file=\"nothing.trd\"/></automation>");
    // The page-file folder a killed run left in the temporary folder goes at the next start.
    const std::string temp = scratch.path + "tmp/";
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    const std::string stale = temp + "tellurix-" + std::to_string(gone) + "/";
    fs::create_directories(stale);
    WriteText(stale + "out0_input0_tile_3_1.packet", "a tile");
    WriteText(stale + ".owner", "");   // its lock went with the run
    fs::create_directories(temp + "tellurix-" + std::to_string(gone) + "-keep");
    auto run = [&](const std::string& script, std::string& output) {
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" + scratch.path +
                              "xdg' TMPDIR='" + temp + "' '" + apptest::BinFolder() + "Tellurix64' '" + scratch.path +
                              script + "' 2>&1";
        return apptest::RunCommand(command, output);
    };
    std::string out;
    ASSERT_EQ(run("run.trs", out), 0) << out;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(temp + "tellurix-" + std::to_string(gone) + "-keep"));
    EXPECT_NE(out.find("Output Height PNG exported successfully to " + scratch.path + "output/perlin_hills_height.png.\n"),
              std::string::npos)
        << out;
    for (const char* file : {"output/perlin_hills_height.png", "output/perlin_hills_mesh.obj",
                             "output/perlin_hills_light.png", "saved.trd"})
        EXPECT_GT(fs::file_size(scratch.path + file), 1000u) << file;
    EXPECT_FALSE(fs::exists(scratch.path + "xdg/" + UserFolder::kUserFolderName + "/world.ini"));

    out.clear();
    EXPECT_EQ(run("broken.trs", out), 1) << out;
    EXPECT_NE(out.find("FAILED loading world file: nothing.trd"), std::string::npos) << out;

    // A script that is none: the exception's text is the last output, on a line of its own.
    WriteText(scratch.path + "old.trs", "<automation version=\"TXP1\"/>");
    out.clear();
    EXPECT_EQ(run("old.trs", out), 1) << out;
    const std::string error = "Automation Error encountered :Automation script version is not for Tellurix 2.0 Ultrane\n";
    EXPECT_TRUE(out.size() >= error.size() && out.compare(out.size() - error.size(), error.size(), error) == 0) << out;
}

// Outputs and saves aimed at what is no regular file: devices take the bytes in place (or fail
// with the system's reason, and the run says so and exits 1), a pipe nobody reads is refused, a
// link's file is replaced and the link stays; a world named by a pipe is refused, not waited on.
// The program run as a child: a clean exit leaves no lock file, in the temporary folder (no
// user folder yet) or in the user folder; a lock another live process holds stays.
TEST(StartupProgram, ACleanExitRemovesItsLockFileOnly) {
    ScratchFolder scratch("locks");
    const std::string temp = scratch.path + "tmp/", xdg = scratch.path + "xdg/";
    const std::string user = xdg + UserFolder::kUserFolderName + "/";
    fs::create_directories(temp);
    WriteText(scratch.path + "echo.trs", "<automation version=\"TXP2\"><echo text=\"hi\"/></automation>");
    auto run = [&] {
        std::string out;
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR "
                                    "XDG_DATA_HOME='" + xdg + "' TMPDIR='" + temp + "' '" + apptest::BinFolder() +
                                    "Tellurix64' '" + scratch.path + "echo.trs' 2>&1";
        EXPECT_EQ(apptest::RunCommand(command, out), 0) << out;
    };
    auto locks = [](const std::string& folder) {
        std::vector<std::string> found;
        for (const fs::directory_entry& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind(SingleInstanceLock::kName, 0) == 0) found.push_back(e.path().string());
        return found;
    };
    const std::string tempLock = temp + SingleInstanceLock::kName + "-" + std::to_string(::getuid());

    run();   // no user folder: the lock was the temporary folder's
    EXPECT_TRUE(locks(temp).empty());

    fs::create_directories(user);
    WriteText(user + "world.ini", "END\n");
    run();   // the user folder's lock
    EXPECT_TRUE(locks(user).empty());
    EXPECT_TRUE(locks(temp).empty());

    {
        // Another instance holds both: the child runs without them and removes neither.
        SingleInstanceLock other, otherTemp;
        ASSERT_TRUE(other.Acquire(SingleInstanceLock::PathIn(user)));
        ASSERT_TRUE(otherTemp.Acquire(tempLock));
        run();
        EXPECT_EQ(locks(user), std::vector<std::string>{SingleInstanceLock::PathIn(user)});
        EXPECT_EQ(locks(temp), std::vector<std::string>{tempLock});
    }
    // Released by their holder, they go too.
    EXPECT_TRUE(locks(user).empty());
    EXPECT_TRUE(locks(temp).empty());
}

TEST(StartupProgram, WritesToDevicesPipesAndLinksTellTheTruth) {
    ScratchFolder scratch("special");
    const std::string s = scratch.path;
    fs::create_directories(s + "output");
    fs::create_directories(s + "shared");
    fs::copy_file(apptest::BinFolder() + "Examples/Perlin Hills.trd", s + "hills.trd");
    ASSERT_TRUE(coretest::MakeDeviceLike(s + "output/perlin_hills_height.png", "/dev/full"));
    ASSERT_TRUE(coretest::MakeDeviceLike(s + "output/perlin_hills_mesh.obj", "/dev/null"));
    ASSERT_TRUE(coretest::MakeDeviceLike(s + "zero", "/dev/zero"));
    ASSERT_TRUE(coretest::MakeDeviceLike(s + "full", "/dev/full"));
    ASSERT_TRUE(coretest::MakePipe(s + "pipe"));
    WriteText(s + "shared/light.png", "old");
    fs::create_symlink("../shared/light.png", s + "output/perlin_hills_light.png");
    WriteText(s + "run.trs",
              "<automation version=\"TXP2\"><load file=\"hills.trd\"/><build/><output/><save file=\"zero\"/>"
              "<save file=\"full\"/></automation>");
    WriteText(s + "pipe.trs", "<automation version=\"TXP2\"><load file=\"hills.trd\"/><save file=\"pipe\"/></automation>");
    WriteText(s + "load.trs", "<automation version=\"TXP2\"><load file=\"pipe\"/></automation>");
    auto run = [&](const std::string& script, std::string& output) {
        return apptest::RunCommand("cd '" + s + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" +
                                       s + "xdg' timeout 120 '" + apptest::BinFolder() + "Tellurix64' '" + s + script +
                                       "' 2>&1",
                                   output);
    };
    std::string out;
    EXPECT_EQ(run("run.trs", out), 1) << out;
    for (const std::string& line : {"Output Height PNG FAILED to export. " + s +
                                        "output/perlin_hills_height.png: PNG: cannot write: No space left on device\n",
                                    "Output Mesh OBJ exported successfully to " + s + "output/perlin_hills_mesh.obj.\n",
                                    "Output Light Map PNG exported successfully to " + s + "output/perlin_hills_light.png.\n",
                                    std::string("Saved world file: zero\n"),
                                    std::string("FAILED saving world file: full (cannot write full: No space left on device)\n")})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    for (const char* node : {"output/perlin_hills_height.png", "output/perlin_hills_mesh.obj", "zero", "full"})
        EXPECT_EQ(coretest::FileKind(s + node), 'c') << node;
    EXPECT_TRUE(fs::is_symlink(s + "output/perlin_hills_light.png"));
    EXPECT_GT(fs::file_size(s + "shared/light.png"), 1000u);
    for (const auto& e : fs::directory_iterator(s + "output"))
        EXPECT_NE(e.path().filename().string().rfind(".tellurix-", 0), 0u) << e.path();

    out.clear();
    EXPECT_EQ(run("pipe.trs", out), 1) << out;
    EXPECT_NE(out.find("FAILED saving world file: pipe (cannot write pipe: no process reads the pipe)"), std::string::npos)
        << out;
    out.clear();
    EXPECT_EQ(run("load.trs", out), 1) << out;
    EXPECT_NE(out.find("FAILED loading world file: pipe (cannot read " + s + "pipe: it is a pipe, not a regular file)"),
              std::string::npos)
        << out;
    EXPECT_EQ(coretest::FileKind(s + "pipe"), 'p');
    EXPECT_FALSE(fs::exists(s + "new.trd"));
}

// The log is checked before anything is truncated: a pipe nobody reads, the script itself (by
// name or by a hard link), a missing folder or a folder are refused with the reason and exit 1,
// the script whole and unread. "--" ends the switches, so "-w.trs" is a file.
TEST(StartupProgram, TheLogNeverHarmsAFileAndDashesEndTheSwitches) {
    ScratchFolder scratch("log");
    const std::string s = scratch.path;
    const std::string script = "<automation version=\"TXP2\"><echo text=\"hello\"/></automation>";
    WriteText(s + "s.trs", script);
    WriteText(s + "-w.trs", script);
    ASSERT_EQ(::link((s + "s.trs").c_str(), (s + "hard.log").c_str()), 0);
    ASSERT_TRUE(coretest::MakePipe(s + "pipe"));
    fs::create_directories(s + "folder");
    WriteText(s + "w.trd", "a world");
    WriteText(s + "load.trs", "<automation version=\"TXP2\"><section><LOAD file=\"w.trd\"/></section></automation>");
    WriteText(s + "save.trs", "<automation version=\"TXP2\"><echo text=\"x\"/><Save file=\"new.trd\"/></automation>");
    struct Case {
        std::string args;
        int status;
        std::string said;   // in the output (the log when it was written)
    } cases[] = {
        {"-log pipe s.trs", 1, "The log file cannot be written: cannot write pipe: no process reads the pipe"},
        {"-log s.trs s.trs", 1, "cannot write s.trs: it is the file " + s + "s.trs that this run reads"},
        {"s.trs -log hard.log", 1, "cannot write hard.log: it is the file " + s + "s.trs that this run reads"},
        {"-log no/such/run.log s.trs", 1, "cannot write no/such/run.log: No such file or directory"},
        {"-log folder s.trs", 1, "cannot write folder: Is a directory"},
        // A world the script loads is one the run reads as well.
        {"-log w.trd load.trs", 1, "cannot write w.trd: it is the file " + s + "w.trd that this run reads"},
        // A world the script saves is refused by its name, though it does not exist yet: no
        // file of that name is left behind.
        {"-log new.trd save.trs", 1, "cannot write new.trd: it is the file " + s + "new.trd that this run reads or writes"},
        // A log that takes no line: refused at once, said on the terminal.
        {"-log /dev/full s.trs", 1, "The log file cannot be written: cannot write /dev/full: No space left on device"},
        {"-log run.log s.trs", 0, "Tellurix Output Log File\n\n"},
        {"-- -w.trs", 0, "hello\n ** Automation script finished! **"},
        {"-log run2.log -- -w.trs", 0, "hello\n ** Automation script finished! **"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(RunProgramIn(s, c.args, out), c.status) << c.args << "\n" << out;
        const size_t log = c.args.find("run");
        if (c.status == 0 && log != std::string::npos) out = StartupFileText(s + c.args.substr(log, c.args.find(' ', log) - log));
        EXPECT_NE(out.find(c.said), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(StartupFileText(s + "s.trs"), script) << c.args;
        EXPECT_EQ(StartupFileText(s + "w.trd"), "a world") << c.args;
    }
    EXPECT_EQ(coretest::FileKind(s + "pipe"), 'p');
}

// A script run that fails ends with the reason, on a line of its own: numbers that are not
// whole, an XML fault, a missing script (as a missing world says it), a name holding a line
// break (shown escaped, not splitting its line); a working folder longer than the system takes
// in one path still runs its script.
TEST(StartupProgram, AFailedScriptSaysWhyOnItsOwnLine) {
    ScratchFolder scratch("scriptfail");
    const std::string s = scratch.path;
    WriteText(s + "res.trs", "<automation version=\"TXP2\">\n<modify><world res=\"1e3x\"/></modify></automation>");
    WriteText(s + "xml.trs", "<automation version=\"TXP2\">\n<echo>\n</automation>");
    for (const auto& [file, units] : {std::pair<const char*, const char*>{"miles.trs", "miles"}, {"km.trs", "km"}})
        WriteText(s + file, std::string("<automation version=\"TXP2\"><modify><world><extent num=\"0\">\n<region units=\"") +
                                units + "\">0 0 8 " + (units == std::string("km") ? "1e400" : "8") +
                                "</region></extent></world></modify></automation>");
    WriteText(s + "new\nline.trs", "<automation version=\"TXP2\"><load file=\"a\nb.trd\"/></automation>");
    struct Case {
        std::string file;
        std::string said;
    } cases[] = {
        {"res.trs", "line 2: the resolution (1e3x) of the world node is not a whole number from 8 to 16385\n"
                    " ** Automation script failed: line 2: the resolution (1e3x) of the world node is not a whole "
                    "number from 8 to 16385 **\n"},
        {"xml.trs", "Automation Error encountered :XML ERROR : XML_ERROR_MISMATCHED_ELEMENT (XMLElement name=echo). "
                    "Check syntax at line 2\n"},
        {"absent.trs", "Automation Error encountered :cannot open " + s + "absent.trs: No such file or directory\n"},
        {"miles.trs", "line 2: the units (miles) of the region node are not known: \"km\", or none for world units\n"},
        {"km.trs", "line 2: the region (0 0 8 1e400 km) of render extent 0 has a number (1e400) that lies outside "
                   "-3.40282e+38 to 3.40282e+38\n"},
        {"new\nline.trs", " ** Beginning script file " + s + "new\\nline.trs **\nFAILED loading world file: a\\nb.trd "
                          "(cannot open " + s + "a\\nb.trd: No such file or directory)\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(RunProgramIn(s, "'" + c.file + "'", out), 1) << c.file << "\n" << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << c.file << "\n" << out;
    }

    // 40 folders of 120 characters: 4800 characters from the root, more than one path may hold.
    // The shell cannot enter it by name: this process goes there part by part, and the program
    // starts in it.
    const std::string part(120, 'd');
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(::chdir(s.c_str()), 0);
    int depth = 0;
    for (; depth < 40 && ::mkdir(part.c_str(), 0755) == 0 && ::chdir(part.c_str()) == 0; ++depth) {}
    EXPECT_EQ(depth, 40);
    WriteText("s.trs", "<automation version=\"TXP2\"><echo text=\"deep\"/><save file=\"w.trd\"/></automation>");
    std::string out;
    const int status = RunProgramIn("", "s.trs", out, s);
    struct stat saved {};
    const bool wrote = ::stat("w.trd", &saved) == 0 && saved.st_size > 0;
    for (const char* file : {"s.trs", "w.trd"}) ::unlink(file);
    for (; depth > 0 && ::chdir("..") == 0 && ::rmdir(part.c_str()) == 0; --depth) {}
    EXPECT_EQ(::fchdir(back), 0);
    ::close(back);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(wrote) << out;
    EXPECT_NE(out.find("deep\nSaved world file: w.trd\n ** Automation script finished! **"), std::string::npos) << out;
}

// The README's script examples, each run by the program as a user would, in a folder of its own
// holding only the world (no output/: an output makes its folder and says so): a whole script
// as it stands, any other example after loading the world the README names.
TEST(StartupProgram, TheReadmeScriptExamplesRun) {
    ScratchFolder scratch("readme");
    std::ifstream readme(std::string(TX_SOURCE_DIR) + "/README.md");
    std::vector<std::string> examples;
    bool inScripts = false, inExample = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("### ", 0) == 0) inScripts = line == "### Scripts";
        if (!inScripts) continue;
        const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (text == "```xml") {
            inExample = true;
            examples.emplace_back();
        } else if (inExample && text == "```") {
            inExample = false;
        } else if (inExample) {
            examples.back() += text + "\n";
        }
    }
    ASSERT_GE(examples.size(), 9u);
    for (size_t i = 0; i < examples.size(); ++i) {
        const std::string& example = examples[i];
        const std::string s = scratch.path + "example" + std::to_string(i) + "/";
        fs::create_directories(s);
        fs::copy_file(apptest::BinFolder() + "Examples/Perlin Hills.trd", s + "hills.trd");
        const std::string name = "example" + std::to_string(i) + ".trs";
        WriteText(s + name, example.rfind("<automation", 0) == 0
                                ? example
                                : "<automation version=\"TXP2\">\n<load file=\"hills.trd\"/>\n" + example + "</automation>\n");
        std::string out;
        EXPECT_EQ(RunProgramIn(s, name, out), 0) << example << out;
        EXPECT_NE(out.find(" ** Automation script finished! **"), std::string::npos) << example << out;
        if (example.find("<output") != std::string::npos) {
            EXPECT_TRUE(fs::is_directory(s + "output")) << example;
            EXPECT_NE(out.find(": made the folder " + s + "output/\n"), std::string::npos) << example << out;
        }
    }
}

// The demo, copied with the examples into a folder without output/, runs as it stands.
TEST(StartupProgram, TheDemoRunsWhereItsOutputFolderIsMissing) {
    ScratchFolder scratch("demo");
    for (const auto& e : fs::directory_iterator(apptest::BinFolder() + "Examples"))
        if (e.is_regular_file()) fs::copy_file(e.path(), scratch.path + e.path().filename().string());
    ASSERT_FALSE(fs::exists(scratch.path + "output"));
    std::string out;
    EXPECT_EQ(RunProgramIn(scratch.path, "demo.trs", out), 0) << out;
    EXPECT_NE(out.find(" ** Automation script finished! **"), std::string::npos) << out;
    EXPECT_NE(out.find(": made the folder " + scratch.path + "output/\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(scratch.path + "output/macro_ridges_height.png"));
}

// A world holding a layout generator, built headless by a script: both outputs become PNGs.
TEST(StartupProgram, BuildsALayoutWorldHeadlessAndWritesHeightAndMask) {
    ScratchFolder scratch("layout");
    fs::create_directories(scratch.path + "output");
    fs::copy_file(apptest::BinFolder() + "Examples/Layout Shapes.trd", scratch.path + "layout.trd");
    WriteText(scratch.path + "run.trs",
              "<automation version=\"TXP2\"><load file=\"layout.trd\"/><build/><output/></automation>");
    std::string out;
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" + scratch.path +
                                "xdg' '" + apptest::BinFolder() + "Tellurix64' '" + scratch.path + "run.trs' 2>&1";
    ASSERT_EQ(apptest::RunCommand(command, out), 0) << out;
    EXPECT_NE(out.find("Built device Layout"), std::string::npos) << out;
    EXPECT_NE(out.find("Output Height PNG exported successfully to " + scratch.path + "output/layout_shapes_height.png."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Output Mask PNG exported successfully to " + scratch.path + "output/layout_shapes_mask.png."),
              std::string::npos)
        << out;
    for (const char* file : {"output/layout_shapes_height.png", "output/layout_shapes_mask.png"})
        EXPECT_GT(fs::file_size(scratch.path + file), 1000u) << file;
}

// A damaged world: opened directly it says why and fails; loaded by a script it says the same.
TEST(StartupProgram, ADamagedWorldSaysWhyWhetherOpenedOrLoaded) {
    ScratchFolder scratch("damaged");
    std::vector<char> world = apptest::ReadBytes(apptest::BinFolder() + "Examples/Perlin Hills.trd");
    ASSERT_GT(world.size(), 3000u);
    world.resize(world.size() / 2);   // ends inside a device record
    apptest::WriteBytes(scratch.path + "cut.trd", world);
    WriteText(scratch.path + "load.trs", "<automation version=\"TXP2\"><load file=\"cut.trd\"/></automation>");
    auto run = [&](const std::string& file, std::string& output) {
        std::string command = "cd '" + scratch.path +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" +
                              scratch.path + "xdg' '" + apptest::BinFolder() + "Tellurix64' '" + file + "' 2>&1";
        return apptest::RunCommand(command, output);
    };
    const std::string reasonStart = "World file " + scratch.path + "cut.trd: ";
    std::string opened;
    EXPECT_EQ(run("cut.trd", opened), 1) << opened;
    const size_t at = opened.find(reasonStart);
    ASSERT_NE(at, std::string::npos) << opened;
    const std::string reason = opened.substr(at, opened.find('\n', at) - at);
    EXPECT_GT(reason.size(), reasonStart.size()) << opened;
    EXPECT_EQ(opened.find(" devices\n"), std::string::npos) << opened;   // it did not open

    std::string loaded;
    EXPECT_EQ(run("load.trs", loaded), 1) << loaded;
    // Cut short, not a type no library gives: damaged, with no word of plug-ins.
    EXPECT_NE(loaded.find(reason + "\nAutomation Error encountered :" + WorldLoadFailure::kDamagedText), std::string::npos)
        << loaded;
}

// A float parameter that is not a finite number (a Clamp's range, its bounds) is damage: the
// world does not open, whether opened or loaded by a script, and the reason names the device.
// Bytes after the world's last record are said, and the world opens.
TEST(StartupProgram, NonFiniteParametersAreDamageAndTrailingBytesAreSaid) {
    ScratchFolder scratch("nonfinite");
    const std::vector<char> world = apptest::ReadBytes(apptest::BinFolder() + "Examples/Terraced Mesa.trd");
    // The first float parameter record: "P1", version 5, value, minimum, maximum, type 1.
    size_t at = 0;
    for (size_t i = 0; i + 19 < world.size() && !at; ++i) {
        int32_t type = 0;
        std::memcpy(&type, world.data() + i + 15, 4);
        if (std::memcmp(world.data() + i, "P1\x05", 3) == 0 && type == 1) at = i;
    }
    ASSERT_NE(at, 0u);
    const std::string name(world.data() + at + 23);
    struct Case {
        size_t slot;       // 0 value, 1 minimum, 2 maximum
        uint32_t bits;
        const char* which;
        const char* shown;
    } cases[] = {
        {0, 0x7FC00000u, "value", "nan"},
        {0, 0x7F800000u, "value", "inf"},
        {1, 0xFF800000u, "minimum", "-inf"},
        {2, 0x7FC00001u, "maximum", "nan"},
    };
    auto run = [&](const std::string& file, std::string& out) { return RunProgramIn(scratch.path, "'" + file + "'", out); };
    for (const Case& c : cases) {
        std::vector<char> bytes = world;
        std::memcpy(bytes.data() + at + 3 + 4 * c.slot, &c.bits, 4);
        apptest::WriteBytes(scratch.path + "bad.trd", bytes);
        WriteText(scratch.path + "load.trs", "<automation version=\"TXP2\"><load file=\"bad.trd\"/><build/></automation>");
        const std::string said =
            "the parameter " + name + " holds a " + c.which + " that is not a finite number (" + c.shown + ")";
        std::string opened, loaded;
        EXPECT_EQ(run("bad.trd", opened), 1) << opened;
        EXPECT_NE(opened.find("World file " + scratch.path + "bad.trd: World record damaged: device record 1 of "),
                  std::string::npos)
            << opened;
        EXPECT_NE(opened.find("is damaged: device \""), std::string::npos) << opened;
        EXPECT_NE(opened.find(said), std::string::npos) << opened;
        EXPECT_EQ(run("load.trs", loaded), 1) << loaded;
        EXPECT_NE(loaded.find(said), std::string::npos) << loaded;
        EXPECT_EQ(loaded.find("Beginning regular world build"), std::string::npos) << loaded;
    }
    std::vector<char> trailing = world;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    apptest::WriteBytes(scratch.path + "trailing.trd", trailing);
    std::string out;
    EXPECT_EQ(run("trailing.trd", out), 0) << out;
    EXPECT_NE(out.find("trailing.trd: 6 devices; 4 bytes after the world's last record were not read"), std::string::npos)
        << out;
    apptest::WriteBytes(scratch.path + "whole.trd", world);
    EXPECT_EQ(run("whole.trd", out), 0) << out;
    EXPECT_NE(out.find("whole.trd: 6 devices\n"), std::string::npos) << out;
}

// Numbers in the user's "world.ini" are read whole: each value that is not is refused, named
// with the file, the key and the value, and the key keeps its default; the run goes on.
TEST(StartupProgram, PreferenceValuesThatAreNotWholeNumbersAreSaidAndKeepTheirDefaults) {
    ScratchFolder scratch("prefnumbers");
    const std::string user = scratch.path + "xdg/" + UserFolder::kUserFolderName + "/";
    fs::create_directories(user);
    WriteText(user + "world.ini",
              "Memory_Percentage=50abc\nPreview_Size=1e2\nSun_angle=0,0,0\nAuto_close_time=0x10\nLayout Show Grid=7\n"
              "END\n");
    WriteText(scratch.path + "s.trs", "<automation version=\"TXP2\"><echo text=\"ran\"/></automation>");
    std::string out;
    EXPECT_EQ(RunProgramIn(scratch.path, "s.trs", out), 0) << out;
    const std::string file = user + "world.ini: ";
    for (const std::string& line :
         {file + "Memory_Percentage (50abc) is not a whole number from 1 to 100; it keeps 70",
          file + "Sun_angle (0,0,0) is no direction: all three components are 0; it keeps 0.514496,-0.514496,0.685994",
          file + "Auto_close_time (0x10) is not a whole number from 0 to 2147483647; it keeps 1000",
          file + "Layout Show Grid (7) is not two whole numbers a,b; it keeps 1,1"})
        EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("Preview_Size"), std::string::npos) << out;   // 1e2 is the whole number 100
    EXPECT_NE(out.find("ran\n"), std::string::npos) << out;
}

TEST(MainThreadHooks, RunFunctionsIdleCallbacksAndTheTabKey) {
    HostGlobalAccess host;
    SetGlobalAccess(&host);
    host.appImpl.SetLogStream(std::tmpfile());
    CTellurixDoc* doc = nullptr;
    MainThreadHooks hooks(host.appImpl, doc);

    int ran = 0;
    host.app->PostRunFunction(nullptr, new RunFuncWrapper([&ran] { ++ran; }));
    hooks.OnRunFunctionTimer();
    EXPECT_EQ(ran, 1);
    hooks.OnRunFunctionMessage();
    EXPECT_EQ(ran, 1);

    EXPECT_FALSE(hooks.OnIdle(false));
    EXPECT_TRUE(hooks.OnIdle(true));
    int a = 0, b = 0;
    EXPECT_TRUE(hooks.idleCallbacks.Add(&a, [](void* k) { ++*static_cast<int*>(k); }));
    EXPECT_FALSE(hooks.idleCallbacks.Add(&a, [](void*) { FAIL() << "replaced"; }));
    hooks.idleCallbacks.Add(&b, [&](void*) {
        ++b;
        hooks.idleCallbacks.Remove(&a);   // a callback may unregister another
    });
    EXPECT_TRUE(hooks.OnIdle(false));
    EXPECT_TRUE(hooks.OnIdle(false));
    EXPECT_EQ(b, 2);
    EXPECT_LE(a, 2);
    EXPECT_EQ(hooks.idleCallbacks.Size(), 1u);
    EXPECT_FALSE(MainThreadHooks::IsIdleMessage(kTimerMessage));
    EXPECT_TRUE(MainThreadHooks::IsIdleMessage(kTimerMessage + 1));

    EXPECT_EQ(TabKeyActionFor(true, true), TabKeyAction::NextView);
    EXPECT_EQ(TabKeyActionFor(false, true), TabKeyAction::PreviousView);
    EXPECT_EQ(TabKeyActionFor(false, false), TabKeyAction::MoveFocus);
    EXPECT_EQ(TabKeyActionFor(true, false), TabKeyAction::MoveFocus);
    SetGlobalAccess(nullptr);
}

namespace {

// Records the window steps, with an in-memory profile.
struct StartupStepWindow : HeadlessAppWindow {
    struct MemoryProfile : Profile {
        explicit MemoryProfile(RecentFileList& list) : list(list) {}
        std::vector<std::string> RecentFiles() const override { return list.Entries(); }
        void AddRecentFile(const std::string& path) override { list.Add(path); }
        void RemoveRecentFile(const std::string& path) override { list.Remove(path); }
        RecentFileList& list;
    };
    bool CreateMainFrame(CTellurixDoc& d) override {
        doc = &d;
        steps.push_back("create");
        return true;
    }
    void StopRunFunctionTimer() override { steps.push_back("stop timer"); }
    void DestroyMainFrame() override {
        // The views go while the document they observe is still there.
        steps.push_back(GetDocument() == doc ? "destroy frame" : "destroy frame after the document");
    }
    std::unique_ptr<Profile> OpenProfile(const std::string& folder) override {
        profileFolders.push_back(folder);
        return std::make_unique<MemoryProfile>(recent);
    }
    CTellurixDoc* doc = nullptr;
    std::vector<std::string> steps;
    std::vector<std::string> profileFolders;
    RecentFileList recent;
};

} // namespace

TEST_F(StartupTest, ShutdownDestroysTheFrameBeforeTheDocumentAndAnOpenedWorldIsRecent) {
    fs::copy_file(apptest::BinFolder() + "Examples/Perlin Hills.trd", scratch.path + "hills.trd");
    StartupStepWindow steps;
    CTellurixApp app;
    std::vector<const char*> argv{"Tellurix64", nullptr};
    const std::string world = scratch.path + "hills.trd";
    argv[1] = world.c_str();
    ASSERT_TRUE(app.InitInstance(2, argv.data(), steps, options));
    EXPECT_EQ(steps.profileFolders, std::vector<std::string>{user()});
    ASSERT_NE(app.GetProfile(), nullptr);
    EXPECT_EQ(app.GetProfile()->RecentFiles(), std::vector<std::string>{world});
    app.ExitInstance();
    EXPECT_EQ(steps.steps, (std::vector<std::string>{"create", "stop timer", "destroy frame"}));
    EXPECT_EQ(app.GetProfile(), nullptr);
}

TEST(RecentFileList, KeepsEightNewestOnceEach) {
    RecentFileList list;
    for (int i = 1; i <= 10; ++i) list.Add("/w/" + std::to_string(i) + ".trd");
    list.Add("/w/5.trd");
    list.Add("");
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/w/5.trd", "/w/10.trd", "/w/9.trd", "/w/8.trd", "/w/7.trd",
                                                        "/w/6.trd", "/w/4.trd", "/w/3.trd"}));
    list.Remove("/w/10.trd");
    EXPECT_EQ(list.Entries().size(), 7u);
    // Stored entries: empty and repeated ones are skipped, the rest kept in order up to eight.
    list.Assign({"/a", "", "/b", "/a", "/c", "/d", "/e", "/f", "/g", "/h", "/i"});
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h"}));
}

TEST(StartupProgram, OnlyScriptsAndMacrosStayWithoutAWindow) {
    struct Case {
        std::vector<std::string> params;
        bool display;
        bool window;
    } cases[] = {
        {{}, true, true},
        {{"hills.trd"}, true, true},
        {{"HILLS.TRDX"}, true, true},
        {{"notes.txt"}, true, true},
        {{"run.trs"}, true, false},
        {{"run.XML"}, true, false},
        {{"Ridge.dev"}, true, false},
        {{"-console", "run.trs"}, true, false},
        {{}, false, false},
        {{"hills.trd"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.empty() ? std::string("(none)") : c.params.back());
        EXPECT_EQ(TakesWindowPath(CommandLineInfo(c.params), c.display), c.window);
    }
}

// With a display named, a script still makes no Qt application: a platform that does not
// exist would end any that were made. A world does take the window path there.
TEST(StartupProgram, AScriptMakesNoWindowEvenWithADisplay) {
    ScratchFolder scratch("nowindow");
    WriteText(scratch.path + "echo.trs", "<automation version=\"TXP2\"><echo text=\"still here\"/></automation>");
    fs::copy_file(apptest::BinFolder() + "Examples/Perlin Hills.trd", scratch.path + "hills.trd");
    auto run = [&](const std::string& file, std::string& output) {
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=tx-no-such-platform XDG_DATA_HOME='" +
                              scratch.path + "xdg' '" + apptest::BinFolder() + "Tellurix64' '" + scratch.path + file +
                              "' 2>&1";
        return apptest::RunCommand(command, output);
    };
    std::string out;
    EXPECT_EQ(run("echo.trs", out), 0) << out;
    EXPECT_NE(out.find("still here"), std::string::npos) << out;
    // A first start, and no set-up made.
    EXPECT_FALSE(fs::exists(scratch.path + "xdg/" + UserFolder::kUserFolderName + "/world.ini"));
#ifdef TX_HAVE_DESKTOP
    out.clear();
    EXPECT_NE(run("hills.trd", out), 0) << out;
    EXPECT_NE(out.find("tx-no-such-platform"), std::string::npos) << out;
#endif
}

namespace {
// A window with a display that records its splash, wizard and waiting steps.
struct StartupRecordingWindow : HeadlessAppWindow {
    UserFolder::FirstRunWizard* GetFirstRunWizard() override {
        ++wizardAsked;
        return &wizard;
    }
    void StartSplash() override { steps.push_back("splash"); }
    void EndSplash() override { steps.push_back("end"); }
    void WaitWithEvents(std::chrono::milliseconds span) override {
        steps.push_back("wait");
        waited += span;
    }
    bool HasDisplay() const override { return true; }
    UserFolder::HeadlessFirstRunWizard wizard{false};
    int wizardAsked = 0;
    std::vector<std::string> steps;
    std::chrono::milliseconds waited{0};
};
} // namespace

// A first start given a script runs no set-up: no wizard, no splash, even
// with a window that could show them. A start with a window waits out the splash through the
// window, which goes on handling its events, and ends the splash on the way to the loop.
TEST_F(StartupTest, AScriptOnAFirstStartShowsNoWizardOrSplashAndAWindowStartWaitsOutTheSplash) {
    WriteText(scratch.path + "echo.trs", "<automation version=\"TXP2\"><echo text=\"hi\"/></automation>");
    {
        StartupRecordingWindow recording;
        CTellurixApp app;
        std::vector<const char*> argv{"Tellurix64", nullptr};
        const std::string script = scratch.path + "echo.trs";
        argv[1] = script.c_str();
        EXPECT_FALSE(app.InitInstance(2, argv.data(), recording, options));
        EXPECT_EQ(app.ExitCode(), 0);
        EXPECT_TRUE(app.IsFirstStart());
        EXPECT_EQ(recording.wizardAsked, 0);
        EXPECT_EQ(std::count(recording.steps.begin(), recording.steps.end(), "splash"), 0);
        EXPECT_FALSE(fs::exists(user() + "world.ini"));
    }
    StartupRecordingWindow recording;
    options.splashMinimum = std::chrono::milliseconds(400);
    CTellurixApp app;
    std::vector<const char*> argv{"Tellurix64"};
    ASSERT_TRUE(app.InitInstance(1, argv.data(), recording, options));
    EXPECT_EQ(recording.wizardAsked, 1);
    ASSERT_GE(recording.steps.size(), 3u);
    EXPECT_EQ(recording.steps[0], "splash");
    EXPECT_EQ(recording.steps[1], "wait");
    EXPECT_GT(recording.waited.count(), 0);
    EXPECT_LE(recording.waited.count(), 400);
    EXPECT_EQ(std::count(recording.steps.begin(), recording.steps.end(), "end"), 2);
}

namespace {
class StartupUpdateTransport : public UpdateCheck::HttpGet {
public:
    bool Get(const std::string& url, const UpdateCheck::HttpTimeouts&, std::string& body) override {
        urls.push_back(url);
        body = "<updatecheck><result pass=\"0\"/><edition version=\"2.4\" code=\"2051\"><where>https://tellurix.example/"
               "</where></edition></updatecheck>";
        return true;
    }
    std::vector<std::string> urls;
};
struct StartupUpdateDialog : UpdateCheck::Dialog {
    int Run(bool&, UpgradeCheckInfo& info, const UpdateCheck::ChannelFetch&) override {
        shown.push_back(info.code);
        return UpdateCheck::kDialogIgnore;
    }
    std::vector<int> shown;
};
struct StartupUpdateWindow : HeadlessAppWindow {
    bool ChecksForUpdates() const override { return true; }
    UpdateCheck::Dialog* GetUpdateCheckDialog() override { return &dialog; }
    void SetUpdateCommand(std::function<void()> run) override { checkNow = std::move(run); }
    StartupUpdateDialog dialog;
    std::function<void()> checkNow;
};
} // namespace

// Only a window start checks at its end: the first start announces itself, a later one a
// week on shows the announcement; the command checks at once. A headless start never asks.
TEST_F(StartupTest, AWindowStartChecksForUpdatesAtItsEndAndHeadlessNever) {
    StartupUpdateTransport transport;
    options.updateTransport = &transport;
    options.updateService = "http://127.0.0.1:9/";
    WriteText(program() + "world.ini", "System_thread_max=2\nUpgrade_check=1\nUpgrade_timestamp=0\nEND\n");
    {
        CTellurixApp app;
        ASSERT_TRUE(Start(app, {}));   // headless
        EXPECT_TRUE(transport.urls.empty());
    }
    StartupUpdateWindow first;
    {
        CTellurixApp app;
        std::vector<const char*> argv{"Tellurix64"};
        ASSERT_TRUE(app.InitInstance(1, argv.data(), first, options));
        ASSERT_EQ(transport.urls.size(), 1u);
        EXPECT_EQ(transport.urls[0].rfind("http://127.0.0.1:9/upgrade_check.php?type=ULT&version=2049&usercode=", 0), 0u);
        EXPECT_NE(transport.urls[0].find(app.GetDocument()->prefs.userKey + "&channel=0&first=1"), std::string::npos);
        EXPECT_TRUE(first.dialog.shown.empty());
        EXPECT_GT(app.GetDocument()->prefs.upgradeTimestamp, 0u);
        // Not due again this week.
        EXPECT_FALSE(app.GetDocument()->IsUpdateCheckDue());
        ASSERT_TRUE(first.checkNow);
        first.checkNow();
        EXPECT_EQ(first.dialog.shown, (std::vector<int>{2051}));
        EXPECT_EQ(app.GetDocument()->prefs.upgradeIgnore, 2051);
    }
}
