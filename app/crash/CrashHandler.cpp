#include "app/crash/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "app/crash/CrashReport.h"
#include "app/doc/TellurixDoc.h"
#include "core/GlobalAccess.h"
#include "core/io/BinaryStream.h"
#include "core/platform/EndSignalFiles.h"
#include "core/platform/Paths.h"
#include "core/platform/ProcessFiles.h"
#include "core/threading/ThreadStartHook.h"

extern char** environ;

namespace Tellurix::crash {

namespace {

// Made once at installation and never freed: the handler reads them without a lock.
struct CrashSetup {
    std::string program, report, backup;
    // Held for the life of the process: what keeps other processes' sweeps (another PID
    // namespace sharing the temporary folder) off this run's files.
    std::string ownerPath;
    Paths::OwnerLock owner;
    int reportFd = -1;
};
CrashSetup* gSetup = nullptr;
// The reporter's documents folder; an earlier text stays alive, as a handler may still read it.
std::atomic<const char*> gDocuments{nullptr};
std::atomic<bool> gCrashing{false};
const std::string kNoPath;

// The calling thread's alternate signal stack, where the handler runs after a stack overflow;
// it goes with the thread.
constexpr size_t kAltStackSize = 256 * 1024;
struct ThreadAltStack {
    std::unique_ptr<char[]> memory;
    ~ThreadAltStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
};

[[maybe_unused]] void GiveThreadAltStack() {
    thread_local ThreadAltStack own;
    stack_t current{};
    // A thread that has one already (ours or another library's) keeps it.
    if (own.memory || (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))) return;
    own.memory = std::make_unique_for_overwrite<char[]>(kAltStackSize);
    stack_t stack{};
    stack.ss_sp = own.memory.get();
    stack.ss_size = kAltStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) own.memory.reset();
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (floating-point trap)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
    }
}

// ---- async-signal-safe writing ----

void PutText(const char* text) {
    if (!text || gSetup->reportFd < 0) return;
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(gSetup->reportFd, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void PutNumber(unsigned long long value, unsigned base) {
    char digits[32];
    int i = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[i++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value > 0 && i < 31);
    char text[36];
    int j = 0;
    if (base == 16) {
        text[j++] = '0';
        text[j++] = 'x';
    }
    while (i > 0) text[j++] = digits[--i];
    text[j] = '\0';
    PutText(text);
}

[[noreturn]] void ReportAndRunReporter(int sig, const void* address, bool hasAddress, const char* exceptionText) {
    // A second crash (another thread, or the handler's own) waits for the first to finish.
    if (gCrashing.exchange(true)) {
        for (;;) ::pause();
    }
    // Made only now: a process that ends in any other way leaves no report file behind.
    gSetup->reportFd = ::open(gSetup->report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A report with something in it is never swept: the owner file has done its part.
    if (!gSetup->ownerPath.empty()) ::unlink(gSetup->ownerPath.c_str());
    PutText("Tellurix crash report\nSignal: ");
    PutNumber(static_cast<unsigned>(sig), 10);
    PutText(" ");
    PutText(SignalName(sig));
    PutText("\n");
    if (exceptionText) {
        PutText("Exception escaped every handler: ");
        PutText(exceptionText);
        PutText("\n");
    }
    if (hasAddress) {
        PutText("Fault address: ");
        PutNumber(reinterpret_cast<uintptr_t>(address), 16);
        PutText("\n");
    }
    PutText("Thread: ");
    PutNumber(static_cast<unsigned long long>(::syscall(SYS_gettid)), 10);
    PutText(" of process ");
    PutNumber(static_cast<unsigned long long>(::getpid()), 10);
    PutText("\nBacktrace:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    if (gSetup->reportFd >= 0) ::backtrace_symbols_fd(frames, count, gSetup->reportFd);

    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int s : kFatalSignals) ::sigaction(s, &fallback, nullptr);

    const char* args[] = {gSetup->program.c_str(), kReporterSwitch, gSetup->report.c_str(), gSetup->backup.c_str(),
                          gDocuments.load(), nullptr};
    ::execve(gSetup->program.c_str(), const_cast<char* const*>(args), environ);
    // No reporter: end by the signal's default action.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

[[maybe_unused]] void OnFatalSignal(int sig, siginfo_t* info, void*) {
    // A fault raised by the processor has an address; one sent by kill or raise has none.
    const bool hasAddress =
        info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
    ReportAndRunReporter(sig, hasAddress ? info->si_addr : nullptr, hasAddress, nullptr);
}

[[maybe_unused]] void OnTerminate() {
    const char* text = "an exception of unknown type";
    if (std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
    } else {
        text = "terminate called without an exception";
    }
    ReportAndRunReporter(SIGABRT, nullptr, false, text);
}

[[maybe_unused]] void RemoveCrashFilesAtExit() { RemoveCrashFiles(); }

// A run ended by a signal that asks it to end (kill, Ctrl+C, a closed terminal) is no crash:
// its files go (the crash files, the temporaries of writes not yet complete, its page-file
// folders), then the signal's default action ends it.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

[[maybe_unused]] void OnEndSignal(int sig) {
    if (!gCrashing.load()) {
        ::unlink(gSetup->report.c_str());
        ::unlink(gSetup->backup.c_str());
        if (!gSetup->ownerPath.empty()) ::unlink(gSetup->ownerPath.c_str());
        EndSignalFiles::RemoveAllNow();
    }
    // The handler was reset to the default on entry; the signal is delivered on return.
    ::raise(sig);
}

// The crash files of processes that are gone without crashing: the world backup of a run that
// was killed, and the empty report that earlier versions made at start-up. A report with
// something in it stays, with its backup: that crash's reporter did not place them. A run is
// gone only when nobody holds its owner file "tellurix-crash-<pid>.lock"; files without one
// (an older program's) are left alone.
[[maybe_unused]] void SweepStaleCrashFiles(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const int owner = Paths::ProcessIdInName(name, "tellurix-crash-", ".lock");
        if (owner == 0 || !Paths::ProcessGone(owner)) continue;
        Paths::OwnerLock claim;
        if (!Paths::ClaimAbandoned(it->path().string(), claim)) continue;
        const std::string base = folder + "tellurix-crash-" + std::to_string(owner);
        std::error_code e;
        const auto reportSize = std::filesystem::file_size(base + ".txt", e);
        if (e || reportSize == 0) {
            std::filesystem::remove(base + ".txt", e);
            std::filesystem::remove(base + ".trd", e);
        }
        std::filesystem::remove(it->path(), e);
    }
}

} // namespace

bool InstallCrashHandler(const std::string& program, const std::string& tempFolder,
                         const std::string& documentsFolder) {
#if defined(TX_SANITIZER_BUILD)
    // The sanitizers report faults and aborts themselves; their reports stay intact.
    (void)program;
    (void)tempFolder;
    (void)documentsFolder;
    return false;
#else
    if (gSetup) return true;
    auto setup = std::make_unique<CrashSetup>();
    std::string folder = tempFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string base = folder + "tellurix-crash-" + std::to_string(::getpid());
    setup->program = program;
    setup->report = base + ".txt";
    setup->backup = base + ".trd";
    // The report file is made by the handler; here only whether it could be.
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) return false;
    SweepStaleCrashFiles(folder);
    setup->ownerPath = base + ".lock";
    std::string ownerWhy;
    // A left-over of this name (a process of this id in another PID namespace, or a run that is
    // gone) is not taken: without the owner lock this run's files are merely never swept.
    if (!setup->owner.Create(setup->ownerPath, ownerWhy)) setup->ownerPath.clear();
    // The first backtrace loads its unwinder; in the handler it must not.
    void* warm[4];
    ::backtrace(warm, 4);
    GiveThreadAltStack();
    SetThreadStartHook(&GiveThreadAltStack);
    gSetup = setup.release();
    // Until the documents folder is known the reporter places its files in the temporary
    // folder, never in whatever the current folder is.
    SetCrashDocumentsFolder(documentsFolder.empty() ? folder : documentsFolder);

    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : kFatalSignals) ::sigaction(s, &action, nullptr);
    struct sigaction end {};
    end.sa_handler = &OnEndSignal;
    end.sa_flags = SA_RESETHAND;
    sigemptyset(&end.sa_mask);
    for (int s : kEndSignals) {
        // One that the parent ignores (nohup) stays ignored.
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &end, nullptr);
    }
    std::set_terminate(&OnTerminate);
    std::atexit(&RemoveCrashFilesAtExit);
    return true;
