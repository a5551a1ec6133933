#pragma once
// Heightfield packets: one float per cell, normally a normalised height 0 to 1.
#include "core/packet/TXGridPacket.h"

class HField : public TXGridPacket<float> {
public:
    static constexpr int kPacketType = PACKET_HEIGHTFIELD;

    // A new heightfield from the packet core: 0 × 0, no cells.
    static HFieldRef Create();
    // Create, then SetArea (cells allocated, not initialised). A null area gives Create's.
    static HFieldRef CreateWithArea(const WorldArea& a);
    static HFieldRef CreateWithArea(const WorldArea* a);

    PacketRef Clone() const override;
    // A new heightfield with this one's grid and area: cells allocated, not initialised.
    HFieldRef CloneGrid() const;
    void Clear() override;
    int GetType() const override { return PACKET_HEIGHTFIELD; }
    const char* GetTypeName() const override { return "Heightfield"; }
    bool IsSerializable() const override { return true; }
    // The "LFHD" record: version 2 written; versions 0 and 1 read through their own branch.
    // A record that fails (wrong tag, bad sizes, early end) answers false and leaves the
    // packet as it was.
    bool Load(std::istream& in) override;
    bool Save(std::ostream& out) const override;
    // The record up to its first cell: the grid it holds (width by height cells, row-major,
    // little-endian floats, follow). False where Load would refuse the head.
    static bool ReadHead(Tellurix::BinaryReader& in, WorldArea& area);
    int GetColor() const override { return 0x000000; }

    // Bilinear height at fractional cell coordinates (column x, row y), indices clamped.
    float GetBilinear(float x, float y) const;
    // Slope at a cell in elevation per world unit along x and along y (rows increasing):
    // central differences inside, one-sided at the borders. (0, 0) outside the grid.
    void GetGradient(int x, int y, float& gx, float& gy) const;
    // The same in normalised height per world unit (not multiplied by elevationRange).
    void GetGradientUnscaled(int x, int y, float& gx, float& gy) const;
    // Lowest and highest cell; NaN cells never replace either; no cells: unchanged. The
    // threaded passes below run in row bands on the pool, with the same results.
    void GetMinMax(float& min, float& max, bool threaded = false) const;
    // Every cell to 0..1; NaN becomes 1.
    void Clamp01(bool threaded = false);
    // The same for n cells of a row.
    static void Clamp01Cells(float* cells, uint64_t n);
    // Stretches the cells to 0..1; equal lowest and highest clears the packet.
    void Normalize(bool threaded = false);
    // Normalize's result for `source` written into this field's cells (same grid; this
    // field may be the source).
    void NormalizeFrom(const HField& source, bool threaded = false);
    // Every cell to `value`.
    void Fill(float value, bool threaded = false);
};

// Reverses the row order of a heightfield or bitmap in place; other packets are left alone.
void FlipPacketVertically(PacketRef packet);
// A new heightfield of the given size over the source's area, bilinearly resampled.
// Null source: null handle.
HFieldRef ResampleHField(PacketRef source, int width, int height);
// Fills the target's cells from the source: target cell (j, i) samples the source at
// (j (sw - 1) / (tw - 1), i (sh - 1) / (th - 1)).
void ResampleHFieldInto(const HField& source, HField& target);
