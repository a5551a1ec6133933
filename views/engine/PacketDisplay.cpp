/*
 * Converts float packets to 32-bit images cell by cell. A renderer casts its handle to the packet
 * type it needs, drops the handle, pins the cells and fills a newly made image; heightfields share
 * the MapCells loop and differ in the function they give it. RenderHeightfield chooses among them
 * by view mode. RenderTerrainCombo runs RenderShaded first and then multiplies the bitmap's
 * colours into that relief in place.
 */
#include "views/engine/PacketDisplay.h"

#include <cmath>

#include "core/CoreAllocator.h"
#include "core/image/Bitmap.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"

namespace Tellurix {

namespace {

// A format-3 image whose pixels come from the packet core, not initialised.
std::unique_ptr<Bitmap> NewDisplayImage(int w, int h) {
    auto image = std::make_unique<Bitmap>();
    // Negative sides count as 0, and the product is formed in 64 bits: 40000 x 40000 x 4 is 6.4
    // billion bytes, too many for 32.
    const uint64_t size = uint64_t(w > 0 ? w : 0) * uint64_t(h > 0 ? h : 0) * 4;
    auto* block = size ? static_cast<uint8_t*>(CoreAllocate(size)) : nullptr;
    image->Adopt(block, w, h, Bitmap::Format32, int64_t(size));
    return image;
}

uint32_t* DisplayPixels(Bitmap& image) { return reinterpret_cast<uint32_t*>(image.data); }

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

uint32_t Grey(uint32_t g) { return Rgb(g, g, g); }

// The mask clears the top byte of a ramp entry, so the pixel keeps the 0x00RRGGBB form.
uint32_t RampEntry(const DisplaySettings& s, float h) { return s.ramp ? s.ramp[RampIndex(h)] & 0xFFFFFFu : 0u; }

// A cell exactly at the water level counts as water.
bool IsWater(const DisplaySettings& s, float h) { return s.water && s.waterLevel >= h; }

// The light's term over the cell's normal (flat: the normal points up).
float LightingTerm(const HField& field, int x, int y, const float light[3]) {
    float gx = 0.0f, gy = 0.0f;
    field.GetGradient(x, y, gx, gy);
    // The normal is (gx, gy, 1) divided by its length. With both gradients 0 the length is 1 and
    // the result is light[2] alone.
    const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
    return gx / len * light[0] + gy / len * light[1] + 1.0f / len * light[2];
}

// The heightfield of a handle, pinned in memory for the conversion; null for another packet.
struct PinnedField {
    explicit PinnedField(const PacketRef& ref) : field(CastToHField(ref)), pin(field) {}
    // The order of these members matters: field is set before pin, which is built from it, and pin
    // is destroyed before field lets go of the packet.
    HFieldRef field;
    PinnedPacketRef pin;
    explicit operator bool() const { return bool(field); }
};

// Calls cell(x, y, h) for each cell in row order, writing what it answers.
template <class Cell>
std::unique_ptr<Bitmap> MapCells(const HField& field, Cell cell) {
    const int w = field.Width(), h = field.Height();
    std::unique_ptr<Bitmap> image = NewDisplayImage(w, h);
    uint32_t* out = DisplayPixels(*image);
    if (!out || !field.cells) return image;
    // Input and output advance together, so the cells must lie row after row without padding, like
    // the pixels.
    const float* in = field.cells;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, ++in, ++out) *out = cell(x, y, *in);
    return image;
}

uint32_t ChannelsOf(const rgb96_data_element& c) {
    return Rgb(DisplayChannel(c.r), DisplayChannel(c.g), DisplayChannel(c.b));
}

} // namespace

uint8_t DisplayChannel(float v) {
    const float s = v * 255.0f;
    // The negated test also catches NaN, whose conversion to an integer would be undefined. For
    // ordinary values, 0.5 gives 127.5 and is cut to 127.
    if (!(s > 0.0f)) return 0;
    if (s >= 255.0f) return 255;
    return static_cast<uint8_t>(s);
}

int RampIndex(float h) {
    const float s = h * 4095.0f;
    if (!(s > 0.0f)) return 0;
    // Height 1.0 reaches the last entry, 4095, and greater heights stay there; 0.5 gives 2047.5
    // and so entry 2047.
    if (s >= 4095.0f) return 4095;
    return static_cast<int>(s);
}

int LightShade(float t) {
    if (!(t >= 0.0f)) return 0;
    // In double the product of a float and 255 is exact, so the truncation sees no rounding from
    // the multiplication.
    const double s = static_cast<double>(t) * 255.0;
    return s >= 255.0 ? 255 : static_cast<int>(s);
}

std::unique_ptr<Bitmap> RenderHeightfield(PacketRef heightfield, const DisplaySettings& settings) {
    switch (settings.viewMode) {
    case 0: return RenderColorTable(std::move(heightfield), settings, true);
    case 1: return RenderShaded(std::move(heightfield), settings);
    case 2: return RenderShadedColor(std::move(heightfield), settings);
    default: return nullptr;
    }
}

