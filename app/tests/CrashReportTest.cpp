// The crash report's names and texts, placing its files, and programs with the crash handler
// that crash on purpose.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/crash/CrashHandler.h"
#include "app/doc/DocumentEdit.h"
#include "app/crash/CrashReport.h"
#include "app/tests/AppTestSupport.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// comparison in the caller.
std::string CrashFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CrashReportTest, NamesForALocalTimeAndTheResultTextOfEachOutcome) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so month 2 is March. The name has month, day,
    // two-digit year, then hour and minute, with zeros filled in: 03-07-26-0905.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    const crash::CrashFileNames names = crash::MakeCrashFileNames("/home/u/Documents", t);
    EXPECT_EQ(names.report, "/home/u/Documents/Tellurix_crash_date03-07-26-0905.dmp");
    EXPECT_EQ(names.backup, "/home/u/Documents/Tellurix_crash_date03-07-26-0905.trd");

    struct Case {
        bool created, saved, backup;
        int error;
        std::string text;
    };
    const std::string dmp = names.report, trd = names.backup;
    // Each row gets one step further than the one before: not created, created but not saved,
    // report saved, backup saved too. The error number appears in the two failure texts, and the
    // last text names both files.
    const Case cases[] = {
        {false, false, false, 13, "Could not create crash report file '" + dmp + "' (error 13)"},
        {true, false, false, 28, "Failed to save crashreport file to '" + dmp + "' (error 28)"},
        {true, true, false, 0, "Saved crashreport file to '" + dmp + "'"},
        {true, true, true, 0, "Your crashfile and world backup files:\n\n" + dmp + "\n\n" + trd},
    };
    for (const Case& c : cases) {
        // The placement is filled in by hand instead of coming from PlaceCrashFiles, so the
        // failing outcomes can be had without a disk that fails.
        crash::CrashPlacement p;
        p.names = names;
        p.created = c.created;
        p.reportSaved = c.saved;
        p.backupSaved = c.backup;
        p.error = c.error;
        EXPECT_EQ(crash::CrashResultText(p), c.text);
    }
}

TEST(CrashReportTest, PlacingReplacesFilesOfTheSameNameAndAnUnplacedReportTriesNoBackup) {
    apptest::ScratchFolder scratch("crash");
    const std::string docs = scratch.path + "docs/";
    fs::create_directories(docs);
    const crash::CrashFileNames names{docs + "c.dmp", docs + "c.trd"};
    // An older report already at the target, to be replaced. Each temporary stream closes at the
    // end of its statement, so the contents are on disk before PlaceCrashFiles reads them.
    std::ofstream(names.report) << "first crash";
    std::ofstream(scratch.path + "r.txt") << "second crash";
    std::ofstream(scratch.path + "b.trd") << "world";
    crash::CrashPlacement p = crash::PlaceCrashFiles(scratch.path + "r.txt", scratch.path + "b.trd", names);
    EXPECT_TRUE(p.created && p.reportSaved && p.backupSaved);
    EXPECT_EQ(CrashFileText(names.report), "second crash");
    EXPECT_EQ(CrashFileText(names.backup), "world");
    // The report is moved, not copied: its source is gone afterwards.
    EXPECT_FALSE(fs::exists(scratch.path + "r.txt"));

    // No backup file: the report alone.
    std::ofstream(scratch.path + "r.txt") << "third";
    fs::remove(names.backup);
    p = crash::PlaceCrashFiles(scratch.path + "r.txt", scratch.path + "gone.trd", names);
    EXPECT_TRUE(p.reportSaved);
    EXPECT_FALSE(p.backupSaved);

    // A documents folder that does not exist.
    std::ofstream(scratch.path + "r.txt") << "fourth";
    std::ofstream(scratch.path + "b.trd") << "world";
    const crash::CrashFileNames nowhere{scratch.path + "missing/c.dmp", scratch.path + "missing/c.trd"};
    p = crash::PlaceCrashFiles(scratch.path + "r.txt", scratch.path + "b.trd", nowhere);
    EXPECT_FALSE(p.created);
    // The missing parent folder makes creating the report fail with ENOENT, and that number is
    // what the placement carries.
    EXPECT_EQ(p.error, ENOENT);
    // The backup still lies at its source, because a report that could not be created ends the
    // placing before the backup's turn.
    EXPECT_TRUE(fs::exists(scratch.path + "b.trd"));
    // rfind with start position 0 can match at the beginning alone, so a result of 0 means the
    // text starts with this prefix.
    EXPECT_EQ(crash::CrashResultText(p).rfind("Could not create crash report file '", 0), 0u);
}

