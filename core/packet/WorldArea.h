#pragma once
// The grid and world rectangle at the head of every area packet and build context.
// Heightfield records store it byte for byte, so its layout is fixed at 52 bytes.
#include <cstddef>
#include <cstdint>

namespace Tellurix { class BinaryReader; class BinaryWriter; }

struct WorldArea {
    int32_t width = 0;            // cells along x
    int32_t height = 0;           // cells along y
    float x0 = 0.0f;              // world x of the first column
    float y0 = 0.0f;              // world y of the first row
    float x1 = 1.0f;              // world x of the last column
    float y1 = 1.0f;              // world y of the last row
    int32_t mode = 0;             // 2: positions are kept normalised (radial gradients)
    float elevationBase = 0.0f;   // world elevation of the value 0
    float elevationRange = 0.0f;  // world elevation span of the values 0 to 1
    float invWidth = 1.0f;        // 1 / (width - 1)
    float invHeight = 1.0f;       // 1 / (height - 1)
    float invDx = 1.0f;           // 1 / (x1 - x0)
    float invDy = 1.0f;           // 1 / (y1 - y0)

    static constexpr size_t kRecordSize = 52;

    // Copies the rectangle and recomputes invDx and invDy.
    void SetExtents(float ax0, float ay0, float ax1, float ay1);
    // Sizes the grid so that the longer side of the rectangle gets n cells and the other side
    // its proportional share, each at least 2, then recomputes the four reciprocal steps.
    void SetResolution(int n);
    // Sets width and height as given and recomputes the four reciprocal steps.
    void SetSize(int32_t w, int32_t h);
    // Recomputes invWidth, invHeight, invDx and invDy from the size and rectangle.
    void UpdateSteps();

    // width × height, 0 when either is not positive.
    uint64_t CellCount() const;

    // The 52 bytes of the record, little-endian.
    bool Read(Tellurix::BinaryReader& in);
    bool Write(Tellurix::BinaryWriter& out) const;

    bool operator==(const WorldArea& o) const;  // bitwise field equality
    bool operator!=(const WorldArea& o) const { return !(*this == o); }
};

static_assert(sizeof(WorldArea) == WorldArea::kRecordSize, "WorldArea is written byte for byte");
static_assert(offsetof(WorldArea, mode) == 24 && offsetof(WorldArea, invWidth) == 36 &&
              offsetof(WorldArea, invDy) == 48, "WorldArea field offsets are part of the record");
