#pragma once
// Values for the tests that walk a type's field list (core/FieldList.h): Vary gives field k a
// value of its own, away from the one it had; Same compares what a record or a copy gave back.
// A test adds the overloads of its own types before it walks.
#include <cstdio>
#include <cstdint>
#include <string>

#include "core/FieldList.h"
#include "core/device/Port.h"

namespace fieldtest {

inline void Vary(bool& v, int) { v = !v; }
inline void Vary(uint8_t& v, int) { v = v ? 0 : 1; }   // flags: written as a bit
inline void Vary(int32_t& v, int k) { v += k; }
inline void Vary(float& v, int k) { v += 0.125f * float(k); }
inline void Vary(std::string& v, int k) { v += "field" + std::to_string(k) + "/"; }
inline void Vary(IntPoint& v, int k) { v = {v.x + k, v.y - 2 * k}; }
template <size_t N>
void Vary(char (&v)[N], int k) {
    std::snprintf(v, N, "field %d", k);
}

template <class T>
bool Same(const T& a, const T& b) {
    return Tellurix::SameField(a, b);
}

} // namespace fieldtest
