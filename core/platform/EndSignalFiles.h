#pragma once
// Files and folders of this run that must not outlive it when a signal asks it to end
// (SIGTERM, SIGINT, SIGHUP): open temporaries, page-file folders, start-up guards. Their names
// are copied into storage made before any signal can come, so that the end-signal handler
// removes them without allocating or taking a lock.
#include <string>

namespace Tellurix::EndSignalFiles {

// A slot holding `path` until Forget; -1 when the path is too long or every slot is taken
// (the file is then left to the next run's sweep of left-overs).
int RememberFile(const std::string& path);
// The same for a folder, removed with everything in it.
int RememberFolder(const std::string& path);
// The slot's path is no longer removed; -1 is ignored.
void Forget(int slot);

// Writers that make such files say so around each making (from before the file is created
// until it is remembered, or, for a file that a library creates by name, until it is
// complete): once an end signal is being handled no making starts, and the handler waits
// (briefly) for those under way, so that no file is made after the handler has looked.
// False: the run is ending, make nothing.
bool BeginMaking();
void EndMaking();
class Making {
public:
    Making() : started(BeginMaking()) {}
    ~Making() {
        if (started) EndMaking();
    }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
    explicit operator bool() const { return started; }

private:
    bool started;
};

// Removes every remembered file and folder, once the makings under way on other threads are
// done (waiting at most a fifth of a second). Async-signal-safe: only system calls on names
// copied beforehand, with buffers on the stack.
void RemoveAllNow();

} // namespace Tellurix::EndSignalFiles
