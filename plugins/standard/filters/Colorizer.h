#pragma once
// "Colorizer" ("COG2"): turns a heightfield into an RGB bitmap, each height taken as a
// location 0..1 into one of three colour sources chosen by "Method": the device's own
// gradient (0), the colour table the views currently use (1), or a list of colours imported
// from a colour table row or an image row (2).
//
// Sharing with the GUI thread: the dialog edits the gradient and the imported colours live
// while previews build. Every access to those members takes Lock(); a build copies what it
// reads under the lock at its start and then works on the copy.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/RoleBases.h"
#include "core/packet/TXGridPacket.h"
#include "plugins/standard/filters/Gradient.h"

class Colorizer : public Converter {
public:
    static constexpr const char* kTag = "COG2";
    static constexpr uint8_t kRecordVersion = 3;
    // Import file names longer than this are refused by the record reader.
    static constexpr int32_t kMaxImportNameLength = 2047;

    enum Method : int32_t { CustomGradient = 0, CurrentColorTable = 1, ImportedColors = 2 };

    Colorizer();

    // The "COG2" record: tag, version byte (3), the gradient's "grad" record, colour table
    // index, import row, import file name (length, bytes), imported colours (count, RGB
    // floats), base record. Version 2 has no gradient block, version 1 none of the fields.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Colorizes an input heightmap"; }
    const char* GetTypeName() const override { return "Colorizer"; }
    // The type's own dialog (no snapshot: its edits stay, whichever button closes it). OK, or
    // any end after an edit, marks the device changed; only OK answers true. Without a
    // registered dialog: the generic one.
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;
    // Aspect 4 (the views' colour table changed) matters while "Method" is 1.
    bool DependsOn(int aspect) const override;
    bool SupportsPresets() const override { return false; }
    void CopyFrom(Device* other) override;

    // Whether the heightfield that the world's results hold for input 0 (result set 0, else 1)
    // carries plain values (display hint 1) rather than elevations. For the dialog.
    bool InputHasPlainValues();

    std::recursive_mutex& Lock() const { return lock; }

    // Guarded by Lock().
    std::vector<rgb96_data_element> importedColors;
    std::string importFile;       // what the dialog showed; builds read the colours only
    int32_t importRow = 0;
    int32_t colorTableIndex = 0;
    ColorGradient gradient;

private:
    mutable std::recursive_mutex lock;
};

namespace ColorizerKernels {

// The location a height stands for: 0..1, NaN taken as 1 (as HField::Clamp01 does).
inline float ClampHeight(float x) {
    const float u = 0.0f > x ? 0.0f : x;   // keeps a NaN
    return u < 1.0f ? u : 1.0f;            // turns it into 1
}

// The colours of a 0x00RRGGBB table.
std::vector<rgb96_data_element> TableColors(const uint32_t* table, int count);

// Imported colour at a location: none gives white, one colour that colour everywhere;
// otherwise the list is spread over n - 2 steps, so that 1 reaches colour n - 2.
rgb96_data_element ImportedColorAt(const rgb96_data_element* colors, size_t count, float x);

// One row of cells each way, on the vector units (the same bits as the Scalar forms, which
// take one cell at a time). Heights are clamped first (ClampHeight). `stream`: see
// StreamGradientOutput.
void GradientRow(const GradientLookup<rgb96_data_element>& gradient, const float* heights, rgb96_data_element* out,
                 size_t n, bool stream = false);
// Whether gradient rows of an output of this many cells go past the caches (streaming
// stores): only when it is several times larger than a last-level cache would hold.
bool StreamGradientOutput(uint64_t cells);
// A colour table as TableRow reads it: four floats per entry (r, g, b, unused).
std::vector<float> PaddedTable(const rgb96_data_element* table, size_t count);
// Table entry truncate((count - 1) x), no interpolation; count > 0. `padded` is PaddedTable's.
void TableRow(const float* padded, size_t count, const float* heights, rgb96_data_element* out, size_t n);
void ImportedRow(const rgb96_data_element* colors, size_t count, const float* heights, rgb96_data_element* out,
                 size_t n);
void GradientRowScalar(const GradientLookup<rgb96_data_element>& gradient, const float* heights,
                       rgb96_data_element* out, size_t n);
void TableRowScalar(const rgb96_data_element* table, size_t count, const float* heights, rgb96_data_element* out,
                    size_t n);
void ImportedRowScalar(const rgb96_data_element* colors, size_t count, const float* heights, rgb96_data_element* out,
                       size_t n);

} // namespace ColorizerKernels
