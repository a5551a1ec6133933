#pragma once
// Scratch files written once and read back once (the tile packet files) move between the
// program's memory and the disk past the page cache (O_DIRECT) where the file system allows
// it: a buffered write copies every byte into page-cache pages the kernel must first find and
// clear, which costs more than building the cells (and several times the disk's own time on a
// virtual machine), and the cached copy only pushes other files out. Transfers go through
// blocks aligned to kAlign at offsets aligned to kAlign; a file system that refuses uncached
// transfers (EINVAL) gets buffered ones on the same descriptor, with the same bytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace Tellurix {

// A block of memory for uncached transfers, kept between transfers so that its pages are
// faulted in once.
class AlignedBlock {
public:
    static constexpr size_t kAlign = 4096;

    // At least `bytes`, aligned to kAlign; the contents are lost when it grows. Throws
    // std::bad_alloc.
    char* Reserve(size_t bytes);
    char* Data() const { return data.get(); }
    size_t Capacity() const { return capacity; }

private:
    struct Free {
        void operator()(char* p) const;
    };
    std::unique_ptr<char, Free> data;
    size_t capacity = 0;
};

// Writes files one after another through one aligned block: Open, write to Stream(), Close.
class UncachedFileWriter : private std::streambuf {
public:
    explicit UncachedFileWriter(size_t blockBytes = size_t(4) << 20);
    ~UncachedFileWriter() override;
    UncachedFileWriter(const UncachedFileWriter&) = delete;
    UncachedFileWriter& operator=(const UncachedFileWriter&) = delete;

    // Creates or truncates the file; false (errno set) when it cannot be opened.
    bool Open(const std::string& path);
    // Fails (badbit) once a write has failed.
    std::ostream& Stream() { return stream; }
    // Writes what is still held, cuts the file to the bytes written and closes it; false, with
    // errno set, when any write or the close failed.
    bool Close();

private:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Writes the held bytes at the end of the file; a last partial block is padded to kAlign
    // for an uncached write and the file cut back afterwards.
    bool FlushHeld(bool last);
    bool WriteAt(const char* p, size_t n, uint64_t at);
    void Fail(int err);

    AlignedBlock block;
    size_t blockBytes;
    std::ostream stream;
    int fd = -1;
    bool direct = false;
    bool failed = false;
    int error = 0;
    uint64_t flushed = 0;   // bytes already in the file
};

// A file opened for positional reads, uncached where allowed. Reads may come from several
// threads at once.
class UncachedFileReader {
public:
    UncachedFileReader() = default;
    ~UncachedFileReader();
    UncachedFileReader(const UncachedFileReader&) = delete;
    UncachedFileReader& operator=(const UncachedFileReader&) = delete;

    // False (errno set) when the file cannot be opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd >= 0; }
    uint64_t Size() const { return size; }
    // Reads bytes [at, at + n) into `block` (grown as needed) and answers where byte `at` lies
    // in it. Null when the read fails (errno set) or the file ends first (errno 0).
    const char* Read(uint64_t at, size_t n, AlignedBlock& block) const;

private:
    int fd = -1;
    mutable std::atomic<bool> direct{false};   // cleared when the file system refuses uncached reads
    uint64_t size = 0;
};

// A file read from start to end (and seekable) through one aligned block, uncached where
// allowed: for records read with std::istream.
class UncachedFileInput : private std::streambuf {
public:
    explicit UncachedFileInput(size_t blockBytes = size_t(1) << 20);
    // False (errno set) when the file cannot be opened; the stream then fails.
    bool Open(const std::string& path);
    std::istream& Stream() { return stream; }
    // Whether a read failed (rather than the file ending).
    bool Failed() const { return failed; }

private:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    std::streamsize showmanyc() override;

    UncachedFileReader file;
    AlignedBlock block;
    size_t blockBytes;
    std::istream stream;
    uint64_t blockStart = 0;   // file offset of the block's first byte
    bool failed = false;
};

} // namespace Tellurix
