// A script run through the launcher, ended by a signal while it writes outputs and pages, as a
// job's time-out, Ctrl+C or a closed terminal ends it: the program ends with the launcher, and
// leaves no temporary file and no page-file folder behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/AppTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Our temporary files and page-file folders under `folder`.
std::vector<std::string> LeftOvers(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".tellurix-", 0) == 0 || (name.rfind("tellurix-", 0) == 0 && it->is_directory()))
            found.push_back(it->path().string());
    }
    return found;
}

} // namespace

TEST(EndSignalRun, TheLauncherHandsTheSignalOnAndTheRunLeavesNoTemporaries) {
#if defined(TX_SANITIZER_BUILD)
    GTEST_SKIP() << "the sanitizer builds install no end-signal handler";
#endif
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        apptest::ScratchFolder scratch("endsignal");
        fs::copy(apptest::BinFolder() + "Examples", scratch.path + "Examples", fs::copy_options::recursive);
        // The run makes its output folder; none is copied, so only this run's files are seen.
        fs::remove_all(scratch.path + "Examples/output");
        const std::string launcher = apptest::BinFolder() + "Tellistart", script = scratch.path + "Examples/demo.trs",
                          xdg = scratch.path + "xdg";
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
            if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "r", stdin)) ::_exit(120);
            ::execl(launcher.c_str(), launcher.c_str(), script.c_str(), static_cast<char*>(nullptr));
            ::_exit(121);
        }
        ASSERT_GT(child, 0);
        // Once a temporary file or page-file folder of the run is there, the signal.
        bool seen = false;
        for (int waited = 0; waited < 6000 && !seen; ++waited) {
            seen = !LeftOvers(scratch.path).empty();
            if (!seen) ::usleep(5000);
        }
        std::string program;
        std::ifstream(fs::path("/proc") / std::to_string(child) / "task" / std::to_string(child) / "children") >> program;
        ::kill(child, sig);
        int status = 0;
        for (int waited = 0; waited < 3000 && ::waitpid(child, &status, WNOHANG) != child; ++waited) ::usleep(10000);
        if (::kill(child, 0) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the launcher did not end";
        }
        ASSERT_TRUE(seen) << "the run wrote nothing that the signal could interrupt";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << status;
        if (!program.empty()) {
            EXPECT_NE(::kill(std::stoi(program), 0), 0) << "the program still runs";
        }
        EXPECT_EQ(LeftOvers(scratch.path), std::vector<std::string>{});
    }
}
