#pragma once
// The names of the colour tables: "resources/colors.txt" beside the table image, line k
// naming image row k.
#include <string>
#include <vector>

namespace Tellurix {

inline constexpr const char* kColorTableNamesFile = "resources/colors.txt";
inline constexpr size_t kColorTableNameMax = 255;

// The first `rows` lines of the file, each as it stands (LF or CRLF ends, the CR dropped);
// a line longer than kColorTableNameMax ends the reading before it. False when the file
// cannot be opened (names left empty).
bool ReadColorTableNames(const std::string& path, int rows, std::vector<std::string>& names);

} // namespace Tellurix
