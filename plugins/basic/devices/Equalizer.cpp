#include "plugins/basic/devices/Equalizer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/device/CellBands.h"
#include "plugins/basic/devices/EqualizerKernels.h"

#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

using namespace Brisel;

namespace Brisel {

int HeightBin(float v) {
    const float d = v * 255.0f;
    if (!(d > 0.0f)) return 0;   // NaN too
    if (d >= 255.0f) return 255;
    return static_cast<int>(d);
}

namespace {

// Lowest and highest numbers found band by band: NaN-free, so the same in any order.
struct BandRange {
    float lowest = 0.0f, highest = 0.0f;
    bool any = false;
};

BandRange Combined(const std::vector<BandRange>& bands) {
    BandRange all;
    for (const BandRange& b : bands) {
        if (!b.any) continue;
        if (!all.any || b.lowest < all.lowest) all.lowest = b.lowest;
        if (!all.any || b.highest > all.highest) all.highest = b.highest;
        all.any = true;
    }
    return all;
}

// The counts of count cells band by band, summed in band order (integer sums: the same at any
// split), and when `range` is given the lowest and highest number among them.
HeightHistogram CountBands(const float* cells, uint64_t count, bool threaded, BandRange* range) {
    HeightHistogram h{};
    if (!cells) return h;
    const size_t bandCount = static_cast<size_t>(Tellurix::CellBandCount(count));
    std::vector<HeightHistogram> bands(bandCount);
    std::vector<BandRange> ranges(range ? bandCount : 0);
    Tellurix::ForCellBands(count, threaded, [&](uint64_t begin, uint64_t end) {
        const size_t index = static_cast<size_t>(begin / Tellurix::kBandCells);
        HeightHistogram& b = bands[index];
        b.fill(0);
        const size_t n = static_cast<size_t>(end - begin);
        if (!range) return EqualizerKernels::CountBins(cells + begin, n, b.data());
        BandRange& r = ranges[index];
        r.any = EqualizerKernels::CountBinsAndRange(cells + begin, n, b.data(), r.lowest, r.highest);
    });
    for (const HeightHistogram& b : bands)
        for (size_t i = 0; i < h.size(); ++i) h[i] += b[i];
    if (range) *range = Combined(ranges);
    return h;
}

} // namespace

HeightHistogram CountBins(const float* cells, uint64_t count, bool threaded) {
    return CountBands(cells, count, threaded, nullptr);
}

TransferTable::TransferTable(const HeightHistogram& histogram) {
    // 64-bit sums: the counts of a loaded sample are checked only for sign.
    int64_t cumulative[256];
    int64_t sum = 0;
    for (size_t i = 0; i < 256; ++i) cumulative[i] = sum += histogram[i];
    const int64_t n = cumulative[255];
    empty = n <= 0;
    if (empty) return;
    for (size_t i = 0; i < 256; ++i) table[i] = static_cast<float>(cumulative[i]) / static_cast<float>(n);
    table[256] = table[255];
}

void EqualizeCells(float* cells, uint64_t count, const HeightHistogram& histogram) {
    if (!cells) return;
    const TransferTable table(histogram);
    if (table.Empty()) return;
    for (uint64_t c = 0; c < count; ++c) cells[c] = table(cells[c]);
}

} // namespace Brisel

namespace {

void CaptureCommand(Device* device) {
    if (auto* e = dynamic_cast<Equalizer*>(device)) e->CaptureSample();
}

void ReleaseCommand(Device* device) {
    if (auto* e = dynamic_cast<Equalizer*>(device)) e->ReleaseSample();
}

} // namespace

