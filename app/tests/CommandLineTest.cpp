// The command-line switches, the file to open, and standard output redirection.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include "app/cmdline/CommandLine.h"

using namespace Tellurix;
namespace fs = std::filesystem;

namespace {
std::string Switch(const CommandLineInfo& info, const std::string& name) {
    std::string v;
    return info.GetSwitch(name, v) ? v : std::string("(absent)");
}
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(CommandLineSwitches, ValuesFilesAndFlags) {
    struct Case {
        std::vector<std::string> params;
        std::string file, log, console, once;
    };
    const std::string no = "(absent)";
    const Case cases[] = {
        {{}, "", no, no, no},
        {{"world.trd"}, "world.trd", no, no, no},
        // The log file is the switch's value and never also the file to open.
        {{"-log", "out.txt"}, "", "out.txt", no, no},
        {{"demo.trs", "-log", "out.txt"}, "demo.trs", "out.txt", no, no},
        {{"-log", "out.txt", "demo.trs"}, "demo.trs", "out.txt", no, no},
        {{"-log"}, "", "TRUE", no, no},                      // last: the value stays "TRUE"
        {{"-log", "-console"}, "", "TRUE", "TRUE", no},
        {{"-console", "-log", "l.txt"}, "", "l.txt", "TRUE", no},
        {{"-LOG", "x.txt"}, "x.txt", no, no, no},            // names compare with case
        // Flags take no value: the parameter after them is the file.
        {{"-once", "a.trd"}, "a.trd", no, no, "TRUE"},
        {{"-console", "a.trd", "b.trd"}, "a.trd", no, "TRUE", no},
        {{"--log", "l.txt", "--once"}, "", "l.txt", no, "TRUE"},
        // '/' starts a switch only before a known name; otherwise it is an absolute path.
        {{"/log", "l.txt", "/home/u/w.trd"}, "/home/u/w.trd", "l.txt", no, no},
        {{"/once"}, "", no, no, "TRUE"},
        {{"/tmp/once"}, "/tmp/once", no, no, no},
        {{"-"}, "-", no, no, no},
        // "--" ends the switches: what follows is plain, a file or a pending switch's value.
        {{"--", "-w.trd"}, "-w.trd", no, no, no},
        {{"-log", "l.txt", "--", "-once", "-console"}, "-once", "l.txt", no, no},
        {{"-log", "--", "-l.txt", "w.trd"}, "w.trd", "-l.txt", no, no},
        {{"--", "--"}, "--", no, no, no},
    };
    for (const Case& c : cases) {
        CommandLineInfo info(c.params);
        std::string what;
        for (const std::string& p : c.params) what += p + " ";
        EXPECT_EQ(info.FileName(), c.file) << what;
        EXPECT_EQ(info.GetShellCommand() == CommandLineInfo::ShellCommand::FileOpen, !c.file.empty()) << what;
        EXPECT_EQ(Switch(info, "log"), c.log) << what;
        EXPECT_EQ(Switch(info, "console"), c.console) << what;
        EXPECT_EQ(Switch(info, "once"), c.once) << what;
    }
}

TEST(CommandLineSwitches, ArgvUnknownSwitchesAndSplash) {
    const char* argv[] = {"/opt/tx/Tellurix64", "-verbose", "w.trd", "-Embedding"};
    CommandLineInfo info(4, argv);
    EXPECT_EQ(info.FileName(), "w.trd");
    EXPECT_EQ(Switch(info, "verbose"), "TRUE");   // stored, otherwise ignored
    EXPECT_FALSE(info.ShowSplash());
    EXPECT_TRUE(CommandLineInfo(std::vector<std::string>{"-Automationx"}).ShowSplash());
    EXPECT_FALSE(CommandLineInfo(std::vector<std::string>{"-Automation"}).ShowSplash());
    EXPECT_EQ(CommandLineInfo(1, argv).FileName(), "");
}

TEST(CommandLineSwitches, FileKindByExtension) {
    struct Case { const char* name; CommandLineFileKind kind; };
    const Case cases[] = {
        {"", CommandLineFileKind::None},           {"w.trd", CommandLineFileKind::World},
        {"W.TRD", CommandLineFileKind::World},     {"w.trdx", CommandLineFileKind::World},
        {"m.dev", CommandLineFileKind::Macro},     {"s.TRS", CommandLineFileKind::Script},
        {"s.xml", CommandLineFileKind::Script},    {"a.b/noext", CommandLineFileKind::Other},
        {"x.png", CommandLineFileKind::Other},     {".trd", CommandLineFileKind::World},
        {"old.trd.bak", CommandLineFileKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyCommandLineFile(c.name), c.kind) << c.name;
}

TEST(CommandLineSwitches, AutomationMessagesGoToStandardOutput) {
    testing::internal::CaptureStdout();
    bool answer = PrintAutomationMessage(nullptr, "Built 3 devices");
    PrintAutomationMessage(nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Built 3 devices\n\n");
    EXPECT_FALSE(answer);
}

// Redirection changes the whole process and happens once per process, so each case runs in a
// child started afresh ("threadsafe": not a fork of a process whose earlier tests may already
// have set up its output). Parent and child name the same folder: this build's, this test's.
class CommandLineRedirect : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(TX_BIN_DIR) / ".." / "tests" / (std::string("cmdline_") + test->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(CommandLineRedirect, LogSwitchSendsBothStreamsToTheFile) {
    const std::string log = (dir / "run.log").string();
    { std::ofstream(log) << "old contents\n"; }
    EXPECT_EXIT(
        {
            CommandLineInfo info(std::vector<std::string>{"-console", "-log", log});
            bool logFile = SetUpConsole(info) == ConsoleMode::LogFile;
            std::printf("stdio out\n");
            std::fprintf(stderr, "stdio err\n");
            std::cout << "stream out" << std::endl;
            std::cerr << "stream err" << std::endl;
            // Runs once per process: a second call keeps the first target.
            RedirectStandardOutput((dir / "second.log").string());
            std::printf("after\n");
            std::fflush(nullptr);
            std::_Exit(logFile && !fs::exists(dir / "second.log") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(FileText(log), "Tellurix Output Log File\n\nstdio out\nstdio err\nstream out\nstream err\nafter\n");
}

TEST_F(CommandLineRedirect, ConsoleAndFailedLogKeepTheTerminal) {
    EXPECT_EXIT(
        {
            CommandLineInfo info(std::vector<std::string>{"-console"});
            bool console = SetUpConsole(info) == ConsoleMode::Console;
            std::fprintf(stderr, "still on stderr\n");
            std::_Exit(console ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "still on stderr");
    const std::string bad = (dir / "no" / "such" / "run.log").string();
    EXPECT_EXIT(
        {
            bool ok = RedirectStandardOutput(bad);
            std::fprintf(stderr, "stderr kept\n");
            std::_Exit(ok ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "stderr kept");
}
