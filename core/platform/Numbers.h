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
} // namespace Tellurix::Numbers
