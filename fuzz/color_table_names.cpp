// The colour-table names file ("resources/colors.txt") from hostile bytes, read for as many
// rows as a colour table image may have.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/image/ColorTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    std::vector<std::string> names;
    Tellurix::ReadColorTableNames(in, 4096, names);
    if (names.size() > 4096) std::abort();
    for (const std::string& name : names)
        if (name.size() > Tellurix::kColorTableNameMax || name.find('\n') != std::string::npos) std::abort();
    return 0;
}
