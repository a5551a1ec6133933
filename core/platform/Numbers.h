#pragma once
// Numbers in files and texts, always in the C locale whatever the process locale is.
#include <cstdarg>
#include <string>

namespace Tellurix::Numbers {
// printf-style formatting in the C locale.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args);
// Leading number of a text (as strtod would read it, C locale); 0 when there is none.
// `end` (optional) receives the number of characters consumed.
double ParseDouble(const char* text, size_t* end = nullptr);
long ParseLong(const char* text, size_t* end = nullptr);

// A number read whole: the text (blanks around it allowed) is one decimal number with optional
// sign, point and exponent, and nothing else. Hex forms, "inf" and "nan" are no numbers.
enum class WholeRead { Ok, NotANumber, Outside };
// The largest finite single-precision value, the range of a number stored as a float.
constexpr double kFloatRange = 3.4028234663852886e38;
// Ok with a finite value; Outside for a number beyond double range ("1e400").
WholeRead ReadNumber(const char* text, double& out);
// An integer in [lo, hi]: a number as above whose value is exactly an integer, so that "1e3"
// is 1000 and "1.5e1" is 15, while "2.5" or "512abc" are no integers (NotANumber).
WholeRead ReadInteger(const char* text, long long lo, long long hi, long long& out);
// The same for an int.
WholeRead ReadInteger(const char* text, int lo, int hi, int& out);
// A number as ReadNumber reads it that lies within [lo, hi] (Outside beyond, "1e400" too).
WholeRead ReadNumber(const char* text, double lo, double hi, double& out);

// Why a text was refused, in the words every reader's message uses: "is not a whole number
// from lo to hi" / "is not a number", or "lies outside lo to hi". Empty for Ok.
std::string IntegerRefusal(WholeRead r, long long lo, long long hi);
std::string NumberRefusal(WholeRead r, double lo, double hi);
} // namespace Tellurix::Numbers
