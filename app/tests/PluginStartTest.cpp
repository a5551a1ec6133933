// Starts of the program itself, as a user runs it, with libraries in its plug-in folder that
// hang, crash, end the process or are damaged copies of good ones: each is skipped with its
// reason, the good ones bind, and the script runs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/loader/LibraryProbe.h"
#include "app/tests/AppTestSupport.h"

namespace fs = std::filesystem;
using namespace Tellurix;

namespace {

// The file offset of the code of `symbol` in the built library `name`.
size_t CodeOffset(const std::string& library, const std::vector<char>& bytes, const char* symbol) {
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return 0;
    Dl_info info{};
    const bool found = dladdr(dlsym(module, symbol), &info) != 0;
    const uint64_t vaddr = found ? static_cast<uint64_t>(static_cast<char*>(info.dli_saddr) - static_cast<char*>(info.dli_fbase)) : 0;
    dlclose(module);
    Elf64_Ehdr h;
    std::memcpy(&h, bytes.data(), sizeof h);
    for (int i = 0; found && i < h.e_phnum; ++i) {
        Elf64_Phdr p;
        std::memcpy(&p, bytes.data() + h.e_phoff + size_t(i) * h.e_phentsize, sizeof p);
        if (p.p_type == PT_LOAD && vaddr >= p.p_vaddr && vaddr < p.p_vaddr + p.p_filesz)
            return static_cast<size_t>(vaddr - p.p_vaddr + p.p_offset);
    }
    return 0;
}

// A copy of the program in a folder of its own (the program finds its folder through its own
// file, so it is copied; its libraries, resources and settings are linked), with the build's
// plug-ins linked into its plug-in folder.
class PluginStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bin = apptest::BinFolder();
        fs::create_directories(devices());
        fs::copy_file(bin + "Tellurix64", program() + "Tellurix64");
        for (const auto& e : fs::directory_iterator(bin)) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() == ".so" || name == "resources" || name == "world.ini" || name == "macros" ||
                name == "presets" || name == "startup.trd")
                fs::create_symlink(e.path(), program() + name);
        }
        for (const auto& e : fs::directory_iterator(bin + "plugins/devices"))
            fs::create_symlink(e.path(), devices() + e.path().filename().string());
        std::ofstream(scratch.path + "echo.trs") << "<automation version=\"TXP2\"><echo text=\"script ran\"/></automation>";
    }
    std::string program() const { return scratch.path + "program/"; }
    std::string devices() const { return program() + "plugins/devices/"; }
    // The copy run on the echo script, headless, with a user folder of its own; at most 120 s.
    int RunCopy(std::string& out, const std::string& env = {}) {
        out.clear();
        return apptest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" + scratch.path +
                                       "xdg' " + env + " timeout 120 '" + program() + "Tellurix64' '" + scratch.path +
                                       "echo.trs' < /dev/null 2>&1",
                                   out);
    }
    // A copy of a built fake library in the plug-in folder.
    void PlaceFake(const std::string& fake) {
        fs::copy_file(std::string(TX_FAKE_PLUGIN_DIR "/") + fake, devices() + fake);
    }
    static bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

    apptest::ScratchFolder scratch{"pluginstart"};
};

} // namespace

