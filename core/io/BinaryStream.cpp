/*
 * Moves bytes between records and standard streams, in pieces of limited size, and remembers
 * failure. The reader measures its input once, counts down as it reads and skips, and refuses
 * further reads after its first error; the writer likewise stops at its first failed write. The
 * memory stream supplies the seeking that the reader's measurement needs.
 */
#include "core/io/BinaryStream.h"

#include <algorithm>

namespace Tellurix {

// Finds the length by seeking to the end and back. If the stream cannot do that, its error state
// is cleared and the count stays kUnknown.
BinaryReader::BinaryReader(std::istream& in) : in(in) {
    if (!in.good()) {
        remaining = 0;
        return;
    }
    std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1)) {
        in.clear();
        return;
    }
    in.seekg(0, std::ios::end);
    std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in.good()) {
        in.clear();
        in.seekg(here);
        return;
    }
    remaining = end >= here ? static_cast<uint64_t>(end - here) : 0;
}

bool BinaryReader::Fits(uint64_t count, uint64_t elementSize) const {
    // Division tests for overflow before the product is formed; an element size of 0 is kept out
    // of the divisor.
    if (elementSize != 0 && count > UINT64_MAX / elementSize) return false;
    uint64_t bytes = count * elementSize;
    if (remaining == kUnknown) return bytes <= kUnknownSizeLimit;
    return bytes <= remaining;
}

bool BinaryReader::Fail(const std::string& reason) {
    // Ok() tests for an empty error text, so a failure without a reason needs a substitute to be
    // noticed.
    if (error.empty()) error = reason.empty() ? "read failure" : reason;
    return false;
}

bool BinaryReader::ReadBytes(void* dst, uint64_t size) {
    if (!Ok()) return false;
    if (size == 0) return true;
    // kUnknown is the largest 64-bit value, so an unmeasured input never takes this branch and is
    // caught by the short read below.
    if (size > remaining) {
        // Consume what is there so that the stream position matches a plain read.
        Skip(remaining);
        remaining = 0;
        return Fail("unexpected end of input");
    }
    char* p = static_cast<char*>(dst);
    uint64_t left = size;
    while (left > 0) {
        std::streamsize chunk = static_cast<std::streamsize>(std::min<uint64_t>(left, 1u << 30));
        in.read(p, chunk);
        std::streamsize got = in.gcount();
        if (got != chunk) {
            if (remaining != kUnknown) remaining = 0;
            return Fail("unexpected end of input");
        }
        p += got;
        left -= static_cast<uint64_t>(got);
    }
    if (remaining != kUnknown) remaining -= size;
    return true;
}

// Reads and discards instead of seeking, which also works on streams that cannot seek and notices
// an early end.
bool BinaryReader::Skip(uint64_t size) {
    if (!Ok()) return false;
    char buf[4096];
    uint64_t left = size;
    bool known = remaining != kUnknown;
    uint64_t avail = known ? std::min(size, remaining) : size;
    left = avail;
    while (left > 0) {
        std::streamsize chunk = static_cast<std::streamsize>(std::min<uint64_t>(left, sizeof buf));
        in.read(buf, chunk);
        std::streamsize got = in.gcount();
        left -= static_cast<uint64_t>(got);
        if (got != chunk) {
            if (known) remaining = 0;
            return Fail("unexpected end of input");
        }
    }
    if (known) remaining -= avail;
    // What was there has been consumed by now: Skip(10) with 6 bytes left reads 6, leaves 0 and
    // fails.
    if (avail < size) return Fail("unexpected end of input");
    return true;
}

bool BinaryReader::ExpectTag(const char* tag) {
    size_t n = std::strlen(tag);
    char buf[64];
    if (n > sizeof buf) return Fail("tag too long");
    if (!ReadBytes(buf, n)) return false;
    // A mismatch answers false with the bytes consumed but the reader still Ok, unlike an early
    // end.
    return std::memcmp(buf, tag, n) == 0;
}

bool BinaryReader::ReadFixedString(char* dst, size_t size) {
    if (size == 0) return true;
    if (!ReadBytes(dst, size)) {
        // The caller gets an empty string instead of a partly filled field.
        dst[0] = 0;
        return false;
    }
    dst[size - 1] = 0;
    return true;
}

bool BinaryWriter::WriteBytes(const void* src, uint64_t size) {
    if (!ok) return false;
    const char* p = static_cast<const char*>(src);
    uint64_t left = size;
    while (left > 0) {
        std::streamsize chunk = static_cast<std::streamsize>(std::min<uint64_t>(left, 1u << 30));
        out.write(p, chunk);
        if (!out.good()) {
            ok = false;
            return false;
        }
        p += chunk;
        left -= static_cast<uint64_t>(chunk);
    }
    return true;
}

bool BinaryWriter::WriteFixedString(const char* s, size_t size) {
    if (size == 0) return true;
    std::string field(size, '\0');
    if (s) {
        // One byte is held back for the terminator: a field of 8 takes at most 7 characters. A
        // null `s` gives all zeros.
        size_t n = std::min(std::strlen(s), size - 1);
        std::memcpy(field.data(), s, n);
    }
    return WriteBytes(field.data(), size);
}

bool BinaryWriter::Flush() {
    out.flush();
    // Buffered bytes may fail only when flushed, so an earlier successful write does not settle
    // the outcome.
    if (!out.good()) ok = false;
    return ok;
}

MemoryInputStream::Buffer::Buffer(const char* data, size_t size) {
    // setg wants a non-const pointer; no write area is set up, so the block is only read.
    char* p = const_cast<char*>(data);
    setg(p, p, p + size);
}

std::streambuf::pos_type MemoryInputStream::Buffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                          std::ios_base::openmode which) {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = dir == std::ios_base::beg ? 0
                  : dir == std::ios_base::cur ? off_type(gptr() - eback())
                                              : off_type(egptr() - eback());
    off_type target = base + off;
    // The position just past the last byte is valid, which lets BinaryReader seek to the end to
    // measure.
    if (target < 0 || target > off_type(egptr() - eback())) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

std::streambuf::pos_type MemoryInputStream::Buffer::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

MemoryInputStream::MemoryInputStream(const void* data, size_t size)
    : std::istream(nullptr), buffer(static_cast<const char*>(data ? data : ""), data ? size : 0) {
    // The buffer member is constructed after the istream base, so it is attached here; rdbuf also
    // clears the bad state that the null buffer caused.
    rdbuf(&buffer);
}

} // namespace Tellurix
