#pragma once
// The colour tables: the image "resources/colors.tga" (one table per row, 32-bit pixels) and
// "resources/colors.txt" beside it, line k naming image row k. One reader for the document,
// the colour-table chooser and the Colorizer's dialog.
#include <istream>
#include <string>
#include <vector>

class Bitmap;

namespace Tellurix {

inline constexpr const char* kColorTableFile = "resources/colors.tga";
inline constexpr const char* kColorTableNamesFile = "resources/colors.txt";
inline constexpr size_t kColorTableNameMax = 255;

// Loads the table image into `table`. A file that Bitmap::LoadTGA cannot read, or does not
// give as Bitmap::Format32 with rows and columns (a 16-bit table), counts as unreadable: the
// table becomes a 256 x 1 grey ramp (pixel i is (i, i, i)) and the answer is false, with the
// reason in `why`. So a row of the table always holds width 32-bit pixels.
bool LoadColorTableImage(Bitmap& table, const std::string& path, std::string* why = nullptr);

// The first `rows` lines, each as it stands (LF or CRLF ends, the CR dropped); a line longer
// than kColorTableNameMax ends the reading before it. False when the file cannot be opened
// (names left empty).
bool ReadColorTableNames(const std::string& path, int rows, std::vector<std::string>& names);
void ReadColorTableNames(std::istream& in, int rows, std::vector<std::string>& names);

} // namespace Tellurix
