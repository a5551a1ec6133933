/*
 * Loads the colour table image and the names of its rows. The two readers are independent; an
 * unreadable image is replaced by a grey ramp, while unreadable names leave an empty list.
 */
#include "core/image/ColorTable.h"

#include <cstdint>
#include <fstream>

#include "core/image/Bitmap.h"
#include "core/platform/Paths.h"

namespace Tellurix {

bool LoadColorTableImage(Bitmap& table, const std::string& path, std::string* why) {
    bool ok = table.LoadTGA(path, why);
    // A 16-bit TGA loads without error but has two bytes per pixel, which would break readers
    // stepping by four.
    if (ok && (table.format != Bitmap::Format32 || table.width <= 0 || table.height <= 0 || !table.data)) {
        if (why) *why = "the colour table is not a 24 or 32-bit image";
        ok = false;
    }
    if (!ok) {
        table.Create(256, 1);
        for (int i = 0; i < 256 && table.data; ++i) {
            uint8_t* p = table.data + size_t(i) * 4;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(i);
        }
    }
    return ok;
}

void ReadColorTableNames(std::istream& in, int rows, std::vector<std::string>& names) {
    names.clear();
    std::string line;
    // The count is tested first, so no line beyond `rows` is taken from the stream.
    while (int(names.size()) < rows && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Measured after the CR is dropped, so 255 characters with a CRLF end still pass.
        if (line.size() > kColorTableNameMax) break;
        names.push_back(line);
    }
}

bool ReadColorTableNames(const std::string& path, int rows, std::vector<std::string>& names) {
    names.clear();
    std::ifstream in;
    std::string why;
    if (!Tellurix::Paths::OpenForReading(in, path, why)) return false;
    ReadColorTableNames(in, rows, names);
    return true;
}

} // namespace Tellurix
