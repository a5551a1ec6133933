#include "core/platform/Numbers.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace Tellurix::Numbers {

namespace {
// A C locale object, installed per call on the calling thread only.
struct CLocale {
    locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    ~CLocale() { if (loc) freelocale(loc); }
};
locale_t TheCLocale() {
    static CLocale c;
    return c.loc;
}
struct ScopedCLocale {
    locale_t old;
    ScopedCLocale() : old(uselocale(TheCLocale())) {}
    ~ScopedCLocale() { uselocale(old); }
};
} // namespace

std::string FormatV(const char* fmt, va_list args) {
    ScopedCLocale c;
    va_list copy;
    va_copy(copy, args);
    char buf[256];
    int n = std::vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = FormatV(fmt, args);
    va_end(args);
    return s;
}

double ParseDouble(const char* text, size_t* end) {
    if (!text) { if (end) *end = 0; return 0.0; }
    char* e = nullptr;
    double v = strtod_l(text, &e, TheCLocale());
    if (end) *end = static_cast<size_t>(e - text);
    return v;
}

long ParseLong(const char* text, size_t* end) {
    if (!text) { if (end) *end = 0; return 0; }
    char* e = nullptr;
    long v = strtol_l(text, &e, 10, TheCLocale());
    if (end) *end = static_cast<size_t>(e - text);
    return v;
}

} // namespace Tellurix::Numbers
