#pragma once
// The crash handler: fatal signals (on an alternate stack) and exceptions that escape every
// handler write a report of the signal, fault address, thread and backtrace into a file of
// this process's name, made by the handler (so that only a crash leaves one), then the program
// runs again as its own crash reporter (CrashReport.h) with the report, the world backup and
// the documents folder. Everything else is prepared beforehand: the handler only calls
// async-signal-safe functions, takes no lock and allocates nothing.
#include <cstdint>
#include <functional>
#include <string>

namespace Tellurix {
class CTellurixDoc;
}

namespace Tellurix::crash {

// Installs the handler once per process: the report and backup names in `tempFolder` under
// names of this process, `program` (the executable to run as the reporter) and the documents
// folder for it (the temporary folder while it is empty). False when `tempFolder` takes no
// files (nothing installed). Removes the crash files of processes that are gone without a
// report (a killed run's backup).
bool InstallCrashHandler(const std::string& program, const std::string& tempFolder,
                         const std::string& documentsFolder);
bool CrashHandlerInstalled();
// The reporter's documents folder from now on; an empty text changes nothing.
void SetCrashDocumentsFolder(const std::string& folder);
// `documents` with a trailing separator, or "" while it is not known: empty, or still the
// program folder that start-up gives it until the preferences or the first-run set-up name one.
std::string KnownDocumentsFolder(const char* documents, const char* program);
const std::string& CrashReportPath();
const std::string& CrashBackupPath();
// Removes the files of a run that ends normally.
void RemoveCrashFiles();

// The world backup: on an idle pass of the GUI thread, writes the main world's record to the
// backup file when its change stamp has moved, at most once every `minimumGap`, and only when
// `worldFree` says no other thread works on the world. Each write replaces the backup only
// with a complete, closed file. Also hands a moved documents folder on to the reporter.
class CrashBackupWriter {
public:
    using Clock = std::function<int64_t()>;   // milliseconds
    // Writes to `backupPath`: the crash handler's backup file by default; none (empty) writes nothing.
    CrashBackupWriter(CTellurixDoc& doc, std::function<bool()> worldFree, int64_t minimumGap = 5000,
                      Clock clock = {}, std::string backupPath = CrashBackupPath());
    // Hands a moved documents folder on to the reporter; true when a backup is due (the stamp
    // has moved and the gap has passed), so that the caller adds the idle pass that writes it.
    bool Tick();
    // Writes the backup when due and the world is free; true when it was written.
    bool OnIdle();

private:
    CTellurixDoc& doc;
    std::function<bool()> worldFree;
    int64_t minimumGap;
    Clock clock;
    std::string backupPath;
    uint64_t writtenStamp = 0;
    bool written = false;
    int64_t lastWrite = 0;
    std::string documentsFolder;
};

// The world-free test of a headless run and the part every run shares: no build and no script.
bool WorldFreeOfWorkers(CTellurixDoc& doc);

} // namespace Tellurix::crash
