#include "plugins/basic/devices/Blur.h"

#include <algorithm>
#include <cmath>

#include "core/TXException.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/BlurKernels.h"
#include "plugins/basic/devices/ReferenceScale.h"

using namespace Brisel;

namespace Brisel {

namespace {

inline int ClampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// The 2r + 1 row pointers of one sum: held inline for small radii, so that a row costs no
// allocation.
class BlurTapRows {
public:
    explicit BlurTapRows(size_t count) : count(count) {
        if (count > kInline) heap.resize(count);
        rows = count > kInline ? heap.data() : local;
    }
    const float*& operator[](size_t t) { return rows[t]; }
    const float* const* Data() const { return rows; }
    size_t Count() const { return count; }

private:
    static constexpr size_t kInline = 33;
    const float* local[kInline];
    std::vector<const float*> heap;
    const float** rows;
    size_t count;
};

// Floats per column strip of the vertical pass: the strip's rows of a band stay in cache
// while its output rows are summed.
constexpr size_t kVerticalStrip = 256;
// At most this many input rows of a band go into the copied strips (beyond, the sums read
// the grid).
constexpr size_t kVerticalPackRows = 4096;

} // namespace

std::vector<float> GaussianWeights(int r) {
    if (r < 0) r = 0;
    std::vector<float> w(static_cast<size_t>(2 * r + 1));
    const float sigma = static_cast<float>(r) / 3.0f;
    const float inv = 1.0f / (sigma * 2.0f * sigma);
    float sum = 0.0f;
    for (int k = -r; k <= r; ++k) {
        float v = std::exp(-(static_cast<float>(k * k) * inv));
        if (r == 0) v = 1.0f;   // sigma 0: the single weight (0 * inf would be NaN)
        w[static_cast<size_t>(k + r)] = v;
        sum += v;
    }
    for (float& v : w) v /= sum;
    return w;
}

void BlurRowHorizontal(const float* srcRow, float* dstRow, int width, int channels, int r, const float* weights,
                       float factor, float* scratch) {
    const size_t c = static_cast<size_t>(channels);
    const size_t n = static_cast<size_t>(width) * c;
    // The row with r repeated edge cells on both sides: cell i of the padded row is column
    // clamp(i - r) of the source. The row itself goes in one block.
    const size_t pad = width > 0 ? static_cast<size_t>(std::max(r, 0)) : 0;
    for (size_t i = 0; i < pad; ++i) {
        std::copy(srcRow, srcRow + c, scratch + i * c);
        std::copy(srcRow + n - c, srcRow + n, scratch + (pad + static_cast<size_t>(width) + i) * c);
    }
    std::copy(srcRow, srcRow + n, scratch + pad * c);
    BlurTapRows rows(static_cast<size_t>(2 * r + 1));
    for (size_t t = 0; t < rows.Count(); ++t) rows[t] = scratch + t * c;
    BlurKernels::SumRows(dstRow, rows.Data(), rows.Count(), n, weights, factor);
}

void BlurRowsVertical(const float* src, float* dst, int width, int height, int channels, int rowBegin, int rowEnd,
                      int r, const float* weights, float factor, std::vector<float>* strips) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const int first = std::max(rowBegin - r, 0), last = std::min(rowEnd + r, height - 1);
    const size_t inputRows = static_cast<size_t>(last - first + 1);
    BlurTapRows rows(static_cast<size_t>(2 * r + 1));
    // Rows a whole row apart fall on the same few cache sets; the strip's input rows are
    // copied together, a little more than a strip apart.
    const bool packed = strips && rowEnd > rowBegin && inputRows <= kVerticalPackRows;
    const size_t stride = packed ? kVerticalStrip + 16 : n;
    if (packed) strips->resize(inputRows * stride);
    for (size_t j = 0; j < n; j += kVerticalStrip) {
        const size_t strip = std::min(kVerticalStrip, n - j);
        const float* base = src + static_cast<size_t>(first) * n + j;
        if (packed) {
            for (size_t i = 0; i < inputRows; ++i) std::copy(base + i * n, base + i * n + strip, strips->data() + i * stride);
            base = strips->data();
        }
        for (int y = rowBegin; y <= rowEnd; ++y) {
            for (size_t t = 0; t < rows.Count(); ++t)
                rows[t] = base + static_cast<size_t>(ClampIndex(y + static_cast<int>(t) - r, height) - first) * stride;
            BlurKernels::SumRows(dst + static_cast<size_t>(y - rowBegin) * n + j, rows.Data(), rows.Count(), strip,
                                 weights, factor);
        }
    }
}

void MotionBlurRow(const HField& src, float* dstRow, int y, int r, const float* weights, float cosA, float sinA) {
    BlurKernels::MotionRow(src, dstRow, y, r, weights, cosA, sinA);
}

