#pragma once
// The multiscale solver: each layer (a heightfield) becomes a pyramid of padded fields, each
// coarser level holding every second sample of the one above and a detail field with what the
// halving loses. A function object runs on the coarsest level first; each finer level is then
// rebuilt from the modified coarse field and its detail, up to level 0, which goes back into
// the layers' packets.
#include <cstdint>
#include <vector>

#include "core/packet/PacketRef.h"
#include "core/packet/WorldArea.h"

class HField;

// Called once per level n >= 1 with the layers' level-n low fields in layer order and a flag
// (1.0 when the level is finer than the solver's rate threshold).
class MSSFunctionObject {
public:
    virtual ~MSSFunctionObject() = default;
    virtual bool operator()(int level, const std::vector<HField*>& fields, float flag) = 0;
};

namespace Multiscale {

// The padded area of a source: (w + 2) x (h + 2) cells over the same world rectangle.
WorldArea PaddedArea(const WorldArea& source);
// The next coarser padded area: the interior halved rounding up plus the border; false when
// either side would fall below 7 cells (5 interior).
bool HalfLevel(const WorldArea& padded, WorldArea& coarser);
// padded(r + 1, c + 1) = source(r, c); the ring repeats the nearest edge cell.
void CopyIntoPadded(const HField& source, HField& padded);
// Row 0 and the last row from their inner neighbours (columns 1 .. W - 2), then columns 0 and
// W - 1 from theirs for every row.
void ReplicateBorder(HField& field);

} // namespace Multiscale

struct MultiScaleLevel {
    HFieldRef low;      // L
    HFieldRef detail;   // R

    // The level below a padded field: every second sample and the detail; an empty pair when
    // the field has no coarser level.
    static MultiScaleLevel Decompose(const HField& padded);
    // A cleared coarser field and a cleared detail field of the padded field's size.
    static MultiScaleLevel MakeEmpty(const HField& padded);
    // Rebuilds the finer padded field from this level; clamps it to 0..1 (NaN to 1).
    void Reconstruct(HField& finer) const;
};

struct MultiScaleLayer {
    static constexpr int kLevels = 16;
    int32_t kind = 0;   // 0 empty, 1 decomposed, 2 accumulating
    MultiScaleLevel levels[kLevels];
    HFieldRef source;
};

class MultiScaleSolver {
public:
    MultiScaleSolver(size_t layerCount, int32_t flag, float rateThreshold, MSSFunctionObject* function)
        : flag(flag), rateThreshold(rateThreshold), layers(layerCount), function(function) {}
    ~MultiScaleSolver() { ReleaseLevels(); }
    MultiScaleSolver(const MultiScaleSolver&) = delete;
    MultiScaleSolver& operator=(const MultiScaleSolver&) = delete;

    // Builds layer i from the packet (kind 1 decomposed, 2 accumulating). Ignored for a null
    // packet or an index past the layers.
    void AddLayer(size_t index, HFieldRef packet, int32_t kind);
    // Runs the function object from the coarsest level to level 1, rebuilding each finer level.
    bool Solve();
    // Copies every layer's level-0 interior into its source packet.
    bool Extract();
    void ReleaseLevels();

    int32_t LevelCount() const { return levelCount; }
    const MultiScaleLayer& Layer(size_t i) const { return layers[i]; }

    int32_t flag = 0;           // non-zero: no level counts as fine
    float rateThreshold = 0.0f; // cells per world unit above which a level is fine
    int32_t levelCount = -1;

private:
    std::vector<MultiScaleLayer> layers;
    MSSFunctionObject* function;
};
