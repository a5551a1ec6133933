#include "plugins/basic/devices/Equalizer.h"

#include <cmath>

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

HeightHistogram CountBins(const float* cells, uint64_t count) {
    HeightHistogram h{};
    if (!cells) return h;
    for (uint64_t i = 0; i < count; ++i) ++h[static_cast<size_t>(HeightBin(cells[i]))];
    return h;
}

void EqualizeCells(float* cells, uint64_t count, const HeightHistogram& histogram) {
    if (!cells) return;
    // 64-bit sums: the counts of a loaded sample are checked only for sign.
    int64_t cumulative[256];
    int64_t sum = 0;
    for (size_t i = 0; i < 256; ++i) cumulative[i] = sum += histogram[i];
    const int64_t n = cumulative[255];
    if (n <= 0) return;
    float table[257];
    for (size_t i = 0; i < 256; ++i) table[i] = static_cast<float>(cumulative[i]) / static_cast<float>(n);
    table[256] = table[255];
    for (uint64_t c = 0; c < count; ++c) {
        const float d = cells[c] * 255.0f;
        int k = 0;
        if (d > 0.0f) k = d >= 255.0f ? 255 : static_cast<int>(d);   // NaN and negatives: bin 0
        const float f = d - static_cast<float>(k);
        cells[c] = (1.0f - f) * table[k] + f * table[k + 1];
    }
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
        s.counts = CountBins(field->cells, field->CellCount());
        HFieldRef equalized = CastToHField(field->Clone());
        EqualizeCells(equalized->cells, equalized->CellCount(), s.counts);
        s.minimum = 1.0f;
        s.maximum = 0.0f;
        for (uint64_t i = 0; i < equalized->CellCount(); ++i) {
            const float v = equalized->cells[i];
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

bool Equalizer::Activate(BuildContext& context) {
    HFieldRef terrain = CastToHField(RetrieveInput(0, context));
    if (!terrain) return false;
    HFieldRef histogramSource = CastToHField(RetrieveInput(1, context));
    if (!histogramSource) histogramSource = terrain;
    const EqualizerSample s = GetSample();   // the GUI may capture or release meanwhile
    if (!terrain->HasCells()) {
        SetOutput(std::move(terrain), 0, context);
        return true;
    }

    HFieldRef original = CastToHField(terrain->Clone());
    const HeightHistogram histogram =
        s.hasSample ? s.counts : CountBins(histogramSource->cells, histogramSource->HasCells() ? histogramSource->CellCount() : 0);
    const uint64_t n = terrain->CellCount();
    float* t = terrain->cells;
    EqualizeCells(t, n, histogram);
    if (s.hasSample) {
        if (s.maximum != s.minimum) {
            const float range = s.maximum - s.minimum;
            for (uint64_t i = 0; i < n; ++i) t[i] = (t[i] - s.minimum) / range;
        }
        terrain->Clamp01();
    } else {
        terrain->Normalize();
    }
    const float e = GetFloatParameter("Equalization");
    const float* o = original->cells;
    for (uint64_t i = 0; i < n; ++i) t[i] = (1.0f - e) * o[i] + e * t[i];
    SetOutput(std::move(terrain), 0, context);
    return true;
}
