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

// dst[j] (+)= src[j] * w over n floats; the caller zeroes dst first. Separate passes keep the
// per-cell sum order (k increasing) while the kernels run across cells in vectors.
inline void Accumulate(float* dst, const float* src, size_t n, const float* weights, int t) {
    if (weights)
        BlurKernels::AddScaled(dst, src, n, weights[t]);
    else
        BlurKernels::Add(dst, src, n);
}

inline void Finish(float* dst, size_t n, const float* weights, float factor) {
    if (!weights) BlurKernels::Scale(dst, n, factor);
}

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
    std::fill(dstRow, dstRow + n, 0.0f);
    for (int t = 0; t <= 2 * r; ++t) Accumulate(dstRow, scratch + static_cast<size_t>(t) * c, n, weights, t);
    Finish(dstRow, n, weights, factor);
}

void BlurRowVertical(const float* src, float* dstRow, int width, int height, int channels, int y, int r,
                     const float* weights, float factor) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(channels);
    std::fill(dstRow, dstRow + n, 0.0f);
    for (int t = 0; t <= 2 * r; ++t) {
        const int row = ClampIndex(y + t - r, height);
        Accumulate(dstRow, src + static_cast<size_t>(row) * n, n, weights, t);
    }
    Finish(dstRow, n, weights, factor);
}

void MotionBlurRow(const HField& src, float* dstRow, int y, int r, const float* weights, float cosA, float sinA) {
    const float fy = static_cast<float>(y);
    for (int x = 0; x < src.Width(); ++x) {
        const float fx = static_cast<float>(x);
        float sum = 0.0f;
        for (int t = 0; t <= 2 * r; ++t) {
            const float k = static_cast<float>(t - r);
            sum += src.GetBilinear(fx + k * cosA, fy + k * sinA) * weights[t];
        }
        dstRow[x] = sum;
    }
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
}

int BlurHelper::Channels() const { return packetType == PACKET_BITMAP ? 3 : 1; }

void* BlurHelper::ThreadSetup() {
    return new std::vector<float>(static_cast<size_t>(width + 2 * radius) * static_cast<size_t>(Channels()));
}

void BlurHelper::ThreadCleanup(void* threadState) { delete static_cast<std::vector<float>*>(threadState); }

void BlurHelper::DoRows(int rowBegin, int rowEnd, void* threadState) {
    const float* src = FloatsOf(source);
    float* dst = FloatsOf(destination);
    if (!src || !dst) return;
    const int c = Channels();
    const size_t rowFloats = static_cast<size_t>(width) * static_cast<size_t>(c);
    float* scratch = static_cast<std::vector<float>*>(threadState)->data();
    const float* weights = blurType == 1 ? kernel.data() : nullptr;
    const float factor = 1.0f / static_cast<float>(2 * radius + 1);
    for (int y = rowBegin; y <= rowEnd; ++y) {
        float* out = dst + static_cast<size_t>(y) * rowFloats;
        if (blurType == 0 || blurType == 1) {
            if (pass == 0)
                BlurRowHorizontal(src + static_cast<size_t>(y) * rowFloats, out, width, c, radius, weights, factor,
                                  scratch);
            else
                BlurRowVertical(src, out, width, height, c, y, radius, weights, factor);
        } else if (blurType == 2 && pass == 0) {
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
    GetParameterList().AddRule("Direction", "Blur type", ParameterRule::EnableWhenEqual, ParameterValue::Int(2));
}

bool GaussBlur::LoadExtraState(Tellurix::BinaryReader&, uint8_t version) {
    if (version == 1)
        if (Parameter* p = GetParameterList().Find("Blur type")) p->maximum.i = 3;
    return true;
}

void GaussBlur::AfterLoad(uint8_t version) {
    Parameter* p = GetParameterList().Find("Blur type");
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
    if (type == 0 || type == 1) {
        helper.SwapBuffers();
        // The first pass's source may be shared with other consumers: never written.
        helper.destination = NewGridLike(helper.destination);
        helper.pass = 1;
        if (!runPass()) return false;
    }
    SetOutput(helper.GetResult(), 0, context);
    return true;
}
