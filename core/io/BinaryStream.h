#pragma once
// Little-endian binary reading and writing over standard streams, for every record reader
// and writer. The reader tracks how many bytes remain, so that sizes read from a record can
// be checked against the input before anything is allocated, and it reports an input that
// ends early instead of leaving the destination partly filled.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <type_traits>

namespace Tellurix {

class BinaryReader {
public:
    // Remaining() for a stream that cannot seek: only early ends are detected then.
    static constexpr uint64_t kUnknown = UINT64_MAX;
    // The largest block Fits() accepts when the size of the input is unknown.
    static constexpr uint64_t kUnknownSizeLimit = uint64_t(1) << 31;

    explicit BinaryReader(std::istream& in);

    std::istream& Stream() { return in; }
    // Bytes between the current position and the end of the input (kUnknown when unknown).
    // Measured when the reader is made and counted down by its own reads only, so a nested
    // record read through a reader of its own leaves this one's count behind.
    uint64_t Remaining() const { return remaining; }
    // Whether count elements of elementSize bytes fit in the remaining bytes (overflow-safe).
    // Readers call it before allocating what a record's sizes ask for. With an input of
    // unknown size, blocks above kUnknownSizeLimit are refused.
    bool Fits(uint64_t count, uint64_t elementSize) const;

    // Each read answers false and leaves the reader failed when the input ends early.
    bool ReadBytes(void* dst, uint64_t size);
    bool Skip(uint64_t size);

    template <class T>
    bool Read(T& value) {
        static_assert(std::is_arithmetic_v<T>, "Read takes numbers; use ReadBytes for blocks");
        unsigned char b[sizeof(T)];
        if (!ReadBytes(b, sizeof(T))) return false;
        if constexpr (std::endian::native == std::endian::big) Reverse(b, sizeof(T));
        std::memcpy(&value, b, sizeof(T));
        return true;
    }
    // Reads an array of numbers stored little-endian, count elements.
    template <class T>
    bool ReadArray(T* dst, uint64_t count) {
        static_assert(std::is_arithmetic_v<T>);
        if (!Fits(count, sizeof(T))) return Fail("array larger than the remaining input");
        if (!ReadBytes(dst, count * sizeof(T))) return false;
        if constexpr (std::endian::native == std::endian::big)
            for (uint64_t i = 0; i < count; ++i) Reverse(reinterpret_cast<unsigned char*>(dst + i), sizeof(T));
        return true;
    }
    // Reads strlen(tag) bytes and answers whether they equal tag.
    bool ExpectTag(const char* tag);
    // Reads a fixed field of size bytes into dst and forces its last byte to zero.
    bool ReadFixedString(char* dst, size_t size);

    // Moves back over the last n bytes read (the world reader peeks at device tags this way).
    // False, and the reader failed, when the input cannot seek back.
    bool StepBack(uint64_t n) {
        if (!Ok()) return false;
        in.seekg(-static_cast<std::streamoff>(n), std::ios::cur);
        if (!in.good()) {
            in.clear();
            return Fail("input cannot step back");
        }
        if (remaining != kUnknown) remaining += n;
        return true;
    }
    // Recounts the remaining bytes after a record was read from Stream() directly (packet
    // records take the std::istream); a failed stream ends the reader.
    void Resync() {
        if (!Ok()) return;
        if (!in.good()) {
            remaining = 0;
            Fail("unexpected end of input");
            return;
        }
        if (remaining == kUnknown) return;
        std::istream::pos_type here = in.tellg();
        in.seekg(0, std::ios::end);
        std::istream::pos_type end = in.tellg();
        in.seekg(here);
        if (here == std::istream::pos_type(-1) || end == std::istream::pos_type(-1) || !in.good()) {
            in.clear();
            in.seekg(here);
            remaining = kUnknown;
            return;
        }
        remaining = end >= here ? static_cast<uint64_t>(end - here) : 0;
    }

    bool Ok() const { return error.empty(); }
    // Marks the reader failed with a reason (the first one is kept); answers false.
    bool Fail(const std::string& reason);
    // Marks the reader failed with `reason`, which says more than (and holds) any reason kept
    // so far; answers false.
    bool FailWithFullerReason(const std::string& reason) {
        error = reason;
        return false;
    }
    const std::string& Error() const { return error; }

private:
    static void Reverse(unsigned char* p, size_t n) {
        for (size_t i = 0; i < n / 2; ++i) std::swap(p[i], p[n - 1 - i]);
    }
    std::istream& in;
    uint64_t remaining = kUnknown;
    std::string error;
};

class BinaryWriter {
public:
    explicit BinaryWriter(std::ostream& out) : out(out) {}
    std::ostream& Stream() { return out; }

    bool WriteBytes(const void* src, uint64_t size);
    template <class T>
    bool Write(T value) {
        static_assert(std::is_arithmetic_v<T>);
        unsigned char b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        if constexpr (std::endian::native == std::endian::big)
            for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
        return WriteBytes(b, sizeof(T));
    }
    template <class T>
    bool WriteArray(const T* src, uint64_t count) {
        static_assert(std::is_arithmetic_v<T>);
        if constexpr (std::endian::native == std::endian::little) return WriteBytes(src, count * sizeof(T));
        for (uint64_t i = 0; i < count; ++i)
            if (!Write(src[i])) return false;
        return true;
    }
    // Writes the characters of tag without terminator.
    bool WriteTag(const char* tag) { return WriteBytes(tag, std::strlen(tag)); }
    // Writes exactly size bytes: s cut to size - 1 characters, then zeros.
    bool WriteFixedString(const char* s, size_t size);
    // Flushes the stream; false when the stream has failed at any point.
    bool Flush();
    bool Ok() const { return ok && out.good(); }

private:
    std::ostream& out;
    bool ok = true;
};

// A read-only, seekable std::istream over a block of memory (not copied).
class MemoryInputStream : public std::istream {
public:
    MemoryInputStream(const void* data, size_t size);
private:
    class Buffer : public std::streambuf {
    public:
        Buffer(const char* data, size_t size);
    protected:
        pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
        pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    };
    Buffer buffer;
};

} // namespace Tellurix