class CrashDocTest : public apptest::DocFixture {};

TEST_F(CrashDocTest, TheBackupFollowsTheChangeStampAtMostOnceAGapAndOnlyWhileTheWorldIsFree) {
    const std::string backup = scratch.path + "backup.trd";
    // The writer reads its clock and the "world is free" answer through callbacks that refer to
    // these locals, so the test moves time and blocks the world by assigning to them.
    int64_t now = 100000;
    bool free = true;
    // A world that uses its own file folder, with a path set, so that the check after the first
    // write can tell whether writing the backup altered the live world.
    doc->WorldForTest().fields.useWorldFileFolder = true;
    doc->WorldForTest().fields.pathFolder = "/projects/hills/";
    doc->AddDevice(&doc->WorldForTest(), Make("SAGN"), IntPoint{0, 0});
    crash::CrashBackupWriter writer(*doc, [&] { return free; }, 5000, [&] { return now; }, backup);
    // Reads the backup into a second document and returns its device count, or -1 if it does not
    // load. The fixture's document is then set as the current one again, so the later steps work
    // on it.
    auto backupDevices = [&] {
        CTellurixDoc reader;
        std::ifstream in(backup, std::ios::binary);
        const int n = reader.LoadWorld(in, "") ? reader.WorldForTest().DeviceCount() : -1;
        SetDocument(doc.get());
        return n;
    };

    EXPECT_TRUE(writer.OnIdle());   // the first pass
    EXPECT_EQ(backupDevices(), 1);
    EXPECT_EQ(doc->WorldForTest().fields.pathFolder, "/projects/hills/");   // the live world's path is kept
    now += 60000;
    EXPECT_FALSE(writer.Tick());   // the stamp has not moved
    EXPECT_FALSE(writer.OnIdle());

    doc->AddDevice(&doc->WorldForTest(), Make("SAGN"), IntPoint{100, 0});
    apptest::EditTheWorld(*doc);
    // The first write was at 100000 and the clock now stands at 161000, far past the gap of 5000,
    // so the changed world is written at once.
    now += 1000;
    EXPECT_TRUE(writer.OnIdle());   // the last write was long ago
    EXPECT_EQ(backupDevices(), 2);
    doc->AddDevice(&doc->WorldForTest(), Make("SAGN"), IntPoint{200, 0});
    apptest::EditTheWorld(*doc);
    now += 1000;
    EXPECT_FALSE(writer.Tick());   // too soon after it
    // The last write was at 161000 and the clock now reads 166000: exactly the gap of 5000 has
    // passed, which is enough.
    now += 4000;
    free = false;   // a build, script or session has the world
    // Tick tells that a backup is due, whether or not the world is free. OnIdle does the writing
    // and refuses while the world is taken, so the file still holds two devices.
    EXPECT_TRUE(writer.Tick());
    EXPECT_FALSE(writer.OnIdle());
    EXPECT_EQ(backupDevices(), 2);
    free = true;
    // The refused backup stays due: no further edit or time is needed once the world is free.
    EXPECT_TRUE(writer.OnIdle());
    EXPECT_EQ(backupDevices(), 3);
}

