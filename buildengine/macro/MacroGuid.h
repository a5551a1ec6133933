#pragma once
// The identifier of a macro: a GUID kept as its four fields (Data1, Data2, Data3, Data4), and
// stored in records as they lie in memory on a little-endian machine.
#include <array>
#include <cstdint>
#include <string>

namespace Tellurix {

struct MacroGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    bool IsZero() const;
    bool operator==(const MacroGuid&) const = default;

    // The 16 record bytes: data1, data2, data3 little-endian, then data4.
    std::array<uint8_t, 16> ToBytes() const;
    static MacroGuid FromBytes(const uint8_t* bytes);
};

// A fresh random identifier (libuuid).
MacroGuid NewMacroGuid();
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower-case hexadecimal, Data4 byte by byte.
std::string FormatMacroGuid(const MacroGuid& guid);
// The inverse of FormatMacroGuid; false (guid unchanged) for any other text.
bool ParseMacroGuid(const std::string& text, MacroGuid& guid);

} // namespace Tellurix