// Every step start-up takes with a library is taken first in its test process: a library that
// hangs there, crashes in SetupGlobalAccess, or ends the process is skipped with the step, and
// a damaged copy that sorts before the good library takes none of its types.
TEST_F(PluginStartTest, BadLibrariesAreSkippedWithTheirReasonsAndTheScriptRuns) {
    const std::string corvex = apptest::BinFolder() + "plugins/devices/Corvex64.so";
    std::vector<char> damaged = apptest::ReadBytes(corvex);
    const size_t code = CodeOffset(corvex, damaged, kSetupGlobalAccessName);
    ASSERT_GT(code, 0u);
    // A trap where SetupGlobalAccess's code starts: the library opens and answers its version,
    // and faults when start-up sets it up.
    damaged[code] = '\x0f';
    damaged[code + 1] = '\x0b';
    ASSERT_LT(std::string("Corvex64-damaged.so"), std::string("Corvex64.so"));
    apptest::WriteBytes(devices() + "Corvex64-damaged.so", damaged);
    for (const char* fake : {"TxFakeHang.so", "TxFakeExitAtOpen.so", "TxFakeOldVersion.so", "TxFakeTwoTypes.so"}) PlaceFake(fake);

    std::string out;
    EXPECT_EQ(RunCopy(out), 0) << out;
    const struct {
        const char* file;
        const char* reason;   // the start of it
    } skipped[] = {
        {"Corvex64-damaged.so", "it ended its test process with signal 4 (Illegal instruction) in SetupGlobalAccess"},
        {"TxFakeHang.so", "its test process did not finish opening it (dlopen) within 5 s and was stopped"},
        {"TxFakeExitAtOpen.so", "it ended its test process (exit status "},
        {"TxFakeOldVersion.so", "header version 15, not 16"},
    };
    for (const auto& s : skipped)
        EXPECT_TRUE(Has(out, "Plug-in skipped: " + devices() + s.file + " (" + s.reason)) << s.file << "\n" << out;
    // Its own exit(0) is no success: what counts is every step reported.
    EXPECT_TRUE(Has(out, ") in opening it (dlopen), before every step was reported)")) << out;
    EXPECT_TRUE(Has(out, "script ran")) << out;
    // The good library's types are its own: no other library registered them first.
    EXPECT_FALSE(Has(out, "already registered by")) << out;
    EXPECT_FALSE(Has(out, "Plug-in skipped: " + devices() + "Corvex64.so")) << out;
    EXPECT_FALSE(Has(out, "Plug-in skipped: " + devices() + "TxFakeTwoTypes.so")) << out;
}

// A copy that passes every step but sorts first registers the types first: the good library's
// doubled types are named, and worlds make them from the first.
TEST_F(PluginStartTest, ACopyThatSortsFirstIsNamedForEveryTypeItDoubles) {
    fs::copy_file(apptest::BinFolder() + "plugins/devices/Vantrel64.so", devices() + "Vantrel64-old.so");
    std::string out;
    EXPECT_EQ(RunCopy(out), 0) << out;
    EXPECT_TRUE(Has(out, "Plug-in " + devices() + "Vantrel64.so gives device types already registered by " + devices() +
                             "Vantrel64-old.so: \"CURV\"; worlds create them from the first"))
        << out;
}

// A library that passes its test process but kills the start that binds it leaves the start's
// guard: the next starts skip it, naming it, until the library file changes.
TEST_F(PluginStartTest, AStartThatDiesBindingALibrarySkipsItNextTimeAndNamesIt) {
    PlaceFake("TxFakeCrashBound.so");
    const std::string counter = scratch.path + "calls";
    const std::string env = "TX_FAKE_COUNTER='" + counter + "'";
    std::string out;
    EXPECT_NE(RunCopy(out, env), 0) << out;   // the second call, the binding, crashes
    EXPECT_FALSE(Has(out, "script ran")) << out;

    for (int start = 0; start < 2; ++start) {
        EXPECT_EQ(RunCopy(out, env), 0) << out;
        EXPECT_TRUE(Has(out, "Plug-in skipped: " + devices() + "TxFakeCrashBound.so (a start of the program (process "))
            << out;
        EXPECT_TRUE(Has(out, "ended while binding it; it is skipped until the library file changes or ")) << out;
        EXPECT_TRUE(Has(out, "script ran")) << out;
    }

    // A new build of the library is tried again (its counter is past the crashing call).
    fs::last_write_time(devices() + "TxFakeCrashBound.so", fs::file_time_type::clock::now());
    EXPECT_EQ(RunCopy(out, env), 0) << out;
    EXPECT_FALSE(Has(out, "TxFakeCrashBound.so (")) << out;
    EXPECT_TRUE(Has(out, "script ran")) << out;
}

// The test process is the program beside the core library, whatever runs the loader.
TEST(LibraryProbeProgram, IsTheProgramBesideTheCoreLibrary) {
    EXPECT_EQ(fs::canonical(LibraryProbeProgram()), fs::canonical(apptest::BinFolder() + "Tellurix64"));
}
