#pragma once
// Values for the tests that walk a type's field list (core/FieldList.h): Vary gives field k a
// value of its own, away from the one it had; Same compares what a record or a copy gave back.
// A test adds the overloads of its own types (in this namespace, with the Tag) before it walks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/FieldList.h"
#include "core/device/Port.h"

namespace fieldtest {

// Every overload's last argument: through it the walks below find the overloads a test adds
// after this header.
struct Tag {};

inline void Vary(bool& v, int, Tag) { v = !v; }
inline void Vary(uint8_t& v, int, Tag) { v = v ? 0 : 1; }   // flags: written as a bit
inline void Vary(int32_t& v, int k, Tag) { v += k; }
inline void Vary(float& v, int k, Tag) { v += 0.125f * float(k); }
inline void Vary(std::string& v, int k, Tag) { v += "field" + std::to_string(k) + "/"; }
inline void Vary(IntPoint& v, int k, Tag) { v = {v.x + k, v.y - 2 * k}; }
template <size_t N>
void Vary(char (&v)[N], int k, Tag) {
    std::snprintf(v, N, "field %d", k);
}

template <class T>
bool Same(const T& a, const T& b, Tag) {
    return Tellurix::SameField(a, b);
}

// Gives field k of the walk its own value, for every field that a record or a copy takes, each
// unlike the one `other` holds. walk(fn, objects...) is the type's field visitor.
template <class Walk, class T>
void VaryTheTakenFields(Walk walk, T& object, const T& other) {
    int k = 0;
    walk(
        [&](const char* what, auto use, auto& field, const auto& was) {
            ++k;
            if constexpr (decltype(use)::value != Tellurix::kFieldNone) {
                Vary(field, k, Tag{});
                EXPECT_FALSE(Same(field, was, Tag{})) << what;
            }
        },
        object, other);
}

// Expects the copy to carry every copied field of `object` (those the copy takes in its own
// code too) and the object read back from its record every recorded one.
template <class Walk, class T>
void ExpectTheCopyAndTheRecordCarryThem(Walk walk, const T& object, const T& copied, const T& loaded) {
    walk(
        [&](const char* what, auto use, const auto& v, const auto& copiedField, const auto& loadedField) {
            SCOPED_TRACE(what);
            constexpr unsigned kUse = decltype(use)::value;
            if constexpr ((kUse & (Tellurix::kFieldCopied | Tellurix::kFieldOwnCopy)) != 0) {
                EXPECT_TRUE(Same(copiedField, v, Tag{})) << "the copy";
            }
            if constexpr ((kUse & Tellurix::kFieldRecorded) != 0) {
                EXPECT_TRUE(Same(loadedField, v, Tag{})) << "the record";
            }
        },
        object, copied, loaded);
}

} // namespace fieldtest
