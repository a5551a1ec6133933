#include "core/platform/Paths.h"
#include "core/platform/ProcessFiles.h"
#include "core/platform/EndSignalFiles.h"

namespace Tellurix::Paths {

std::string Normalize(const std::string& path) {
    std::string s = path;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

std::string EnsureTrailingSeparator(const std::string& folder) {
    std::string s = Normalize(folder);
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

std::string Join(const std::string& folder, const std::string& name) {
    std::string n = Normalize(name);
    if (folder.empty() || IsAbsolute(n)) return n;
    return EnsureTrailingSeparator(folder) + n;
}

std::string FileName(const std::string& path) {
    std::string s = Normalize(path);
    size_t p = s.rfind('/');
    return p == std::string::npos ? s : s.substr(p + 1);
}

std::string Folder(const std::string& path) {
    std::string s = Normalize(path);
    size_t p = s.rfind('/');
    return p == std::string::npos ? std::string() : s.substr(0, p + 1);
}

std::string Extension(const std::string& path) {
    std::string s = Normalize(path);
    size_t slash = s.rfind('/');
    size_t dot = s.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return s.substr(dot);
}

std::string ReplaceExtension(const std::string& path, const std::string& ext) {
    std::string e = Extension(path);
    std::string s = Normalize(path);
    return s.substr(0, s.size() - e.size()) + ext;
}

std::string MakeRelative(const std::string& path, const std::string& folder) {
    std::string p = Normalize(path), f = EnsureTrailingSeparator(folder);
    if (!f.empty() && p.size() >= f.size() && p.compare(0, f.size(), f) == 0) return p.substr(f.size());
    return p;
}

std::string Printable(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

} // namespace Tellurix::Paths

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tellurix::Paths {

std::string MakeAbsolutePath(const std::string& projectFolder, const std::string& name) {
    // Drive letters and network names of old worlds are not relative to anything.
    if (name.size() > 1 && name[0] != '\0' && name[1] == ':') return Normalize(name);
    if (name.size() > 1 && name[0] == '\\' && name[1] == '\\') return Normalize(name);
    if (!name.empty() && name[0] == '/') return name;
    std::string rest = Normalize(name);
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);   // a single leading '\'
    if (projectFolder.empty()) return rest;
    return EnsureTrailingSeparator(projectFolder) + rest;
}

std::string MakeRelativePath(const std::string& projectFolder, const std::string& path) {
    if (projectFolder.empty()) return path;
    std::string folder = Normalize(projectFolder);
    std::string p = Normalize(path);
    if (p.size() < folder.size() || p.compare(0, folder.size(), folder) != 0) return path;
    std::string rest = p.substr(folder.size());
    if (folder.back() != '/') {
        // A folder text without its separator must not match "/a/projX" for "/a/proj".
        if (!rest.empty() && rest[0] != '/') return path;
        if (!rest.empty()) rest.erase(0, 1);
    }
    return rest;
}

namespace {
std::atomic<unsigned> gTempCounter{0};

// Temporary files get a short name of their own, so that a target name near the 255-byte limit
// still leaves room; the writer's process id in the name tells whose file it is.
constexpr char kTempPrefix[] = ".tellurix-";
constexpr char kTempSuffix[] = ".tmp";

std::string TempName(unsigned counter) {
    return kTempPrefix + std::to_string(::getpid()) + "-" + std::to_string(counter) + kTempSuffix;
}

// The writer's process id when `name` is one of our temporary names, else 0.
pid_t TempNameOwner(const std::string& name) { return ProcessIdInNumberedName(name, kTempPrefix, kTempSuffix); }

// Removes the temporary files that writers killed part-way left in `folder`: only our own
// names, and only those whose writer provably is gone (nobody holds their lock). A writer in
// another PID namespace or on another machine keeps its file: it holds the lock.
void SweepStaleTemporaries(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = TempNameOwner(name);
        // A writer of this machine without the lock (an older program) is still seen running.
        if (owner == 0 || !ProcessGone(owner)) continue;
        OwnerLock claim;
        if (ClaimAbandoned(folder + name, claim)) (void)::unlink((folder + name).c_str());
    }
}

std::string ErrnoText(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + Printable(path) + ": " + std::strerror(err);
}

// The path that `path` names once every symbolic link on its last component is followed (a
// link to a missing file gives that file's path). False, with the reason, on a loop.
bool FollowLinks(const std::string& path, std::string& resolved, std::string& error) {
    resolved = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
        const ssize_t n = ::readlink(resolved.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) {
            error = ErrnoText("cannot follow the link", path, n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        link.resize(static_cast<size_t>(n));
        const size_t slash = resolved.rfind('/');
        resolved = link.front() == '/' || slash == std::string::npos ? link : resolved.substr(0, slash + 1) + link;
    }
    error = ErrnoText("cannot follow the link", path, ELOOP);
    return false;
}
} // namespace

namespace {
// Opens for writing without waiting: a pipe that no process reads is refused instead of waited
// on. The descriptor is made blocking again for the writes. -1 with the reason (naming `shown`).
int OpenForWritingNow(const std::string& path, const std::string& shown, int extraFlags, std::string& why) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags, 0666);
    if (fd < 0) {
        struct stat st;
        if (errno == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            why = "cannot write " + Printable(shown) + ": no process reads the pipe";
        else
            why = ErrnoText("cannot write", shown, errno);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
} // namespace

int OpenTruncating(const std::string& path, const std::vector<std::string>& uses, std::string& why) {
    if (path.empty()) {
        why = "no file name given";
        return -1;
    }
    auto used = [&](const std::string& other) {
        why = "cannot write " + Printable(path) + ": it is the file " + Printable(other) + " that this run reads or writes";
    };
    // By name first, for a file the run will make: nothing is created for a refused target.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    for (const std::string& other : uses) {
        std::error_code oc;
        if (!ec && std::filesystem::weakly_canonical(std::filesystem::absolute(other, oc), oc) == target && !oc) {
            used(other);
            return -1;
        }
    }
    struct stat before;
    const bool existed = ::stat(path.c_str(), &before) == 0;
    int fd = OpenForWritingNow(path, path, existed ? O_CREAT : O_CREAT | O_EXCL, why);
    const bool created = fd >= 0 && !existed;
    if (fd < 0 && !existed && errno == EEXIST) fd = OpenForWritingNow(path, path, O_CREAT, why);
    if (fd < 0) return -1;
    auto refuse = [&](const std::string& reason) {
        why = "cannot write " + Printable(path) + ": " + reason;
        ::close(fd);
        if (created) ::unlink(path.c_str());
        return -1;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISFIFO(st.st_mode))
        return refuse("it is not a regular file, a device or a pipe");
    for (const std::string& other : uses) {
        struct stat r;
        if (::stat(other.c_str(), &r) == 0 && r.st_dev == st.st_dev && r.st_ino == st.st_ino) {
            used(other);
            ::close(fd);
            return -1;
        }
    }
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return refuse(std::strerror(errno));
    return fd;
}

FileReplacer::~FileReplacer() { Discard(); }

bool FileReplacer::Open(const std::string& target) { return Create(target, true); }
bool FileReplacer::Reserve(const std::string& target) { return Create(target, false); }

bool FileReplacer::Create(const std::string& target, bool keepOpen) {
    Discard();
    error.clear();
    failed = false;
    inPlace = false;
    targetPath = target;
    finalPath.clear();
    if (target.empty() || target.back() == '/') {
        error = "no file name given";
        return false;
    }
    // A link is followed: the file it names is replaced, with the temporary file beside it.
    if (!FollowLinks(target, finalPath, error)) return false;
    // The existing file's permissions carry over; a new file gets the usual 0666 & ~umask.
    struct stat st;
    bool hadTarget = ::stat(finalPath.c_str(), &st) == 0;
    if (hadTarget && S_ISDIR(st.st_mode)) {
        error = "cannot write " + Printable(target) + ": it is a folder";
        return false;
    }
    if (hadTarget && !S_ISREG(st.st_mode)) return OpenInPlace(st.st_mode, keepOpen);
    // The folder as the system sees the target (no separator rewriting: rename needs the same one).
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    SweepStaleTemporaries(folder);
    // From before the file exists until it is remembered; for a file written by name, until
    // it is complete (Commit, Discard), as the writer creates it anew by name.
    if (!EndSignalFiles::BeginMaking()) {
        error = "cannot write " + Printable(target) + ": the run is ending";
        return false;
    }
    making = true;
    int fd = -1;
    std::string name;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = folder + TempName(gTempCounter++);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
        // The lock proves this writer alive to every other writer's sweep until the rename.
        // Where the file system gives no locks, no sweep can take the file either.
        if (fd >= 0 && ownerLock.Hold(fd) && !StillNamed(fd, name)) {
            ownerLock.Release();   // swept before the lock was taken: another name
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        error = ErrnoText("cannot create a file beside", target, errno);
        EndMaking();
        return false;
    }
    tempPath = name;
    endSignalSlot = EndSignalFiles::RememberFile(tempPath);
    if (keepOpen) EndMaking();
    if (hadTarget) (void)::fchmod(fd, st.st_mode & 07777);
    if (!keepOpen) {
        if (::close(fd) != 0) {
            error = ErrnoText("cannot create", tempPath, errno);
            Discard();
            return false;
        }
        return true;
    }
    stream = ::fdopen(fd, "wb");
    if (!stream) {
        error = ErrnoText("cannot open", tempPath, errno);
        ::close(fd);
        Discard();
        return false;
    }
    return true;
}

bool FileReplacer::OpenInPlace(unsigned mode, bool keepOpen) {
    // A device or a pipe is no file to replace: its bytes go to it directly. A library that
    // opens by name could wait for ever on a pipe, so only devices are handed over by name.
    if (!keepOpen) {
        if (!S_ISCHR(mode) && !S_ISBLK(mode)) {
            error = "cannot write " + Printable(targetPath) + ": it is a pipe or socket, not a regular file";
            return false;
        }
        tempPath = finalPath;
        inPlace = true;
        return true;
    }
    const int fd = OpenForWritingNow(finalPath, targetPath, 0, error);
    if (fd < 0) return false;
    stream = ::fdopen(fd, "wb");
    if (!stream) {
        error = ErrnoText("cannot write", targetPath, errno);
        ::close(fd);
        return false;
    }
    tempPath = finalPath;
    inPlace = true;
    return true;
}

bool FileReplacer::Write(const void* data, size_t count) {
    if (failed) return false;
    if (!stream) {
        SetError("file is not open");
        failed = true;
        return false;
    }
    if (count && std::fwrite(data, 1, count, stream) != count) {
        SetError(ErrnoText("cannot write", targetPath, errno));
        failed = true;
        return false;
    }
    return true;
}

namespace {
std::atomic<int> gFailFlushes{0};
}

void FileReplacer::FailFlushForTests(int count) { gFailFlushes.store(count); }

bool FileReplacer::Commit() {
    if (tempPath.empty()) {
        SetError("no file to commit");
        return false;
    }
    if (stream) {
        // A device or pipe keeps no data to sync (fsync answers EINVAL there).
        bool ok = !failed && std::fflush(stream) == 0 && !std::ferror(stream) &&
                  (inPlace || ::fsync(::fileno(stream)) == 0);
        int err = errno;
        if (ok && gFailFlushes.load() > 0 && gFailFlushes.fetch_sub(1) > 0) {
            ok = false;
            err = ENOSPC;
        }
        if (std::fclose(stream) != 0 && ok) { ok = false; err = errno; }
        stream = nullptr;
        if (!ok) {
            SetError(ErrnoText("cannot write", targetPath, err));
            failed = true;
        }
    } else if (!failed && !inPlace) {
        // A file written by name: make sure its contents reached the disk before renaming.
        int fd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            SetError(ErrnoText("cannot write", targetPath, errno));
            failed = true;
        }
        if (fd >= 0) ::close(fd);
    }
    if (failed) {
        Discard();
        return false;
    }
    if (inPlace) {
        tempPath.clear();
        inPlace = false;
        return true;
    }
    struct stat target;
    if (::stat(finalPath.c_str(), &target) == 0 && S_ISREG(target.st_mode) && target.st_nlink > 1)
        return CopyIntoLinkedTarget();
    if (std::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        SetError(ErrnoText("cannot replace", targetPath, errno));
        Discard();
        return false;
    }
    tempPath.clear();
    EndSignalFiles::Forget(endSignalSlot);
    endSignalSlot = -1;
    EndMaking();
    ownerLock.Release();
    return true;
}

bool FileReplacer::CopyIntoLinkedTarget() {
    const int from = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::open(finalPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    auto refuse = [&](const char* what, int err) {
        if (from >= 0) ::close(from);
        if (to >= 0) ::close(to);
        SetError(ErrnoText(what, targetPath, err));
        Discard();
        return false;
    };
    if (from < 0) return refuse("cannot read back the new copy of", errno);
    if (to < 0) return refuse("cannot write the hard-linked file", errno);
    if (::fstat(from, &st) != 0) return refuse("cannot read back the new copy of", errno);
    const off_t size = st.st_size;
    // Room first: a full disk refuses here, before the first byte of the target changes.
    if (size > 0) {
        const int err = ::posix_fallocate(to, 0, size);
        if (err != 0 && err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) return refuse("cannot write", err);
    }
    char buffer[1 << 16];
    int err = 0;
    for (off_t at = 0; at < size && err == 0;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        for (ssize_t put = 0; put < n;) {
            const ssize_t w = ::pwrite(to, buffer + put, static_cast<size_t>(n - put), at + put);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                err = w < 0 ? errno : EIO;
                break;
            }
            put += w;
        }
        at += n;
    }
    if (err == 0 && ::ftruncate(to, size) != 0) err = errno;
    if (err == 0 && ::fsync(to) != 0) err = errno;
    if (::close(to) != 0 && err == 0) err = errno;
    ::close(from);
    if (err != 0) {
        // Part-written: the name saved to takes the complete file; the other links cannot.
        const bool renamed = std::rename(tempPath.c_str(), finalPath.c_str()) == 0;
        SetError(ErrnoText("cannot write through the hard links of", targetPath, err) +
                 (renamed ? "; this name now holds the new file, its other links a part-written one"
                          : "; it and its other links hold a part-written file"));
        if (renamed) {
            tempPath.clear();
            EndSignalFiles::Forget(endSignalSlot);
            endSignalSlot = -1;
        }
        Discard();
        return false;
    }
    ::unlink(tempPath.c_str());
    tempPath.clear();
    EndSignalFiles::Forget(endSignalSlot);
    endSignalSlot = -1;
    EndMaking();
    ownerLock.Release();
    return true;
}

namespace {
// Why a file of this mode is not read; empty for a regular file.
std::string NotRegularReason(const std::string& path, mode_t mode) {
    if (S_ISREG(mode)) return std::string();
    const char* kind = S_ISDIR(mode)                    ? "it is a folder"
                       : S_ISFIFO(mode)                 ? "it is a pipe, not a regular file"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "it is a device, not a regular file"
                                                        : "it is not a regular file";
    return "cannot read " + Printable(path) + ": " + kind;
}
} // namespace

FILE* OpenForReading(const std::string& path, std::string& why, const std::string& shown) {
    const std::string& name = shown.empty() ? path : shown;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = ErrnoText("cannot open", name, errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = ErrnoText("cannot read", name, errno);
        ::close(fd);
        return nullptr;
    }
    if (std::string reason = NotRegularReason(name, st.st_mode); !reason.empty()) {
        why = reason;
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        why = ErrnoText("cannot open", name, errno);
        ::close(fd);
    }
    return f;
}

bool IsReadableFile(const std::string& path, std::string& why, const std::string& shown) {
    const std::string& name = shown.empty() ? path : shown;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        why = ErrnoText("cannot open", name, errno);
        return false;
    }
    why = NotRegularReason(name, st.st_mode);
    return why.empty();
}

bool OpenForReading(std::ifstream& in, const std::string& path, std::string& why, const std::string& shown) {
    if (in.is_open()) in.close();
    if (!IsReadableFile(path, why, shown)) return false;
    errno = 0;
    in.open(path, std::ios::binary);
    if (!in) {
        why = ErrnoText("cannot open", shown.empty() ? path : shown, errno ? errno : EIO);
        return false;
    }
    return true;
}

bool EnterFolder(const std::string& folder, std::string& why) {
    if (folder.empty() || ::chdir(folder.c_str()) == 0) return true;
    if (errno != ENAMETOOLONG) {
        why = ErrnoText("cannot enter", folder, errno);
        return false;
    }
    // Too long for one call: from the root (or here), a run of whole components at a time.
    size_t at = 0;
    if (folder[0] == '/') {
        if (::chdir("/") != 0) {
            why = ErrnoText("cannot enter", "/", errno);
            return false;
        }
        at = folder.find_first_not_of('/');
    }
    while (at != std::string::npos && at < folder.size()) {
        size_t end = at;
        for (size_t next = end; next < folder.size();) {
            size_t slash = folder.find('/', next);
            if (slash == std::string::npos) slash = folder.size();
            if (slash - at >= PATH_MAX - 1 && end > at) break;   // one component alone may still be too long
            end = slash;
            next = slash + 1;
        }
        if (::chdir(folder.substr(at, end - at).c_str()) != 0) {
            why = ErrnoText("cannot enter", folder, errno);
            return false;
        }
        at = folder.find_first_not_of('/', end);
    }
    return true;
}

namespace {
size_t ContentHash(const void* bytes, size_t count) {
    return std::hash<std::string_view>()(std::string_view(static_cast<const char*>(bytes), count));
}
} // namespace

FileStamp FileStamp::Of(const std::string& path, const void* bytes, size_t count) {
    FileStamp stamp = Of(path);
    // The size of what the caller holds: a change between its read and this look shows.
    stamp.size = static_cast<long long>(count);
    stamp.hashed = true;
    stamp.contentHash = ContentHash(bytes, count);
    return stamp;
}

FileStamp FileStamp::Of(const std::string& path) {
    FileStamp stamp;
    stamp.path = path;
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return stamp;
    stamp.known = true;
    stamp.size = static_cast<long long>(st.st_size);
    stamp.mtimeSeconds = static_cast<long long>(st.st_mtim.tv_sec);
    stamp.mtimeNanoseconds = st.st_mtim.tv_nsec;
    stamp.device = static_cast<unsigned long long>(st.st_dev);
    stamp.inode = static_cast<unsigned long long>(st.st_ino);
    return stamp;
}

bool FileStamp::ChangedOnDisk(const std::string& other) const {
    if (!known || other.empty()) return false;
    if (other != path) {
        std::error_code ec1, ec2;
        const auto a = std::filesystem::weakly_canonical(path, ec1), b = std::filesystem::weakly_canonical(other, ec2);
        if (ec1 || ec2 || a != b) return false;
    }
    const FileStamp now = Of(path);
    if (!now.known) return false;
    if (now.size != size || now.device != device || now.inode != inode) return true;
    if (!hashed) return now.mtimeSeconds != mtimeSeconds || now.mtimeNanoseconds != mtimeNanoseconds;
    std::string why;
    FILE* f = OpenForReading(path, why);
    if (!f) return true;
    std::string bytes;
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed || ContentHash(bytes.data(), bytes.size()) != contentHash;
}

std::string WhyNotThere(const std::string& path, bool* plainlyAbsent) {
    if (plainlyAbsent) *plainlyAbsent = false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return {};
    const int err = errno;
    struct stat link;
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (isLink && err == ENOENT) return "it is a link to a file that does not exist";
    if (isLink && err == ELOOP) return "it is a link that loops back on itself";
    if (plainlyAbsent) *plainlyAbsent = err == ENOENT;
    return std::strerror(err);
}

bool MakeFolders(const std::string& folder, std::string& why) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return true;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        why = "cannot make the folder " + folder + ": a file of that name is in the way";
        return false;
    }
    // The parents first, so that the reason is the one of the first folder that fails.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash + 1), why)) return false;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        why = ErrnoText("cannot make the folder", folder, errno);
        return false;
    }
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "cannot make the folder " + folder + ": a file of that name is in the way";
        return false;
    }
    return true;
}

bool CopyFileReplacing(const std::string& source, const std::string& target, std::string& why) {
    FILE* in = OpenForReading(source, why);
    if (!in) return false;
    FileReplacer out;
    bool ok = out.Open(target);
    char buf[65536];
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = out.Write(buf, n);
    if (ok && std::ferror(in)) {
        out.SetError(ErrnoText("cannot read", source, errno ? errno : EIO));
        ok = false;
    }
    std::fclose(in);
    ok = ok && out.Commit();
    if (!ok) {
        why = out.Error();
        out.Discard();
    }
    return ok;
}

void StartWriteBack(FILE* stream) {
    if (!stream || std::fflush(stream) != 0) return;
    (void)::sync_file_range(::fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void FileReplacer::EndMaking() {
    if (!making) return;
    making = false;
    EndSignalFiles::EndMaking();
}

void FileReplacer::Discard() {
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (!tempPath.empty()) {
        if (!inPlace) ::unlink(tempPath.c_str());
        tempPath.clear();
    }
    EndSignalFiles::Forget(endSignalSlot);
    endSignalSlot = -1;
    EndMaking();
    ownerLock.Release();
    inPlace = false;
}

} // namespace Tellurix::Paths
