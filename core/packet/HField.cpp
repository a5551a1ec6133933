/*
 * Creates, copies, stores, samples and rescales heightfields, one float per cell. The area fixes
 * the grid and its world extents, while the cells may be absent, so reads and writes of cells are
 * guarded by a pointer test. Whole-field passes such as Clamp01, Fill and NormalizeFrom hand index
 * ranges to ForCellBands, and the threaded flag is passed on to it. Load checks a head and reads
 * into a block of its own before the packet changes. GetBilinear is the sampler behind resampling,
 * and Differences serves both gradient methods.
 */
#include "core/packet/HField.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/device/CellBands.h"
#include "core/io/BinaryStream.h"
#include "core/packet/BMPacket.h"
#include "core/packet/CellMath.h"
#include "core/packet/PacketCreation.h"


namespace {

using Tellurix::ClampIndex;
using Tellurix::TruncCell;

} // namespace

// ---- creation and copies --------------------------------------------------------------------

HFieldRef HField::Create() { return CastToHField(Tellurix::CreatePacketOfType(PACKET_HEIGHTFIELD)); }

HFieldRef HField::CreateWithArea(const WorldArea& a) {
    HFieldRef h = Create();
    h->SetArea(a);
    return h;
}

HFieldRef HField::CreateWithArea(const WorldArea* a) { return a ? CreateWithArea(*a) : Create(); }

HFieldRef HField::CloneGrid() const {
    HFieldRef c = Create();
    c->AssignArea(*this);
    c->SetAreaFrom(*this);
    return c;
}

PacketRef HField::Clone() const {
    HFieldRef c = CloneGrid();
    if (c->cells) {
        // A source without cells (paged out) gives cleared cells, never uninitialised ones.
        if (cells) std::memcpy(c->cells, cells, c->CellCount() * sizeof(float));
        else c->Clear();
    }
    return c;
}

void HField::Clear() { Fill(0.0f, false); }

// ---- "LFHD" record --------------------------------------------------------------------------

bool HField::ReadHead(Tellurix::BinaryReader& in, WorldArea& a) {
    // On failure the area may already be partly overwritten, so callers should pass a scratch one,
    // as Load does.
    if (!in.ExpectTag("LFHD")) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    // Every version from 2 up is read with this layout: the full area, then a byte count that is
    // read only to reach the first cell.
    if (version >= 2) {
        uint64_t byteCount = 0;  // not trusted: the area decides how many cells follow
        if (!a.Read(in) || !in.Read(byteCount)) return false;
        if (a.width < 0 || a.height < 0) return false;
    } else {
        // Versions 0 and 1: size and extents only; the grid follows the area sizing rule.
        int32_t w = 0, h = 0;
        float xExtent = 0, yExtent = 0;
        // These two are read to move past them; neither affects the grid.
        uint32_t unused = 0, count = 0;
        if (!in.Read(w) || !in.Read(h) || !in.Read(xExtent) || !in.Read(yExtent) || !in.Read(unused) ||
            !in.Read(count))
            return false;
        // Negative sides are refused here, before a cell count is derived from them.
        if (w < 0 || h < 0) return false;
        a.x0 = 0.0f;
        a.y0 = 0.0f;
        a.x1 = xExtent;
        a.y1 = yExtent;
        a.mode = 0;
        a.elevationBase = 0.0f;
        a.elevationRange = 0.0f;
        // The stored cells as they are: the sizing rule would derive the shorter side.
        a.SetSize(w, h);
    }
    return true;
}

bool HField::Load(std::istream& is) {
    Tellurix::BinaryReader in(is);
    WorldArea a;
    if (!ReadHead(in, a)) return false;
    uint64_t n = a.CellCount();
    // Asking whether the cells fit comes before the allocation, so a refused count allocates
    // nothing.
    if (!in.Fits(n, sizeof(float))) return false;
    float* block = AllocateCells(n);
    // A failed read frees the block and leaves the current area and cells in place; on success
    // AdoptCells takes both together, so they cannot disagree.
    if (!in.ReadArray(block, n)) {
        FreeCells(block);
        return false;
    }
    AdoptCells(a, block);
    return true;
}