Equalizer::Equalizer() : BasicDevice(kTag, &Brisel::CreateDevice<Equalizer>, kRecordVersion) {
    SetupPorts(2, 1, PACKET_HEIGHTFIELD);
    inputs[1]->style = PORT_STYLE_HIGHLIGHT;
    AddParameter(Parameter::Float("Equalization", 1.0f, 0.0f, 1.0f));
    AddParameter(Parameter::Button("Capture sample", &CaptureCommand), PF_NO_PORT);
    AddParameter(Parameter::Button("Release sample", &ReleaseCommand), PF_NO_PORT);
    Brisel::DescribeParameter(*this, 0,
                              "Controls the degree of equalization. Full equalization means that each height value "
                              "will be equally represented in the terrain.");
    Brisel::DescribeParameter(*this, 1,
                              "Take the current heightfield and use it as a sample to equalize all terrain against in "
                              "the future.");
    Brisel::DescribeParameter(*this, 2, "Release the sample and again equalize every terrain individually.");
}

const char* Equalizer::GetInputName(int i) const {
    if (i == 1) return "Histogram Input";
    return BasicDevice::GetInputName(i);
}

EqualizerSample Equalizer::GetSample() const {
    std::lock_guard<std::mutex> g(sampleLock);
    return sample;
}

void Equalizer::SetSample(const EqualizerSample& s) {
    std::lock_guard<std::mutex> g(sampleLock);
    sample = s;
}

bool Equalizer::IsValid() const { return GetSample().hasSample; }

void Equalizer::CopyFrom(Device* other) {
    BasicDevice::CopyFrom(other);
    if (auto* source = dynamic_cast<Equalizer*>(other); source && source != this) SetSample(source->GetSample());
}

// Version 1: no sample. Version 2: the flag and, when set, the counts. Version 3 and later:
// also the sample's minimum and maximum when set (a version 2 sample keeps the current ones).
bool Equalizer::LoadExtraState(Tellurix::BinaryReader& in, uint8_t version) {
    if (version < 2) return true;
    EqualizerSample s = GetSample();
    uint8_t flag = 0;
    if (!in.Read(flag)) return false;
    s.hasSample = flag != 0;
    if (s.hasSample) {
        if (!in.ReadArray(s.counts.data(), s.counts.size())) return false;
        for (int32_t c : s.counts)
            if (c < 0) return false;   // a count below zero is no histogram
        if (version >= 3 && !(in.Read(s.minimum) && in.Read(s.maximum))) return false;
    } else {
        s.counts.fill(0);
    }
    SetSample(s);
    return true;
}

bool Equalizer::SaveExtraState(Tellurix::BinaryWriter& out) {
    const EqualizerSample s = GetSample();
    if (!out.Write<uint8_t>(s.hasSample ? 1 : 0)) return false;
    if (!s.hasSample) return true;
    return out.WriteArray(s.counts.data(), s.counts.size()) && out.Write(s.minimum) && out.Write(s.maximum);
}

PinnedPacketRef Equalizer::GetInputFromWorld(int resultSet) { return BuiltInputPacket(*this, 0, resultSet); }

void Equalizer::CaptureSample() {
    PinnedPacketRef built = GetInputFromWorld(0);
    if (!built) built = GetInputFromWorld(1);
    EqualizerSample s = GetSample();
    s.hasSample = false;
    HFieldRef field = CastToHField(built.Ref());
    if (field && field->HasCells()) {
        s.counts = CountBins(field->cells, field->CellCount(), true);
        const TransferTable table(s.counts);
        // The extremes of the equalized field, seeded at 1 and 0 (so never NaN).
        s.minimum = 1.0f;
        s.maximum = 0.0f;
        const float* cells = field->cells;
        for (uint64_t i = 0; i < field->CellCount(); ++i) {
            const float v = table(cells[i]);
            if (v < s.minimum) s.minimum = v;
            if (v > s.maximum) s.maximum = v;
        }
        s.hasSample = true;
    }
    SetSample(s);
}

void Equalizer::ReleaseSample() {
    std::lock_guard<std::mutex> g(sampleLock);
    sample.hasSample = false;
    sample.counts.fill(0);
}

