/*
 * Tries out device libraries in separate processes, so that one that crashes or hangs ends its
 * test process and not the program. The constructor starts one process per path, and all share one
 * deadline. Each process runs RunLibraryProbe, which writes lines beginning with "at", "refused"
 * or "done" into a pipe. Collect reads the pipes and waits for the processes until all are
 * finished or the deadline passes. Verdict then turns each report and exit status into a reason,
 * empty for an accepted library, in the order of the paths.
 */
#include "app/loader/LibraryProbe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/Numbers.h"

extern char** environ;

namespace Tellurix {

namespace {

// The test process's reporting descriptor.
constexpr int kReportFd = 3;
// More than a test process ever says; the rest is not kept.
constexpr size_t kMaxReport = 64 * 1024;

// A pipe may take just part of the text, so the rest is written in further rounds. An interrupted
// write is repeated; any other failure gives false.
bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// One line of the report: a line end inside a reason would start another record.
void Say(int fd, std::string line) {
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    // Without a working pipe the test has no one to tell, so the process ends with status 4.
    if (!WriteAll(fd, line + "\n")) ::_exit(4);
}

// What a step is called in a refusal.
std::string StepText(const std::string& step) {
    if (step == "dlopen") return "opening it (dlopen)";
    // No step was reported, so the process ended before its first "at" line.
    if (step.empty()) return "the start of its test";
    return step;
}

} // namespace

// A name the library does not export leaves a null pointer. WhyExportsRefused has to accept the
// result before the functions are called.
PluginExports FindExports(void* module) {
    PluginExports e;
    e.getHeaderVersion = reinterpret_cast<GetHeaderVersionFunction>(dlsym(module, kGetHeaderVersionName));
    e.setupGlobalAccess = reinterpret_cast<SetupGlobalAccessFunction>(dlsym(module, kSetupGlobalAccessName));
    e.getDevPlugin = reinterpret_cast<GetDevPluginFunction>(dlsym(module, kGetDevPluginName));
    return e;
}

bool AskDevPlugin(const PluginExports& e, int index, DevPluginRecord& record) {
    // Nothing from the previous index may show through when the library fills in only some fields.
    record = DevPluginRecord{};
    try {
        return e.getDevPlugin(index, &record);
    } catch (...) {
        return false;   // a library's failure ends its list like a false answer
    }
}

std::string WhyExportsRefused(const PluginExports& e) {
    if (!e.getHeaderVersion) return "no GetHeaderVersion";
    // The version is judged before the other two exports, so a library of another version is
    // refused for that even when it lacks them.
    if (const int v = e.getHeaderVersion(); v != kDevPluginHeaderVersion)
        return Numbers::Format("header version %d, not %d", v, kDevPluginHeaderVersion);
    if (!e.setupGlobalAccess || !e.getDevPlugin) return "no SetupGlobalAccess or GetDevPlugin";
    return {};
}

bool IsLibraryProbeRun(int argc, char** argv) {
    return argc >= 2 && argv[1] && std::strcmp(argv[1], kLibraryProbeSwitch) == 0;
}

int RunLibraryProbe(int argc, char** argv) {
    // The arguments are the program, the switch, the descriptor, the parent's process id and the
    // library's path. A wrong count is the one case that returns; the other ways out end the
    // process with _exit.
    if (argc != 5) return 2;
    const int report = std::atoi(argv[2]);
    const long parent = std::atol(argv[3]);
    const char* path = argv[4];
    // A test process outlives no program: a hanging library must not be left behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the request above took effect, no signal will come. This process
    // then has another parent, which the comparison with the id it was handed reveals.
    if (::getppid() != static_cast<pid_t>(parent)) ::_exit(3);
    // A crash is an expected result here and should leave no core file behind.
    struct rlimit noCore {0, 0};
    (void)::setrlimit(RLIMIT_CORE, &noCore);

    // An access of its own, as the program's is at this point of start-up: folders known, no
    // document, no workers. The program folder is this program's.
    HostGlobalAccess host;
    host.appImpl.SetLogStream(std::fopen("/dev/null", "w"));
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, self.parent_path().string() + "/");
    // Set before dlopen, which already runs the library's own initialisers.
    SetGlobalAccess(&host);

