/*
 * Converts a macro identifier between its four fields, the 16 record bytes and the 36-character
 * text. A new identifier arrives as libuuid bytes and is turned into fields at once, so the record
 * and text conversions both start from the same numbers. The record form puts the low byte of each
 * numeric field first, while the text puts its high digit first; data4 keeps its byte order in
 * both.
 */
#include "buildengine/macro/MacroGuid.h"

#include <uuid/uuid.h>

#include <cstdio>

namespace Tellurix {

bool MacroGuid::IsZero() const {
    if (data1 || data2 || data3) return false;
    for (uint8_t b : data4)
        if (b) return false;
    return true;
}

std::array<uint8_t, 16> MacroGuid::ToBytes() const {
    std::array<uint8_t, 16> b{};
    // Shifting makes the result independent of the host's byte order: data1 0x11223344 gives 44 33
    // 22 11.
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(data1 >> (8 * i));
    b[4] = static_cast<uint8_t>(data2);
    b[5] = static_cast<uint8_t>(data2 >> 8);
    b[6] = static_cast<uint8_t>(data3);
    b[7] = static_cast<uint8_t>(data3 >> 8);
    for (size_t i = 0; i < 8; ++i) b[8 + i] = data4[i];
    return b;
}

// `b` must point at 16 readable bytes, since no length is passed.
MacroGuid MacroGuid::FromBytes(const uint8_t* b) {
    MacroGuid g;
    // Each byte is widened to uint32_t first; shifted by 24 as an int, a high byte would reach the
    // sign bit.
    g.data1 = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    g.data2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
    g.data3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
    for (size_t i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
    return g;
}

MacroGuid NewMacroGuid() {
    uuid_t u;
    uuid_generate(u);
    // libuuid hands out the bytes in text order (fields big-endian), so that the formatted
    // identifier reads like the one uuid_unparse would give.
    MacroGuid g;
    g.data1 = (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
    g.data2 = static_cast<uint16_t>((u[4] << 8) | u[5]);
    g.data3 = static_cast<uint16_t>((u[6] << 8) | u[7]);
    for (size_t i = 0; i < 8; ++i) g.data4[i] = u[8 + i];
    return g;
}

std::string FormatMacroGuid(const MacroGuid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%.08x-%.04x-%.04x-%.02x%.02x-%.02x%.02x%.02x%.02x%.02x%.02x",
                  static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2), static_cast<unsigned>(g.data3),
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

bool ParseMacroGuid(const std::string& text, MacroGuid& guid) {
    // With the length fixed at 36 and four places taken by dashes, exactly 32 digits remain, which
    // is what `nibbles` holds.
    if (text.size() != 36) return false;
    uint8_t nibbles[32];
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        nibbles[n++] = static_cast<uint8_t>(v);
    }
    // Joins `count` digits, high digit first: the digits a and 3 give (10 << 4) | 3 = 163.
    auto value = [&](size_t first, size_t count) {
        uint32_t v = 0;
        for (size_t i = 0; i < count; ++i) v = (v << 4) | nibbles[first + i];
        return v;
    };
    MacroGuid g;
    g.data1 = value(0, 8);
    g.data2 = static_cast<uint16_t>(value(8, 4));
    g.data3 = static_cast<uint16_t>(value(12, 4));
    for (size_t i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(value(16 + 2 * i, 2));
    guid = g;
    return true;
}

} // namespace Tellurix
