/*
 * Reads a text file into a list of names, one per line, up to the row count given.
 */
#include "views/engine/ColorTableNames.h"

#include <fstream>

namespace Tellurix {

bool ReadColorTableNames(const std::string& path, int rows, std::vector<std::string>& names) {
    names.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (int(names.size()) < rows && std::getline(in, line)) {
        // Binary mode leaves the CR of a CRLF end in the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kColorTableNameMax) break;
        names.push_back(line);
    }
    return true;
}

} // namespace Tellurix