TEST_F(CrashDocTest, AFaultAnAbortAnEscapedExceptionAndAWorkerOverflowEachLeaveAReportAndTheBackup) {
#if defined(TX_SANITIZER_BUILD)
    GTEST_SKIP() << "the sanitizer builds install no crash handler";
#endif
    struct Case {
        const char* mode;
        bool backup;
        std::string named;
        bool onWorker;
        const char* function;   // one of ours that the backtrace names, if any
    };
    // An escaped exception ends in std::terminate and so in SIGABRT, which is why the worker's row
    // has that signal and the exception's text. The overflow's fault address depends on where the
    // stack lies, so its expected text stops after "0x". Its handler cannot run on the used-up
    // stack and needs one of its own.
    const Case cases[] = {
        {"segv", true, "Signal: 11 SIGSEGV (segmentation fault)\nFault address: 0x10\n", false, "(main+0x"},
        {"abort", false, "Signal: 6 SIGABRT (abort)\n", false, nullptr},   // from main's cold part, unnamed
        {"thread", true, "Signal: 6 SIGABRT (abort)\nException escaped every handler: the worker broke\n", true,
         nullptr},
        {"overflow", false, "Signal: 11 SIGSEGV (segmentation fault)\nFault address: 0x", true, "CrashChildRecurse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Folders of its own for each mode, so the files found below can come from this run alone.
        const std::string docs = scratch.path + c.mode + "/docs/", temp = scratch.path + c.mode + "/tmp/";
        fs::create_directories(docs);
        fs::create_directories(temp);
        std::string output;
        // Without the display variables the child has no window to ask in. Its standard error is
        // joined to the output, where the texts are looked for.
        const int status = apptest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(TX_CRASH_CHILD) + " " +
                                                   c.mode + " " + docs + " " + temp + (c.backup ? " backup" : "") + " 2>&1",
                                               output);
        // Writing a report must not turn the crash into a normal exit.
        EXPECT_NE(status, 0) << output;
        std::string report, backup;
        for (const auto& e : fs::directory_iterator(docs)) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.rfind("Tellurix_crash_date", 0), 0u) << name;
            if (e.path().extension() == ".dmp") report = e.path().string();
            if (e.path().extension() == ".trd") backup = e.path().string();
        }
        ASSERT_FALSE(report.empty()) << output;
        const std::string text = CrashFileText(report);
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        const size_t trace = text.find("Backtrace:\n");
        ASSERT_NE(trace, std::string::npos) << text;
        // The search starts at the backtrace, so the program's name elsewhere in the report does
        // not count.
        EXPECT_NE(text.find("TxCrashChild", trace), std::string::npos) << text;
        if (c.function) {
            EXPECT_NE(text.find(c.function, trace), std::string::npos) << text;
        }
        unsigned long thread = 0, process = 0;
        const size_t threadLine = text.find("Thread: ");
        ASSERT_NE(threadLine, std::string::npos) << text;
        ASSERT_EQ(std::sscanf(text.c_str() + threadLine, "Thread: %lu of process %lu", &thread, &process), 2) << text;
        // On Linux the main thread's id equals the process id, so the two numbers differ exactly
        // when a worker crashed.
        EXPECT_EQ(thread != process, c.onWorker) << text;
        EXPECT_TRUE(fs::is_empty(temp));   // both files moved out

        // Without a display the texts reach standard error, asking nothing.
        EXPECT_NE(output.find(crash::kCrashQuestion), std::string::npos) << output;
        if (!c.backup) {
            EXPECT_TRUE(backup.empty());
            EXPECT_NE(output.find("Saved crashreport file to '" + report + "'"), std::string::npos) << output;
            continue;
        }
        EXPECT_NE(output.find("Your crashfile and world backup files:\n\n" + report + "\n\n" + backup),
                  std::string::npos)
            << output;
        ASSERT_FALSE(backup.empty());
        std::ifstream in(backup, std::ios::binary);
        // The backup has to load as a whole world, with the one device the child put in it.
        ASSERT_TRUE(doc->LoadWorld(in, ""));
        ASSERT_EQ(doc->WorldForTest().DeviceCount(), 1);
        EXPECT_STREQ(doc->WorldForTest().Devices().front()->GetName(), "crash backup scalar");
    }
}

