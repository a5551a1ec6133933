#pragma once
// Little-endian byte builder for hand-made record fixtures (old world versions, damaged
// records). Independent of the writers under test.
#include <cstdint>
#include <cstring>
#include <string>

namespace txtest {

class Bytes {
public:
    Bytes& u8(uint32_t v) { data.push_back(static_cast<char>(v & 0xFF)); return *this; }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    Bytes& f32(float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return u32(b);
    }
    Bytes& raw(const std::string& s) { data += s; return *this; }
    Bytes& zeros(size_t n) { data.append(n, '\0'); return *this; }
    // A fixed field of `size` bytes: the text, then zeros.
    Bytes& fixed(const std::string& s, size_t size) {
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
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
inline uint64_t U64At(const std::string& s, size_t at) { return U32At(s, at) | uint64_t(U32At(s, at + 4)) << 32; }

} // namespace txtest
