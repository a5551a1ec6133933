/*
 * Fills new images pixel by pixel from the cells of height and colour packets. RenderHeightfield
 * picks a conversion by view mode, and the heightfield conversions pin their cells through
 * PinnedField before they allocate an image of the same size. Cells and pixels share one row-major
 * index throughout. Shaded serves both as a finished picture and as the light source of
 * RenderTerrainCombo, which recolours that relief in place.
 */
#include "viewengine/display/PacketDisplay.h"

#include <cmath>

#include "core/CoreAllocator.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"

namespace Tellurix {

namespace {

// A new 32-bit image of the given size; the pixels (not initialised) from the packet core.
std::unique_ptr<Bitmap> NewImage(int w, int h) {
    auto image = std::make_unique<Bitmap>();
    // Widened before multiplying, since a 32-bit product would overflow on large images. An empty
    // size gets no block at all, and otherwise the caller must fill every pixel.
    const int64_t size = int64_t(w) * int64_t(h) * 4;
    uint8_t* block = size > 0 ? static_cast<uint8_t*>(CoreAllocate(size_t(size))) : nullptr;
    image->Adopt(block, w, h, Bitmap::Format32, size);
    return image;
}

uint32_t* PixelsOf(Bitmap& image) { return reinterpret_cast<uint32_t*>(image.data); }

// The multiplication copies one byte into all three colours: 0x80 becomes 0x808080. A value
// outside 0..255 would spill into the neighbouring channels.
uint32_t Grey(int g) { return uint32_t(g) * 0x010101u; }

uint32_t RampEntry(const DisplaySettings& s, float h) { return s.ramp ? s.ramp[RampIndex(h)] : 0u; }

// A cell exactly at the water level counts as water; a NaN height does not.
bool IsWater(const DisplaySettings& s, float h) { return s.showWater && s.waterLevel >= h; }

// The heightfield of a handle, pinned in memory; the handle is given up.
struct PinnedField {
    explicit PinnedField(PacketRef handle) {
        // The typed reference is taken before the handle is reset, so the packet stays held in
        // between. A packet without cells leaves hf null, which callers treat like a null handle.
        HFieldRef field = CastToHField(handle);
        handle.Reset();
        if (!field) return;
        pin = field;
        if (field->HasCells()) hf = field.Get();
    }
    PinnedPacketRef pin;
    // A bare pointer that relies on pin, so it must not be used after this object is gone.
    const HField* hf = nullptr;
};

int ShadeAt(const HField& hf, int x, int y, const float light[3]) {
    float gx = 0.0f, gy = 0.0f;
    hf.GetGradient(x, y, gx, gy);
    // The unnormalised normal is (gx, gy, 1); its constant third part keeps the length at 1 or
    // more, so level ground divides safely and gives (0, 0, 1).
    const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
    return ShadeValue(gx / len, gy / len, 1.0f / len, light);
}

std::unique_ptr<Bitmap> Shaded(const HField& hf, const DisplaySettings& s) {
    const int w = hf.Width(), h = hf.Height();
    auto image = NewImage(w, h);
    uint32_t* out = PixelsOf(*image);
    // Water is lit as a level surface, so its grey is the same for all water cells and is worked
    // out once.
    const uint32_t flat = Grey(ShadeValue(0.0f, 0.0f, 1.0f, s.light));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, ++out)
            *out = IsWater(s, hf.At(x, y)) ? flat : Grey(ShadeAt(hf, x, y, s.light));
    return image;
}

} // namespace

int ChannelValue(float v) {
    const float t = v * 255.0f;
    // Written as a negated comparison because NaN fails every ordering test. Both limits are
    // checked before the cast, which is undefined for values an int cannot hold; 0.5 gives 127.5
    // and so 127.
    if (!(t >= 0.0f)) return 0;   // below 0 or NaN
    if (t >= 255.0f) return 255;
    return int(t);
}

int RampIndex(float h) {
    // Truncation means the last entry is reached only from a height of 1.0 up; 0.5 gives 2047.5
    // and so entry 2047.
    const float t = h * 4095.0f;
    if (!(t >= 0.0f)) return 0;
    if (t >= 4095.0f) return 4095;
    return int(t);
}

int ShadeValue(float nx, float ny, float nz, const float light[3]) {
    // The light is used at the length given, so a longer vector brightens slopes until they reach
    // 255.
    const float t = nx * light[0] + ny * light[1] + nz * light[2];
    if (!(t >= 0.0f)) return 0;
    const double v = double(t) * 255.0;
    return v >= 255.0 ? 255 : int(v);
}

std::unique_ptr<Bitmap> RenderHeightfield(PacketRef heightfield, const DisplaySettings& s) {
    switch (s.viewMode) {
    case 0: return RenderColorTable(std::move(heightfield), s, true);
    case 1: return RenderShaded(std::move(heightfield), s);
    case 2: return RenderShadedColor(std::move(heightfield), s);
    default: return nullptr;
    }
}

