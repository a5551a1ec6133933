#include "launcher/Launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace Tellurix::launcher {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string FindMainProgram(const std::string& launcherFolder, const char* searchPath) {
    if (!launcherFolder.empty() && IsExecutableFile(launcherFolder + kMainProgramName))
        return launcherFolder + kMainProgramName;
    if (!searchPath) return {};
    const std::string path = searchPath;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        // Only absolute folders: an empty entry, "." or a relative one means the current folder.
        if (folder.empty() || folder[0] != '/') continue;
        if (folder.back() != '/') folder += '/';
        if (IsExecutableFile(folder + kMainProgramName)) return folder + kMainProgramName;
    }
    return {};
}

std::string OwnFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string self(buffer.data(), static_cast<size_t>(n));
            const size_t slash = self.rfind('/');
            return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

int StartAndWait(const std::string& program, int argc, char** argv) {
    if (program.empty()) return 1;
    std::vector<char*> args;
    args.reserve(static_cast<size_t>(argc > 0 ? argc : 1) + 1);
    args.push_back(const_cast<char*>(program.c_str()));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);

    // The signals that ask a run to end are handed on to the program, so that it ends (and
    // cleans up) as it would alone; the launcher takes them one by one with sigwaitinfo,
    // blocked from before the start so that none is lost in between. The child's own status
    // (SIGCHLD, not ignored here whatever the parent set) ends the wait.
    sigset_t handled, before;
    sigemptyset(&handled);
    for (int s : kForwardedSignals) sigaddset(&handled, s);
    sigaddset(&handled, SIGCHLD);
    struct sigaction childDefault {};
    childDefault.sa_handler = SIG_DFL;
    sigemptyset(&childDefault.sa_mask);
    ::sigaction(SIGCHLD, &childDefault, nullptr);
    ::sigprocmask(SIG_BLOCK, &handled, &before);

    // The program starts with the launcher's signal mask and default actions.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : kForwardedSignals) sigaddset(&defaults, s);
    ::posix_spawnattr_setsigmask(&attributes, &before);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    // posix_spawn reports a failed exec as its own error, so a program that cannot run ends here.
    const int started = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, args.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return 1;
    }
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) {
            ::sigprocmask(SIG_SETMASK, &before, nullptr);
            return 1;
        }
        siginfo_t info;
        const int sig = ::sigwaitinfo(&handled, &info);
        if (sig > 0 && sig != SIGCHLD) ::kill(child, sig);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    // The program's own status, so that a script run through the launcher fails as it would
    // alone; a signal gives 128 + its number, as the shell reports it.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

} // namespace Tellurix::launcher
