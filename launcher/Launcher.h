#pragma once
// The launcher's logic: which main program it starts, and starting it.
#include <csignal>
#include <string>

namespace Tellurix::launcher {

// The one main program of this platform.
constexpr const char* kMainProgramName = "Tellurix64";

// The main program to start: beside the launcher (its folder, ending with '/'), else in the
// first folder of the search path (`searchPath`, ':'-separated; null when unset) that holds an
// executable file of that name. Empty, "." and relative entries are skipped: the current folder
// is never searched. Empty when found nowhere.
std::string FindMainProgram(const std::string& launcherFolder, const char* searchPath);

// The folder of the running program, from /proc/self/exe, ending with '/'; empty when unknown.
std::string OwnFolder();

// The signals that ask a run to end, which the launcher hands on to the program it waits for.
constexpr int kForwardedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Starts `program` with the launcher's arguments after its own name (argv[1..argc-1]) handed
// on one by one, the environment and current folder inherited, and waits for it to end,
// handing on each of kForwardedSignals that the launcher receives meanwhile.
// Its exit status (128 + the signal's number when a signal ended it); 1 when it could not be
// started.
int StartAndWait(const std::string& program, int argc, char** argv);

} // namespace Tellurix::launcher