// Only a crash makes a report file: a process that ends in any other way (SIGTERM included)
// leaves nothing in the temporary folder (and what killed runs left there goes at the next
// start). Before the documents folder is known (empty, or still the program folder), the
// reporter puts its files in the temporary folder, never the current one.
TEST_F(CrashDocTest, OnlyACrashLeavesFilesAndNeverInTheCurrentFolder) {
#if defined(TX_SANITIZER_BUILD)
    GTEST_SKIP() << "the sanitizer builds install no crash handler";
#endif
    const std::string docs = scratch.path + "docs/", temp = scratch.path + "tmp/", here = scratch.path + "here/";
    for (const std::string& f : {docs, temp, here}) fs::create_directories(f);
    // The id of a child that has already ended and been waited for, so the leftovers named after
    // it belong to no running process. _exit keeps the child from running the test program's own
    // exit handlers or flushing its copied buffers.
    const pid_t gone = [] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }();
    // Two pairs of leftovers: an empty report with a backup, as a killed run leaves them, and a
    // report with text and its backup, as a crash does. The next start must sweep away the first
    // pair and keep the second.
    const std::string emptyLeft = temp + "tellurix-crash-" + std::to_string(gone) + ".txt";
    const std::string reportLeft = temp + "tellurix-crash-" + std::to_string(gone + 1) + ".txt";
    const std::string backupLeft = temp + "tellurix-crash-" + std::to_string(gone) + ".trd";
    const std::string backupOfReport = temp + "tellurix-crash-" + std::to_string(gone + 1) + ".trd";
    // The call to flush makes this an expression. Without it the line would declare a variable
    // named emptyLeft instead of creating the empty file.
    std::ofstream(emptyLeft).flush();
    std::ofstream(backupLeft) << "a killed run's world";
    std::ofstream(reportLeft) << "Tellurix crash report\n";
    std::ofstream(backupOfReport) << "the world of that crash";
    // The killed run's owner file, whose lock went with it.
    std::ofstream(temp + "tellurix-crash-" + std::to_string(gone) + ".lock").flush();
    // Runs the child from inside `here`, so anything written to the current folder shows up there.
    // The quotes pass an empty documents folder as an argument of its own; without them the
    // temporary folder would slide into its place. An empty `backup` adds no argument.
    auto run = [&](const std::string& mode, const std::string& documents, const std::string& backup = "") {
        std::string output;
        const int status = apptest::RunCommand("cd " + here + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                                   std::string(TX_CRASH_CHILD) + " " + mode + " '" + documents + "' " +
                                                   temp + " " + backup + " 2>&1",
                                               output);
        return std::make_pair(status, output);
    };
    // A run that ends without its normal end leaves its owner file (its lock gone with it) for
    // the next start's sweep; the names here are the rest.
    auto names = [](const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() != ".lock") found.push_back(e.path().filename().string());
        // Directory order is not specified, and the callers compare against fixed lists and
        // positions.
        std::sort(found.begin(), found.end());
        return found;
    };

    const auto [exited, exitText] = run("exit", docs);
    EXPECT_EQ(exited, 0) << exitText;
    // The two names differ in their extension, and ".trd" sorts before ".txt", so the backup comes
    // first.
    EXPECT_EQ(names(temp), (std::vector<std::string>{fs::path(backupOfReport).filename().string(),
                                                     fs::path(reportLeft).filename().string()}));
    EXPECT_TRUE(fs::is_empty(docs));

    // Clears the kept pair, so that the temporary folder can be checked for being empty from here
    // on.
    fs::remove(reportLeft);
    fs::remove(backupOfReport);
    // Ended by SIGTERM after its world backup was written: neither file stays, nor the owner
    // file that the run before left.
    const auto [termed, termText] = run("term", docs, "backup");
    EXPECT_NE(termed, 0) << termText;
    // Unlike `names`, is_empty also counts owner files, so a leftover lock fails here.
    EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
    EXPECT_TRUE(fs::is_empty(docs));

    // Ended by a signal half-way through replacing a file, with pages in its page-file folder:
    // the old file stays, and neither the temporary file nor the page-file folder outlives it.
    const std::string output = scratch.path + "output/";
    fs::create_directories(output);
    std::ofstream(output + "height.png") << "the old file";
    for (const std::string mode : {"term-writing", "int-writing", "hup-writing"}) {
        SCOPED_TRACE(mode);
        // The last argument is here the file to be replaced, not the word that asks for a backup.
        const auto [ended, endText] = run(mode, docs, output + "height.png");
        EXPECT_NE(ended, 0) << endText;
        EXPECT_EQ(names(output), std::vector<std::string>{"height.png"});
        EXPECT_EQ(CrashFileText(output + "height.png"), "the old file");
        EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
    }

    for (const std::string documents : {"", "program"}) {
        SCOPED_TRACE("documents folder '" + documents + "'");
        const auto [crashed, crashText] = run("segv", documents, "backup");
        EXPECT_NE(crashed, 0) << crashText;
        EXPECT_TRUE(fs::is_empty(here)) << names(here).front();
        const std::vector<std::string> placed = names(temp);
        ASSERT_EQ(placed.size(), 2u) << crashText;
        // The names are sorted and ".dmp" comes before ".trd", so the first is the report.
        EXPECT_EQ(placed[0].rfind("Tellurix_crash_date", 0), 0u) << placed[0];
        EXPECT_NE(CrashFileText(temp + placed[0]).find("Signal: 11 SIGSEGV"), std::string::npos);
        EXPECT_NE(crashText.find(crash::kCrashQuestion), std::string::npos) << crashText;
        // The next round expects exactly two files again.
        for (const std::string& name : placed) fs::remove(temp + name);
    }
}

} // namespace
} // namespace Tellurix
