#pragma once
// Equalizer ("EQUA"): histogram equalization of a heightfield, against its own histogram, a
// second heightfield's, or a sample captured from the input once ("Capture sample") so that
// every later build uses the same mapping.
#include <array>
#include <cstdint>
#include <mutex>

#include "core/packet/PacketRef.h"
#include "plugins/basic/devices/BasicDevice.h"

class HField;

namespace Brisel {

using HeightHistogram = std::array<int32_t, 256>;

// The bin of a value: trunc(v * 255) limited to 0..255 (NaN in bin 0); only 1 falls into 255.
int HeightBin(float v);
// The bin counts of count cells, counted in cell bands on the pool when threaded.
HeightHistogram CountBins(const float* cells, uint64_t count, bool threaded = false);

// The transfer table of a histogram: L(i) = C(i) / N with C the cumulative counts, applied to
// a value between bins by interpolation. An empty histogram (N = 0) maps every value to itself.
class TransferTable {
public:
    explicit TransferTable(const HeightHistogram& histogram);
    bool Empty() const { return empty; }
    // The 257 values L(0) .. L(255), L(255) again.
    const float* Values() const { return table; }
    float operator()(float v) const {
        if (empty) return v;
        const float d = v * 255.0f;
        int k = 0;
        if (d > 0.0f) k = d >= 255.0f ? 255 : static_cast<int>(d);   // NaN and negatives: bin 0
        const float f = d - static_cast<float>(k);
        return (1.0f - f) * table[k] + f * table[k + 1];
    }

private:
    float table[257] = {};
    bool empty = true;
};
// Maps count cells in place through the histogram's transfer table.
void EqualizeCells(float* cells, uint64_t count, const HeightHistogram& histogram);

// The sample a build equalizes against.
struct EqualizerSample {
    bool hasSample = false;
    HeightHistogram counts{};
    float minimum = 0.0f;   // of the sample after its own equalization
    float maximum = 1.0f;
};

} // namespace Brisel

class Equalizer : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "EQUA";
    static constexpr uint8_t kRecordVersion = 3;

    Equalizer();

    const char* GetDescription() const override {
        return "Ensures that each height is represented (roughly) equally on the map";
    }
    const char* GetTypeName() const override { return "Equalizer"; }
    const char* GetInputName(int i) const override;
    bool HasMaskInput() const override { return true; }
    // Without a sample the graph editor marks the device.
    bool IsValid() const override;
    // The base copy, then the sample.
    void CopyFrom(Device* other) override;
    bool Activate(BuildContext& context) override;

    // The button commands. Capture takes the heightfield that last reached input 0 (result
    // set 0, else the preview set 1); without one the device is left without a sample.
    void CaptureSample();
    void ReleaseSample();

    // A copy of the sample, taken under the device's lock: builds on pool threads use it
    // while the GUI thread may capture, release or load.
    Brisel::EqualizerSample GetSample() const;
    void SetSample(const Brisel::EqualizerSample& sample);

    // The packet that reached input 0 in the world's result set i as last built, pinned;
    // null when input 0 is not linked or nothing was built there.
    PinnedPacketRef GetInputFromWorld(int resultSet);

protected:
    bool LoadExtraState(Tellurix::BinaryReader& in, uint8_t version) override;
    bool SaveExtraState(Tellurix::BinaryWriter& out) override;

private:
    mutable std::mutex sampleLock;
    Brisel::EqualizerSample sample;   // guarded by sampleLock
};