    // Each step is said before it is taken, so that a process that dies or hangs tells where.
    Say(report, "at dlopen");
    // RTLD_NOW resolves every function at once, so a missing symbol becomes a refusal here instead
    // of a crash in a later step.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // The text is fetched once and kept, because reading it clears it.
        const char* error = dlerror();
        Say(report, std::string("refused ") + (error ? error : "cannot be loaded"));
        ::_exit(0);
    }
    Say(report, "at GetHeaderVersion");
    const PluginExports exports = FindExports(module);
    if (const std::string why = WhyExportsRefused(exports); !why.empty()) {
        Say(report, "refused " + why);
        ::_exit(0);
    }
    Say(report, "at SetupGlobalAccess");
    exports.setupGlobalAccess(&host);
    Say(report, "at GetDevPlugin");
    int types = 0;
    // The index doubles as the count: if 0, 1 and 2 are answered and 3 is not, the report says
    // "done 3". The upper bound ends the loop for a library that never answers false.
    for (DevPluginRecord record{}; types < kMaxTypesPerLibrary && AskDevPlugin(exports, types, record); ++types) {
    }
    Say(report, "done " + std::to_string(types));
    // Nothing of the library runs after its report: no destructors, no exit handlers.
    ::_exit(0);
}

std::string LibraryProbeProgram() {
    Dl_info info{};
    // dladdr names the file that contains GetGlobalAccess, and the program is expected in the same
    // folder: /a/b/core.so gives /a/b/Tellurix64. A relative name says nothing reliable about the
    // folder, so the running executable's own folder is used then.
    if (dladdr(reinterpret_cast<void*>(&GetGlobalAccess), &info) != 0 && info.dli_fname && info.dli_fname[0] == '/') {
        const std::string core = info.dli_fname;
        return core.substr(0, core.rfind('/') + 1) + "Tellurix64";
    }
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("Tellurix64") : (self.parent_path() / "Tellurix64").string();
}

LibraryProbe::LibraryProbe(const std::vector<std::string>& paths, int timeout)
    : children(paths.size()), timeoutMs(timeout) {
    // The clock starts before the first process does, and the time is for all libraries together,
    // not for each.
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string program = LibraryProbeProgram();
    // The list of children has its full size already and does not grow, so references and pointers
    // to its elements stay good.
    for (size_t i = 0; i < paths.size(); ++i) Start(children[i], paths[i], program);
}

LibraryProbe::~LibraryProbe() {
    // This matters when Collect was not called: processes still running are killed and waited for,
    // so that no zombie remains. After Collect there is nothing left to end or close.
    for (Child& c : children) {
        if (c.pid > 0 && !c.reaped) {
            ::kill(c.pid, SIGKILL);
            while (::waitpid(c.pid, &c.status, 0) < 0 && errno == EINTR) {
            }
        }
        if (c.report >= 0) ::close(c.report);
    }
}

void LibraryProbe::Start(Child& child, const std::string& path, const std::string& program) {
    int ends[2];
    // Close-on-exec keeps the pipe out of the other test processes. A copy of the writing end held
    // by one of them would delay the end of this child's report.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        child.startError = std::string("no pipe for its test process: ") + std::strerror(errno);
        return;
    }
    // The writing end above the standard ones, so that dup2 always makes a descriptor that
    // the test process keeps.
    const int writer = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    ::close(ends[1]);
    if (writer < 0) {
        child.startError = std::string("no pipe for its test process: ") + std::strerror(errno);
        ::close(ends[0]);
        return;
    }
    // The actions run in this order in the new process. Standard input and both outputs go to
    // /dev/null, so what a library prints stays out of the program's output. dup2 leaves its copy
    // without close-on-exec, so the reporting descriptor survives the start of the program.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ::posix_spawn_file_actions_adddup2(&actions, writer, kReportFd);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    ::posix_spawn_file_actions_addclosefrom_np(&actions, kReportFd + 1);
#endif
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited across exec. With an empty mask and default
    // handling, a crash ends the process with the signal that Verdict names.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP, SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT,
                  SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, s);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // These strings have to live until posix_spawn returns, since the argument list points into
    // them.
    const std::string fd = std::to_string(kReportFd), parent = std::to_string(static_cast<long>(::getpid()));
    char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kLibraryProbeSwitch),
                    const_cast<char*>(fd.c_str()), const_cast<char*>(parent.c_str()),
                    const_cast<char*>(path.c_str()), nullptr};
    const int started = ::posix_spawn(&child.pid, program.c_str(), &actions, &attributes, args, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(writer);
    // posix_spawn returns its error number instead of setting errno. The parent's writing end is
    // closed by now; left open, it would keep the pipe from ever reaching its end.
    if (started != 0) {
        child.pid = -1;
        child.startError = "cannot start its test process " + program + ": " + std::strerror(started);
        ::close(ends[0]);
        return;
    }
    // Reading must not block, because ReadReports reads until the pipe is empty.
    child.report = ends[0];
    ::fcntl(child.report, F_SETFL, ::fcntl(child.report, F_GETFL) | O_NONBLOCK);
}

