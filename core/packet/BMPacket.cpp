/*
 * Creates, copies, stores, samples and converts bitmaps of three floats per cell. Setting an area
 * gives a packet its grid; the cells are then filled by copying, loading, converting a heightfield
 * or resampling another bitmap. A grid may be present while its cells are not, so the operations
 * test the cell pointer before touching data. ResampleBMPacket builds its target from GetBilinear,
 * and Load puts the result of ReadHead into the packet only once all cells have been read.
 */
#include "core/packet/BMPacket.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/packet/CellMath.h"
#include "core/packet/PacketCreation.h"

namespace {
using Tellurix::ClampIndex;
using Tellurix::TruncCell;
// Both comparisons are false for NaN, so it falls through unchanged.
inline float Clamp01Channel(float v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }
} // namespace

BMPacketRef BMPacket::Create() { return CastToBMPacket(Tellurix::CreatePacketOfType(PACKET_BITMAP)); }

BMPacketRef BMPacket::CreateWithArea(const WorldArea& a) {
    BMPacketRef b = Create();
    b->SetArea(a);
    return b;
}

BMPacketRef BMPacket::CreateWithArea(const WorldArea* a) { return a ? CreateWithArea(*a) : Create(); }

BMPacketRef BMPacket::CloneGrid() const {
    BMPacketRef c = Create();
    c->AssignArea(*this);
    c->SetAreaFrom(*this);
    return c;
}

PacketRef BMPacket::Clone() const {
    BMPacketRef c = CloneGrid();
    if (c->cells) {
        // CloneGrid leaves the new cells uninitialised, so a source without cells needs the
        // explicit clear.
        if (cells) std::memcpy(c->cells, cells, c->CellCount() * sizeof(rgb96_data_element));
        else c->Clear();
    }
    return c;
}

void BMPacket::Clear() {
    if (cells) std::fill(cells, cells + CellCount(), rgb96_data_element{});
}

// ---- "PMBD" record --------------------------------------------------------------------------

bool BMPacket::ReadHead(Tellurix::BinaryReader& in, WorldArea& a) {
    // The head is the tag, a version byte, then width and height as 32-bit integers. The caller's
    // area is written only after every check has passed.
    if (!in.ExpectTag("PMBD")) return false;
    uint8_t version = 0;
    if (!in.Read(version) || version != 1) return false;
    int32_t w = 0, h = 0;
    if (!in.Read(w) || !in.Read(h)) return false;
    if (w < 0 || h < 0) return false;
    a = WorldArea();  // the unit square
    a.x0 = a.y0 = 0.0f;
    a.x1 = a.y1 = 1.0f;
    a.mode = 0;
    a.elevationBase = a.elevationRange = 0.0f;
    a.SetSize(w, h);
    return true;
}

bool BMPacket::Load(std::istream& is) {
    Tellurix::BinaryReader in(is);
    WorldArea a;
    if (!ReadHead(in, a)) return false;
    uint64_t n = a.CellCount();
    // The size is tested before allocating, so a count that is refused costs no memory.
    if (!in.Fits(n, sizeof(rgb96_data_element))) return false;
    rgb96_data_element* block = AllocateCells(n);
    // The cells go into a separate block, three floats each, so a short read leaves the packet's
    // old cells alone. Until AdoptCells takes it, this function has to free the block itself.
    if (!in.ReadArray(reinterpret_cast<float*>(block), n * 3)) {
        FreeCells(block);
        return false;
    }
    AdoptCells(a, block);
    return true;
}

bool BMPacket::Save(std::ostream& os) const {
    uint64_t n = CellCount();
    // An empty grid is saved as a bare head; a grid whose cells are absent fails before anything
    // is written.
    if (n && !cells) return false;
    Tellurix::BinaryWriter out(os);
    return out.WriteTag("PMBD") && out.Write(uint8_t(1)) && out.Write(area.width) && out.Write(area.height) &&
           out.WriteArray(reinterpret_cast<const float*>(cells), n * 3);
}

// ---- operations -----------------------------------------------------------------------------

rgb96_data_element BMPacket::GetBilinear(float x, float y) const {
    int w = area.width, h = area.height;
    if (!cells || w <= 0 || h <= 0) return {};
    int xi = TruncCell(x), yi = TruncCell(y);
    float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
    // Past the last column both indices clamp to the same cell, so the fraction no longer matters:
    // with w = 4 and x = 3.6, c0 and c1 are both 3.
    int c0 = ClampIndex(xi, w), c1 = ClampIndex(xi + 1, w);
    int r0 = ClampIndex(yi, h), r1 = ClampIndex(yi + 1, h);
    // The second digit of each name is the row step: each column is blended along y first, then
    // the two results along x.
    auto lerp = [&](float p00, float p01, float p10, float p11) {
        float a = p00 + (p01 - p00) * fy;
        float b = p10 + (p11 - p10) * fy;
        return a + (b - a) * fx;
    };
    const rgb96_data_element &v00 = At(c0, r0), &v01 = At(c0, r1), &v10 = At(c1, r0), &v11 = At(c1, r1);
    return {lerp(v00.r, v01.r, v10.r, v11.r), lerp(v00.g, v01.g, v10.g, v11.g), lerp(v00.b, v01.b, v10.b, v11.b)};
}

void BMPacket::Clamp01Cells(rgb96_data_element* c, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        c[i].r = Clamp01Channel(c[i].r);
        c[i].g = Clamp01Channel(c[i].g);
        c[i].b = Clamp01Channel(c[i].b);
    }
}

void BMPacket::Clamp01() {
    if (cells) Clamp01Cells(cells, CellCount());
}

bool BMPacket::FillFromHField(PacketRef heightfield) {
    HFieldRef hf = CastToHField(heightfield);
    heightfield.Reset();
    if (!hf) return false;
    // The area is taken over even when the heights are absent; the bitmap is then cleared and the
    // call still succeeds.
    SetArea(hf->area);
    if (!cells) return true;
    if (!hf->cells) {
        Clear();
        return true;
    }
    uint64_t n = CellCount();
    for (uint64_t i = 0; i < n; ++i) {
        float v = hf->cells[i];
        cells[i] = {v, v, v};
    }
    return true;
}

BMPacketRef ResampleBMPacket(PacketRef source, int width, int height) {
    BMPacketRef src = CastToBMPacket(source);
    source.Reset();
    if (!src) return BMPacketRef();
    WorldArea a;
    a.x0 = src->area.x0;
    a.y0 = src->area.y0;
    a.x1 = src->area.x1;
    a.y1 = src->area.y1;
    // Only the rectangle is carried over; mode and elevation are reset.
    a.mode = 0;
    a.elevationBase = a.elevationRange = 0.0f;
    a.SetSize(width, height);
    BMPacketRef target = BMPacket::Create();
    target->SetArea(a);
    // This return for a target without cells comes before the divisions by width and height.
    if (!target->cells) return target;
    if (!src->cells || src->area.width <= 0 || src->area.height <= 0) {
        target->Clear();
        return target;
    }
    // These are source cells per target cell. Going from 8 columns to 4 gives fx = 2, so the
    // samples fall at 0.5, 2.5, 4.5 and 6.5.
    float fx = static_cast<float>(src->area.width) / static_cast<float>(width);
    float fy = static_cast<float>(src->area.height) / static_cast<float>(height);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            target->At(j, i) = src->GetBilinear(fx * (static_cast<float>(j) + 0.25f), fy * (static_cast<float>(i) + 0.25f));
    return target;
}