// The histogram, then every output cell from its input cell alone (without a sample with the
// extremes of the equalized cells found on the way), each pass in fixed cell bands, so the
// cells are those of the sequential passes at any thread count.
bool Equalizer::Activate(BuildContext& context) {
    GridPass pass;
    if (!InputPass(0, context, pass)) return false;
    const HField* terrain = pass.In<HField>();
    HField* out = pass.Out<HField>();
    if (!terrain || !out) return false;
    if (!terrain->HasCells()) {
        SetOutput(pass.in.Ref(), 0, context);
        return true;
    }
    const EqualizerSample s = GetSample();   // the GUI may capture or release meanwhile
    const bool threads = context.threadsAllowed;
    const uint64_t n = terrain->CellCount();
    const float* in = terrain->cells;
    HeightHistogram histogram = s.counts;
    BandRange heights;   // of the terrain, when its own histogram is counted
    if (!s.hasSample) {
        PinnedPacketRef second = ReadInput(1, context);
        const HField* source = second && second->GetType() == PACKET_HEIGHTFIELD ? static_cast<const HField*>(second.Get()) : terrain;
        const bool own = source == terrain;
        histogram = CountBands(source->cells, source->HasCells() ? source->CellCount() : 0, threads, own ? &heights : nullptr);
    }
    const TransferTable table(histogram);
    EqualizerKernels::Stretch stretch{s.hasSample, s.minimum, s.maximum};
    const float e = GetFloatParameter("Equalization");
    float* t = out->cells;
    const auto equalize = [&] {
        Tellurix::ForCellBands(n, threads, [&](uint64_t begin, uint64_t end) {
            EqualizerKernels::Equalize(table.Values(), in + begin, t + begin, static_cast<size_t>(end - begin), e, stretch);
        });
    };
    if (s.hasSample) {
        equalize();
        SetOutput(std::move(pass.out), 0, context);
        return true;
    }
    // The stretch needs the extremes of the transfer values before any cell is written. The
    // transfer of the lowest and the highest height is nearly always them: the pass takes
    // those and finds the true extremes as it goes, and runs again only when they differ.
    // (A NaN first value makes the extremes NaN, as a scan seeded with it leaves them.)
    const float first = table(in[0]);
    if (heights.any && first == first) {
        // That second run reads the input again, so an input held by this build alone gets
        // an output of its own rather than being written over: two passes, not three.
        if (pass.out.Get() == pass.in.Get()) {
            HFieldRef own = HField::CreateWithArea(terrain->area);
            own->displayHint = terrain->displayHint;
            t = own->cells;
            pass.out = std::move(own);
        }
        stretch.minimum = table(heights.lowest);
        stretch.maximum = table(heights.highest);
        std::vector<BandRange> bands(static_cast<size_t>(Tellurix::CellBandCount(n)));
        Tellurix::ForCellBands(n, threads, [&](uint64_t begin, uint64_t end) {
            BandRange& r = bands[static_cast<size_t>(begin / Tellurix::kBandCells)];
            r.any = EqualizerKernels::EqualizeAndExtremes(table.Values(), in + begin, t + begin, static_cast<size_t>(end - begin),
                                                          e, stretch, r.lowest, r.highest);
        });
        const BandRange found = Combined(bands);
        const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        if (found.any && same(found.lowest, stretch.minimum) && same(found.highest, stretch.maximum)) {
            SetOutput(std::move(pass.out), 0, context);
            return true;
        }
        stretch.minimum = found.lowest;
        stretch.maximum = found.highest;
        equalize();
        SetOutput(std::move(pass.out), 0, context);
        return true;
    }
    // The transfer values never hold -0, so the kernel's extremes in any lane order are those
    // of a scan.
    Tellurix::BandedExtremes(
        n, threads, [&](uint64_t i) { return table(in[i]); },
        [&](uint64_t begin, uint64_t end, float& lo, float& hi) {
            return EqualizerKernels::TransferExtremes(table.Values(), in + begin, static_cast<size_t>(end - begin), lo, hi);
        },
        stretch.minimum, stretch.maximum);
    equalize();
    SetOutput(std::move(pass.out), 0, context);
    return true;
}