std::unique_ptr<Bitmap> RenderColorTable(PacketRef heightfield, const DisplaySettings& s, bool withWater) {
    PinnedField f(std::move(heightfield));
    if (!f.hf) return nullptr;
    const float* cell = f.hf->cells;
    const uint64_t n = f.hf->CellCount();
    auto image = NewImage(f.hf->Width(), f.hf->Height());
    uint32_t* out = PixelsOf(*image);
    // Water needs both the caller's consent and the setting, so a caller can get the bare ramp
    // colours without changing the settings.
    const bool water = withWater && s.showWater;
    for (uint64_t i = 0; i < n; ++i) {
        const float h = cell[i];
        out[i] = water && s.waterLevel >= h ? kWaterPixel : RampEntry(s, h);
    }
    return image;
}

std::unique_ptr<Bitmap> RenderShaded(PacketRef heightfield, const DisplaySettings& s) {
    PinnedField f(std::move(heightfield));
    if (!f.hf) return nullptr;
    return Shaded(*f.hf, s);
}

std::unique_ptr<Bitmap> RenderShadedColor(PacketRef heightfield, const DisplaySettings& s) {
    PinnedField f(std::move(heightfield));
    if (!f.hf) return nullptr;
    const HField& hf = *f.hf;
    const int w = hf.Width(), h = hf.Height();
    auto image = NewImage(w, h);
    uint32_t* out = PixelsOf(*image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, ++out) {
            const float v = hf.At(x, y);
            // Water keeps one unlit colour here, unlike in the grey relief, where it takes the
            // shade of level ground.
            if (IsWater(s, v)) {
                *out = kWaterPixel;
                continue;
            }
            const uint32_t e = RampEntry(s, v);
            const uint32_t shade = uint32_t(ShadeAt(hf, x, y, s.light));
            // Each channel is isolated before scaling so that no product runs into another
            // channel. A red of 200 under shade 128 gives 25600 >> 8 = 100; full shade 255 turns
            // 255 into 254.
            const uint32_t r = (((e >> 16) & 0xFF) * shade) >> 8;
            const uint32_t g = (((e >> 8) & 0xFF) * shade) >> 8;
            const uint32_t b = ((e & 0xFF) * shade) >> 8;
            *out = (r << 16) | (g << 8) | b;
        }
    return image;
}

std::unique_ptr<Bitmap> RenderTerrainCombo(PacketRef combo, const DisplaySettings& s) {
    TerrainComboRef c = CastToTerrainComboPacket(combo);
    combo.Reset();
    if (!c || !c->heightfield) return nullptr;
    PinnedField f(c->heightfield);
    if (!f.hf) return nullptr;
    // Made first because it is also the answer whenever the colours are not wanted or cannot be
    // had.
    auto relief = Shaded(*f.hf, s);
    if (s.viewMode == 1 || !c->bitmap) return relief;

    const int w = f.hf->Width(), h = f.hf->Height();
    // The bitmap gets its own reference before the combination is let go.
    BMPacketRef bm = c->bitmap;
    c.Reset();
    // Equal sizes let one index address the same place in both packets in the loop below.
    if (bm->Width() != w || bm->Height() != h) bm = ResampleBMPacket(bm, w, h);
    if (!bm) return relief;
    PinnedPacketRef pin(bm);
    if (!bm->HasCells()) return relief;
    uint32_t* out = PixelsOf(*relief);
    const rgb96_data_element* px = bm->cells;
    const uint64_t n = f.hf->CellCount();
    for (uint64_t i = 0; i < n; ++i) {
        // The relief is grey, so its low byte holds the whole shade; it must be read before this
        // pixel is overwritten. Mode 0 uses a constant 255 instead, giving unlit colours that top
        // out at 254.
        const uint32_t u = s.viewMode == 0 ? 255u : (out[i] & 0xFF);
        const uint32_t r = (uint32_t(ChannelValue(px[i].r)) * u) >> 8;
        const uint32_t g = (uint32_t(ChannelValue(px[i].g)) * u) >> 8;
        const uint32_t b = (uint32_t(ChannelValue(px[i].b)) * u) >> 8;
        out[i] = (r << 16) | (g << 8) | b;
    }
    return relief;
}

std::unique_ptr<Bitmap> RenderBitmapPacket(PacketRef bitmap) {
    BMPacketRef bm = CastToBMPacket(bitmap);
    bitmap.Reset();
    if (!bm) return nullptr;
    PinnedPacketRef pin(bm);
    if (!bm->HasCells()) return nullptr;
    const rgb96_data_element* px = bm->cells;
    const uint64_t n = bm->CellCount();
    auto image = NewImage(bm->Width(), bm->Height());
    uint32_t* out = PixelsOf(*image);
    // No shade factor applies here, so a channel of 1.0 reaches the full 255.
    for (uint64_t i = 0; i < n; ++i)
        out[i] = (uint32_t(ChannelValue(px[i].r)) << 16) | (uint32_t(ChannelValue(px[i].g)) << 8) |
                 uint32_t(ChannelValue(px[i].b));
    return image;
}

std::unique_ptr<Bitmap> RenderHeightfieldGrey(PacketRef heightfield) {
    PinnedField f(std::move(heightfield));
    if (!f.hf) return nullptr;
    const float* cell = f.hf->cells;
    const uint64_t n = f.hf->CellCount();
    auto image = NewImage(f.hf->Width(), f.hf->Height());
    uint32_t* out = PixelsOf(*image);
    // Heights map straight to grey, without ramp, water or light.
    for (uint64_t i = 0; i < n; ++i) out[i] = Grey(ChannelValue(cell[i]));
    return image;
}

} // namespace Tellurix
