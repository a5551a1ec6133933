// DXF drawings from arbitrary bytes: the probe and the import with a scale and offset, then
// the writers over what was imported.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/ShapeFilesFuzz.h"
#include "layout/shapes/LineBasedShape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ShapeFilesFuzz::Init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    ShapeFileContext probe;
    ReadDxfText(probe, text, true);
    LayoutGenerator layout;
    ShapeFileContext in;
    in.layout = &layout;
    in.scaleZ = 0.001f;
    in.offsetX = 3.0f;
    if (ReadDxfText(in, text, false)) {
        for (const LayoutShape* s : layout.Shapes())
            for (const ShapeVertex& v : static_cast<const LineBasedShape*>(s)->vertices)
                if (!(v.value >= 0.0f && v.value <= 1.0f)) __builtin_trap();
        ShapeFilesFuzz::WriteAndReadBack(layout);
    }
    return 0;
}
