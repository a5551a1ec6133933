/*
 * Turns a measure of each heightfield cell into a 0..1 mask through a band with soft edges.
 * BandSelector::Activate reads the rule once, cuts the rows into blocks and hands each to Select,
 * whose default form measures the rows and then applies SelectBand to the result. The slope
 * functions supply such a measure: RowInput picks the neighbouring rows and scales, a gradient
 * step fills the x and y parts, and an arctangent makes slopes of them. Blocks write separate rows
 * of the mask and only read the input and the rule, so their order does not matter.
 */
#include "plugins/standard/filters/Selectors.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/packet/CellMath.h"
#include "core/device/Parameter.h"
#include "core/device/ThreadHelper.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/VectorKernels.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Corvex {

namespace {

// The narrowest edge: a falloff of 0 (or a damaged one) is a step, not a division by zero.
constexpr float kMinimumFalloff = 0.0001f;

// A BandRule with its division and logarithm done once, so that the work per cell needs neither.
struct PreparedRule {
    float minimum, maximum, falloff, inverse;
    float expScale;   // 1 / ln 2
    bool linear, invert;
};

PreparedRule Prepare(const BandRule& r) {
    // Written as a >= test so that a NaN falloff fails it and takes the minimum as well.
    const float c = r.falloff >= kMinimumFalloff ? r.falloff : kMinimumFalloff;
    return {r.minimum, r.maximum, c, 1.0f / c, 1.0f / std::log(2.0f), r.falloffType == 0, r.invert};
}

using Tellurix::Clamp01;

inline float Member(float m, const PreparedRule& r) {
    float a;
    // With minimum above maximum no measure is inside the band; one strictly between the two takes
    // its distance from maximum.
    if (m >= r.minimum && m <= r.maximum) {
        a = 1.0f;
    } else {
        // A NaN measure lands here with d NaN: 0 when linear, NaN (then 1) when exponential.
        const float d = (m < r.minimum && m <= r.maximum) ? r.minimum - m : m - r.maximum;
        // Distance in falloff widths. For a band of 0..0.5 with falloff 0.3, a measure of 0.65 has
        // d = 0.15 and x = 0.5: linear gives 0.5, exponential exp(-0.721), about 0.486. Linear is
        // cut to 0 beyond one width, while exponential only fades.
        const float x = d * r.inverse;
        if (r.linear) a = d <= r.falloff ? 1.0f - x : 0.0f;
        else a = std::exp(-x * r.expScale);
    }
    // Inverting must come before the clamp: a NaN from the exponential branch stays NaN here and
    // leaves the clamp as 1, where clamping first would turn the inverted one into 0.
    if (r.invert) a = 1.0f - a;
    return Clamp01(a);
}

} // namespace

float BandMembership(float measure, const BandRule& rule) { return Member(measure, Prepare(rule)); }

void SelectBand(const float* measure, float* out, size_t n, const BandRule& rule) {
    const PreparedRule r = Prepare(rule);
    if (r.linear) return VectorKernels::SelectBandLinear(measure, out, n, r.minimum, r.maximum, r.falloff, r.inverse, r.invert);
    for (size_t i = 0; i < n; ++i) out[i] = Member(measure[i], r);
}

void SlopeMeasure(const HField& field, float* out) { SlopeMeasureRows(field, out, 0, field.Height()); }

