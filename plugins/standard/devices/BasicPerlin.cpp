/*
 * Builds a heightfield from octave sums of gradient noise, computed row by row in bands on worker
 * threads. Activate does the serial part first: it seeds a private copy of the noise table, lays
 * out the sample coordinates, fetches the optional distortion field and puts it all in one
 * settings object, which the bands then only read while they write their own rows. The heights are
 * scaled either inside the bands from an estimated range or afterwards over the finished field.
 * Loading translates older records into today's parameters, and loading, editing and copying each
 * bring the distortion input into line with the device's settings.
 */
#include "plugins/standard/devices/BasicPerlin.h"

#include <cmath>
#include <vector>

#include "core/TXException.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/platform/ClassicRandom.h"
#include "core/threading/ThreadHelperScanline.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/NoiseRows.h"
#include "plugins/standard/noise/GradientNoise.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

constexpr int kPerlinHeightfield = 4;
// The row bands of a fill: enough for the pool to share, few enough to cost nothing.
constexpr int kBands = 48;
// The distortion direction's degrees to radians, with the device's own value of pi.
constexpr double kPerlinPi = 3.14159;

// Throws instead of returning null, so that Load can assign through the result directly; an
// unknown name therefore leaves Load as an exception, not as a false return.
Parameter& NamedParameter(Device& d, const char* name) {
    Parameter* p = d.Parameters().Find(name);
    if (!p) throw Tellurix::ParameterException(name);
    return *p;
}

// Styles 1, 2, 3 and 6 cover half the noise distance for the same scale.
float FrequencyFactor(int style) {
    return style == 1 || style == 2 || style == 3 || style == 6 ? 0.5f : 1.0f;
}


// What every band of one fill reads; written on the build thread before the bands start.
struct FillSettings {
    // Must have its final offsets before the row noise is constructed from it.
    PerlinNoise noise;               // this build's seeded copy of the device's table
    // Points at a local of Activate, which stays alive until the bands have finished.
    const NoiseRows::RowNoise* rows = nullptr;   // its row noise
    NoiseRows::SumSettings sum;
    std::vector<float> columnX;      // the base point's x per column (float additions of dx)
    std::vector<float> rowY;         // its y per row (float additions of dy)
    // Null while distort is set means that no field was delivered; every shift is then 0.
    const float* distortion = nullptr;   // cells of the distortion field (row stride: width)
    bool distort = false;
    double shiftX = 0.0;             // cos(direction), sin(direction)
    double shiftY = 0.0;
    float amount = 0.0f;
    bool stabilize = false;
    float low = 0.0f;
    float scale = 1.0f;              // 1 / (high - low)
    float* out = nullptr;
    int width = 0;
};

// Holds the settings by reference, so the FillSettings object must outlive Run. Bands share no
// writable state: the scratch rows are local to DoBand and the output rows written are those from
// band.first to band.last.
class FillBands : public ThreadHelperScanline {
public:
    // The row range is inclusive: 513 rows give 0 to 512, and no rows give a last row of -1, which
    // is an empty range.
    FillBands(Device* device, BuildContext& context, const FillSettings& settings)
        : ThreadHelperScanline(device, context, 0, settings.rowY.empty() ? -1 : static_cast<int32_t>(settings.rowY.size()) - 1,
                               kBands),
          s(settings) {}

