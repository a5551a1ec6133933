#include "core/platform/Numbers.h"

#include <cctype>
#include <clocale>
#include <cmath>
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

namespace {
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number that makes up the whole text: its span and whether its value is an exact
// integer (no non-zero digit after the point once the exponent has moved it).
struct DecimalText {
    const char* begin = nullptr;
    size_t length = 0;
    bool integral = false;
};

bool ScanDecimal(const char* text, DecimalText& d) {
    if (!text) return false;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    d.begin = p;
    if (*p == '+' || *p == '-') ++p;
    std::string digits;          // the mantissa's digits without the point
    long long pointAt = -1;      // digits before the point
    for (;; ++p) {
        if (IsDigit(*p)) {
            digits += *p;
        } else if (*p == '.' && pointAt < 0) {
            pointAt = static_cast<long long>(digits.size());
        } else {
            break;
        }
    }
    if (digits.empty()) return false;
    if (pointAt < 0) pointAt = static_cast<long long>(digits.size());
    long long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool negative = false;
        if (*q == '+' || *q == '-') negative = *q++ == '-';
        if (!IsDigit(*q)) return false;
        for (; IsDigit(*q); ++q)
            if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
        if (negative) exponent = -exponent;
        p = q;
    }
    d.length = static_cast<size_t>(p - d.begin);
    while (IsBlank(*p)) ++p;
    if (*p) return false;
    // Digits at or after this index lie behind the point once the exponent is applied.
    const long long fractionFrom = pointAt + exponent;
    d.integral = true;
    for (long long i = fractionFrom < 0 ? 0 : fractionFrom; i < static_cast<long long>(digits.size()); ++i)
        if (digits[static_cast<size_t>(i)] != '0') {
            d.integral = false;
            break;
        }
    return true;
}
} // namespace

WholeRead ReadNumber(const char* text, double& out) {
    DecimalText d;
    if (!ScanDecimal(text, d)) return WholeRead::NotANumber;
    const std::string span(d.begin, d.length);
    const double v = ParseDouble(span.c_str());
    if (!std::isfinite(v)) return WholeRead::Outside;
    out = v;
    return WholeRead::Ok;
}

WholeRead ReadInteger(const char* text, long long lo, long long hi, long long& out) {
    DecimalText d;
    if (!ScanDecimal(text, d) || !d.integral) return WholeRead::NotANumber;
    const std::string span(d.begin, d.length);
    const double v = ParseDouble(span.c_str());
    if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi))) return WholeRead::Outside;
    out = static_cast<long long>(v);
    if (out < lo || out > hi) return WholeRead::Outside;   // the ends of the range, rounded as doubles
    return WholeRead::Ok;
}

WholeRead ReadInteger(const char* text, int lo, int hi, int& out) {
    long long v = 0;
    const WholeRead r = ReadInteger(text, static_cast<long long>(lo), static_cast<long long>(hi), v);
    if (r == WholeRead::Ok) out = static_cast<int>(v);
    return r;
}

} // namespace Tellurix::Numbers
