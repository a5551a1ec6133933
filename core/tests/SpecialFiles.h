#pragma once
// Device nodes and pipes in a test's scratch folder, so that writers are tried on them without
// touching the system's own /dev.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace coretest {

// A character device at `path` that behaves as the system's `systemNode` ("/dev/null",
// "/dev/full", "/dev/zero"): a node of its own where the test may make one, else a symbolic
// link to the system's node (which a writer must follow and write through as well).
inline bool MakeDeviceLike(const std::string& path, const std::string& systemNode) {
    struct stat st;
    if (::stat(systemNode.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    ::unlink(path.c_str());
    if (::mknod(path.c_str(), S_IFCHR | 0666, st.st_rdev) == 0) {
        // A folder mounted "nodev" takes the node but refuses to open it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        ::unlink(path.c_str());
    }
    return ::symlink(systemNode.c_str(), path.c_str()) == 0;
}

inline bool MakePipe(const std::string& path) {
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0666) == 0;
}

// The kind of what `path` names, links followed: 'c' device, 'p' pipe, 'f' regular file,
// 'd' folder, '-' nothing or other.
inline char FileKind(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return '-';
    if (S_ISCHR(st.st_mode)) return 'c';
    if (S_ISFIFO(st.st_mode)) return 'p';
    if (S_ISREG(st.st_mode)) return 'f';
    if (S_ISDIR(st.st_mode)) return 'd';
    return '-';
}

} // namespace coretest