void MotionBlurRow(const BMPacket& src, rgb96_data_element* dstRow, int y, int r, const float* weights, float cosA,
                   float sinA) {
    const float fy = static_cast<float>(y);
    for (int x = 0; x < src.Width(); ++x) {
        const float fx = static_cast<float>(x);
        rgb96_data_element sum{0.0f, 0.0f, 0.0f};
        for (int t = 0; t <= 2 * r; ++t) {
            const float k = static_cast<float>(t - r);
            const rgb96_data_element v = src.GetBilinear(fx + k * cosA, fy + k * sinA);
            const float w = weights[t];
            sum.r += v.r * w;
            sum.g += v.g * w;
            sum.b += v.b * w;
        }
        dstRow[x] = sum;
    }
}

} // namespace Brisel

// ---- BlurHelper -------------------------------------------------------------------------------

namespace {

int HeightOf(const PacketRef& p) {
    if (HFieldRef h = CastToHField(p)) return h->Height();
    if (BMPacketRef b = CastToBMPacket(p)) return b->Height();
    return 0;
}

float* FloatsOf(const PacketRef& p) {
    if (!p) return nullptr;
    if (p->GetType() == PACKET_HEIGHTFIELD) return static_cast<HField*>(p.Get())->cells;
    if (p->GetType() == PACKET_BITMAP) {
        rgb96_data_element* cells = static_cast<BMPacket*>(p.Get())->cells;
        return cells ? &cells->r : nullptr;
    }
    return nullptr;
}

// A grid of the packet's type over its area, cells not initialised.
PacketRef NewGridLike(const PacketRef& p) {
    if (HFieldRef h = CastToHField(p)) return HField::CreateWithArea(h->area);
    if (BMPacketRef b = CastToBMPacket(p)) return BMPacket::CreateWithArea(b->area);
    return p->Clone();
}

} // namespace

BlurHelper::BlurHelper(Device* device, BuildContext& context, int type, PacketRef input, int r)
    : ThreadHelperScanline(device, context, 0, HeightOf(input) - 1, kWorkItems),
      source(std::move(input)), blurType(type), radius(r) {
    packetType = source ? source->GetType() : 0;
    // Every row of a known type is written by each pass: a new grid, no copy. Another type
    // leaves the cells as they are.
    destination = source ? (r > 0 && type >= 0 && type <= 2 ? NewGridLike(source) : source->Clone()) : PacketRef();
    kernel = GaussianWeights(radius);
    if (HFieldRef h = CastToHField(source)) width = h->Width(), height = h->Height();
    else if (BMPacketRef b = CastToBMPacket(source)) width = b->Width(), height = b->Height();
    const float direction = device->GetFloatParameter("Direction") * 0.017453292f;
    directionCos = std::cos(direction);
    directionSin = std::sin(direction);
    // Small radii against the bands' height: the bands' extra 2r horizontal rows cost less than
    // a second pass over memory.
    onePass = (type == 0 || type == 1) && radius * kOnePassBandRadii <= height / kWorkItems;
}

int BlurHelper::Channels() const { return packetType == PACKET_BITMAP ? 3 : 1; }

namespace {

// One worker's buffers: the padded row of the horizontal pass and, for the one-pass form,
// the last 2r + 1 horizontal results; the vertical pass's copied strips.
struct BlurThreadBuffers {
    std::vector<float> padded;
    std::vector<float> ring;
    std::vector<float> strips;
};

} // namespace

void* BlurHelper::ThreadSetup() {
    auto* buffers = new BlurThreadBuffers;
    const size_t c = static_cast<size_t>(Channels());
    buffers->padded.resize(static_cast<size_t>(width + 2 * radius) * c);
    if (onePass) buffers->ring.resize(static_cast<size_t>(2 * radius + 1) * static_cast<size_t>(width) * c);
    return buffers;
}

void BlurHelper::ThreadCleanup(void* threadState) { delete static_cast<BlurThreadBuffers*>(threadState); }

