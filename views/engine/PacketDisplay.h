#pragma once
// Packets as 32-bit images (Bitmap format 3, pixels 0x00RRGGBB from the packet core, row r
// of the image row r of the packet): heightfields through a colour ramp, as lit grey relief
// or lit colour; float RGB bitmaps; terrain combinations as colours modulated by relief.
//
// A conversion reads its settings once, from the copy it is given, so that a ramp rebuilt or
// a setting changed on another thread shows only in conversions that start afterwards. Each
// takes its packet handle by value and releases it on every path; a null handle gives null,
// and an allocation failure leaves as the packet core's OutOfMemoryException.
#include <cstdint>
#include <memory>

#include "core/packet/PacketRef.h"

class Bitmap;

namespace Tellurix {

struct DisplaySettings {
    static constexpr int kRampEntries = 4096;

    // The terrain row of the ramps (kRampEntries entries), kept alive by `rampHolder`; null
    // colours every cell black.
    const uint32_t* ramp = nullptr;
    std::shared_ptr<const void> rampHolder;
    float waterLevel = 0.0f;
    bool water = false;
    int32_t viewMode = 0;   // 0 colour table, 1 shaded relief, 2 shaded colour
    float light[3] = {0.0f, 0.0f, 1.0f};
};

constexpr uint32_t kWaterColor = (38u << 16) | (77u << 8) | 127u;

// Channel of a value 0..1: truncated v x 255 within 0..255 (NaN 0).
uint8_t DisplayChannel(float v);
// Ramp entry of a height: truncated h x 4095 within 0..4095 (NaN 0).
int RampIndex(float h);
// Shade of a lighting term: 0 below 0 (or NaN), else truncated t x 255.0 up to 255.
int LightShade(float t);

// By view mode: 0 the colour table with water, 1 shaded relief, 2 shaded colour; other modes null.
std::unique_ptr<Bitmap> RenderHeightfield(PacketRef heightfield, const DisplaySettings& settings);
std::unique_ptr<Bitmap> RenderColorTable(PacketRef heightfield, const DisplaySettings& settings, bool withWater);
std::unique_ptr<Bitmap> RenderShaded(PacketRef heightfield, const DisplaySettings& settings);
std::unique_ptr<Bitmap> RenderShadedColor(PacketRef heightfield, const DisplaySettings& settings);
// Null without a heightfield part; a bitmap part of another size is resampled to the relief's.
std::unique_ptr<Bitmap> RenderTerrainCombo(PacketRef combination, const DisplaySettings& settings);
std::unique_ptr<Bitmap> RenderBitmapPacket(PacketRef bitmap);
std::unique_ptr<Bitmap> RenderHeightfieldGrey(PacketRef heightfield);

} // namespace Tellurix
