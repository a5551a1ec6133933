#pragma once
// Height Splitter ("HSPL"): cuts the height range 0..1 into "Number of Bands" equal bands,
// one output each; the last output holds the lowest band, output 0 the highest.
#include <cstdint>

#include "core/io/BinaryStream.h"
#include "plugins/basic/devices/BasicDevice.h"

enum SplitterClipping : int32_t {
    SPLIT_REDUCE_TO_ZERO = 0,    // v inside the band, else 0
    SPLIT_MAINTAIN_HEIGHT = 1,   // v clamped to the band (NaN stays NaN)
    SPLIT_COVERAGE = 2,          // 1 inside the band, else 0
};

// One band low..high (both ends inclusive) of n input cells into out. NaN lies in no band.
void SplitBand(const float* in, float* out, uint64_t n, float low, float high, int clipping);

class HeightSplitter : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "HSPL";
    static constexpr uint8_t kRecordVersion = 2;
    static constexpr int kMinBands = 2;
    static constexpr int kMaxBands = 12;

    HeightSplitter();

    const char* GetDescription() const override { return "Split an input into height bands, one per output"; }
    const char* GetTypeName() const override { return "Height Splitter"; }
    bool Load(Tellurix::BinaryReader& in) override;
    // Fresh ports for the copied band count, then the base copy.
    void CopyFrom(Device* other) override;
    // Linked outputs cannot be removed; on OK the outputs follow the band count, links kept.
    bool EditParameters() override;
    // A new heightfield per band; not built without a heightfield input.
    bool Activate(BuildContext& context) override;

protected:
    // Outputs rebuilt for the stored band count (clamped into 2..12); records before version
    // 2 knew no coverage bands.
    void AfterLoad(uint8_t version) override;

private:
    bool loadedBase = false;
};
