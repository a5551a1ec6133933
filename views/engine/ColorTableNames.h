#pragma once
// The names of the colour tables, one line per row of the colour-table image.
#include <string>
#include <vector>

namespace Tellurix {

constexpr const char* kColorTableNamesFile = "resources/colors.txt";
constexpr size_t kColorTableNameLength = 255;

// Reads up to `rows` names from the file, one a line (LF or CRLF, the CR dropped), kept as
// they stand; a line longer than 255 characters ends the reading before it. False, with no
// names, when the file cannot be opened.
bool ReadColorTableNames(const std::string& path, int rows, std::vector<std::string>& names);

} // namespace Tellurix
