#pragma once
// What the band selectors ("HSEL", "SSEL") share: the band rule with its soft edge, the
// record, the edit lock that their live dialogs take, and the build that turns a measure of
// the input (its height or its slope) into a mask.
#include <cstddef>
#include <mutex>

#include "core/device/RoleBases.h"
#include "plugins/standard/devices/CorvexDevice.h"

class HField;

namespace Corvex {

// One band with its falloff, as read from the parameters at the start of a build.
struct BandRule {
    float minimum = 0.0f;
    float maximum = 0.5f;
    float falloff = 0.3f;
    int falloffType = 0;   // 0 linear, anything else exponential
    bool invert = false;
};

// Membership of one measure in the band, inverted when asked, then clamped to 0..1 with a
// NaN becoming 1.
float BandMembership(float measure, const BandRule& rule);
// The same over n cells; out may equal measure. A linear falloff runs on the vector units,
// with the same cells.
void SelectBand(const float* measure, float* out, size_t n, const BandRule& rule);

// The normalised slope of every cell of the field: atan(|gradient|) x 2/pi, where the
// gradient is HField::GetGradientUnscaled's. out holds width x height cells.
void SlopeMeasure(const HField& field, float* out);
// The same for `count` rows from `first`; out holds those rows only. The arctangent runs on
// the vector units; SlopeMeasureRowsScalar is the one-cell-at-a-time form.
void SlopeMeasureRows(const HField& field, float* out, int first, int count);
void SlopeMeasureRowsScalar(const HField& field, float* out, int first, int count);
// The gradient of those rows alone, x parts to gx and y parts to gy (count rows each), on the
// vector units or one cell at a time: the same bits either way.
void SlopeGradientRows(const HField& field, float* gx, float* gy, int first, int count, bool vector);
// SelectBand of SlopeMeasureRows for those rows, each row in one pass over its cells (the same
// bits as the two passes).
void SlopeSelectRows(const HField& field, float* out, int first, int count, const BandRule& rule);

} // namespace Corvex

// The library's base of mask-producing devices with a band rule: one heightfield input, one
// mask output. Each cell depends on the input alone, so when the build allows threads the
// rows go to the pool in fixed blocks, with the same cells as on one thread. The record is the tag, version 2 and the base record; versions below 2 carry
// Minimum, Maximum, Falloff and 4 unused bytes before the base record.
class BandSelector : public Selector {
public:
    static constexpr uint8_t kRecordVersion = 2;

    bool HasMaskInput() const override { return true; }
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    bool EditParameters() override;
    // The mask of the measure of input 0; false without a heightfield there.
    bool Activate(BuildContext& context) override;

    // The parameters as a build reads them (with their port overrides), under the edit lock.
    Corvex::BandRule ReadRule();
    // The measure that the band applies to, one value per cell of `count` input rows from
    // `first`: written to out (those rows only), or the input's own cells when they are the
    // measure. Rows are measured apart, so that builds may spread them over the pool.
    virtual const float* Measure(const HField& input, float* out, int first, int count) const = 0;
    // The mask of those rows into out: SelectBand of Measure, unless a device does both at once.
    virtual void Select(const HField& input, float* out, int first, int count, const Corvex::BandRule& rule) const;
    // Rows per work item of a threaded build.
    static constexpr int kRowsPerItem = 32;

    Corvex::LiveEditLock editLock;

protected:
    BandSelector();
};