namespace {

// The differences of row y as HField::GetGradientUnscaled takes them: cells per world unit
// along x scale both axes, central differences halve it; one-sided differences at the ends.
struct GradientRowInput {
    // up is row y + 1 and down is row y - 1. At the border the missing neighbour is row itself, so
    // the same subtraction yields the one-sided difference.
    const float* row;
    const float* up;     // null for a field of one row: no y part
    const float* down;
    double k, ky;
};

GradientRowInput RowInput(const HField& field, int y) {
    const int w = field.Width(), h = field.Height();
    const WorldArea& a = field.area;
    // An area without a positive width gives k = 0, which makes finite cells flat instead of
    // dividing by zero.
    const double k = a.x1 > a.x0 ? static_cast<double>(w) / (static_cast<double>(a.x1) - a.x0) : 0.0;
    const size_t W = static_cast<size_t>(w);
    const float* row = field.cells + static_cast<size_t>(y) * W;
    if (h < 2) return {row, nullptr, nullptr, k, 0.0};
    const float* up = y == h - 1 ? row : row + W;
    const float* down = y == 0 ? row : row - W;
    // With 256 cells over 512 units k is 0.5: the first and last rows span one cell and use 0.5,
    // an inner row spans two and uses 0.25.
    return {row, up, down, k, y == 0 || y == h - 1 ? k : k / 2};
}

// The gradient of a row's end cells (all of it when it is shorter than 3 cells): cell 0 and,
// when the row has two cells or more, cell w - 1.
void EndGradients(const GradientRowInput& r, int w, float* ex, float* ey) {
    // e is the slot in ex and ey, x the cell it describes. The difference is scaled in double and
    // rounded to float once.
    auto at = [&](int e, int x, double dx) {
        ex[e] = static_cast<float>(dx);
        ey[e] = r.up ? static_cast<float>((static_cast<double>(r.up[x]) - r.down[x]) * r.ky) : 0.0f;
    };
    // A single cell has no x difference but keeps its y part. Slot 1 stays unwritten, so callers
    // may rely on it only when w >= 2.
    if (w < 2) return at(0, 0, 0.0);
    at(0, 0, (static_cast<double>(r.row[1]) - r.row[0]) * r.k);
    at(1, w - 1, (static_cast<double>(r.row[w - 1]) - r.row[w - 2]) * r.k);
}

void GradientEnds(const GradientRowInput& r, int w, float* gx, float* gy) {
    float ex[2], ey[2];
    EndGradients(r, w, ex, ey);
    gx[0] = ex[0], gy[0] = ey[0];
    if (w >= 2) gx[w - 1] = ex[1], gy[w - 1] = ey[1];
}

void GradientRowScalar(const GradientRowInput& r, int w, float* gx, float* gy) {
    GradientEnds(r, w, gx, gy);
    for (int x = 1; x < w - 1; ++x) {
        // Neighbours of 0.2 and 0.6 with k = 0.5 give 0.4 * 0.5 / 2 = 0.1.
        gx[x] = static_cast<float>((static_cast<double>(r.row[x + 1]) - r.row[x - 1]) * r.k / 2);
        gy[x] = r.up ? static_cast<float>((static_cast<double>(r.up[x]) - r.down[x]) * r.ky) : 0.0f;
    }
}

void GradientRowVector(const GradientRowInput& r, int w, float* gx, float* gy) {
    GradientEnds(r, w, gx, gy);
    VectorKernels::GradientRow(r.row, r.up, r.down, static_cast<size_t>(w), r.k, r.ky, gx, gy);
}

// Guards the row functions below: for a field without cells, or a range reaching outside its rows,
// they return with their output untouched.
bool MeasurableRows(const HField& field, int first, int count) {
    return field.Width() > 0 && field.Height() > 0 && field.cells && first >= 0 && count > 0 &&
           first + count <= field.Height();
}

// Rows first .. first + count - 1 of the gradient through `gradient`, the x parts into gx
// (count rows), the y parts into gy (the same, or one row reused when gyStride is 0); then
// `row(r)` for each finished row r.
template <class Gradient, class Row>
void GradientRows(const HField& field, int first, int count, float* gx, float* gy, size_t gyStride, Gradient&& gradient,
                  Row&& row) {
    const size_t W = static_cast<size_t>(field.Width());
    for (int r = 0; r < count; ++r) {
        gradient(RowInput(field, first + r), field.Width(), gx + static_cast<size_t>(r) * W, gy + static_cast<size_t>(r) * gyStride);
        // Has to run before the next turn, because with a gyStride of 0 the next gradient
        // overwrites this row's y part.
        row(r);
    }
}

} // namespace

void SlopeGradientRows(const HField& field, float* gx, float* gy, int first, int count, bool vector) {
    if (!MeasurableRows(field, first, count)) return;
    const size_t W = static_cast<size_t>(field.Width());
    GradientRows(field, first, count, gx, gy, W, vector ? &GradientRowVector : &GradientRowScalar, [](int) {});
}

void SlopeMeasureRowsScalar(const HField& field, float* out, int first, int count) {
    if (!MeasurableRows(field, first, count)) return;
    const size_t W = static_cast<size_t>(field.Width());
    std::vector<float> gy(W);
    GradientRows(field, first, count, out, gy.data(), 0, &GradientRowScalar, [&](int r) {
        float* o = out + static_cast<size_t>(r) * W;
        // The factor is about 2/pi: a gradient of length 1 has an arctangent of 0.785 and becomes
        // a slope of 0.5. o[x] still holds the x part until this assignment replaces it.
        for (size_t x = 0; x < W; ++x) o[x] = std::atan(std::sqrt(o[x] * o[x] + gy[x] * gy[x])) * 0.6366203f;
    });
}

void SlopeMeasureRows(const HField& field, float* out, int first, int count) {
    if (!MeasurableRows(field, first, count)) return;
    const size_t W = static_cast<size_t>(field.Width());
    // The gradient's x part goes to the output, its y part to one scratch row; then each row
    // becomes its slopes in one vector pass.
    std::vector<float> gy(W);
    GradientRows(field, first, count, out, gy.data(), 0, &GradientRowVector, [&](int r) {
        VectorKernels::SlopeFromGradient(out + static_cast<size_t>(r) * W, gy.data(), W);
    });
}