std::unique_ptr<Bitmap> RenderColorTable(PacketRef heightfield, const DisplaySettings& settings, bool withWater) {
    PinnedField f(heightfield);
    // PinnedField has its own reference by now, so the argument can be dropped before the long
    // loop.
    heightfield.Reset();
    if (!f) return nullptr;
    const bool water = withWater && settings.water;
    return MapCells(*f.field, [&](int, int, float h) {
        return water && settings.waterLevel >= h ? kWaterColor : RampEntry(settings, h);
    });
}

std::unique_ptr<Bitmap> RenderShaded(PacketRef heightfield, const DisplaySettings& settings) {
    PinnedField f(heightfield);
    heightfield.Reset();
    if (!f) return nullptr;
    const HField& field = *f.field;
    // Water is shaded as level ground: this is the lighting term for zero gradients, worked out
    // once before the loop.
    const uint32_t underWater = Grey(uint32_t(LightShade(settings.light[2])));
    return MapCells(field, [&](int x, int y, float h) {
        if (IsWater(settings, h)) return underWater;
        return Grey(uint32_t(LightShade(LightingTerm(field, x, y, settings.light))));
    });
}

std::unique_ptr<Bitmap> RenderShadedColor(PacketRef heightfield, const DisplaySettings& settings) {
    PinnedField f(heightfield);
    heightfield.Reset();
    if (!f) return nullptr;
    const HField& field = *f.field;
    return MapCells(field, [&](int x, int y, float h) {
        if (IsWater(settings, h)) return kWaterColor;
        const uint32_t s = uint32_t(LightShade(LightingTerm(field, x, y, settings.light)));
        const uint32_t e = RampEntry(settings, h);
        // The shift divides by 256, not 255, so full shade darkens slightly: channel 200 at shade
        // 255 gives 51000 >> 8 = 199.
        return Rgb((((e >> 16) & 0xFF) * s) >> 8, (((e >> 8) & 0xFF) * s) >> 8, ((e & 0xFF) * s) >> 8);
    });
}

std::unique_ptr<Bitmap> RenderTerrainCombo(PacketRef combination, const DisplaySettings& settings) {
    TerrainComboRef combo = CastToTerrainComboPacket(combination);
    combination.Reset();
    if (!combo || !combo->heightfield) return nullptr;
    // Both parts are taken out first, so the combination itself can be released before rendering
    // starts.
    HFieldRef field = combo->heightfield;
    BMPacketRef colours = combo->bitmap;
    combo.Reset();
    std::unique_ptr<Bitmap> relief = RenderShaded(field, settings);
    // Shaded relief mode needs no colours, and a combination without a bitmap also shows its
    // relief alone.
    if (settings.viewMode == 1 || !colours || !relief) return relief;
    if (colours->Width() != field->Width() || colours->Height() != field->Height())
        colours = ResampleBMPacket(colours, field->Width(), field->Height());
    if (!colours) return relief;
    // The pin comes after the resampling because colours may by then refer to a new packet.
    PinnedPacketRef pin(colours);
    uint32_t* out = DisplayPixels(*relief);
    if (!out || !colours->cells) return relief;
    const rgb96_data_element* in = colours->cells;
    const uint64_t count = colours->CellCount();
    const bool full = settings.viewMode == 0;
    for (uint64_t i = 0; i < count; ++i, ++in, ++out) {
        // The relief is grey, so its low byte is the whole shade. Mode 0 ignores it and uses 255
        // for each cell, which turns a channel of 255 into 65025 >> 8 = 254.
        const uint32_t u = full ? 255u : (*out & 0xFF);
        const uint32_t c = ChannelsOf(*in);
        *out = Rgb((((c >> 16) & 0xFF) * u) >> 8, (((c >> 8) & 0xFF) * u) >> 8, ((c & 0xFF) * u) >> 8);
    }
    return relief;
}

std::unique_ptr<Bitmap> RenderBitmapPacket(PacketRef bitmap) {
    BMPacketRef packet = CastToBMPacket(bitmap);
    bitmap.Reset();
    if (!packet) return nullptr;
    PinnedPacketRef pin(packet);
    std::unique_ptr<Bitmap> image = NewDisplayImage(packet->Width(), packet->Height());
    uint32_t* out = DisplayPixels(*image);
    if (!out || !packet->cells) return image;
    const rgb96_data_element* in = packet->cells;
    // Cells and pixels share one index, so no row arithmetic is needed.
    for (uint64_t i = 0, n = packet->CellCount(); i < n; ++i) out[i] = ChannelsOf(in[i]);
    return image;
}

std::unique_ptr<Bitmap> RenderHeightfieldGrey(PacketRef heightfield) {
    PinnedField f(heightfield);
    heightfield.Reset();
    if (!f) return nullptr;
    return MapCells(*f.field, [](int, int, float h) { return Grey(DisplayChannel(h)); });
}

} // namespace Tellurix
