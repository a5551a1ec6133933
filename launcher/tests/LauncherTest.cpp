// The launcher started as a user would, from copies in a temporary folder, with a stub in the
// main program's place that records the arguments it got.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/Launcher.h"

namespace {

namespace fs = std::filesystem;

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("txlauncher_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "work");
        fs::copy_file(TX_LAUNCHER_PROGRAM, root / "bin/Tellistart");
        record = (root / "record.txt").string();
    }
    void TearDown() override { fs::remove_all(root); }

    void PlaceLauncherStub(const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(TX_LAUNCHER_STUB, folder / Tellurix::launcher::kMainProgramName,
                      fs::copy_options::overwrite_existing);
    }
    // Starts the launcher copy from the work folder with these arguments and search path.
    pid_t StartLauncherCopy(const std::vector<std::string>& args, const std::string& path, int stubExit = 0,
                            int stubSignal = 0, bool stubWaits = false) {
        const std::string launcher = (root / "bin/Tellistart").string();
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir((root / "work").c_str()) != 0) ::_exit(120);
            std::vector<char*> argv{const_cast<char*>(launcher.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            const std::string envPath = "PATH=" + path, envRecord = "TX_STUB_RECORD=" + record,
                              envExit = "TX_STUB_EXIT=" + std::to_string(stubExit),
                              envSignal = "TX_STUB_SIGNAL=" + std::to_string(stubSignal), envWait = "TX_STUB_WAIT=1";
            std::vector<char*> env{const_cast<char*>(envPath.c_str()), const_cast<char*>(envRecord.c_str()),
                                   const_cast<char*>(envExit.c_str())};
            if (stubSignal) env.push_back(const_cast<char*>(envSignal.c_str()));
            if (stubWaits) env.push_back(const_cast<char*>(envWait.c_str()));
            env.push_back(nullptr);
            ::execve(launcher.c_str(), argv.data(), env.data());
            ::_exit(121);
        }
        return child;
    }
    // The launcher's exit status; -1 when it did not exit, or not within 30 s (then it is killed).
    static int WaitForLauncher(pid_t child) {
        if (child < 0) return -1;
        int status = 0;
        for (int waited = 0; waited < 3000; ++waited) {
            if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ::usleep(10000);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    int RunLauncherCopy(const std::vector<std::string>& args, const std::string& path, int stubExit = 0,
                        int stubSignal = 0) {
        return WaitForLauncher(StartLauncherCopy(args, path, stubExit, stubSignal));
    }
    // What the stub recorded: the count line, then one line per argument; empty when it never ran.
    std::vector<std::string> LauncherStubRecord() {
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path root;
    std::string record;
};

TEST_F(LauncherTest, ArgumentsArriveOneByOneAsTyped) {
    PlaceLauncherStub(root / "bin");
    EXPECT_EQ(RunLauncherCopy({}, "/usr/bin"), 0);
    EXPECT_EQ(LauncherStubRecord(), (std::vector<std::string>{"0"}));

    const std::string world = "/tmp/my worlds/\"hills\" v2.trd";
    EXPECT_EQ(RunLauncherCopy({world, "-once"}, "/usr/bin"), 0);
    EXPECT_EQ(LauncherStubRecord(), (std::vector<std::string>{"2", world, "-once"}));

    // A command line far past the old fixed buffer.
    const std::string longArgument(100000, 'x');
    EXPECT_EQ(RunLauncherCopy({longArgument}, "/usr/bin"), 0);
    EXPECT_EQ(LauncherStubRecord(), (std::vector<std::string>{"1", longArgument}));
}

TEST_F(LauncherTest, TheLauncherExitsWithTheProgramsStatus) {
    // A failed script run through the launcher fails; a program ended by a signal gives
    // 128 + its number, as a shell reports it.
    PlaceLauncherStub(root / "bin");
    EXPECT_EQ(RunLauncherCopy({"demo.trs"}, "/usr/bin", 1), 1);
    EXPECT_EQ(RunLauncherCopy({"demo.trs"}, "/usr/bin", 3), 3);
    EXPECT_EQ(RunLauncherCopy({"demo.trs"}, "/usr/bin", 0, SIGKILL), 128 + SIGKILL);
    EXPECT_EQ(RunLauncherCopy({"demo.trs"}, "/usr/bin", 0, SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(LauncherStubRecord(), (std::vector<std::string>{"1", "demo.trs"}));
}

// A job's time-out, Ctrl+C or a closed terminal reach the program through the launcher: the
// program gets the signal, ends by it, and the launcher ends with it, leaving nothing running.
TEST_F(LauncherTest, EndSignalsAreHandedOnToTheProgram) {
    PlaceLauncherStub(root / "bin");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        fs::remove(record);
        const pid_t launcher = StartLauncherCopy({"s.trs"}, "/usr/bin", 0, 0, true);
        ASSERT_GT(launcher, 0);
        int program = 0;
        for (int waited = 0; waited < 3000 && program == 0; ++waited) {
            for (const std::string& line : LauncherStubRecord())
                if (line.rfind("ready ", 0) == 0) program = std::stoi(line.substr(6));
            if (program == 0) ::usleep(10000);
        }
        ASSERT_GT(program, 0) << "the program never started";
        ::kill(launcher, sig);
        EXPECT_EQ(WaitForLauncher(launcher), 128 + sig);
        const std::vector<std::string> lines = LauncherStubRecord();
        EXPECT_EQ(lines.back(), "signal " + std::to_string(sig));
        EXPECT_NE(::kill(program, 0), 0) << "the program still runs";
        if (::kill(program, 0) == 0) ::kill(program, SIGKILL);
    }
}

TEST_F(LauncherTest, TheSearchPathIsUsedWhenThereIsNoProgramBesideTheLauncher) {
    PlaceLauncherStub(root / "second");
    const std::string path = (root / "first").string() + ":" + (root / "second").string();
    fs::create_directories(root / "first");
    EXPECT_EQ(RunLauncherCopy({"a"}, path), 0);
    EXPECT_EQ(LauncherStubRecord(), (std::vector<std::string>{"1", "a"}));
}

TEST_F(LauncherTest, AMissingProgramGivesOneAndTheCurrentFolderIsNeverSearched) {
    EXPECT_EQ(RunLauncherCopy({"a"}, "/usr/bin"), 1);
    // A program of that name in the current folder only: empty, "." and relative entries
    // would all name it.
    PlaceLauncherStub(root / "work");
    for (const std::string path : {":/usr/bin", ".:/usr/bin", "/usr/bin:", "work:/usr/bin"}) {
        EXPECT_EQ(RunLauncherCopy({"a"}, path), 1) << path;
        EXPECT_TRUE(LauncherStubRecord().empty()) << path;
    }
    EXPECT_EQ(Tellurix::launcher::FindMainProgram("", ":.:/usr/bin"), "");
}

} // namespace
