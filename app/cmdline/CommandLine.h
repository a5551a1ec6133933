#pragma once
// The program's command line: one file to open and the switches "log" <file>, "console" and
// "once", plus the console and log redirection of standard output.
#include <map>
#include <string>
#include <vector>

namespace Tellurix {

// Switches start with '-' (or "--"); a '/' starts a switch only when a known switch name
// follows, since on this platform '/' begins absolute paths. Names compare exactly.
// Only switches that take a value ("log") take the parameter after them, and a parameter
// taken as a switch's value is never the file to open. A value switch given last keeps the
// value "TRUE". The first other plain parameter is the file; later ones are ignored. "--" ends
// the switches: every parameter after it is plain (a file named "-w.trd").
class CommandLineInfo {
public:
    enum class ShellCommand { FileNew, FileOpen };

    CommandLineInfo() = default;
    // argv[0] is the program and is skipped.
    CommandLineInfo(int argc, const char* const* argv);
    explicit CommandLineInfo(const std::vector<std::string>& params);   // without the program

    // One parameter, as the parser sees it: `isSwitch` with the prefix already removed.
    void ParseParam(const std::string& param, bool isSwitch, bool isLast);

    bool HasSwitch(const std::string& name) const;
    // The switch's value text ("TRUE" for a switch without one); false when absent.
    bool GetSwitch(const std::string& name, std::string& value) const;
    const std::map<std::string, std::string>& Switches() const { return switches; }

    const std::string& FileName() const { return fileName; }
    // A relative file name becomes one inside `folder` (the folder the program was started
    // in), so that it still names the same file after start-up changes directory.
    void ResolveFileName(const std::string& folder);
    ShellCommand GetShellCommand() const { return shellCommand; }
    // False with "Embedding" or "Automation".
    bool ShowSplash() const { return showSplash; }

    // Whether a switch name takes the following parameter as its value.
    static bool TakesValue(const std::string& name);
    static bool IsKnownSwitch(const std::string& name);

private:
    std::map<std::string, std::string> switches;
    std::string pendingSwitch;   // a value switch still waiting for its value
    std::string fileName;
    ShellCommand shellCommand = ShellCommand::FileNew;
    bool showSplash = true;
};

// What a command-line file asks for, by its extension (first four characters, any case).
enum class CommandLineFileKind { None, World, Macro, Script, Other };
CommandLineFileKind ClassifyCommandLineFile(const std::string& fileName);

// Standard output and standard error go to `path` (created or truncated), or stay on the
// terminal when `path` is empty (the console of this platform). Runs once per process: later
// calls do nothing and answer the first call's result. The file is checked before it is
// truncated (Paths::OpenTruncating): a folder, a missing folder, a pipe nobody reads or one of
// the files the run reads (`reads`) is refused. A refused file leaves both streams where they
// were and answers false, with the reason in `why`.
bool RedirectStandardOutput(const char* path, const std::vector<std::string>& reads = {}, std::string* why = nullptr);
bool RedirectStandardOutput(const std::string& path, const std::vector<std::string>& reads = {},
                            std::string* why = nullptr);

// Start-up's console step: with "log", redirect to its value and print
// "Tellurix Output Log File\n\n"; else with "console", print "Tellurix Console\n\n".
// Answers which was done; LogRefused (with the reason in `why`) when the log file is refused
// or takes not even that first line (then both streams are back where they were), which ends
// start-up. The command line's file is one the run reads, and so is each of
// `alsoReads` (the worlds a script loads).
enum class ConsoleMode { None, LogFile, Console, LogRefused };
ConsoleMode SetUpConsole(const CommandLineInfo& info, std::string* why = nullptr,
                         const std::vector<std::string>& alsoReads = {});

// The automation engine's message callback for command-line scripts: the text and a line
// break to standard output, flushed. Answers false.
bool PrintAutomationMessage(void* context, const char* text);

// After a run with a log file: false, with the reason naming the file, when a line written
// to it was lost (a disk that filled up). True without a log.
bool LogWritten(std::string* why);
// Writes a line where standard error went before the log took it (the terminal), so that the
// user learns what the log could not hold.
void ReportBesideLog(const std::string& text);

} // namespace Tellurix
