#pragma once
// Packet to screen-image conversions: heightfields through a colour ramp, as lit grey relief
// or lit colour; float RGB bitmaps to 8-bit colour; terrain combinations as their colours
// modulated by relief. Each result is a new 32-bit Bitmap (pixels 0x00RRGGBB, row r of the
// image is row r of the packet) whose pixels come from the packet core, or null for a null
// handle. Allocation failure passes the packet core's OutOfMemoryException on. The handles
// are taken by value and released before the call returns, on every path.
//
// Settings come as one DisplaySettings value, copied by the caller before the conversion
// starts, so a conversion never sees half of a change. Plain code, no Qt.
#include <cstdint>
#include <memory>

#include "core/image/Bitmap.h"
#include "core/packet/PacketRef.h"

namespace Tellurix {

struct DisplaySettings {
    static constexpr int kRampEntries = 4096;
    // The terrain row of the ramps: kRampEntries entries 0x00RRGGBB, or null (black).
    const uint32_t* ramp = nullptr;
    // Keeps the ramp's storage alive while the settings are in use.
    std::shared_ptr<const void> rampOwner;
    float waterLevel = 0.0f;
    bool showWater = false;
    int32_t viewMode = 0;   // 0 colour table, 1 shaded relief, 2 shaded colour
    float light[3] = {0.0f, 0.0f, 1.0f};
};

// The water colour as a pixel value.
inline constexpr uint32_t kWaterPixel = (38u << 16) | (77u << 8) | 127u;

// Truncated v × 255 clamped to 0..255; NaN gives 0.
int ChannelValue(float v);
// Truncated h × 4095 clamped to 0..4095; NaN gives 0.
int RampIndex(float h);
// The lighting term for a normal (nx, ny, nz): 0 below zero, else truncated t × 255 clamped.
int ShadeValue(float nx, float ny, float nz, const float light[3]);

// By view mode: 0 colour table with water, 1 shaded relief, 2 shaded colour; else null.
std::unique_ptr<Bitmap> RenderHeightfield(PacketRef heightfield, const DisplaySettings& s);
std::unique_ptr<Bitmap> RenderColorTable(PacketRef heightfield, const DisplaySettings& s, bool withWater);
std::unique_ptr<Bitmap> RenderShaded(PacketRef heightfield, const DisplaySettings& s);
std::unique_ptr<Bitmap> RenderShadedColor(PacketRef heightfield, const DisplaySettings& s);
// A combination without a heightfield gives null; a bitmap of another size than the
// heightfield is resampled to the heightfield's size first.
std::unique_ptr<Bitmap> RenderTerrainCombo(PacketRef combo, const DisplaySettings& s);
std::unique_ptr<Bitmap> RenderBitmapPacket(PacketRef bitmap);
std::unique_ptr<Bitmap> RenderHeightfieldGrey(PacketRef heightfield);

} // namespace Tellurix