void SlopeSelectRows(const HField& field, float* out, int first, int count, const BandRule& rule) {
    if (!MeasurableRows(field, first, count)) return;
    const PreparedRule r = Prepare(rule);
    const VectorKernels::SlopeBand band = VectorKernels::SlopeBandFor(r.minimum, r.maximum, r.falloff, r.inverse, r.invert);
    const int w = field.Width();
    const size_t W = static_cast<size_t>(w);
    for (int y = 0; y < count; ++y) {
        const GradientRowInput in = RowInput(field, first + y);
        // Zeroed because a row of one cell fills slot 0 alone, while both arrays are handed on
        // whole.
        float ex[2] = {}, ey[2] = {};
        EndGradients(in, w, ex, ey);
        float* o = out + static_cast<size_t>(y) * W;
        // A null band makes the kernel leave plain slopes in o; the loop below then applies the
        // exponential falloff to them cell by cell.
        VectorKernels::SlopeBandRow(in.row, in.up, in.down, W, in.k, in.ky, ex, ey, r.linear ? &band : nullptr, o);
        if (!r.linear)
            for (size_t x = 0; x < W; ++x) o[x] = Member(o[x], r);
    }
}

} // namespace Corvex

// ---- BandSelector ---------------------------------------------------------------------------

BandSelector::BandSelector() {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    // Load and ReadRule find the parameters by these names, so a renamed one has to change there
    // too.
    AddParameter(Parameter::Float("Minimum", 0.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Maximum", 0.5f, 0.0f, 1.0f));
    AddParameter(Parameter::Float("Falloff", 0.3f, 0.0f, 1.0f));
    AddParameter(Parameter::Integer("Falloff type", 0, 0, 1));
    AddParameter(Parameter::Boolean("Invert Selection", false));
}

bool BandSelector::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version < kRecordVersion) {
        // Version 1: Minimum, Maximum, Falloff and 4 bytes no longer used.
        float values[3] = {};
        // All the old values are read before any parameter is set, so a record that ends early
        // here leaves the parameters as they were.
        if (!in.Read(values[0]) || !in.Read(values[1]) || !in.Read(values[2]) || !in.Skip(4)) return false;
        auto hold = editLock.Lock();
        const char* names[3] = {"Minimum", "Maximum", "Falloff"};
        for (int i = 0; i < 3; ++i) {
            if (Parameter* p = parameters.Find(names[i])) {
                p->value.f = values[i];
                p->Clamp();
            }
        }
        // Older records carry no falloff type. Setting linear keeps a value that the device held
        // before from surviving the load.
        if (Parameter* p = parameters.Find("Falloff type")) p->value.i = 0;
    }
    auto hold = editLock.Lock();
    return LoadBase(in);
}

bool BandSelector::Save(Tellurix::BinaryWriter& out) {
    auto hold = editLock.Lock();
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

bool BandSelector::EditParameters() { return Corvex::EditWithDialog(*this, &editLock); }

// All five values are taken under one hold of the lock, so an edit that takes the same lock cannot
// leave a rule that is half old and half new.
Corvex::BandRule BandSelector::ReadRule() {
    auto hold = editLock.Lock();
    Corvex::BandRule r;
    r.minimum = GetFloatParameter("Minimum");
    r.maximum = GetFloatParameter("Maximum");
    r.falloff = GetFloatParameter("Falloff");
    r.falloffType = GetIntParameter("Falloff type");
    r.invert = GetBoolParameter("Invert Selection") != 0;
    return r;
}

void BandSelector::Select(const HField& input, float* out, int first, int count, const Corvex::BandRule& rule) const {
    const size_t cells = static_cast<size_t>(count) * static_cast<size_t>(input.Width());
    // Measure may return the input's own cells instead of out, so the band must read through the
    // returned pointer.
    Corvex::SelectBand(Measure(input, out, first, count), out, cells, rule);
}

bool BandSelector::Activate(BuildContext& context) {
    PinnedPacketRef read = ReadInput(0, context);   // only read: no copy
    const HField* input = read && read->GetType() == PACKET_HEIGHTFIELD ? static_cast<const HField*>(read.Get()) : nullptr;
    // A heightfield of size zero passes and yields an empty mask; one that has a size but no cells
    // fails the build.
    if (!input || (input->CellCount() > 0 && !input->HasCells())) return false;
    // Read once, ahead of the blocks, so that every row uses the same rule even if the parameters
    // change during the build.
    const Corvex::BandRule rule = ReadRule();

    HFieldRef mask = HField::Create();
    mask->SetAreaFrom(*input);
    const int rows = mask->Height();
    const size_t width = static_cast<size_t>(mask->Width());
    if (mask->CellCount() > 0) {
        auto block = [&](int item) {
            const int first = item * kRowsPerItem;
            const int count = rows - first < kRowsPerItem ? rows - first : kRowsPerItem;
            float* out = mask->cells + static_cast<size_t>(first) * width;
            Select(*input, out, first, count, rule);
            return true;
        };
        // Rounded up so that a partial block counts: 100 rows make 4 items, the last starting at
        // row 96 with 4 rows.
        const int items = (rows + kRowsPerItem - 1) / kRowsPerItem;
        if (context.threadsAllowed && items > 1) Tellurix::RunItems(items, true, block);
        else for (int i = 0; i < items; ++i) block(i);
    }
    mask->SetTag(GetName());
    mask->displayHint = 1;
    SetOutput(std::move(mask), 0, context);
    return true;
}