    // For each row, lays out the sampling points, lets StyleSums turn them into octave sums in the
    // output row, and then rescales that row in place if the range was estimated beforehand.
    bool DoBand(const Band& band, void*) override {
        const size_t w = static_cast<size_t>(s.width);
        std::vector<float> px(w), py(w);
        for (int32_t j = band.first; j <= band.last; ++j) {
            const float y = s.rowY[static_cast<size_t>(j)];
            float* row = s.out + static_cast<size_t>(j) * w;
            if (s.distort) {
                const float* d = s.distortion ? s.distortion + static_cast<size_t>(j) * w : nullptr;
                for (size_t i = 0; i < w; ++i) {
                    const float cell = d ? d[i] : 0.0f;
                    // The shift is in noise units and is worked out in double, then rounded once
                    // to float. With direction 0, a cell of 0.5 and an amount of 1, x moves by 0.5
                    // and y stays. Because it is added after scaling, the same field moves the
                    // pattern further across the world at a larger "Scale".
                    px[i] = static_cast<float>(s.columnX[i] + s.shiftX * cell * s.amount);
                    py[i] = static_cast<float>(y + s.shiftY * cell * s.amount);
                }
            } else {
                for (size_t i = 0; i < w; ++i) {
                    px[i] = s.columnX[i];
                    py[i] = y;
                }
            }
            NoiseRows::StyleSums(*s.rows, s.sum, px.data(), py.data(), row, w);
            if (s.stabilize) {
                for (size_t i = 0; i < w; ++i) {
                    // With an estimated range of -2 to 2 the scale is 0.25, so a sum of 1 becomes
                    // (1 + 2) x 0.25 = 0.75. Sums outside the estimate are cut to 0 or 1 by the
                    // next line.
                    const float v = (row[i] - s.low) * s.scale;
                    // NaN (from a damaged parameter) becomes 0.
                    row[i] = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
                }
            }
        }
        return true;
    }

private:
    const FillSettings& s;
};

} // namespace

