/*
 * Moves file bytes between memory and disk past the page cache, going over to buffered transfers
 * when the file system answers EINVAL. The writer is a stream buffer: characters gather in one
 * aligned block that goes out when full, and Close sends the rest, so a file is complete only
 * after Close. The input stream works the other way, filling its get area through the positional
 * reader, which widens each uncached request to aligned bounds. Both streams keep a file offset
 * beside the block, and the two must stay in step.
 */
#include "buildengine/UncachedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Tellurix {

namespace {

constexpr uint64_t kAlign = AlignedBlock::kAlign;

// The masks need kAlign to be a power of two. With 4096, 5000 goes down to 4096 and up to 8192,
// while 8192 stays as it is in both.
uint64_t AlignDown(uint64_t v) { return v & ~(kAlign - 1); }
uint64_t AlignUp(uint64_t v) { return (v + kAlign - 1) & ~(kAlign - 1); }

// Opens uncached, or buffered where the file system has no uncached transfers.
int OpenFile(const std::string& path, int flags, bool& direct) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_DIRECT, 0666);
    direct = fd >= 0;
    if (fd < 0 && errno == EINVAL) fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    return fd;
}

// Takes O_DIRECT off the descriptor after the file system refused an uncached transfer.
bool DropDirect(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

} // namespace

// ---- AlignedBlock --------------------------------------------------------------------------

void AlignedBlock::Free::operator()(char* p) const { std::free(p); }

char* AlignedBlock::Reserve(size_t bytes) {
    if (bytes <= capacity && data) return data.get();
    // aligned_alloc is given a multiple of the alignment, and a request for 0 bytes still gets one
    // whole unit of 4096.
    const size_t size = static_cast<size_t>(AlignUp(bytes ? bytes : 1));
    // The old block goes before the new one is allocated, so the two are not held together; the
    // zero capacity keeps the object consistent if the allocation throws.
    data.reset();
    capacity = 0;
    char* p = static_cast<char*>(std::aligned_alloc(kAlign, size));
    if (!p) throw std::bad_alloc();
    data.reset(p);
    capacity = size;
    return p;
}

// ---- UncachedFileWriter --------------------------------------------------------------------

UncachedFileWriter::UncachedFileWriter(size_t bytes)
    : blockBytes(static_cast<size_t>(AlignUp(bytes < kAlign ? kAlign : bytes))), stream(this) {}

UncachedFileWriter::~UncachedFileWriter() {
    if (fd >= 0) ::close(fd);
}

bool UncachedFileWriter::Open(const std::string& path) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    failed = false;
    error = 0;
    flushed = 0;
    stream.clear();
    char* p = block.Reserve(blockBytes);
    setp(p, p + blockBytes);
    fd = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, direct);
    if (fd < 0) {
        Fail(errno);
        stream.setstate(std::ios::badbit);
        return false;
    }
    return true;
}

void UncachedFileWriter::Fail(int err) {
    // The first error is the one Close reports; later ones do not replace it.
    if (!failed) error = err ? err : EIO;
    failed = true;
}

bool UncachedFileWriter::WriteAt(const char* p, size_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t got = ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // The loop then repeats the rest at the same offset. With `direct` cleared, a second
        // EINVAL counts as a real error instead of being retried.
        if (got < 0 && errno == EINVAL && direct && DropDirect(fd)) {
            direct = false;   // the same bytes, buffered
            continue;
        }
        if (got <= 0) {
            // A write that moves nothing sets no errno, so it is reported as a full disk rather
            // than repeated without end.
            Fail(got < 0 ? errno : ENOSPC);
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
        at += static_cast<uint64_t>(got);
    }
    return true;
}

bool UncachedFileWriter::FlushHeld(bool last) {
    if (failed || fd < 0) return false;
    const size_t held = static_cast<size_t>(pptr() - pbase());
    if (held > 0) {
        size_t bytes = held;
        // Only the last block may be partial; it goes out padded, and the file is cut back.
        if (direct && bytes % kAlign != 0) {
            // A partial block in the middle would leave `flushed` unaligned, and the next uncached
            // write would start at an offset the file system may refuse.
            if (!last) {
                Fail(EINVAL);
                return false;
            }
            bytes = static_cast<size_t>(AlignUp(bytes));
            std::memset(pbase() + held, 0, bytes - held);
        }
        if (!WriteAt(pbase(), bytes, flushed)) return false;
        // Counts the held bytes, not the padding, so that the cut below finds the true length:
        // 5000 bytes held after one block of 4194304 go out as 8192, and the file is cut to
        // 4199304.
        flushed += held;
        if (bytes != held && ::ftruncate(fd, static_cast<off_t>(flushed)) != 0) {
            Fail(errno);
            return false;
        }
    }
    char* p = block.Data();
    setp(p, p + blockBytes);
    return true;
}

int UncachedFileWriter::overflow(int c) {
    if (!FlushHeld(false)) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize UncachedFileWriter::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        // A full block waits here until more bytes come, so a file that ends on a block boundary
        // leaves its last block to Close. The short count returned after a failure makes the
        // stream set badbit.
        if (pptr() == epptr() && !FlushHeld(false)) break;
        const std::streamsize room = epptr() - pptr();
        const std::streamsize take = n - done < room ? n - done : room;
        std::memcpy(pptr(), s + done, static_cast<size_t>(take));
        pbump(static_cast<int>(take));
        done += take;
    }
    return done;
}

