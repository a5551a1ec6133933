#pragma once
// Files and folders of ours in folders that other processes write too (temporaries, page-file
// folders, crash files): their names carry the process id of the process that made them
// ("<prefix><pid><suffix>") so that names stay apart, but what proves the maker alive is a lock
// it holds on the file for as long as the file is in use. A process id alone proves nothing:
// a process in another PID namespace (another container on a shared volume) or on another
// machine (a network folder) always looks gone from here (core/platform/ProcessFiles.cpp).
#include <string>

namespace Tellurix::Paths {
// The process id of `name` when it is exactly prefix, 1 to 10 digits of a positive id and
// suffix; else 0.
int ProcessIdInName(const std::string& name, const std::string& prefix, const std::string& suffix);
// The same for prefix, the id, '-', 1 to 10 digits of a count, and suffix (several files of one
// process).
int ProcessIdInNumberedName(const std::string& name, const std::string& prefix, const std::string& suffix);
// Whether process `pid` is not to be seen here: it does not exist (ESRCH) and is not this one.
// A hint only, never enough to delete what it made (see OwnerLock).
bool ProcessGone(int pid);

// Whether `path` still names the file open as `fd` (a sweep may have removed it meanwhile).
bool StillNamed(int fd, const std::string& path);

// The lock that the owner of a shared file holds while the file is in use, or that a sweep
// holds on a left-over file while it removes it. It is held on the file's open description
// (a duplicate of the descriptor it was given), so closing that descriptor, opening the file
// again by name or renaming it keeps the lock; the lock goes with Release or the process.
class OwnerLock {
public:
    OwnerLock() = default;
    ~OwnerLock() { Release(); }
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    // Takes the exclusive lock on the file open as `fd` (open for writing), waiting while a
    // sweep holds it. False (nothing held) when the file system gives no locks.
    bool Hold(int fd);
    // Creates the file at `path` (one already there is not taken: EEXIST) and holds its lock,
    // so that it names a live owner from the first moment another process can see it (where
    // the file system gives no locks the file is made and nothing is held: no sweep can take
    // it either). False with the reason, errno kept.
    bool Create(const std::string& path, std::string& why);
    bool Held() const { return fd >= 0; }
    void Release();

private:
    friend bool ClaimAbandoned(const std::string& path, OwnerLock& claim);
    int fd = -1;
};

// Whether the file at `path` is provably left over by an owner that is gone: no process holds
// its lock, and it is still the file that `path` names. On a network file system, where a lock
// may be seen only on the machine that took it, the file must also have been left unchanged
// for an hour. When true, `claim` holds the file's lock, so that nobody takes it anew while it
// is removed. A file that cannot be opened or locked here is never left over.
bool ClaimAbandoned(const std::string& path, OwnerLock& claim);
} // namespace Tellurix::Paths