bool HField::Save(std::ostream& os) const {
    uint64_t n = CellCount();
    if (n && !cells) return false;  // no data to write (paged out or freed)
    Tellurix::BinaryWriter out(os);
    // The byte count covers the cells only: a 4 by 3 grid writes 48. The chain stops at the first
    // failed write, which can leave a partial record in the stream.
    return out.WriteTag("LFHD") && out.Write(uint8_t(2)) && area.Write(out) &&
           out.Write(uint64_t(n * sizeof(float))) && out.WriteArray(cells, n);
}

// ---- sampling and statistics ----------------------------------------------------------------

float HField::GetBilinear(float x, float y) const {
    int w = area.width, h = area.height;
    if (!cells || w <= 0 || h <= 0) return 0.0f;
    int xi = TruncCell(x), yi = TruncCell(y);
    float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
    // Clamping both neighbours repeats the edge cell beyond the last column or row, so the lookups
    // stay inside the grid.
    int c0 = ClampIndex(xi, w), c1 = ClampIndex(xi + 1, w);
    int r0 = ClampIndex(yi, h), r1 = ClampIndex(yi + 1, h);
    // a blends column c0 along y, b does the same for c1, and the return blends them along x. With
    // rows (0, 1) and (2, 3), position (0.5, 0.5) gives a = 1, b = 2 and a result of 1.5.
    float a = At(c0, r0) + (At(c0, r1) - At(c0, r0)) * fy;
    float b = At(c1, r0) + (At(c1, r1) - At(c1, r0)) * fy;
    return a + (b - a) * fx;
}

namespace {
// Central differences inside, one-sided at the borders, times k (and k / 2 inside).
void Differences(const HField& f, int x, int y, double k, float& gx, float& gy) {
    int w = f.area.width, h = f.area.height;
    gx = gy = 0.0f;
    // A position off the grid, or a field without cells, reports a flat gradient instead of
    // clamping to the edge.
    if (!f.cells || x < 0 || y < 0 || x >= w || y >= h) return;
    // Heights are widened before subtracting, so the result is rounded to float only once, at the
    // end.
    auto v = [&](int cx, int cy) { return static_cast<double>(f.At(cx, cy)); };
    double dx = 0, dy = 0;
    // Inner cells span two steps and are therefore halved. For a row 0, 1, 4 with k = 1 the
    // results are 1, 2 and 3. A side of one cell has no neighbour and keeps 0.
    if (w >= 2) {
        if (x == 0) dx = (v(1, y) - v(0, y)) * k;
        else if (x == w - 1) dx = (v(x, y) - v(x - 1, y)) * k;
        else dx = (v(x + 1, y) - v(x - 1, y)) * k / 2;
    }
    if (h >= 2) {
        if (y == 0) dy = (v(x, 1) - v(x, 0)) * k;
        else if (y == h - 1) dy = (v(x, y) - v(x, y - 1)) * k;
        else dy = (v(x, y + 1) - v(x, y - 1)) * k / 2;
    }
    gx = static_cast<float>(dx);
    gy = static_cast<float>(dy);
}

// 512 columns over 2 world units give 256. An empty or reversed x range gives 0, which makes the
// gradients 0 instead of dividing by zero. The y differences are scaled by this figure too.
double CellsPerUnit(const WorldArea& a) {
    return a.x1 > a.x0 ? static_cast<double>(a.width) / (static_cast<double>(a.x1) - a.x0) : 0.0;
}
} // namespace

// Multiplying by the elevation range turns stored heights into elevations, so a field whose range
// is 0 has a zero gradient here; GetGradientUnscaled still shows its slope.
void HField::GetGradient(int x, int y, float& gx, float& gy) const {
    Differences(*this, x, y, CellsPerUnit(area) * area.elevationRange, gx, gy);
}

void HField::GetGradientUnscaled(int x, int y, float& gx, float& gy) const {
    Differences(*this, x, y, CellsPerUnit(area), gx, gy);
}

void HField::GetMinMax(float& mn, float& mx, bool threaded) const {
    Tellurix::BandedMinMax(cells, CellCount(), threaded, mn, mx);
}

void HField::Clamp01Cells(float* c, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        float v = c[i];
        // NaN needs its own test, since it would fail both comparisons below and stay in the
        // field.
        if (std::isnan(v)) c[i] = 1.0f;
        else if (v < 0.0f) c[i] = 0.0f;
        else if (v > 1.0f) c[i] = 1.0f;
    }
}