bool UncachedFileWriter::Close() {
    if (fd < 0) {
        if (!failed) Fail(EBADF);
        errno = error;
        return false;
    }
    // The result can be ignored because Fail has recorded any error, and the descriptor must be
    // closed either way.
    FlushHeld(true);
    if (::close(fd) != 0) Fail(errno);
    fd = -1;
    if (failed) errno = error;
    return !failed;
}

// ---- UncachedFileReader --------------------------------------------------------------------

UncachedFileReader::~UncachedFileReader() {
    if (fd >= 0) ::close(fd);
}

bool UncachedFileReader::Open(const std::string& path) {
    if (fd >= 0) ::close(fd);
    bool uncached = false;
    fd = OpenFile(path, O_RDONLY, uncached);
    direct.store(uncached);
    size = 0;
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, and the caller is to see why fstat failed.
        const int err = errno;
        ::close(fd);
        fd = -1;
        errno = err;
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

// The bytes stay in the caller's block until its next use, so threads reading at once need a block
// each.
const char* UncachedFileReader::Read(uint64_t at, size_t n, AlignedBlock& block) const {
    if (fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    // Compared by subtraction because at + n could wrap around.
    if (at > size || n > size - at) {
        errno = 0;
        return nullptr;
    }
    for (;;) {
        // Taken once for each pass, so the bounds and the checks below agree even if another
        // thread clears the flag meanwhile.
        const bool uncached = direct.load();
        const uint64_t start = uncached ? AlignDown(at) : at;
        const uint64_t end = uncached ? AlignUp(at + n) : at + n;
        // Counted from `start`. For 100 bytes at 5000, an uncached pass asks for 4096 to 8192,
        // needs 1004 bytes and answers p + 904; the file may end anywhere after those 1004.
        const uint64_t needed = at + n - start;
        char* p = block.Reserve(static_cast<size_t>(end - start));
        uint64_t got = 0;
        bool refused = false;
        while (got < needed) {
            const ssize_t r = ::pread(fd, p + got, static_cast<size_t>(end - start - got), static_cast<off_t>(start + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno == EINVAL && uncached) {
                refused = true;
                break;
            }
            if (r < 0) return nullptr;
            if (r == 0) {
                errno = 0;   // the file is shorter than it was
                return nullptr;
            }
            got += static_cast<uint64_t>(r);
            // An uncached read that stops short of an aligned end cannot go on at that offset.
            if (uncached && got < needed && got % kAlign != 0) {
                refused = true;
                break;
            }
        }
        if (!refused) return p + (at - start);
        // The descriptor is shared, so this turns the other threads' reads buffered too. The next
        // pass starts over with unrounded bounds.
        if (!DropDirect(fd)) return nullptr;
        direct.store(false);
    }
}

// ---- UncachedFileInput ---------------------------------------------------------------------

UncachedFileInput::UncachedFileInput(size_t bytes)
    : blockBytes(static_cast<size_t>(AlignUp(bytes < kAlign ? kAlign : bytes))), stream(this) {}

bool UncachedFileInput::Open(const std::string& path) {
    failed = false;
    blockStart = 0;
    setg(nullptr, nullptr, nullptr);
    stream.clear();
    if (!file.Open(path)) {
        failed = true;
        stream.setstate(std::ios::badbit);
        return false;
    }
    return true;
}

UncachedFileInput::int_type UncachedFileInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const uint64_t pos = blockStart + static_cast<uint64_t>(egptr() - eback());
    if (!file.IsOpen() || pos >= file.Size()) return traits_type::eof();
    // After a seek `pos` may be unaligned: for 5000 the block is read from 4096 and the get
    // pointer starts 904 bytes in.
    const uint64_t start = AlignDown(pos);
    const uint64_t left = file.Size() - start;
    const size_t n = static_cast<size_t>(left < blockBytes ? left : blockBytes);
    const char* p = file.Read(start, n, block);
    if (!p) {
        failed = true;
        return traits_type::eof();
    }
    char* base = const_cast<char*>(p);
    setg(base, base + (pos - start), base + n);
    blockStart = start;
    return traits_type::to_int_type(*gptr());
}

UncachedFileInput::pos_type UncachedFileInput::seekoff(off_type off, std::ios_base::seekdir dir,
                                                       std::ios_base::openmode which) {
    if (!(which & std::ios_base::in) || !file.IsOpen()) return pos_type(off_type(-1));
    const uint64_t here = blockStart + static_cast<uint64_t>(gptr() - eback());
    const int64_t base = dir == std::ios_base::beg   ? 0
                         : dir == std::ios_base::cur ? static_cast<int64_t>(here)
                                                     : static_cast<int64_t>(file.Size());
    const int64_t target = base + static_cast<int64_t>(off);
    if (target < 0 || static_cast<uint64_t>(target) > file.Size()) return pos_type(off_type(-1));
    const uint64_t t = static_cast<uint64_t>(target);
    const uint64_t held = static_cast<uint64_t>(egptr() - eback());
    // A target inside the block, or just at its end, only moves the get pointer, so asking for the
    // position with tellg does not discard what was read.
    if (eback() && t >= blockStart && t <= blockStart + held) {
        setg(eback(), eback() + (t - blockStart), egptr());
    } else {
        blockStart = t;   // an empty get area: the next read starts at t
        setg(block.Data(), block.Data(), block.Data());
    }
    return pos_type(off_type(target));
}

UncachedFileInput::pos_type UncachedFileInput::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::streamsize UncachedFileInput::showmanyc() {
    const uint64_t here = blockStart + static_cast<uint64_t>(gptr() - eback());
    return file.IsOpen() && here < file.Size() ? static_cast<std::streamsize>(file.Size() - here) : -1;
}

} // namespace Tellurix
