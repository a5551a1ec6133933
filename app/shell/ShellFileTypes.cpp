/*
 * Puts a desktop entry, a MIME package and an icon under the user's data folder and refreshes the
 * desktop's caches for them. Register builds the two texts, compares each file with what is on
 * disk, and lets the files actually written decide which cache tools run. The tool lookup and the
 * process start reach it as functions, by default ToolInstalled and RunTool. No state is kept
 * between calls, so once the files are in place a further call with the same input writes nothing
 * and runs no tool.
 */
#include "app/shell/ShellFileTypes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/platform/Paths.h"

extern char** environ;

namespace Tellurix::ShellFileTypes {

namespace fs = std::filesystem;

namespace {

// A desktop entry's Exec argument: quoted, the characters reserved inside quotes escaped by a
// backslash, then every backslash escaped again for the entry's string type; '%' doubled.
std::string QuoteExecArgument(const std::string& text) {
    std::string quoted;
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    // This pass has to come second, because the backslashes added by the first must be doubled
    // too: a$b becomes a\$b and then a\\$b, and a single backslash ends up as four. A lone '%'
    // would start a field code such as the %f that DesktopEntry appends.
    std::string out = "\"";
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in;
    std::string why;
    if (!Paths::OpenForReading(in, path, why)) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Writes `bytes` to `path` (folders made, an old file replaced only when the new one is whole)
// unless it already holds them.
bool WriteIfDifferent(const std::string& path, const void* bytes, size_t size, bool& wrote, std::string& error) {
    // Cleared first so that a true result with `wrote` still false means the file already held
    // these bytes.
    wrote = false;
    std::string old;
    if (ReadFile(path, old) && old.size() == size && old.compare(0, size, static_cast<const char*>(bytes), size) == 0)
        return true;
    std::error_code ec;
    // The result in `ec` is not looked at: Open, Write and Commit below decide success and supply
    // the error text.
    fs::create_directories(fs::path(path).parent_path(), ec);
    Paths::FileReplacer file;
    if (!file.Open(path) || !file.Write(bytes, size) || !file.Commit()) {
        error = file.Error().empty() ? "Cannot write " + path : file.Error();
        return false;
    }
    wrote = true;
    return true;
}

} // namespace

// An empty or relative value counts as unset and falls through to the next choice; the empty
// result makes Register stop with an error.
std::string DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return Paths::EnsureTrailingSeparator(xdg);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return Paths::EnsureTrailingSeparator(home) + ".local/share/";
    return {};
}

// %f stands outside the quoted program, since field codes are not expanded inside quotes.
std::string DesktopEntry(const std::string& program) {
    std::ostringstream out;
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Tellurix\n"
        << "GenericName=Terrain Designer\n"
        << "Comment=Design terrains as graphs of devices and build them\n"
        << "Exec=" << QuoteExecArgument(program) << " %f\n"
        << "Icon=" << kIconName << "\n"
        << "Terminal=false\n"
        << "Categories=Graphics;3DGraphics;\n"
        << "MimeType=" << kMimeType << ";\n";
    return out.str();
}

// Only fixed constants go into the XML, so nothing needs escaping; the type must match the entry's
// MimeType line.
std::string MimePackage() {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        << "  <mime-type type=\"" << kMimeType << "\">\n"
        << "    <comment>Tellurix File</comment>\n"
        << "    <icon name=\"" << kIconName << "\"/>\n"
        << "    <glob pattern=\"*.trd\"/>\n"
        << "  </mime-type>\n"
        << "</mime-info>\n";
    return out.str();
}

bool ToolInstalled(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // With PATH unset the loop has no folders and the answer is false.
        if (folder.empty()) continue;
        const std::string candidate = Paths::EnsureTrailingSeparator(folder) + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

int RunTool(const std::vector<std::string>& argv) {
    if (argv.empty() || !ToolInstalled(argv[0])) return -1;
    std::vector<char*> args;
    // The pointers refer to the strings in `argv`, which outlive the spawn.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The tools' own output is no part of the program's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number, so zero is the one success value.
    if (spawned != 0) return -1;
    int status = 0;
    // A wait interrupted by a signal is repeated; giving up there would leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // Exit statuses are 0 to 255, so -1 can't be mistaken for one; a tool killed by a signal gives
    // -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Outcome Register(const std::string& dataHome, const std::string& program, const std::vector<uint8_t>& icon,
                 const ToolRunner& run, const std::function<bool(const std::string&)>& installed) {
    Outcome outcome;
    if (dataHome.empty() || program.empty()) {
        outcome.error = "No data folder or program path to register.";
        return outcome;
    }
    const std::string entry = DesktopEntry(program), mime = MimePackage();
    // Holds bare pointers into `entry`, `mime` and `icon`, which must stay alive and unchanged
    // through the loop.
    struct File {
        const char* name;
        const void* bytes;
        size_t size;
    };
    const File files[] = {{kDesktopFile, entry.data(), entry.size()},
                          {kMimeFile, mime.data(), mime.size()},
                          {kIconFile, icon.data(), icon.size()}};
    bool mimeChanged = false, entryChanged = false;
    for (const File& f : files) {
        // An empty icon is left out without an error, and the other two files are still written.
        if (f.size == 0) continue;
        bool wrote = false;
        std::string why;
        if (!WriteIfDifferent(dataHome + f.name, f.bytes, f.size, wrote, why)) {
            // The first failure is kept, and the remaining files are still tried.
            if (outcome.error.empty()) outcome.error = why;
            continue;
        }
        if (!wrote) continue;
        outcome.written.push_back(f.name);
        if (std::string(f.name) == kMimeFile) mimeChanged = true;
        if (std::string(f.name) == kDesktopFile) entryChanged = true;
    }
    auto update = [&](const char* tool, const std::string& folder) {
        // A missing tool is no error and isn't listed in `ran`.
        if (!installed(tool)) return;
        outcome.ran.push_back(tool);
        if (run({tool, folder}) != 0 && outcome.error.empty()) outcome.error = std::string(tool) + " failed on " + folder;
    };
    // A new icon alone triggers neither tool. With "/home/u/.local/share/" the folder passed is
    // "/home/u/.local/share/mime", the parent of the "packages" folder written to.
    if (mimeChanged) update("update-mime-database", dataHome + "mime");
    if (entryChanged) update("update-desktop-database", dataHome + "applications");
    return outcome;
}

} // namespace Tellurix::ShellFileTypes
