/*
 * Gives each cell the lowest or highest value of its neighbourhood. Activate settles radius and
 * action, then calls Erode or Dilate, which differ only in the flag they hand to Operate. Operate
 * builds one kernel and lets a visitor run a fold function per cell: once for the disc, twice for
 * the other shapes, with the two grids swapping roles. A stopped pass returns false, which ends
 * the build without output.
 */
#include "plugins/basic/devices/Expander.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "core/device/DeviceBuild.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/PacketVisitor.h"
#include "plugins/basic/devices/ReferenceScale.h"

using namespace Brisel;

namespace Brisel {

// The radius must be positive for the hybrid shape, whose weights divide by r * r; Activate
// returns earlier for r <= 0. The square needs neither list.
MorphKernel::MorphKernel(int radius, bool erosion, int filterShape) : r(radius), erode(erosion), shape(filterShape) {
    if (shape == EXPAND_HYBRID) {
        const float invR2 = 1.0f / static_cast<float>(r * r);
        // For r = 2 the weights are 0, 0.75, 1, 0.75, 0, with offset k stored at index k + r.
        for (int k = -r; k <= r; ++k) weights.push_back(1.0f - static_cast<float>(k * k) * invR2);
    } else if (shape == EXPAND_DISC) {
        // The strict comparison drops the rim: r = 1 keeps only the centre cell, r = 2 the 3 x 3
        // block around it.
        for (int i = -r; i <= r; ++i)
            for (int j = -r; j <= r; ++j)
                if (i * i + j * j < r * r) disc.insert(disc.end(), {j, i});
    }
}

namespace {

inline int ClampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// The fold of one sample into the running value.
inline float Fold(const MorphKernel& k, float acc, float v) {
    // A NaN sample fails either comparison and leaves the running value as it was.
    return k.erode ? (v < acc ? v : acc) : (v > acc ? v : acc);
}

// A sample weighted for the hybrid shape: erosion 1 - w + v w, dilation v w.
inline float Weighted(const MorphKernel& k, float v, int t) {
    const float w = k.weights[static_cast<size_t>(t)];
    // Erosion scales the distance below 1: v = 0.2 with w = 0.75 gives 0.4. A weight of 0 yields
    // the start value, 1 or 0, so a finite sample there cannot change the fold.
    return k.erode ? 1.0f - w + v * w : v * w;
}

// src[base + (lo..hi) * stride] folded, k = lo..hi being the offsets -r..r clipped.
inline float FoldLine(const float* src, size_t base, ptrdiff_t stride, int lo, int hi, const MorphKernel& k) {
    float acc = k.Start();
    const float* p = src + base;
    if (k.shape == EXPAND_HYBRID) {
        for (int o = lo; o <= hi; ++o) acc = Fold(k, acc, Weighted(k, p[o * stride], o + k.r));
    } else {
        for (int o = lo; o <= hi; ++o) acc = Fold(k, acc, p[o * stride]);
    }
    return acc;
}

} // namespace

float MorphFoldVertical(const float* src, int width, int height, int x, int y, const MorphKernel& k) {
    // With y = 1 and r = 3, lo becomes -1, so the fold needs no bounds check of its own.
    const int lo = std::max(-k.r, -y);
    const int hi = std::min(k.r, height - 1 - y);
    const size_t base = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
    return FoldLine(src, base, static_cast<ptrdiff_t>(width), lo, hi, k);
}

float MorphFoldHorizontal(const float* src, int width, int x, int y, const MorphKernel& k) {
    const int lo = std::max(-k.r, -x);
    const int hi = std::min(k.r, width - 1 - x);
    const size_t base = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
    return FoldLine(src, base, 1, lo, hi, k);
}

float MorphFoldDisc(const float* src, int width, int height, int x, int y, const MorphKernel& k) {
    float acc = k.Start();
    for (size_t n = 0; n + 1 < k.disc.size(); n += 2) {
        const int cx = ClampIndex(x + k.disc[n], width);
        const int cy = ClampIndex(y + k.disc[n + 1], height);
        acc = Fold(k, acc, src[static_cast<size_t>(cx) + static_cast<size_t>(cy) * static_cast<size_t>(width)]);
    }
    return acc;
}

} // namespace Brisel