#endif
}

bool CrashHandlerInstalled() { return gSetup != nullptr; }

std::string KnownDocumentsFolder(const char* documents, const char* program) {
    if (!documents || !*documents) return {};
    const std::string folder = Paths::EnsureTrailingSeparator(documents);
    if (program && *program && folder == Paths::EnsureTrailingSeparator(program)) return {};
    return folder;
}

void SetCrashDocumentsFolder(const std::string& folder) {
    if (folder.empty()) return;   // not known: the folder set before stays
    // Kept for the rest of the process: a handler running on another thread may hold the old one.
    gDocuments.store(::strdup(folder.c_str()));
}

const std::string& CrashReportPath() { return gSetup ? gSetup->report : kNoPath; }
const std::string& CrashBackupPath() { return gSetup ? gSetup->backup : kNoPath; }

void RemoveCrashFiles() {
    if (!gSetup || gCrashing.load()) return;
    ::unlink(gSetup->report.c_str());
    ::unlink(gSetup->backup.c_str());
    if (!gSetup->ownerPath.empty()) ::unlink(gSetup->ownerPath.c_str());
}

bool WorldFreeOfWorkers(CTellurixDoc& doc) { return doc.GetBuildEngine()->IsFinished() && !doc.ScriptHoldsWorld(); }

CrashBackupWriter::CrashBackupWriter(CTellurixDoc& doc, std::function<bool()> worldFree, int64_t minimumGap, Clock clock,
                                     std::string backupPath)
    : doc(doc), worldFree(std::move(worldFree)), minimumGap(minimumGap), clock(std::move(clock)),
      backupPath(std::move(backupPath)) {
    if (!this->clock)
        this->clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
}

bool CrashBackupWriter::Tick() {
    if (backupPath.empty()) return false;
    if (CrashHandlerInstalled() && GetGlobalAccess() && GetGlobalAccess()->app) {
        AppCore* app = GetGlobalAccess()->app;
        const std::string folder = KnownDocumentsFolder(app->GetDocumentsFolder(), app->GetProgramFolder());
        if (!folder.empty() && documentsFolder != folder) {
            documentsFolder = folder;
            SetCrashDocumentsFolder(documentsFolder);
        }
    }
    return !written || (doc.World().worldId != writtenStamp && clock() - lastWrite >= minimumGap);
}

bool CrashBackupWriter::OnIdle() {
    if (!Tick()) return false;
    const int64_t now = clock();
    if (worldFree && !worldFree()) return false;
    // Only the world record, with the world's project path left as it is.
    std::ostringstream memory(std::ios::binary);
    BinaryWriter writer(memory);
    if (!doc.World().Save(writer) || !writer.Flush()) return false;
    const std::string bytes = memory.str();
    Paths::FileReplacer file;
    if (!file.Open(backupPath) || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) return false;
    writtenStamp = doc.World().worldId;
    written = true;
    lastWrite = now;
    return true;
}

} // namespace Tellurix::crash
