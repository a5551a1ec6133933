/*
 * Runs after a crash: RunCrashReporter takes the report, backup and documents folder from its
 * arguments, builds time-stamped target names and moves the files there before the user is told or
 * asked anything. The outcome travels in a CrashPlacement, from which CrashResultText picks the
 * message and which decides whether the question is asked. A move tries a rename first and falls
 * back to a copy between file systems; errno is carried out of the failed step to become the error
 * number in the message.
 */
#include "app/crash/CrashReport.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace Tellurix::crash {

namespace {

// Formats twice: the first snprintf only measures, the second fills a string of that length, its
// terminator falling on the string's own. A format without %d may be passed, since surplus
// arguments are ignored.
std::string FormatWithPath(const char* format, const std::string& path, int error = 0) {
    const int n = std::snprintf(nullptr, 0, format, path.c_str(), error);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, path.c_str(), error);
    return text;
}

// Copies `from` over `to` (the file made anew); false with errno set. `created` tells whether
// the target could be opened at all.
bool CopyCrashFile(const std::string& from, const std::string& to, bool& created) {
    created = false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        // close may change errno, and the caller needs the value left by the failed open.
        const int e = errno;
        ::close(in);
        errno = e;
        return false;
    }
    created = true;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            // write may take only part of the data: with 65536 bytes read and 4096 taken, done
            // becomes 4096 and the next call offers the remaining 61440.
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    const int e = errno;
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) errno = e ? e : EIO;
    return ok;
}

// Moves a file: a rename, or across file systems a copy and then the source removed.
bool MoveCrashFile(const std::string& from, const std::string& to, bool& created) {
    created = true;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // Only EXDEV, the two paths lying on different file systems, leads to a copy; any other
    // failure ends here with created false.
    if (errno != EXDEV) {
        created = false;
        return false;
    }
    // The source is unlinked only after a complete copy, so a failed one leaves the original in
    // place.
    if (!CopyCrashFile(from, to, created)) return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

// A tm_mon of 2, tm_mday 9 and tm_year 131 at 14:05 give date03-09-31-1405, so two crashes within
// the same minute share names. An empty folder yields a relative path.
CrashFileNames MakeCrashFileNames(const std::string& documentsFolder, const std::tm& localTime) {
    char stamp[64];
    if (std::strftime(stamp, sizeof stamp, "date%m-%d-%y-%H%M", &localTime) == 0) stamp[0] = '\0';
    std::string base = documentsFolder;
    if (!base.empty() && base.back() != '/') base += '/';
    base += std::string("Tellurix_crash_") + stamp;
    return {base + ".dmp", base + ".trd"};
}

std::string CrashResultText(const CrashPlacement& p) {
    if (!p.created) return FormatWithPath("Could not create crash report file '%s' (error %d)", p.names.report, p.error);
    if (!p.reportSaved)
        return FormatWithPath("Failed to save crashreport file to '%s' (error %d)", p.names.report, p.error);
    if (!p.backupSaved) return FormatWithPath("Saved crashreport file to '%s'", p.names.report);
    return "Your crashfile and world backup files:\n\n" + p.names.report + "\n\n" + p.names.backup;
}

CrashPlacement PlaceCrashFiles(const std::string& report, const std::string& backup, const CrashFileNames& names) {
    CrashPlacement p;
    p.names = names;
    errno = 0;
    p.reportSaved = MoveCrashFile(report, names.report, p.created);
    if (!p.reportSaved) {
        p.error = errno;
        return p;
    }
    std::error_code ec;
    if (!backup.empty() && std::filesystem::is_regular_file(backup, ec)) {
        // A separate flag, because p.created speaks for the report alone.
        bool created = false;
        p.backupSaved = MoveCrashFile(backup, names.backup, created);
    }
    return p;
}

CrashReporterUI ConsoleCrashReporterUI() {
    CrashReporterUI ui;
    // Answering No here keeps RunCrashReporter from calling open.
    ui.ask = [](const std::string& question) {
        std::fprintf(stderr, "%s\n\n%s\n", kCrashTitle, question.c_str());
        return false;
    };
    ui.show = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    ui.open = [](const std::string&) {};
    return ui;
}

bool IsCrashReporterRun(int argc, const char* const* argv) {
    return argc >= 2 && argv[1] && std::string(argv[1]) == kReporterSwitch;
}

int RunCrashReporter(int argc, const char* const* argv, const CrashReporterUI& ui) {
    // Started from a signal handler, whose signal is still blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // argv[2] to argv[4] are read below; with fewer arguments nothing is moved or shown.
    if (argc < 5) return 3;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const CrashPlacement placed = PlaceCrashFiles(argv[2], argv[3], MakeCrashFileNames(argv[4], local));
    // The question first; a report that could not be placed asks nothing.
    const bool send = placed.created && ui.ask && ui.ask(kCrashQuestion);
    if (ui.show) ui.show(CrashResultText(placed));
    if (send && ui.open) ui.open(kCrashPage);
    return 3;
}

} // namespace Tellurix::crash
