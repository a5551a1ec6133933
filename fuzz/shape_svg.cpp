// SVG shape files from arbitrary bytes: the probe and the import, then the writers over what
// was imported.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/ShapeFilesFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ShapeFilesFuzz::Init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    ShapeFileContext probe;
    ReadSvgText(probe, text, true);
    LayoutGenerator layout;
    ShapeFileContext in;
    in.layout = &layout;
    in.scaleX = 0.5f;
    in.scaleY = 2.0f;
    if (ReadSvgText(in, text, false))
        ShapeFilesFuzz::WriteAndReadBack(layout);
    return 0;
}
