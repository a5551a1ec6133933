#pragma once
// Height Chooser ("HCMB"): blends a stack of n terrains (heightfields or bitmaps) under a
// guide heightfield. The guide picks a pair of neighbouring terrains and how far to move from
// the lower to the upper one, through a contrast-shaped gain; one mask per terrain tells how
// much it contributed at each cell.
//
// Ports for n = "Number of Inputs" (2..16): input 0 the guide, inputs 1..n the terrains from
// lowest to highest; output 0 the blend, outputs 1..n the masks.
#include <cmath>
#include <cstdint>
#include <vector>

#include "plugins/basic/devices/BasicDevice.h"

// The gain exponent of a transition contrast c (held in 0..0.999): ln(0.5 - 0.5c) / ln(0.5),
// 1 for c = 0.
float ChooserExponent(float contrast);

// gain(t) = (2t)^k / 2 below one half, 1 - (2 - 2t)^k / 2 from there on.
inline float ChooserGain(float t, float k) {
    return t < 0.5f ? std::pow(2.0f * t, k) * 0.5f : 1.0f - std::pow(2.0f - 2.0f * t, k) * 0.5f;
}

// Which terrains a guide value blends: terrain `lower` and the next one by `h` (h = 0 gives
// `lower` alone). The guide is held in 0..1 first (NaN counts as 1, the clipping rule of
// heightfields), so that it always selects terrains of the stack.
struct ChooserPick {
    int lower = 0;
    float h = 0.0f;
    bool single = false;   // the top terrain alone
};
ChooserPick PickTerrains(float guide, int terrains, float k);

// The cells of one build. For heightfield terrains the masks are the terrain packets
// themselves: every cell is read before it is overwritten.
template <class Cell>
struct ChooserCells {
    const float* guide = nullptr;
    std::vector<const Cell*> terrains;
    std::vector<float*> masks;
    Cell* result = nullptr;
    float k = 1.0f;
};

template <class Cell>
inline void ChooseCell(const ChooserCells<Cell>& s, uint64_t i) {
    const int n = static_cast<int>(s.terrains.size());
    const ChooserPick pick = PickTerrains(s.guide[i], n, s.k);
    if (pick.single) {
        s.result[i] = s.terrains[static_cast<size_t>(pick.lower)][i];
        for (int q = 0; q < n; ++q) s.masks[static_cast<size_t>(q)][i] = q == pick.lower ? 1.0f : 0.0f;
        return;
    }
    const Cell lower = s.terrains[static_cast<size_t>(pick.lower)][i];
    const Cell upper = s.terrains[static_cast<size_t>(pick.lower + 1)][i];
    s.result[i] = lower + (upper - lower) * pick.h;
    for (int q = 0; q < n; ++q) {
        float m = 0.0f;
        if (q == pick.lower) m = 1.0f - pick.h;
        else if (q == pick.lower + 1) m = pick.h;
        s.masks[static_cast<size_t>(q)][i] = m;
    }
}

// Cells begin..end - 1.
template <class Cell>
void ChooseCells(const ChooserCells<Cell>& s, uint64_t begin, uint64_t end) {
    for (uint64_t i = begin; i < end; ++i) ChooseCell(s, i);
}

class HeightCombiner : public Brisel::BasicDevice<CombineFilter> {
public:
    static constexpr const char* kTag = "HCMB";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kMinTerrains = 2;
    static constexpr int kMaxTerrains = 16;

    HeightCombiner();

    const char* GetDescription() const override { return "Combine together multiple input terrains based upon a mask guide"; }
    const char* GetTypeName() const override { return "Height Chooser"; }
    bool SupportsPresets() const override { return false; }
    void CopyFrom(Device* other) override;
    bool EditParameters() override;
    // Not built without a guide, with a terrain missing, or with terrains of mixed or other
    // kinds than heightfield and bitmap. A guide or terrain whose grid differs from the
    // guide's, or a guide off the build's grid, throws Tellurix::TXException, as does an
    // empty grid. A stopped walk leaves the device not built.
    bool Activate(BuildContext& context) override;

    // Resizes the ports for the (clamped) count, links of the ports that stay kept, and gives
    // them their names, kinds and optional flags.
    void ApplyPortRule();

protected:
    void AfterLoad(uint8_t version) override;

private:
    template <class Cell>
    bool Walk(ChooserCells<Cell>& cells, const PacketRef& result, BuildContext& context);
};
