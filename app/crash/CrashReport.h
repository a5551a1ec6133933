#pragma once
// After a crash: the reporter run of the program (a switch of its own, started by the crash
// handler) places the report and the world backup in the documents folder, tells the user
// where they are and offers the crash-report page. No Qt: the boxes and the opener are the
// caller's.
#include <ctime>
#include <functional>
#include <string>

namespace Tellurix::crash {

// argv[1] of a reporter run; then the report, the backup (may not exist) and the documents folder.
inline constexpr const char* kReporterSwitch = "--tx-crash-reporter";
inline constexpr const char* kCrashTitle = "Tellurix Crash Reporting Handler";
inline constexpr const char* kCrashQuestion =
    "Bad news. Tellurix has crashed!\nWe will attempt to backup the document you were working on before the "
    "error.\n\nWe've also created a crash report that contains information to help us track down the error. It "
    "would greatly help out if you could send it to us. Would you like to do so?";
inline constexpr const char* kCrashPage = "https://tellurix.example/crash/?ver=TX2.37P";

struct CrashFileNames {
    std::string report;   // ".dmp": our own text report
    std::string backup;   // ".trd"
};
// "Tellurix_crash_date%m-%d-%y-%H%M" in the documents folder (ending with '/').
CrashFileNames MakeCrashFileNames(const std::string& documentsFolder, const std::tm& localTime);

// What placing the files gave.
struct CrashPlacement {
    CrashFileNames names;
    bool created = false;       // the report's place could be made
    bool reportSaved = false;   // and the report is there whole
    bool backupSaved = false;   // the backup is there (false too when there was none)
    int error = 0;              // errno of the failed step
};
// The result box's text for that outcome.
std::string CrashResultText(const CrashPlacement& placement);

// Moves the report and, when it exists, the backup to their names (a copy when the folders
// lie on different file systems), replacing files of those names. No backup is tried when the
// report could not be placed.
CrashPlacement PlaceCrashFiles(const std::string& report, const std::string& backup, const CrashFileNames& names);

// The boxes and the opener of a reporter run.
struct CrashReporterUI {
    std::function<bool(const std::string& question)> ask;   // true for Yes
    std::function<void(const std::string& text)> show;
    std::function<void(const std::string& url)> open;
};
// Standard error only, asking nothing (no display).
CrashReporterUI ConsoleCrashReporterUI();

bool IsCrashReporterRun(int argc, const char* const* argv);
// Places the files, asks (unless the report could not be placed), shows the result and opens
// the page on Yes. Answers the run's exit status, never 0.
int RunCrashReporter(int argc, const char* const* argv, const CrashReporterUI& ui);

} // namespace Tellurix::crash
