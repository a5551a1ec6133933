/*
 * Formats and parses numbers under one shared C locale. Formatting switches the calling thread's
 * locale for the duration of the call, while parsing hands the locale to strtod_l and strtol_l
 * directly. The strict readers first run ScanDecimal over the whole text; ReadNumber then converts
 * the accepted span with ParseDouble, and ReadInteger builds its value from the scanned digits.
 * The strict readers write their output only when they return Ok, so a caller's default survives a
 * refusal.
 */
#include "core/platform/Numbers.h"

#include <cctype>
#include <climits>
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
    // Created on first use; C++ makes the initialisation of a local static thread-safe.
    static CLocale c;
    return c.loc;
}
// Restores the thread's previous locale on every way out of the scope, exceptions included.
struct ScopedCLocale {
    locale_t old;
    ScopedCLocale() : old(uselocale(TheCLocale())) {}
    ~ScopedCLocale() { uselocale(old); }
};
} // namespace

std::string FormatV(const char* fmt, va_list args) {
    ScopedCLocale c;
    va_list copy;
    // vsnprintf uses up the list it is given, so the first try gets a copy and args stays fresh
    // for a second pass.
    va_copy(copy, args);
    char buf[256];
    int n = std::vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n is the full length without the terminating zero: 255 characters still fit in buf, while
    // 256 need the second pass with 257 bytes.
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

// An end of 0 tells a text without a number apart from a real 0.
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
    // strtol_l clamps a value beyond the range of long to LONG_MIN or LONG_MAX.
    long v = strtol_l(text, &e, 10, TheCLocale());
    if (end) *end = static_cast<size_t>(e - text);
    return v;
}

namespace {
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number that makes up the whole text: its span, its mantissa's digits and where
// the point falls in them once the exponent has moved it.
struct DecimalText {
    const char* begin = nullptr;
    size_t length = 0;
    bool negative = false;
    std::string digits;          // the mantissa's digits without the point
    long long integerDigits = 0; // digits before the point after the exponent (may lie outside)
    // No non-zero digit lies behind the point.
    bool Integral() const {
        // Starts at the first digit behind the point. "1.5e1" has digits "15" and integerDigits 2,
        // so nothing is left to check; "2.5" has integerDigits 1 and fails on the 5. A negative
        // count, as in "5e-3" (1 - 3 = -2), checks all digits from 0.
        for (long long i = integerDigits < 0 ? 0 : integerDigits; i < static_cast<long long>(digits.size()); ++i)
            if (digits[static_cast<size_t>(i)] != '0') return false;
        return true;
    }
};

// Expects a fresh DecimalText, since digits are appended to it. On failure d may be partly filled.
bool ScanDecimal(const char* text, DecimalText& d) {
    if (!text) return false;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    d.begin = p;
    if (*p == '+' || *p == '-') d.negative = *p++ == '-';
    long long pointAt = -1;      // digits before the point
    // Accepts "5." and ".5" alike. A second point ends the loop and is then refused as trailing
    // text.
    for (;; ++p) {
        if (IsDigit(*p)) {
            d.digits += *p;
        } else if (*p == '.' && pointAt < 0) {
            pointAt = static_cast<long long>(d.digits.size());
        } else {
            break;
        }
    }
    if (d.digits.empty()) return false;
    if (pointAt < 0) pointAt = static_cast<long long>(d.digits.size());
    long long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool negative = false;
        if (*q == '+' || *q == '-') negative = *q++ == '-';
        if (!IsDigit(*q)) return false;
        // The exponent stops growing once it reaches 100000, so it stays below 1000000 and cannot
        // overflow, yet its remaining digits are still consumed.
        for (; IsDigit(*q); ++q)
            if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
        if (negative) exponent = -exponent;
        p = q;
    }
    d.length = static_cast<size_t>(p - d.begin);
    while (IsBlank(*p)) ++p;
    if (*p) return false;
    d.integerDigits = pointAt + exponent;
    return true;
}
} // namespace

WholeRead ReadNumber(const char* text, double& out) {
    DecimalText d;
    if (!ScanDecimal(text, d)) return WholeRead::NotANumber;
    // Only the checked characters reach strtod_l, so it cannot pick up a hex form, "inf" or "nan".
    const std::string span(d.begin, d.length);
    const double v = ParseDouble(span.c_str());
    // Overflow comes back as infinity. A number too small for a double becomes 0 or a tiny value
    // and is still Ok.
    if (!std::isfinite(v)) return WholeRead::Outside;
    out = v;
    return WholeRead::Ok;
}

WholeRead ReadInteger(const char* text, long long lo, long long hi, long long& out) {
    DecimalText d;
    if (!ScanDecimal(text, d) || !d.Integral()) return WholeRead::NotANumber;
    // The integer's digits, exactly: no detour through a double, whose 53 bits would round
    // large values.
    unsigned long long magnitude = 0;
    bool outside = false;
    for (long long i = 0; i < d.integerDigits && !outside; ++i) {
        // Places past the written digits count as 0: "1e3" has one digit and integerDigits 4,
        // giving 1, 10, 100, 1000.
        const int digit = i < static_cast<long long>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] - '0' : 0;
        // Tested before multiplying, because unsigned overflow would wrap unnoticed.
        if (magnitude > (ULLONG_MAX - static_cast<unsigned long long>(digit)) / 10u) outside = true;
        else magnitude = magnitude * 10u + static_cast<unsigned long long>(digit);
    }
    long long v = 0;
    if (!outside) {
        if (d.negative) {
            // The negative range reaches one further than the positive one. LLONG_MIN is assigned
            // directly, as its magnitude does not fit in a long long to be negated.
            if (magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1u) outside = true;
            else v = magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1u ? LLONG_MIN : -static_cast<long long>(magnitude);
        } else {
            if (magnitude > static_cast<unsigned long long>(LLONG_MAX)) outside = true;
            else v = static_cast<long long>(magnitude);
        }
    }
    if (outside || v < lo || v > hi) return WholeRead::Outside;
    out = v;
    return WholeRead::Ok;
}

WholeRead ReadInteger(const char* text, int lo, int hi, int& out) {
    long long v = 0;
    const WholeRead r = ReadInteger(text, static_cast<long long>(lo), static_cast<long long>(hi), v);
    // The int bounds were already enforced, so the cast loses nothing.
    if (r == WholeRead::Ok) out = static_cast<int>(v);
    return r;
}

WholeRead ReadNumber(const char* text, double lo, double hi, double& out) {
    double v = 0.0;
    const WholeRead r = ReadNumber(text, v);
    if (r != WholeRead::Ok) return r;
    // Written as a negation so that a NaN bound refuses the number.
    if (!(v >= lo && v <= hi)) return WholeRead::Outside;
    out = v;
    return WholeRead::Ok;
}

std::string IntegerRefusal(WholeRead r, long long lo, long long hi) {
    switch (r) {
    case WholeRead::Ok: break;
    case WholeRead::NotANumber: return Format("is not a whole number from %lld to %lld", lo, hi);
    case WholeRead::Outside: return Format("lies outside %lld to %lld", lo, hi);
    }
    return std::string();
}

std::string NumberRefusal(WholeRead r, double lo, double hi) {
    switch (r) {
    case WholeRead::Ok: break;
    case WholeRead::NotANumber: return "is not a number";
    // %g shows six significant digits, so kFloatRange appears as 3.40282e+38.
    case WholeRead::Outside: return Format("lies outside %g to %g", lo, hi);
    }
    return std::string();
}

} // namespace Tellurix::Numbers
