#include "views/engine/ColorTableNames.h"

#include <fstream>

namespace Tellurix {

namespace {

// The next line without its LF and CR; false at the end of the file or when the line is
// longer than a name may be (never reading more of it than that).
bool ReadNameLine(std::istream& in, std::string& line) {
    line.clear();
    int c = in.get();
    if (c == std::char_traits<char>::eof()) return false;
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = in.get()) {
        if (line.size() > kColorTableNameLength) return false;   // room for a CR before the LF
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line.size() <= kColorTableNameLength;
}

} // namespace

bool ReadColorTableNames(const std::string& path, int rows, std::vector<std::string>& names) {
    names.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (int(names.size()) < rows && ReadNameLine(in, line)) names.push_back(line);
    return true;
}

} // namespace Tellurix
