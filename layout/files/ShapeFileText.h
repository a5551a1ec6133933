#pragma once
// Small helpers of the shape file readers (not part of the public interface).
#include <string>

namespace ShapeFileText {
// The largest magnitude a number of a shape file may have: the float range of the shapes.
constexpr double kFloatRange = 3.4028234663852886e38;
// The number as a float; 0 for values that are not finite as floats (nan, inf, 1e999).
float Finite(double v);
// The whole file as bytes; false with a message naming `what` and the path.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error, const char* what);
// Drops CR and trailing blanks (files with CRLF line ends).
void TrimLineEnd(std::string& line);
} // namespace ShapeFileText