// Starts without inputs, which matches "Distortion Enable" being off. The parameter names are
// lookup keys for Load, Activate and the port handling, so renaming one here means changing it
// there as well.
BasicPerlin::BasicPerlin() {
    SetIdentity(kTag, &Corvex::CreateDevice<BasicPerlin>, &Corvex::DestroyDevice);
    SetupPorts(0, 1, kPerlinHeightfield);

    Parameter scale = Parameter::Float("Scale", 128.0f, 20.0f, 4096.0f);
    scale.style = PS_EXPONENTIAL | PS_DISTANCE;
    Parameter seed = Parameter::Integer("Seed", Corvex::SeedTick(), 0, 65535);
    seed.style = PS_HIDE_SLIDER;

    AddParameter(Parameter::Integer("Style", 0, 0, 6));
    AddParameter(scale);
    AddParameter(Parameter::Float("Persistence", 0.5f, 0.063f, 0.875f));
    AddParameter(Parameter::Integer("Octaves", 0, 0, 16));
    AddParameter(Parameter::Float("Gain", 2.0f, 0.0f, 2.0f));
    AddParameter(Parameter::Float("Offset", 0.75f, 0.0f, 1.0f));
    AddParameter(seed);
    // Shown, never read.
    AddParameter(Parameter::Float("Height", 40.0f, 0.0f, 256.0f), PF_READ_ONLY);
    AddParameter(Parameter::Float("Distortion Amount", 1.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Boolean("Distortion Enable", false));
    AddParameter(Parameter::Integer("Distortion Direction", 0, 0, 360));
    AddParameter(Parameter::Boolean("Stabilize", true));
}

const char* BasicPerlin::GetDescription() const {
    return "A configurable perlin noise generator.\nSupports a variety of styles,options, and abilities.";
}

// ---- record ---------------------------------------------------------------------------------

bool BasicPerlin::Load(Tellurix::BinaryReader& in) {
    // Versions 3 and 4 go straight to the base record. Version 2 has seven values before it, and
    // any other number is taken as the seed of the oldest layout. The fields must be read in
    // exactly the stored order, or the base record starts at the wrong byte.
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    int32_t version = 0;
    if (!in.Read(version)) return false;
    if (version == 2) {
        // seed, style, octaves, scale, persistence, offset, gain
        int32_t seed = 0, style = 0, octaves = 0;
        float scale = 0, persistence = 0, offset = 0, gain = 0;
        if (!in.Read(seed) || !in.Read(style) || !in.Read(octaves) || !in.Read(scale) || !in.Read(persistence) ||
            !in.Read(offset) || !in.Read(gain))
            return false;
        NamedParameter(*this, "Seed").value.i = seed;
        Parameter& s = NamedParameter(*this, "Style");
        s.value.i = style;
        s.Clamp();
        // A count beyond the range would make every build loop for as long.
        Parameter& o = NamedParameter(*this, "Octaves");
        o.value.i = octaves;
        o.Clamp();
        NamedParameter(*this, "Scale").value.f = scale;
        NamedParameter(*this, "Persistence").value.f = persistence;
        NamedParameter(*this, "Offset").value.f = offset;
        NamedParameter(*this, "Gain").value.f = gain;
        // This layout has no such setting. Off makes Activate normalise the finished field instead
        // of scaling by the estimated range.
        NamedParameter(*this, "Stabilize").value.b = 0;
    } else if (version != 3 && version != 4) {
        // The oldest layout: the version field is the seed; then style, frequency, 4 unused
        // bytes, persistence and an octave count that is no longer used.
        int32_t style = 0, octaves = 0;
        float frequency = 0, persistence = 0;
        if (!in.Read(style) || !in.Read(frequency) || !in.Skip(4) || !in.Read(persistence) || !in.Read(octaves))
            return false;
        NamedParameter(*this, "Seed").value.i = version;
        Parameter& s = NamedParameter(*this, "Style");
        s.value.i = style;
        s.Clamp();
        // A frequency of 0 (or a damaged one) leaves the scale as it is.
        const float scale = 256.0f / frequency;
        if (frequency > 0.0f && std::isfinite(scale)) NamedParameter(*this, "Scale").value.f = scale;
        // Limits the value to 0.25 .. 0.75: 0.9 becomes 0.75 and 0.1 becomes 0.25. The comparisons
        // are ordered so that NaN fails both and ends at 0.25.
        NamedParameter(*this, "Persistence").value.f = persistence > 0.75f ? 0.75f : (persistence >= 0.25f ? persistence : 0.25f);
        // 0 selects AutomaticOctaves; the stored count was read only to get past it.
        NamedParameter(*this, "Octaves").value.i = 0;
        NamedParameter(*this, "Offset").value.f = 0.75f;
        NamedParameter(*this, "Gain").value.f = 2.0f;
        NamedParameter(*this, "Stabilize").value.b = 0;
    }
    const bool ok = LoadBase(in);
    // Has to follow the base record, which can switch the distortion on. Passing false means that
    // this call can only make the input, not remove one.
    if (DistortionEnabled()) UpdateDistortionPort(false);
    return ok;
}

bool BasicPerlin::Save(Tellurix::BinaryWriter& out) {
    // Records are written in the newest layout whatever version was loaded, so Load finds the
    // settings in the base record. The first failed write stops the chain.
    return Corvex::WriteRecordTag(*this, out) && out.Write<int32_t>(kRecordVersion) && SaveBase(out);
}

// ---- editing --------------------------------------------------------------------------------

bool BasicPerlin::DistortionEnabled() {
    Parameter* p = parameters.Find("Distortion Enable");
    // A missing parameter counts as off.
    return p && p->value.b != 0;
}

void BasicPerlin::UpdateDistortionPort(bool wasEnabled) {
    if (DistortionEnabled()) {
        ResizePorts(1, 1, kPerlinHeightfield);
        inputs[0]->style = PORT_STYLE_HIGHLIGHT;
    } else if (wasEnabled && !inputs.empty()) {
        // The link is cut while the port still exists; the resize then removes the port.
        inputs[0]->Disconnect(nullptr);
        ResizePorts(0, 1, kPerlinHeightfield);
    }
}

bool BasicPerlin::EditParameters() {
    // Taken before a dialog can change the parameter; afterwards there would be no way to tell
    // that an input has to be removed.
    const bool wasEnabled = DistortionEnabled();
    Corvex::DialogSession session(*this);
    switch (session.Run()) {
    case Corvex::DialogSession::NoDialog:
        // The generic dialog edits the same parameters: the port follows them as well.
        if (!Device::EditParameters()) return false;
        UpdateDistortionPort(wasEnabled);
        return true;
    case Corvex::DialogSession::Accepted:
        // The port is settled before the change is announced, so whoever reacts to Changed meets
        // the final set of inputs.
        UpdateDistortionPort(wasEnabled);
        Changed();
        return true;
    case Corvex::DialogSession::CancelledChanged:
        // The edits had already reached the live parameters, so they are put back first and the
        // notification then reports the restored values. The result is still false, as for a
        // cancel without changes.
        session.Restore();
        Corvex::NotifyDeviceChanged(*this);
        return false;
    case Corvex::DialogSession::CancelledClean:
        break;
    }
    return false;
}

bool BasicPerlin::RandomizeSeed(int seed) { return Corvex::StoreSeed(*this, "Seed", seed); }

void BasicPerlin::CopyFrom(Device* other) {
    if (!other || other == this) return;
    Device::CopyFrom(other);
    // A device of another type still passes on its base state, but it has no noise table to copy
    // offsets from.
    if (auto* source = dynamic_cast<BasicPerlin*>(other)) {
        table.offsetX = source->table.offsetX;
        table.offsetY = source->table.offsetY;
    }
    // Ports follow the source's counts, so a copy of a device with a distortion input has one too,
    // without a call to UpdateDistortionPort.
    ResizePorts(other->InputCount(), other->OutputCount(), kPerlinHeightfield);
    if (!inputs.empty()) inputs[0]->style = PORT_STYLE_HIGHLIGHT;
}

// ---- build ----------------------------------------------------------------------------------

std::pair<float, float> BasicPerlin::EstimateRange(int octaves, float persistence, float offset) const {
    const Parameter* style = parameters.GetParameter(parameters.IndexOf("Style"));
    return GradientNoise::EstimateRange(style ? style->value.i : 0, octaves, persistence, offset);
}

int BasicPerlin::AutomaticOctaves(int width, int height, float spanX, float spanY) {
    const int side = width >= height ? width : height;
    const float span = width >= height ? spanX : spanY;
    int highBit = 0;
    // Finds the index of the highest set bit: 513 and 512 give 9, 511 gives 8. A side of 0 or less
    // is treated as 1 and gives 0.
    for (unsigned v = side > 0 ? static_cast<unsigned>(side) : 1u; v > 1; v >>= 1) ++highBit;
    // A span of 0 gives minus infinity and a negative one NaN; both are caught by the test below
    // before the cast to int.
    const double log2Span = std::log2(static_cast<double>(span));
    // An empty or damaged span has no octave count of its own.
    if (!std::isfinite(log2Span)) return 1;
    // For 513 cells over 2 noise units this is 9 - 1 = 8. Truncation goes towards zero, so a span
    // of 0.3 (log2 about -1.74) counts as -1 and gives 10, where rounding down would give 11.
    const int n = highBit - static_cast<int>(std::trunc(log2Span));
    return n < 1 ? 1 : n;
}

bool BasicPerlin::Activate(BuildContext& context) {
    HFieldRef out = HField::CreateWithArea(context.area);
    out->Fill(0.0f, context.threadsAllowed);   // banded: first touch of the pages on every thread

    const int style = GetIntParameter("Style");
    // A style outside the known ones, or a field without cells, skips the whole build; the
    // zero-filled field is still delivered and the result is true.
    if (style >= 0 && style < GradientNoise::kStyleCount && out->CellCount() > 0) {
        const int W = out->Width();
        const int H = out->Height();
        const WorldArea& a = out->area;
        const float scale = GetFloatParameter("Scale");

        FillSettings s;
        // The device's table stays untouched: several tiles may build the device at once.
        s.noise = table;
        // Seeding and the two draws belong together in this order: the first number is the x
        // offset, the second the y offset. A draw of 384 gives an offset of 1.5. Another draw in
        // between would change the terrain that a seed stands for.
        Tellurix::ClassicSrand(static_cast<unsigned>(GetIntParameter("Seed")));
        s.noise.offsetX = static_cast<float>(Tellurix::ClassicRand()) / 256.0f;
        s.noise.offsetY = static_cast<float>(Tellurix::ClassicRand()) / 256.0f;

        const float f = FrequencyFactor(style);
        // An area 1 unit wide at a scale of 128 spans 256 / 128 = 2 noise units, or 1 for the
        // styles with the factor 0.5.
        const float spanX = (a.x1 - a.x0) * 256.0f / scale * f;
        const float spanY = (a.y1 - a.y0) * 256.0f / scale * f;
        // W samples have W - 1 gaps, so the first and last columns lie on the area's edges: 2
        // units over 513 columns give steps of 2 / 512.
        const float dx = spanX / static_cast<float>(W - 1);
        const float dy = spanY / static_cast<float>(H - 1);

        int octaves = GetIntParameter("Octaves");
        if (octaves == 0) octaves = AutomaticOctaves(W, H, spanX, spanY);

        context.ProgressRaw(this, 0, 0);

        const FloatPoint origin = GetCoordinate(context);
        // Measured from the device's coordinate and not from the tile's own corner, so that
        // neighbouring tiles sample one continuous noise field.
        const float startX = (context.area.x0 - origin.x) * f * 256.0f / scale;
        const float startY = (context.area.y0 - origin.y) * f * 256.0f / scale;

        s.sum.style = style;
        s.sum.persistence = GetFloatParameter("Persistence");
        s.sum.lacunarity = GradientNoise::kLacunarity;
        s.sum.octaves = octaves;
        s.sum.offset = GetFloatParameter("Offset");
        s.sum.gain = GetFloatParameter("Gain");

        s.columnX.resize(static_cast<size_t>(W));
        float x = startX;
        // The coordinate is accumulated in float. Computing startX + i * dx instead would round
        // differently and change the heights slightly. Doing it once here also gives every row the
        // same columns, whichever band computes it.
        for (int i = 0; i < W; ++i, x += dx) s.columnX[static_cast<size_t>(i)] = x;
        s.rowY.resize(static_cast<size_t>(H));
        float y = startY;
        for (int j = 0; j < H; ++j, y += dy) s.rowY[static_cast<size_t>(j)] = y;

        HFieldRef distortion;
        // Declared outside the block below because the bands read the field through a raw cell
        // pointer; reference and pin must last until Run has returned.
        PinnedPacketRef distortionPin;
        s.distort = GetBoolParameter("Distortion Enable") != 0;
        if (s.distort) {
            distortion = Corvex::RetrieveGuide(*this, 0, context);
            if (distortion) {
                distortionPin = PinnedPacketRef(distortion);
                s.distortion = distortion->cells;
            }
            // With this value of pi, 90 degrees gives a cosine of about 0.0000013 instead of 0, so
            // a tiny shift along x remains.
            const double angle = GetIntParameter("Distortion Direction") * kPerlinPi / 180.0;
            s.shiftX = std::cos(angle);
            s.shiftY = std::sin(angle);
            s.amount = GetFloatParameter("Distortion Amount");
        }

        s.stabilize = GetBoolParameter("Stabilize") != 0;
        if (s.stabilize) {
            // Depends only on the settings and not on the heights found, so tiles built with the
            // same octave count are scaled alike.
            const std::pair<float, float> range =
                GradientNoise::EstimateRange(style, octaves, s.sum.persistence, s.sum.offset);
            s.low = range.first;
            s.scale = 1.0f / (range.second - range.first);
        }
        s.out = out->cells;
        s.width = W;
        // Created only now, after the offsets in s.noise have been set.
        const NoiseRows::RowNoise rows(s.noise);
        s.rows = &rows;

        FillBands bands(this, context, s);
        // An unsuccessful run ends the build without setting an output.
        if (!bands.Run()) return false;
        if (!s.stabilize) out->Normalize();
        context.ProgressRaw(this, 100, 0);
    }
    SetOutput(std::move(out), 0, context);
    return true;
}