namespace {

// Progress of the two passes of one operation: every (2 H) / 100 rows one more percent.
// Rows finish on several threads, so the row count is atomic.
class PercentCounter {
public:
    // With 1025 rows the step is 20, so row 2040 of 2050 would give 102 and is capped at 100.
    // Below 50 rows the division gives 0, and the minimum of 1 keeps the modulo valid.
    PercentCounter(Device* device, BuildContext& context, int height)
        : device(device), context(&context), step(std::max(2 * height / 100, 1)) {}
    // The visitor's own counts are ignored because this one runs on through both passes. fetch_add
    // gives each call a different row number, so no step is reported twice.
    bool operator()(int, int) {
        const int rows = done.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (rows % step != 0) return true;
        return context->Progress(device, std::min(rows / step, 100), 100);
    }

private:
    Device* device;
    BuildContext* context;
    int step;
    std::atomic<int> done{0};
};

bool Operate(Device* device, BuildContext& context, const HFieldRef& source, const HFieldRef& destination, int r,
             int filterType, bool erode) {
    Tellurix::PacketVisitor<HField> visitor(destination);   // throws for a packet without cells
    visitor.AddPacket(destination);
    visitor.SetThreadsAllowed(context.threadsAllowed);
    // The folds index both cell arrays with the destination's width and height, so a mismatch must
    // be caught before the first read.
    Tellurix::RequireSameGrid(destination, source, "source");
    const MorphKernel kernel(r, erode, filterType);
    const int w = destination->Width(), h = destination->Height();
    HField& s = *source;
    HField& d = *destination;

    if (filterType == EXPAND_DISC) {
        return visitor.Visit([&](const Tellurix::VisitCursor<float>& c) {
            *c.Cell(0) = MorphFoldDisc(s.cells, w, h, c.column, c.row, kernel);
        });
    }

    // Folding columns, then the rows of that result, covers the full square, and the hybrid
    // weights of both offsets multiply. Each pass reads one grid and writes the other, so no cell
    // sees values already changed by the same pass.
    PercentCounter counter(device, context, h);
    visitor.SetProgress([&counter](int done, int total) { return counter(done, total); });
    if (!visitor.Visit([&](const Tellurix::VisitCursor<float>& c) {
            d.cells[c.index] = MorphFoldVertical(s.cells, w, h, c.column, c.row, kernel);
        }))
        return false;
    // The roles exchange: the horizontal pass reads the destination and writes the source.
    if (!visitor.Visit([&](const Tellurix::VisitCursor<float>& c) {
            s.cells[c.index] = MorphFoldHorizontal(d.cells, w, c.column, c.row, kernel);
        }))
        return false;
    std::copy(s.cells, s.cells + s.CellCount(), d.cells);
    return true;
}

} // namespace

bool Expander::Erode(Device* device, BuildContext& context, const HFieldRef& source, const HFieldRef& destination,
                     int r, int filterType) {
    return Operate(device, context, source, destination, r, filterType, true);
}

bool Expander::Dilate(Device* device, BuildContext& context, const HFieldRef& source, const HFieldRef& destination,
                      int r, int filterType) {
    return Operate(device, context, source, destination, r, filterType, false);
}

Expander::Expander() : BasicDevice(kTag, &Brisel::CreateDevice<Expander>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    // Each choice's position is its number in the enums of Expander.h, which the code compares
    // with the stored value, so both orders must stay in step.
    AddParameter(Parameter::Choice("Action", 0, {"Max", "Min", "Swell", "Tighten"}));
    AddParameter(Parameter::Choice("Filter type", 0, {"Square (fast)", "Circular (slow)", "Hybrid (fast)"}));
    AddParameter(Parameter::Integer("Distance", 0, 0, 32));
    AddParameter(Parameter::Boolean("Scale-independant", true));
    Brisel::DescribeParameter(*this, 0, "Specifies the operation to perform on the terrain");
    Brisel::DescribeParameter(*this, 1, "The shape of the comparison kernel. Terrain features tend to take on this shape");
    Brisel::DescribeParameter(*this, 2, "How large the shape kernel is; this controls how strongly the terrain is effected");
    Brisel::DescribeParameter(*this, 3,
                              "Scale independance ensures the effect doesn't change radically between a low and high resolution render");
}

bool Expander::Activate(BuildContext& context) {
    HFieldRef input = CastToHField(RetrieveInput(0, context));
    if (!input) return false;
    int r = GetIntParameter("Distance");
    if (GetBoolParameter("Scale-independant")) r = Brisel::CellsAtReferenceScale(r, input->area);
    // A grid one column wide ends at r = 0 here and takes the pass-through below.
    if (r >= input->Width()) r = input->Width() - 1;
    if (r <= 0) {
        SetOutput(std::move(input), 0, context);
        return true;
    }

    const int type = GetIntParameter("Filter type");
    HFieldRef result = HField::Create();
    result->SetAreaFrom(*input);
    result->Clear();
    bool complete = true;
    switch (GetIntParameter("Action")) {
    case EXPAND_MAX: complete = Dilate(this, context, input, result, r, type); break;
    case EXPAND_MIN: complete = Erode(this, context, input, result, r, type); break;
    case EXPAND_SWELL:
        // The second operation writes back into input, and && skips it when the first was stopped.
        // The disc leaves the final cells in input alone, hence the copy.
        complete = Erode(this, context, input, result, r, type) && Dilate(this, context, result, input, r, type);
        if (complete) std::copy(input->cells, input->cells + input->CellCount(), result->cells);
        break;
    case EXPAND_TIGHTEN:
        complete = Dilate(this, context, input, result, r, type) && Erode(this, context, result, input, r, type);
        if (complete) std::copy(input->cells, input->cells + input->CellCount(), result->cells);
        break;
    default: break;   // an action outside the list leaves the cleared grid
    }
    if (!complete) return false;   // stopped: not built
    // Cells may still lie outside 0..1: a minimum has no lower bound and a maximum no upper one.
    result->Clamp01();
    result->displayHint = input->displayHint;
    SetOutput(std::move(result), 0, context);
    return true;
}
