#include "app/cmdline/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <unistd.h>

#include "core/platform/Paths.h"

namespace Tellurix {

namespace {
// Standard output and error as they were before the log took them (-1 while no log has), so
// that what cannot reach the log still reaches the user.
int gTerminalOut = -1;
int gTerminalErr = -1;
std::string gLogPath;
std::mutex gLogLock;
std::string gLogFailure;   // the system's reason for the first write the log lost; under gLogLock

void NoteLogFailure(int error) {
    std::lock_guard<std::mutex> g(gLogLock);
    if (gLogFailure.empty()) gLogFailure = error ? std::strerror(error) : "a write to it failed";
}

// Puts standard output and error back where they were before the log.
void RestoreTerminal() {
    if (gTerminalOut < 0) return;
    std::fflush(stdout);
    std::clearerr(stdout);
    std::cout.clear();
    ::dup2(gTerminalOut, STDOUT_FILENO);
    ::dup2(gTerminalErr, STDERR_FILENO);
}

// The program's own switches and the framework's; only these may be written with '/'.
const char* const kKnownSwitches[] = {"log", "console", "once", "pt", "p", "dde", "Embedding", "Automation",
                                      "Register", "Regserver", "Unregister", "Unregserver"};
} // namespace

bool CommandLineInfo::TakesValue(const std::string& name) { return name == "log"; }

bool CommandLineInfo::IsKnownSwitch(const std::string& name) {
    for (const char* s : kKnownSwitches)
        if (name == s) return true;
    return false;
}

CommandLineInfo::CommandLineInfo(const std::vector<std::string>& params) {
    bool switchesEnded = false;
    for (size_t i = 0; i < params.size(); ++i) {
        const std::string& p = params[i];
        bool last = i + 1 == params.size();
        if (switchesEnded) {
            ParseParam(p, false, last);
        } else if (p == "--") {
            // Everything after "--" is a plain parameter, so that "-w.trd" can be a file.
            switchesEnded = true;
        } else if (p.size() >= 2 && p[0] == '-') {
            size_t skip = (p.size() > 2 && p[1] == '-') ? 2 : 1;
            ParseParam(p.substr(skip), true, last);
        } else if (p.size() >= 2 && p[0] == '/' && IsKnownSwitch(p.substr(1))) {
            ParseParam(p.substr(1), true, last);
        } else {
            ParseParam(p, false, last);
        }
    }
}

CommandLineInfo::CommandLineInfo(int argc, const char* const* argv)
    : CommandLineInfo(argc > 1 && argv ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>()) {}

void CommandLineInfo::ParseParam(const std::string& param, bool isSwitch, bool /*isLast*/) {
    if (isSwitch) {
        switches[param] = "TRUE";
        pendingSwitch = TakesValue(param) ? param : std::string();
        if (param == "Embedding" || param == "Automation") showSplash = false;
        return;
    }
    if (!pendingSwitch.empty()) {
        // The value belongs to its switch only: it is not also the file to open.
        switches[pendingSwitch] = param;
        pendingSwitch.clear();
        return;
    }
    if (fileName.empty()) {
        fileName = param;
        shellCommand = ShellCommand::FileOpen;
    }
}

void CommandLineInfo::ResolveFileName(const std::string& folder) {
    // The name is kept byte for byte: on this platform a backslash may be part of a file name.
    if (fileName.empty() || fileName[0] == '/' || folder.empty()) return;
    fileName = (folder.back() == '/' ? folder : folder + '/') + fileName;
}

bool CommandLineInfo::HasSwitch(const std::string& name) const { return switches.count(name) != 0; }

bool CommandLineInfo::GetSwitch(const std::string& name, std::string& value) const {
    auto it = switches.find(name);
    if (it == switches.end()) return false;
    value = it->second;
    return true;
}

CommandLineFileKind ClassifyCommandLineFile(const std::string& fileName) {
    if (fileName.empty()) return CommandLineFileKind::None;
    size_t dot = fileName.rfind('.');
    std::string ext = dot == std::string::npos ? fileName : fileName.substr(dot);
    ext = ext.substr(0, 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".trd") return CommandLineFileKind::World;
    if (ext == ".dev") return CommandLineFileKind::Macro;
    if (ext == ".trs" || ext == ".xml") return CommandLineFileKind::Script;
    return CommandLineFileKind::Other;
}

bool RedirectStandardOutput(const char* path, const std::vector<std::string>& reads, std::string* why) {
    static std::once_flag once;
    static bool result = false;
    static std::string reason;
    std::call_once(once, [path, &reads] {
        std::fflush(stdout);
        std::fflush(stderr);
        std::cout.flush();
        std::cerr.flush();
        if (!path || !*path) {
            // Standard output already reaches the terminal the program was started from.
            result = true;
            return;
        }
        // Checked before anything is truncated: not a pipe nobody reads, not a folder, not the
        // file this run reads.
        int fd = Paths::OpenTruncating(path, reads, reason);
        if (fd < 0) return;
        gTerminalOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        gTerminalErr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        gLogPath = path;
        bool ok = ::dup2(fd, STDOUT_FILENO) >= 0;
        ok = ::dup2(fd, STDERR_FILENO) >= 0 && ok;
        ::close(fd);
        // Line by line, so that both streams keep their order in the file and a crash loses
        // little of the log.
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        // std::cout writes through stdio (synchronised by default), so it follows as well.
        result = ok;
        if (!ok) reason = std::string("cannot redirect the output to ") + Paths::Printable(path) + ": " + std::strerror(errno);
    });
    if (why) *why = reason;
    return result;
}

bool RedirectStandardOutput(const std::string& path, const std::vector<std::string>& reads, std::string* why) {
    return RedirectStandardOutput(path.c_str(), reads, why);
}

ConsoleMode SetUpConsole(const CommandLineInfo& info, std::string* why, const std::vector<std::string>& alsoReads) {
    std::string value;
    if (info.GetSwitch("log", value)) {
        std::vector<std::string> reads = alsoReads;
        if (!info.FileName().empty()) reads.push_back(info.FileName());
        if (!RedirectStandardOutput(value, reads, why)) return ConsoleMode::LogRefused;
        // A log that takes nothing (a full disk, /dev/full) is refused now, before the run
        // writes every line into it for nothing.
        errno = 0;
        std::printf("Tellurix Output Log File\n\n");
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            const int err = errno;
            RestoreTerminal();
            if (why) *why = "cannot write " + Paths::Printable(value) + ": " + (err ? std::strerror(err) : "a write failed");
            return ConsoleMode::LogRefused;
        }
        return ConsoleMode::LogFile;
    }
    if (info.HasSwitch("console")) {
        RedirectStandardOutput(nullptr);
        std::printf("Tellurix Console\n\n");
        std::fflush(stdout);
        return ConsoleMode::Console;
    }
    return ConsoleMode::None;
}

bool PrintAutomationMessage(void* /*context*/, const char* text) {
    errno = 0;
    std::cout << (text ? text : "") << std::endl;
    if (std::cout.bad() || std::ferror(stdout)) NoteLogFailure(errno);
    return false;
}

bool LogWritten(std::string* why) {
    if (gTerminalOut < 0) return true;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout) && !std::cout.bad()) return true;
    if (!flushed) NoteLogFailure(errno);
    std::lock_guard<std::mutex> g(gLogLock);
    if (why)
        *why = "the log file " + Paths::Printable(gLogPath) + " could not be written: " +
               (gLogFailure.empty() ? std::string("a write to it failed") : gLogFailure) + "; lines of this run are lost";
    return false;
}

void ReportBesideLog(const std::string& text) {
    const int fd = gTerminalErr >= 0 ? gTerminalErr : STDERR_FILENO;
    const std::string line = text + "\n";
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

} // namespace Tellurix