void HField::Clamp01(bool threaded) {
    if (!cells) return;
    float* c = cells;
    Tellurix::ForCellBands(CellCount(), threaded,
                           [c](uint64_t begin, uint64_t end) { Clamp01Cells(c + begin, end - begin); });
}

void HField::Normalize(bool threaded) { NormalizeFrom(*this, threaded); }

// The loop runs over this field's cell count, so the source must hold at least as many cells.
// Source and target may be the same field: the extremes are found before any write, and each cell
// is read only for its own result.
void HField::NormalizeFrom(const HField& source, bool threaded) {
    if (!cells || !source.cells) return;
    float mn = 0, mx = 0;
    source.GetMinMax(mn, mx, threaded);
    // A flat field has no span to divide by and becomes all zeros.
    if (mn == mx) {
        Fill(0.0f, threaded);
        return;
    }
    const float span = mx - mn;
    const float* in = source.cells;
    float* out = cells;
    Tellurix::ForCellBands(CellCount(), threaded, [=](uint64_t begin, uint64_t end) {
        // With extremes 2 and 6, a height of 3 becomes (3 - 2) / 4 = 0.25.
        for (uint64_t i = begin; i < end; ++i) out[i] = (in[i] - mn) / span;
    });
}

void HField::Fill(float value, bool threaded) {
    if (!cells) return;
    float* c = cells;
    Tellurix::ForCellBands(CellCount(), threaded, [=](uint64_t begin, uint64_t end) {
        std::fill(c + begin, c + end, value);
    });
}

// ---- grid functions -------------------------------------------------------------------------

namespace {
// Works on either grid packet, as it needs only cells and area.
template <class Grid>
void FlipRows(Grid& g) {
    if (!g.cells || g.area.width <= 0) return;
    size_t w = static_cast<size_t>(g.area.width);
    int h = g.area.height;
    // Going only to half the height keeps rows from being swapped back. With 5 rows, 0 trades with
    // 4 and 1 with 3, while row 2 stays.
    for (int i = 0; i < h / 2; ++i) {
        auto* a = g.cells + static_cast<size_t>(i) * w;
        auto* b = g.cells + static_cast<size_t>(h - 1 - i) * w;
        std::swap_ranges(a, a + w, b);
    }
}
} // namespace

// The flip happens in place, so other holders of the packet see it too. Packets of other types are
// left unchanged.
void FlipPacketVertically(PacketRef packet) {
    if (!packet) return;
    if (HFieldRef h = CastToHField(packet)) FlipRows(*h);
    else if (BMPacketRef b = CastToBMPacket(packet)) FlipRows(*b);
}

HFieldRef ResampleHField(PacketRef source, int width, int height) {
    HFieldRef src = CastToHField(source);
    source.Reset();
    if (!src) return HFieldRef();
    // The whole area is copied, so the elevation settings carry over, which ResampleBMPacket does
    // not do.
    WorldArea a = src->area;
    a.SetSize(width, height);
    HFieldRef target = HField::Create();
    target->SetArea(a);
    ResampleHFieldInto(*src, *target);
    return target;
}

void ResampleHFieldInto(const HField& source, HField& target) {
    // The target's own area sets the output size, so it must have its grid before the call.
    if (!target.cells) return;
    int tw = target.area.width, th = target.area.height;
    int sw = source.area.width, sh = source.area.height;
    if (!source.cells || sw <= 0 || sh <= 0) {
        target.Clear();
        return;
    }
    // A target of one column or row samples the source's first one.
    float sx = static_cast<float>(sw - 1), sy = static_cast<float>(sh - 1);
    // First and last cells of both grids line up: 5 source columns onto 3 give sx = 4 and dx = 2,
    // so the samples fall at 0, 2 and 4. The fallback of 1 avoids dividing by zero for a single
    // column.
    float dx = tw > 1 ? static_cast<float>(tw - 1) : 1.0f;
    float dy = th > 1 ? static_cast<float>(th - 1) : 1.0f;
    for (int i = 0; i < th; ++i) {
        float y = static_cast<float>(i) * sy / dy;
        float* row = target.cells + static_cast<size_t>(i) * static_cast<size_t>(tw);
        for (int j = 0; j < tw; ++j) row[j] = source.GetBilinear(static_cast<float>(j) * sx / dx, y);
    }
}
