#pragma once
// "Thermal Weathering" ("EWTH"): wears a heightfield down wherever a cell stands above a
// neighbour by more than a slope threshold and moves the material downhill, over many passes.
// "Classic" moves height directly between neighbours; "Two-phase" keeps rock and loose talus
// apart, weathers steep rock into talus and lets talus slide to its own angle of rest.
//
// Every pass reads one buffer and writes the other, row by row; a row writes only its own
// row of the destination (with the border cells it gives: its two ends, and the whole top or
// bottom border row for the first and last inner rows) and of the maps, so passes split into
// row bands on the worker pool give the same bits whatever the number of workers.
#include <cstdint>

#include "core/device/RoleBases.h"
#include "core/packet/HField.h"
#include "core/threading/ThreadHelperScanline.h"

class BuildContext;
class DeviceThreadHelper;

namespace Thermal {

// The factor of every height difference to a diagonal neighbour.
extern const float kDiagonal;

// A W x H field with a border one cell wide on every side: (W + 2) x (H + 2) cells over the
// same world rectangle; cell (r + 1, c + 1) holds input cell (r, c).
struct PaddedField {
    HFieldRef field;
    int32_t width = 0;    // padded
    int32_t height = 0;

    // A padded copy of the input, border refreshed (the copy in row bands on the pool when
    // threaded). Throws Tellurix::OutOfMemoryException.
    static PaddedField FromInput(const HField& input, bool threaded = false);
    // A zero field of the same padded size as `like`.
    static PaddedField ZeroLike(const PaddedField& like);

    float* Row(int32_t r) { return field->cells + static_cast<size_t>(r) * static_cast<size_t>(width); }
    const float* Row(int32_t r) const {
        return field->cells + static_cast<size_t>(r) * static_cast<size_t>(width);
    }
    // Rows 0 and last from their inner neighbours, then columns 0 and last, then each corner
    // from its diagonal inner neighbour.
    void CopyBorder() { CopyBorderRows(1, height - 2); }
    // The border cells that padded rows first .. last (inner rows) give: their columns 0 and
    // last, and rows 0 and last when row 1 or the last inner row is among them. Bands that
    // cover every inner row between them refresh the whole border, each with its own rows
    // while they are in cache.
    void CopyBorderRows(int32_t first, int32_t last);
};

// Rock and talus of the two-phase method.
struct TalusState {
    PaddedField rock;
    PaddedField talus;

    // Rock from the input, talus all zero.
    static TalusState FromInput(const HField& input, bool threaded = false);
    // Rock + talus of the inner cells into `out` (W x H), in row bands on the pool when
    // threaded.
    void Compose(HField& out, bool threaded = false) const;
};

// What one classic row reads: thresholds and factors of the pass.
struct ClassicSettings {
    float threshold = 0.0f;   // T = 1.25 * rock threshold
    float strength = 0.0f;    // k
    float massBalance = 0.0f; // m
};

struct TalusSettings {
    float rockThreshold = 0.0f;   // f
    float talusThreshold = 0.0f;  // g
    float strength = 0.0f;
    float massBalance = 0.0f;
};

// One padded row r (1 .. height - 2) of a classic pass: destination cells of the row, and
// the talus depth and age of unpadded row r - 1 (maps of width - 2 columns).
void ClassicRow(const ClassicSettings& s, int32_t r, const PaddedField& src, PaddedField& dst, float* depthMap,
                float* ageMap, int32_t pass);
// One padded row of a two-phase pass.
void TalusRow(const TalusSettings& s, int32_t r, const TalusState& src, TalusState& dst, float* ageMap);

// Padded rows first .. last of a pass, each followed by the border cells it gives in the
// destination (PaddedField::CopyBorderRows): a pass whose bands cover rows 1 .. height - 2
// leaves the destination with its border refreshed.
void ClassicRows(const ClassicSettings& s, int32_t first, int32_t last, const PaddedField& src, PaddedField& dst,
                 float* depthMap, float* ageMap, int32_t pass);
void TalusRows(const TalusSettings& s, int32_t first, int32_t last, const TalusState& src, TalusState& dst,
               float* ageMap);

// Passes for the input: 1 + trunc("Iterations" x cells per world unit / 256).
int32_t PassCount(int32_t iterations, int32_t width, float spanX);

// Row bands of a pass.
constexpr int kBands = 16;

// One pass as kBands row bands of padded rows 1 .. paddedHeight - 2. Bands report no progress
// of their own (the device reports per pass) and commit in any order: they write disjoint
// rows.
class PassBands : public ThreadHelperScanline {
public:
    PassBands(Device* device, BuildContext& context, int32_t paddedHeight);
    PassBands(bool threadsAllowed, int32_t paddedHeight);
};

} // namespace Thermal

class ErosionWeather : public NaturalFilter {
public:
    static constexpr const char* kTag = "EWTH";
    static constexpr uint8_t kRecordVersion = 3;

    ErosionWeather();

    // Tag, version byte (3), base record. Version 2 carries 32 bytes before the base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Simple weathering-erosion effect"; }
    const char* GetTypeName() const override { return "Thermal Weathering"; }
    const char* GetOutputName(int i) const override;
    // Not built when input 0 carries no heightfield, and not built (outputs of the passes done
    // still set) when the build is asked to stop between passes. A pass that fails throws.
    bool Activate(BuildContext& context) override;

protected:
    // Runs one pass's row bands; false (a band failed) fails the build.
    virtual bool RunPass(DeviceThreadHelper& pass, int32_t index);
};
