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
// The bin counts of count cells.
HeightHistogram CountBins(const float* cells, uint64_t count);
// Maps count cells in place through the transfer table of the histogram: L(i) = C(i) / N
// with C the cumulative counts, interpolated between bins. An empty histogram (N = 0)
// leaves the cells unchanged.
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
