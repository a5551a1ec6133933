// VTP Binary Terrain files: versions 1.0 to 1.3 read, 1.3 written, with georeferencing kept
// in the metadata and the ".prj" side file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "core/platform/Paths.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/formats/TerrainFileType.h"

using namespace TerrainFormats;

namespace {

constexpr size_t kHeaderSize = 256;
// The format's void value, for integer and float samples alike.
constexpr float kBtVoid = -32768.0f;

// The side file: everything after the last '.' of the file name becomes "prj".
std::string ProjectionFileName(const std::string& fileName) {
    return Tellurix::Paths::ReplaceExtension(fileName, ".prj");
}

} // namespace

// The header is decoded into `facts`, whose block opens the metadata; the grid is then read column
// by column into a field over the header's extents or the grid's proportions. The elevation range
// is measured on the raw samples on the way, because Normalize runs on the cells afterwards.
PacketRef TerrainFileReader::ReadBT(const std::string& fileName) {
    return ReadOpened(fileName, [&](File& f, uint64_t size) -> PacketRef {
        std::string why;
        uint8_t h[kHeaderSize] = {};
        // Only the version text is read first, so that a file of under 10 bytes is reported as not
        // BT rather than as truncated.
        if (!ReadExact(f.get(), h, 10)) return Fail("not a BT file");
        // "binterr1.0" to "binterr1.3".
        int version = -1;
        if (std::memcmp(h, "binterr1.", 9) == 0 && h[9] >= '0' && h[9] <= '3') version = h[9] - '0';
        if (version < 0) return Fail("not a BT file (unknown version text)");
        if (size < kHeaderSize || !ReadExact(f.get(), h + 10, kHeaderSize - 10)) return Fail("the BT header is truncated");

        const int32_t cols = int32_t(GetU32(h + 10)), rows = int32_t(GetU32(h + 14));
        int bytesPerSample;
        bool isFloat;
        Metadata::BtFacts facts;
        float verticalScale = 1.0f;
        if (version == 0) {
            // 1.0: a 4-byte sample size, float extents, the float flag after them.
            bytesPerSample = GetU16(h + 18);
            // Units and zone sit at the same offsets in both layouts: the 4-byte sample size fills
            // the space that later versions split between a 2-byte size and the float flag.
            facts.units = int16_t(GetU16(h + 22));
            facts.utmZone = int16_t(GetU16(h + 24));
            facts.datum = -2;
            facts.left = GetF32(h + 26);
            facts.right = GetF32(h + 30);
            facts.bottom = GetF32(h + 34);
            facts.top = GetF32(h + 38);
            isFloat = GetU16(h + 42) != 0;
            facts.externalProjection = 0;
        } else {
            bytesPerSample = int16_t(GetU16(h + 18));
            isFloat = GetU16(h + 20) != 0;
            facts.units = int16_t(GetU16(h + 22));
            facts.utmZone = int16_t(GetU16(h + 24));
            facts.datum = int16_t(GetU16(h + 26));
            facts.left = GetF64(h + 28);
            facts.right = GetF64(h + 36);
            facts.bottom = GetF64(h + 44);
            facts.top = GetF64(h + 52);
            facts.externalProjection = version >= 2 ? int16_t(GetU16(h + 60)) : 0;   // 1.2 and 1.3
            if (version == 3) {
                verticalScale = GetF32(h + 62);
                // A scale of zero counts as 1; multiplying by it would flatten the elevation range
                // to 0.
                if (verticalScale == 0.0f) verticalScale = 1.0f;
            }
        }
        metadata = Metadata::BtBlock(facts);
        // The counts are signed, so one of 2^31 or more arrives negative and stops here, before
        // the casts to unsigned below could turn it into a huge size.
        if (cols <= 0 || rows <= 0) return Fail("the BT grid has no cells");
        if (!CheckGrid(uint64_t(cols), uint64_t(rows), why)) return Fail(why);
        if (isFloat ? bytesPerSample != 4 : (bytesPerSample != 2 && bytesPerSample != 4))
            return Fail("BT samples of " + std::to_string(bytesPerSample) + " bytes are not supported");
        const uint64_t columnBytes = uint64_t(rows) * uint64_t(bytesPerSample);
        // The subtraction cannot wrap, since `size` was checked against the header size above. For
        // 1000 columns of 500 two-byte samples, columnBytes is 1000 and the file needs at least
        // 1,000,256 bytes.
        if (columnBytes * uint64_t(cols) > size - kHeaderSize) return Fail("the BT file is shorter than its grid");

        voidCells = 0;
        voidValue.clear();
        WorldArea area = UnitArea(cols, rows);
        if (facts.units == 1 || facts.units == 2) {
            // Metres and international feet become world units; the elevation range is known.
            // Worked in double and rounded once: a UTM northing is hundreds of world units.
            const double metresPerUnit = double(KmPerWorldUnit()) * 1000.0;
            // If a world unit were 1 km, k would be 0.001 for metres, taking a left edge of 500000
            // to x0 = 500, and 0.0003048 for feet.
            const double k = (facts.units == 2 ? 0.3048 : 1.0) / metresPerUnit;
            area.x0 = float(facts.left * k);
            area.x1 = float(facts.right * k);
            area.y0 = float(facts.bottom * k);
            area.y1 = float(facts.top * k);
            hasScale = true;
        } else {
            // For other units the extents stay in the metadata only, and the grid's proportions
            // shape the area: 200 by 100 cells give x1 = 1 and y1 = 0.5.
            const float longer = float(std::max(cols, rows));
            area.x1 = float(cols) / longer;
            area.y1 = float(rows) / longer;
        }
        area.UpdateSteps();
        HFieldRef field = HField::CreateWithArea(area);
        if (fseeko(f.get(), off_t(kHeaderSize), SEEK_SET) != 0) return Fail("the BT file cannot be read");
        std::vector<uint8_t> column(static_cast<size_t>(columnBytes));
        bool any = false;
        float lo = 0.0f, hi = 0.0f;
        for (int32_t i = 0; i < cols; ++i) {
            if (!ReadExact(f.get(), column.data(), column.size())) return Fail("the BT file is shorter than its grid");
            const uint8_t* p = column.data();
            for (int32_t j = 0; j < rows; ++j, p += bytesPerSample) {
                // Integers go through a signed type first, so that 0xFFFF reads as -1 and not
                // 65535; 32-bit values beyond 2^24 may be rounded to fit a float.
                float v = isFloat ? GetF32(p) : bytesPerSample == 2 ? float(int16_t(GetU16(p))) : float(int32_t(GetU32(p)));
                // Testing after the conversion lets one comparison serve all three sample types.
                // NaN also keeps the void out of the range below.
                if (v == kBtVoid) v = std::numeric_limits<float>::quiet_NaN();
                field->At(i, j) = v;
                if (!std::isfinite(v)) continue;
                // The first finite sample seeds both ends; without that, samples of 300 to 500
                // would report a minimum of 0.
                if (!any) lo = hi = v, any = true;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        if (!SettleVoids(field->cells, field->CellCount(), voidCells)) return Fail(AllVoidsText("-32768"));
        if (voidCells > 0) voidValue = "-32768";
        field->Normalize();
        // The vertical scale touches only the reported range, not the cells: samples of 100 to 900
        // at scale 0.5 give 50 to 450.
        minElevation = lo * verticalScale;
        maxElevation = hi * verticalScale;
        AppendScaleMetadata();
        if (facts.externalProjection != 0) {
            std::ifstream prj;
            std::string unread;
            // A side file that cannot be opened is no error: the heightfield is returned without
            // projection metadata.
            if (Tellurix::Paths::OpenForReading(prj, ProjectionFileName(fileName), unread))
                AppendProjectionMetadata(prj);
        }
        return field;
    });
}

// Cells go out unscaled as 4-byte floats, and the header's vertical scale carries their size in
// metres. The side file follows only once the height file is committed.
bool TerrainFileWriter::WriteBT(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        const int32_t w = f->Width(), h = f->Height();
        const float km = KmPerWorldUnit();
        Metadata::BtFacts facts;
        facts.units = 1;
        facts.utmZone = 1;
        facts.datum = 6326;
        facts.left = 0.0;
        // The default extents start at 0 and keep only the area's size, in metres: 2 world units
        // at 1 km each give 2000.
        facts.right = double(km) * (double(f->area.x1) - double(f->area.x0)) * 1000.0;
        facts.bottom = 0.0;
        facts.top = double(km) * (double(f->area.y1) - double(f->area.y0)) * 1000.0;
        facts.externalProjection = 0;
        // Comes after the defaults, so that facts parsed from the metadata win over them.
        if (!metadata.empty()) Metadata::ParseBt(metadata, facts);

        uint8_t hd[kHeaderSize] = {};
        std::memcpy(hd, "binterr1.3", 10);
        PutU32(hd + 10, uint32_t(w));
        PutU32(hd + 14, uint32_t(h));
        PutU16(hd + 18, 4);
        PutU16(hd + 20, 1);
        PutU16(hd + 22, uint16_t(facts.units));
        PutU16(hd + 24, uint16_t(facts.utmZone));
        PutU16(hd + 26, uint16_t(facts.datum));
        PutF64(hd + 28, facts.left);
        PutF64(hd + 36, facts.right);
        PutF64(hd + 44, facts.bottom);
        PutF64(hd + 52, facts.top);
        PutU16(hd + 60, uint16_t(facts.externalProjection));
        // Metres spanned by a height difference of 1, the factor ReadBT applies to its range. With
        // 2 km per world unit and an elevationRange of 0.5 it is 1000, so a cell of 0.25 stands
        // for 250 m.
        PutF32(hd + 62, km * f->area.elevationRange * 1000.0f);

        Tellurix::Paths::FileReplacer file;
        if (!file.Open(fileName)) return Fail(file.Error());
        file.Write(hd, sizeof hd);
        std::vector<uint8_t> column(size_t(h) * 4);
        for (int32_t i = 0; i < w; ++i) {
            for (int32_t j = 0; j < h; ++j) PutF32(column.data() + size_t(j) * 4, f->At(i, j));
            // A failed write only leaves the loop; the outcome is taken from Commit.
            if (!file.Write(column.data(), column.size())) break;
        }
        if (!file.Commit()) return Fail(file.Error());

        std::string projection;
        if (!metadata.empty() && facts.externalProjection != 0 && Metadata::FindProjection(metadata, projection)) {
            // A side file that cannot be written leaves the height file valid.
            Tellurix::Paths::FileReplacer prj;
            if (prj.Open(ProjectionFileName(fileName))) {
                prj.Write(projection.data(), projection.size());
                prj.Commit();
            }
        }
        return true;
    });
}
