#include "core/platform/ProcessFiles.h"

#include "core/platform/Numbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

namespace Tellurix::Paths {

int ProcessIdInName(const std::string& name, const std::string& prefix, const std::string& suffix) {
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Digits only: no sign, blank or exponent belongs in a name we made.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    int pid = 0;
    return Numbers::ReadInteger(digits.c_str(), 1, INT_MAX, pid) == Numbers::WholeRead::Ok ? pid : 0;
}

int ProcessIdInNumberedName(const std::string& name, const std::string& prefix, const std::string& suffix) {
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    if (dash == std::string::npos) return 0;
    const std::string counter = middle.substr(dash + 1);
    if (counter.empty() || counter.size() > 10 || counter.find_first_not_of("0123456789") != std::string::npos) return 0;
    return ProcessIdInName(middle.substr(0, dash), "", "");
}

bool ProcessGone(int pid) {
    if (pid <= 0 || pid == ::getpid()) return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

namespace {

// An open-description lock (kept across other opens and closes of the file in this process,
// unlike a classic POSIX lock), else flock on kernels without them. Owners take it exclusive;
// a sweep takes it shared, which any owner's lock refuses.
bool LockDescription(int fd, bool exclusive, bool wait) {
    struct flock region {};
    region.l_type = exclusive ? F_WRLCK : F_RDLCK;
    region.l_whence = SEEK_SET;
    int r;
    do {
        r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &region);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return true;
    if (errno != EINVAL) return false;
    const int op = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    do {
        r = ::flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// File systems whose locks another machine may not see (mounted without lock support, or
// kept only by the client).
bool OnNetworkFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:        // NFS
    case 0x517B:        // SMB
    case 0xFF534D42:    // CIFS
    case 0xFE534D42:    // SMB2
    case 0x65735546:    // FUSE (sshfs and the like)
    case 0x00C36400:    // Ceph
    case 0x5346414F:    // AFS
    case 0x01021997:    // 9P
    case 0x47504653:    // GPFS
    case 0x0BD00BD0:    // Lustre
        return true;
    default:
        return false;
    }
}

constexpr time_t kNetworkQuietSeconds = 60 * 60;

} // namespace

bool StillNamed(int fd, const std::string& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool OwnerLock::Hold(int file) {
    Release();
    const int copy = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    if (!LockDescription(copy, true, true)) {
        ::close(copy);
        return false;
    }
    fd = copy;
    return true;
}

bool OwnerLock::Create(const std::string& path, std::string& why) {
    Release();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (file < 0) {
            const int err = errno;
            why = "cannot create " + path + ": " + std::strerror(err);
            errno = err;
            return false;
        }
        const bool held = Hold(file);
        ::close(file);
        // Where the file system gives no locks, no sweep can take the file either.
        if (!held) return true;
        // A sweep that took the file before this lock removed it: make it again.
        if (StillNamed(fd, path)) return true;
        Release();
    }
    why = "cannot keep " + path + ": it is removed as soon as it is made";
    errno = EAGAIN;
    return false;
}

void OwnerLock::Release() {
    if (fd < 0) return;
    ::close(fd);   // the lock goes with the last descriptor of its open description
    fd = -1;
}

bool ClaimAbandoned(const std::string& path, OwnerLock& claim) {
    claim.Release();
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return false;
    struct stat st {};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || !LockDescription(file, false, false) ||
        !StillNamed(file, path)) {
        ::close(file);
        return false;
    }
    if (OnNetworkFileSystem(file) && std::time(nullptr) - st.st_mtim.tv_sec < kNetworkQuietSeconds) {
        ::close(file);
        return false;
    }
    claim.fd = file;
    return true;
}

} // namespace Tellurix::Paths
