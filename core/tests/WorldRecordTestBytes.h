/*
 * Builds world records of old versions byte by byte and reads integers back out of saved ones.
 * Values chosen in OldWorld go through OldHeader, which uses the version number to pick the
 * layout, and OldRecord then appends the device records and the body unchanged. Link adds
 * connection entries in the form the version calls for. Nothing is cross-checked on the way, so
 * the caller keeps the version, the device count and the appended bytes consistent.
 */
#pragma once
// Little-endian byte builder for hand-made record fixtures (old world versions, damaged
// records). Independent of the writers under test.
#include <cstdint>
#include <cstring>
#include <string>

namespace txtest {

class Bytes {
public:
    // Only the low 8 bits are kept, which is what lets u16 pass its value unmasked: u16(0x1234)
    // appends 34, then 12.
    Bytes& u8(uint32_t v) { data.push_back(static_cast<char>(v & 0xFF)); return *this; }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    // Copies the bit pattern instead of converting the number, so 1.0f (0x3F800000) is appended as
    // 00 00 80 3F.
    Bytes& f32(float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return u32(b);
    }
    Bytes& raw(const std::string& s) { data += s; return *this; }
    // Stops at the terminating zero of the text and does not write it, whereas raw keeps zeros
    // inside its string.
    Bytes& tag(const char* t) { data += t; return *this; }
    Bytes& zeros(size_t n) { data.append(n, '\0'); return *this; }
    // A fixed field of `size` bytes: the text, then zeros.
    Bytes& fixed(const std::string& s, size_t size) {
        // Text as long as the field or longer is cut and leaves no closing zero; "_old%x" in 32
        // bytes is followed by 26 zeros.
        std::string f(size, '\0');
        std::memcpy(f.data(), s.data(), s.size() < size ? s.size() : size);
        data += f;
        return *this;
    }
    // uint16 length and the bytes.
    Bytes& str16(const std::string& s) { u16(static_cast<uint32_t>(s.size())); return raw(s); }
    Bytes& str32(const std::string& s) { u32(static_cast<uint32_t>(s.size())); return raw(s); }
    Bytes& bytes(const Bytes& b) { data += b.data; return *this; }

    size_t size() const { return data.size(); }
    std::string data;
};

// Reads little-endian values from a saved record.
inline uint32_t U32At(const std::string& s, size_t at) {
    // Each char goes through uint8_t first, since a signed char of 0x80 or more would otherwise
    // spread its sign over the higher bytes. The caller must have four bytes available from `at`.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
inline uint64_t U64At(const std::string& s, size_t at) { return U32At(s, at) | uint64_t(U32At(s, at + 4)) << 32; }

// Values written into the hand-made records of old versions.
struct OldWorld {
    int version = 30;
    uint32_t versionCode = 2049;
    float range = 0.5f;            // stored as 128 before version 13 (divided by 256 on reading)
    float x0 = 1, y0 = 2, width = 4, height = 2;
    int32_t w = 300, h = 200;      // grid of versions 14 to 19
    uint8_t allowNonSquare = 1, integerRatios = 0;
    int32_t unitSystem = 1;
    uint8_t realElevation = 1;
    int32_t listResolution = 1024;
    float elevationBase = 0.75f;   // versions 26 and later
    float water = 0.2f;
    std::string path = "C:\\maps\\", author = "Ann", description = "Old world";
    uint64_t id = 0x0BADF00D00000003ull;
    std::string devices;           // device records
    // Written to the header as it stands; it has to match the records placed in `devices`, because
    // nothing counts them.
    uint32_t deviceCount = 0;
    std::string body;              // everything after the devices
};

// Comes to 84 bytes: 32 up to the first zeros, then 16 of integers, the 32-byte name and a final
// 4.
inline Bytes OldTiled84() {
    Bytes b;
    b.i32(1).i32(1).i32(3).i32(2).i32(128).i32(3).u8(1).u8(1).u8(0).zeros(5);
    b.i32(0).i32(1).i32(1).i32(1).fixed("_old%x", 32).i32(0x06);
    return b;
}

inline Bytes OldHeader(const OldWorld& o) {
    Bytes b;
    b.raw("SPRWorld").u8(o.version).u32(o.versionCode).u32(o.deviceCount);
    const int v = o.version;
    const float range = v < 13 ? o.range * 256 : o.range;
    if (v <= 9) {
        // Up to version 9 the size is an integer scaled by 256, so a width of 4 is stored as 1024.
        b.zeros(8).i32(int32_t(o.width * 256)).i32(int32_t(o.height * 256)).zeros(4).f32(range);
        if (v <= 7) b.zeros(4);
        b.f32(o.x0).f32(o.y0);
        if (v == 9) b.u8(0xEE);
    } else if (v <= 13) {
        b.zeros(8).f32(o.width).f32(o.height).zeros(4).f32(range).f32(o.x0).f32(o.y0);
        b.u8(o.allowNonSquare).u8(o.integerRatios).zeros(2);
        if (v >= 12) b.i32(o.unitSystem);
        b.u8(0xEE);
    } else if (v <= 19) {
        b.i32(o.w).i32(o.h).f32(o.width).f32(o.height).zeros(4).f32(range).f32(o.x0).f32(o.y0);
        b.u8(o.allowNonSquare).u8(o.integerRatios).zeros(2).i32(o.unitSystem).u8(o.realElevation).zeros(19);
        // From version 15 the 0xEE byte comes later, just before the path, so here only version 14
        // writes it.
        if (v == 14) b.u8(0xEE);
    } else if (v <= 25) {
        b.f32(range).u8(o.allowNonSquare).u8(o.integerRatios).zeros(2).i32(o.unitSystem).u8(o.realElevation).zeros(3);
        if (v <= 23) b.i32(o.listResolution);
    } else {
        b.f32(range).f32(o.elevationBase).u8(o.allowNonSquare).u8(o.integerRatios).zeros(2);
        b.i32(o.unitSystem).u8(o.realElevation).zeros(3);
    }
    if (v >= 15) {
        if (v == 16 || v == 17) {
            Bytes t;
            // This form is 76 bytes: it lacks the two leading integers of the 84-byte one.
            t.i32(3).i32(2).i32(128).i32(3).u8(1).u8(1).u8(0).zeros(5).i32(0).i32(0).i32(0).i32(0);
            t.fixed("_old%x", 32).i32(0x06);
            b.bytes(t);
        }
        if (v >= 18 && v <= 23) b.bytes(OldTiled84());
        if (v >= 16) b.f32(o.water).u8(1);
        b.u8(0xEE).u8(0).str16(o.path);
        if (v >= 17) b.u8(1).str16(o.author).str16(o.description);
        if (v >= 23) b.u8(1).i32(7).u64(o.id);
    }
    return b;
}

inline std::string OldRecord(const OldWorld& o) { return OldHeader(o).data + o.devices + o.body; }

// One link in the form of the version.
inline void Link(Bytes& b, int version, int src, int out, int dst, int index, int kind = 0) {
    b.u8(1);
    if (version < 7)
        b.u16(src).u8(out).u16(dst).u8(index);
    else
        b.u16(src).u8(out).u8(1).u16(dst).u8(index).u8(kind);
}


} // namespace txtest
