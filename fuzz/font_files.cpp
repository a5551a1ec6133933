// Font files from hostile bytes: a file that loads has its atlas whole, its glyph boxes
// finite and a positive line height; one that fails throws only the renderer's error.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "viewengine/text/FontRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const Tellurix::FontFileData font = Tellurix::ReadFontFile(in);
        if (font.lineHeight <= 0 || font.atlas.size() != size_t(font.width) * font.height) std::abort();
        for (const Tellurix::FontGlyph& g : font.glyphs)
            if (!std::isfinite(g.advance) || !std::isfinite(g.left) || !std::isfinite(g.bottom)) std::abort();
    } catch (const Tellurix::FontRendererError&) {
    }
    return 0;
}