void BlurHelper::DoRows(int rowBegin, int rowEnd, void* threadState) {
    const float* src = FloatsOf(source);
    float* dst = FloatsOf(destination);
    if (!src || !dst) return;
    auto& buffers = *static_cast<BlurThreadBuffers*>(threadState);
    const int c = Channels();
    const size_t rowFloats = static_cast<size_t>(width) * static_cast<size_t>(c);
    float* scratch = buffers.padded.data();
    const float* weights = blurType == 1 ? kernel.data() : nullptr;
    const float factor = 1.0f / static_cast<float>(2 * radius + 1);
    auto rowOf = [rowFloats](auto* cells, int y) { return cells + static_cast<size_t>(y) * rowFloats; };
    if ((blurType == 0 || blurType == 1) && onePass) {
        // The band's horizontal rows (and r on either side) go through the ring, each summed
        // down the columns as soon as the rows it needs are there.
        const size_t ringRows = static_cast<size_t>(2 * radius + 1);
        float* ring = buffers.ring.data();
        std::vector<const float*> rows(ringRows);
        int next = std::max(rowBegin - radius, 0);
        for (int y = rowBegin; y <= rowEnd; ++y) {
            for (const int last = std::min(y + radius, height - 1); next <= last; ++next)
                BlurRowHorizontal(rowOf(src, next), ring + static_cast<size_t>(next) % ringRows * rowFloats, width, c,
                                  radius, weights, factor, scratch);
            for (size_t t = 0; t < ringRows; ++t) {
                const size_t row = static_cast<size_t>(ClampIndex(y + static_cast<int>(t) - radius, height));
                rows[t] = ring + row % ringRows * rowFloats;
            }
            BlurKernels::SumRows(rowOf(dst, y), rows.data(), ringRows, rowFloats, weights, factor);
        }
        return;
    }
    if ((blurType == 0 || blurType == 1) && pass == 1) {
        BlurRowsVertical(src, rowOf(dst, rowBegin), width, height, c, rowBegin, rowEnd, radius, weights, factor,
                         &buffers.strips);
        return;
    }
    for (int y = rowBegin; y <= rowEnd; ++y) {
        float* out = rowOf(dst, y);
        if (blurType == 0 || blurType == 1) {
            BlurRowHorizontal(rowOf(src, y), out, width, c, radius, weights, factor, scratch);
        } else if (blurType == 2) {
            if (packetType == PACKET_BITMAP)
                MotionBlurRow(*static_cast<const BMPacket*>(source.Get()),
                              static_cast<BMPacket*>(destination.Get())->cells + static_cast<size_t>(y) * width, y,
                              radius, kernel.data(), directionCos, directionSin);
            else
                MotionBlurRow(*static_cast<const HField*>(source.Get()), out, y, radius, kernel.data(), directionCos,
                              directionSin);
        }
    }
}

// ---- GaussBlur --------------------------------------------------------------------------------

GaussBlur::GaussBlur() : BasicDevice(kTag, &Brisel::CreateDevice<GaussBlur>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD | PACKET_BITMAP);
    AddParameter(Parameter::Choice("Blur type", 1, {"Uniform (fastest)", "Gaussian", "Motion Blur"}));
    AddParameter(Parameter::Integer("Blur radius", 1, 0, 128));
    AddParameter(Parameter::Boolean("Scale-independant", true));
    AddParameter(Parameter::Float("Direction", 0.0f, 0.0f, 180.0f));
    Brisel::DescribeParameter(*this, 0, "The type of blurring filter to use");
    Brisel::DescribeParameter(*this, 1, "How large the blur kernel is; this controls how strongly the terrain is effected");
    Brisel::DescribeParameter(*this, 2,
                              "Scale independence keeps the blur amount the same for both low and high resolution terrains");
    Brisel::DescribeParameter(*this, 3, "Direction of Motion Blur");
    Parameters().AddRule("Direction", "Blur type", ParameterRule::EnableWhenEqual, ParameterValue::Int(2));
}

bool GaussBlur::LoadExtraState(Tellurix::BinaryReader&, uint8_t version) {
    if (version == 1)
        if (Parameter* p = Parameters().Find("Blur type")) p->maximum.i = 3;
    return true;
}

void GaussBlur::AfterLoad(uint8_t version) {
    Parameter* p = Parameters().Find("Blur type");
    if (version != 1 || !p) return;
    if (p->value.i == 2) p->value.i = 0;
    if (p->value.i == 3) p->value.i = 2;
    p->maximum.i = 2;
    p->Clamp();
}

bool GaussBlur::Activate(BuildContext& context) {
    // Only read: the passes write grids of their own.
    PinnedPacketRef read = ReadInput(0, context);
    PacketRef input = read.Ref();
    HFieldRef field = CastToHField(input);
    BMPacketRef bitmap = CastToBMPacket(input);
    if (!field && !bitmap) return false;
    const WorldArea& area = field ? field->area : bitmap->area;
    const bool hasCells = field ? field->HasCells() : bitmap->HasCells();

    int r = GetIntParameter("Blur radius");
    if (GetBoolParameter("Scale-independant")) r = Brisel::CellsAtReferenceScale(r, area);
    // Beyond width - 1 the kernel only repeats edge cells; a 1-cell-wide grid has nothing to
    // blur (and a zero radius would give a Gaussian of zero width).
    if (r >= area.width) r = area.width - 1;
    if (r <= 0 || !hasCells) {
        SetOutput(std::move(input), 0, context);
        return true;
    }

    const int type = GetIntParameter("Blur type");
    field.Reset();
    bitmap.Reset();
    BlurHelper helper(this, context, type, std::move(input), r);
    auto runPass = [&helper] {
        const bool complete = helper.Run();
        if (helper.failed.load()) throw Tellurix::BuildException("A blur pass failed");
        return complete;
    };
    if (!runPass()) return false;   // stopped: not built
    if ((type == 0 || type == 1) && !helper.onePass) {
        helper.SwapBuffers();
        // The first pass's source may be shared with other consumers: never written.
        helper.destination = NewGridLike(helper.destination);
        helper.pass = 1;
        if (!runPass()) return false;
    }
    SetOutput(helper.GetResult(), 0, context);
    return true;
}
