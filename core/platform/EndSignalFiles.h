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

// Removes every remembered file and folder. Async-signal-safe: only system calls on names
// copied beforehand, with buffers on the stack.
void RemoveAllNow();

} // namespace Tellurix::EndSignalFiles