void LibraryProbe::ReadReports(std::vector<Child*>& open, int waitMs) {
    std::vector<pollfd> fds;
    // Entry i belongs to open[i], which the loop below relies on.
    for (Child* c : open) fds.push_back({c->report, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), waitMs) <= 0) return;
    for (size_t i = 0; i < open.size(); ++i) {
        // A hang-up can arrive with text still in the pipe, so it leads to reading and not
        // straight to closing.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Child& c = *open[i];
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(c.report, buffer, sizeof buffer);
            if (n > 0) {
                // Beyond the limit the bytes are read and dropped, so a talkative process does not
                // stall on a full pipe. The size is tested before appending, so the text can pass
                // the limit by less than one buffer.
                if (c.text.size() < kMaxReport) c.text.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            ::close(c.report);   // its end: the process ended, or closed the pipe
            c.report = -1;
            break;
        }
    }
}

std::vector<std::string> LibraryProbe::Collect() {
    if (collected) return verdicts;
    collected = true;
    for (;;) {
        // Rebuilt each round, because ReadReports closes pipes that have ended.
        std::vector<Child*> open;
        bool running = false;
        for (Child& c : children) {
            if (c.pid > 0 && !c.reaped) {
                // WNOHANG makes this a glance, so one slow process does not hold up reading from
                // the others.
                const pid_t ended = ::waitpid(c.pid, &c.status, WNOHANG);
                if (ended == c.pid) c.reaped = true;
                else running = true;
            }
            if (c.report >= 0) open.push_back(&c);
        }
        // Done once every process has ended and said all it had to say.
        if (!running && open.empty()) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            for (Child& c : children) {
                if (c.pid > 0 && !c.reaped) {
                    ::kill(c.pid, SIGKILL);
                    while (::waitpid(c.pid, &c.status, 0) < 0 && errno == EINTR) {
                    }
                    c.reaped = true;
                    // Marks a process ended by the deadline, so that Verdict reports the timeout
                    // and not the SIGKILL sent here.
                    c.stopped = true;
                }
            }
            // What was said before the end still counts; a pipe held open by what the library
            // started is given up.
            std::vector<Child*> last;
            for (Child& c : children)
                if (c.report >= 0) last.push_back(&c);
            if (!last.empty()) ReadReports(last, 0);
            for (Child& c : children)
                if (c.report >= 0) {
                    ::close(c.report);
                    c.report = -1;
                }
            break;
        }
        // Processes still run but no pipe is left to wait on, so a short sleep stands in for the
        // poll.
        if (open.empty()) {
            ::usleep(2000);
            continue;
        }
        // A process that has closed its pipe but not ended yet is looked at again soon.
        ReadReports(open, static_cast<int>(std::min<long long>(left.count(), 10)));
    }
    verdicts.clear();
    for (const Child& c : children) verdicts.push_back(Verdict(c));
    return verdicts;
}

std::string LibraryProbe::Verdict(const Child& c) const {
    // The order of the tests decides which reason wins: a failed start, the library's refusal, the
    // timeout, a signal, and last the exit status.
    if (!c.startError.empty()) return c.startError;
    std::string step, refusal;
    bool done = false;
    size_t at = 0;
    while (at < c.text.size()) {
        size_t end = c.text.find('\n', at);
        if (end == std::string::npos) break;   // a line cut short proves nothing
        const std::string line = c.text.substr(at, end - at);
        at = end + 1;
        // Each "at" line replaces the one before, so the step left over is the one the process was
        // in when it ended. A report that stops after "at GetHeaderVersion" blames that call.
        if (line.rfind("at ", 0) == 0) step = line.substr(3);
        else if (line.rfind("refused ", 0) == 0) refusal = line.substr(8);
        else if (line.rfind("done ", 0) == 0) done = true;
    }
    if (!refusal.empty()) return refusal;
    // The seconds are rounded up: a timeout of 1500 ms is shown as 2 s.
    if (c.stopped)
        return Numbers::Format("its test process did not finish %s within %d s and was stopped", StepText(step).c_str(),
                               (timeoutMs + 999) / 1000);
    if (WIFSIGNALED(c.status)) {
        const int sig = WTERMSIG(c.status);
        const char* name = ::strsignal(sig);
        return Numbers::Format("it ended its test process with signal %d (%s) in %s", sig, name ? name : "unknown",
                               StepText(step).c_str());
    }
    // Both signs are needed. A library that calls exit(0) halfway leaves status 0 but no "done"
    // line, and is refused below.
    if (done && WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) return {};
    if (WIFEXITED(c.status))
        return Numbers::Format("it ended its test process (exit status %d) in %s, before every step was reported",
                               WEXITSTATUS(c.status), StepText(step).c_str());
    return "its test process ended in " + StepText(step) + ", before every step was reported";
}

std::vector<std::string> ProbeLibraries(const std::vector<std::string>& paths, int timeoutMs) {
    // The temporary probe lives until Collect has returned its list, and its destructor then finds
    // the processes already ended.
    return LibraryProbe(paths, timeoutMs).Collect();
}

} // namespace Tellurix
