#pragma once
// Colours kept as 0x00BBGGRR values (red in the low byte), as files and settings store them.
#include <QColor>

#include <cstdint>

namespace Tellurix {

inline QColor QColorFromColourRef(uint32_t value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

inline uint32_t ColourRefFromQColor(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

} // namespace Tellurix
