#pragma once
// Helpers for types declared from one list of their fields (an X(type, member, use, ...) macro
// list): what the type's record and its copy do with each field, and the copy and comparison of
// a field whatever its type (C arrays included).
#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace Tellurix {

enum FieldUse : unsigned {
    kFieldNone = 0,       // the object's own structure: neither recorded nor copied
    kFieldRecorded = 1,   // the type's record writes it and reads it back
    kFieldCopied = 2,     // the type's copy takes it; else the copy keeps its own
    kFieldKept = kFieldRecorded | kFieldCopied,
    kFieldOwnCopy = 4,    // the copy takes it in its own code (it points back at its owner)
    kFieldRecordedOwnCopy = kFieldRecorded | kFieldOwnCopy,
};

// A field's use as a type, so that a visitor can leave out fields it cannot copy.
template <unsigned U>
using FieldUseOf = std::integral_constant<unsigned, U>;

// Inside the class of a list LIST of X(type, member, use, initialiser...): the fields, and the
// visitor NAME(fn, objects...), which calls fn(member name, FieldUseOf<use>, the member of each
// object...) for every field, in order.
#define TX_DECLARE_FIELDS(LIST) LIST(TX_FIELD_DECLARE)
#define TX_FIELD_DECLARE(type, member, use, ...) type member __VA_ARGS__;
#define TX_FIELD_VISITOR(NAME, LIST)                       \
    template <class Fn, class... Objects>                  \
    static void NAME(Fn&& fn, Objects&... objects) {       \
        LIST(TX_FIELD_VISIT)                               \
    }
#define TX_FIELD_VISIT(type, member, use, ...) \
    fn(#member, Tellurix::FieldUseOf<Tellurix::kField##use>{}, objects.member...);

template <class T>
void AssignField(T& to, const T& from) {
    to = from;
}
template <class T, size_t N>
void AssignField(T (&to)[N], const T (&from)[N]) {
    std::copy(from, from + N, to);
}

// A field visitor (fn(name, use, to, from)) that copies the fields whose use says so.
struct CopyTheCopiedFields {
    template <class Use, class T>
    void operator()(const char*, Use, T& to, const T& from) const {
        if constexpr ((Use::value & kFieldCopied) != 0) AssignField(to, from);
    }
};

template <class T>
bool SameField(const T& a, const T& b) {
    return a == b;
}
template <class T, size_t N>
bool SameField(const T (&a)[N], const T (&b)[N]) {
    return std::equal(a, a + N, b);
}

} // namespace Tellurix
