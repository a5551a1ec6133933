// The bounding box of Illustrator files from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/ShapeFilesFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ShapeFilesFuzz::Init();
    ShapeFileContext c;
    if (ReadIllustratorBoundsText(c, std::string(reinterpret_cast<const char*>(data), size)) && c.fileType != SHAPE_FILE_AI)
        __builtin_trap();
    return 0;
}
