// Terragen terrain files (read and written) and Leveller files (written): chunked
// little-endian formats sharing the extension ".ter".
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/types.h>
#include <vector>

#include "core/platform/Paths.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/formats/TerrainFileType.h"

using namespace TerrainFormats;

namespace {

// Metres between samples. Used by the reader when the file gives no usable scale, and by the
// writer when the area has no width.
constexpr float kDefaultTerragenScale = 30.0f;

int16_t TerragenElevation(float h) {
    int32_t v = int32_t(Clamp01(h) * 65535.0f) - 32768;
    return int16_t(v);
}

// How heights become samples: elevation in SCAL units = BaseHeight + HeightScale x e / q for
// sample e. Readers divide by 65535 or 65536; q between them keeps both within half a
// quantisation step at the ends of the range.
struct TerragenElevations {
    static constexpr double q = 65535.5;
    int32_t heightScale = 0;
    int32_t baseHeight = 0;
    double unitsPerHeight = 0.0;   // SCAL units for a height of 1; 0 keeps the heights unscaled

    // Height scale and base height covering the cells' elevations, from their real minimum.
    // False when the span needs more than 16 bits.
    bool Choose(const HField& f, double metresPerHeight, double spacing) {
        // The file measures elevation in sample spacings. A height of 1 worth 3000 m at a spacing
        // of 30 m is 100 units.
        unitsPerHeight = metresPerHeight / spacing;
        // Written as a negation so that NaN is caught too; a spacing of 0 gives infinity or NaN
        // and also ends here.
        if (!(unitsPerHeight > 0.0) || !std::isfinite(unitsPerHeight)) {
            // No elevation span: the heights themselves, elevation scale 0.
            unitsPerHeight = 0.0;
            heightScale = baseHeight = 0;
            return true;
        }
        // The starting values are the opposite ends of the clamped range, so the first cell
        // replaces both or matches them.
        float lo = 1.0f, hi = 0.0f;
        for (uint64_t i = 0; i < f.CellCount(); ++i) {
            const float h = Clamp01(f.cells[i]);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
        const double zlo = lo * unitsPerHeight, zhi = hi * unitsPerHeight;
        // The highest base that keeps sample -32768 at or below the minimum, then the
        // smallest scale whose sample 32767 reaches the maximum.
        for (double hs = std::max(1.0, std::ceil(zhi - zlo)); hs <= 32767.0; hs += 1.0) {
            // For zlo = 0 and zhi = 100 the first try, hs = 100, gives base 50 and a top of 50 +
            // 49.99885, just short of 100. Then hs = 101 gives base 50 again and a top of about
            // 100.4988, so scale 101 and base 50 are chosen.
            const double base = std::floor(zlo + hs * 32768.0 / q);
            if (base + hs * 32767.0 / q >= zhi) {
                // The base is stored as a signed 16-bit number. A larger scale would only raise
                // it, so the search can stop.
                if (base > 32767.0) return false;
                heightScale = int32_t(hs);
                baseHeight = int32_t(base);
                return true;
            }
        }
        return false;
    }

    // Inverts the elevation formula for one height. Choose must have returned true before: it then
    // leaves either unitsPerHeight at 0 or a heightScale of at least 1, so the division below is
    // never by zero. With scale 101, base 50 and 100 units, height 1 gives 50 * 65535.5 / 101,
    // rounded to 32443.
    int16_t Sample(float h) const {
        if (unitsPerHeight == 0.0) return TerragenElevation(h);
        const double e = std::round((Clamp01(h) * unitsPerHeight - baseHeight) * q / heightScale);
        return int16_t(std::clamp(e, -32768.0, 32767.0));
    }
};

// v & (v - 1) clears the lowest set bit, which leaves 0 only for a single bit: 256 & 255 is 0, 257
// & 256 is 256. Zero itself is excluded.
bool IsPowerOfTwo(uint64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Appends a four-character marker and its data. No length is written: a reader must know the size
// of each chunk from its marker, as ReadTerragen does.
void PutChunk(std::vector<uint8_t>& out, const char* marker, const void* data, size_t size) {
    out.insert(out.end(), marker, marker + 4);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void PutChunkI32(std::vector<uint8_t>& out, const char* marker, int32_t v) {
    uint8_t b[4];
    PutU32(b, uint32_t(v));
    PutChunk(out, marker, b, 4);
}

// 16.16 fixed point: unsigned fraction (scaled by 65535), then the signed integer part.
void LevellerValue(float v, uint8_t* out) {
    const float top = 32767.0f + 65534.0f / 65535.0f;
    // Must come before the clamp, which lets NaN through; converting NaN to an integer below would
    // be undefined.
    if (std::isnan(v)) v = 0.0f;
    v = std::clamp(v, -32768.0f, top);
    // Rounding down for negative values keeps the fraction from being negative: -1.25 becomes -2 +
    // 0.75, stored as fraction 49151 and integer part -2.
    float whole = v >= 0.0f ? std::trunc(v) : std::floor(v);
    int32_t integer = int32_t(whole);
    uint32_t fraction = uint32_t((v - whole) * 65535.0f) & 0xFFFFu;
    PutU16(out, uint16_t(fraction));
    PutU16(out + 2, uint16_t(int16_t(integer)));
}

} // namespace

// Reads the signature and the SIZE chunk, then markers in any order until ALTW, whose samples
// follow it directly. The elevation range is worked out from the raw samples and kept in metres,
// while the field itself is normalised.
PacketRef TerrainFileReader::ReadTerragen(const std::string& fileName) {
    return ReadOpened(fileName, [&](File& f, uint64_t size) -> PacketRef {
        std::string why;
        char sig[16], marker[4];
        if (!ReadExact(f.get(), sig, 16) || std::memcmp(sig, "TERRAGENTERRAIN ", 16) != 0)
            return Fail("not a Terragen terrain file");
        if (!ReadExact(f.get(), marker, 4) || std::memcmp(marker, "SIZE", 4) != 0)
            return Fail("the Terragen file has no SIZE chunk");
        uint8_t b[12];
        if (!ReadExact(f.get(), b, 4)) return Fail("the Terragen file is truncated");
        // SIZE holds the number of samples less one: 256 means 257 on both sides. XPTS and YPTS,
        // when present, replace it with plain counts.
        uint32_t xpts = uint32_t(GetU16(b)) + 1, ypts = xpts;
        float scale = kDefaultTerragenScale, radius = 0.0f;
        int curveMode = 0;
        bool altw = false;
        while (ReadExact(f.get(), marker, 4)) {
            if (std::memcmp(marker, "ALTW", 4) == 0) {
                altw = true;
                break;
            }
            // Turns false when a known chunk is cut short. The loop then ends with altw still
            // false, and the read fails below.
            bool ok = true;
            if (std::memcmp(marker, "XPTS", 4) == 0) {
                if ((ok = ReadExact(f.get(), b, 4))) xpts = GetU16(b);
            } else if (std::memcmp(marker, "YPTS", 4) == 0) {
                if ((ok = ReadExact(f.get(), b, 4))) ypts = GetU16(b);
            } else if (std::memcmp(marker, "SCAL", 4) == 0) {
                if ((ok = ReadExact(f.get(), b, 12))) scale = GetF32(b + 8);   // the vertical one
            } else if (std::memcmp(marker, "CRAD", 4) == 0) {
                if ((ok = ReadExact(f.get(), b, 4))) radius = GetF32(b);
            } else if (std::memcmp(marker, "CRVM", 4) == 0) {
                if ((ok = ReadExact(f.get(), b, 4))) curveMode = b[0];
            }
            // Any other marker consumes nothing: its data is read 4 bytes at a time as markers.
            if (!ok) break;
        }
        if (!altw) return Fail("the Terragen file ends before its ALTW chunk");
        if (!ReadExact(f.get(), b, 4)) return Fail("the Terragen file is truncated");
        // Both numbers are signed, so the casts matter: a base of FFFF (hex) is -1, not 65535.
        const int16_t heightScale = int16_t(GetU16(b)), baseHeight = int16_t(GetU16(b + 2));
        if (!CheckGrid(xpts, ypts, why)) return Fail(why);
        const uint64_t cells = uint64_t(xpts) * ypts;
        off_t at = ftello(f.get());
        // Checked before the field is allocated. A grid of 257 x 257 needs 132098 bytes after this
        // point.
        if (at < 0 || cells * 2 > size - uint64_t(at)) return Fail("the Terragen file is shorter than its grid");
        // A scale that cannot give an area is not used.
        if (!std::isfinite(scale) || !(scale > 0.0f)) scale = kDefaultTerragenScale;

        // The scale is metres between samples: the area is in world units, as BT's is.
        WorldArea area = UnitArea(int32_t(xpts), int32_t(ypts));
        // With 8 km per world unit and a scale of 30 m, one sample is 30 / 8000 = 0.00375 units
        // and 257 samples are 0.96375 units wide.
        const double metresPerUnit = double(KmPerWorldUnit()) * 1000.0;
        const double toWorld = metresPerUnit > 0.0 ? double(scale) / metresPerUnit : double(scale);
        area.x1 = float(double(xpts) * toWorld);
        area.y1 = float(double(ypts) * toWorld);
        area.UpdateSteps();
        HFieldRef field = HField::CreateWithArea(area);
        std::vector<uint8_t> row(size_t(xpts) * 2);
        float lo = 0.0f, hi = 0.0f;
        for (uint32_t y = 0; y < ypts; ++y) {
            if (!ReadExact(f.get(), row.data(), row.size())) return Fail("the Terragen file is shorter than its grid");
            // Rows are not turned over here: the first row of the file is grid row 0, unlike in
            // the PNG and RAW readers.
            float* out = &field->At(0, int32_t(y));
            for (uint32_t x = 0; x < xpts; ++x) {
                float v = float(int16_t(GetU16(row.data() + size_t(x) * 2))) / 65535.0f;
                out[x] = v;
                if (x == 0 && y == 0) lo = hi = v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        hasScale = true;
        // Scale and base are in sample spacings, so the product with `scale` is metres. Scale 101,
        // base 50 and a highest sample of 32443 give 101 * 0.49505 + 50, about 100 units, or 3000
        // m at 30 m.
        minElevation = (float(heightScale) * lo + float(baseHeight)) * scale;
        maxElevation = (float(heightScale) * hi + float(baseHeight)) * scale;
        field->Normalize();
        Metadata::TerFacts facts;
        facts.radius = radius;
        facts.curveMode = curveMode;
        facts.baseHeight = baseHeight;
        // This replaces the metadata, so the scale block must be appended after it; that in turn
        // needs hasScale and both elevations, set above.
        metadata = Metadata::TerBlock(facts);
        AppendScaleMetadata();
        return field;
    });
}

bool TerrainFileWriter::WriteTerragen(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        const uint64_t w = uint64_t(f->Width()), h = uint64_t(f->Height());
        const uint64_t m = std::min(w, h);
        // A side of 2^n samples is written as 2^n + 1 by repeating the last one. A 256 x 256 field
        // gets SIZE 256 and 257 x 257 samples; one of 257 x 257 also gets SIZE 256, with nothing
        // repeated.
        const bool pow2 = IsPowerOfTwo(m);
        const uint64_t sizeValue = pow2 ? m : m - 1;
        const uint64_t xpts = w + (pow2 ? 1 : 0), ypts = h + (pow2 ? 1 : 0);
        // Counts live in the low 16 bits of their chunks.
        if (sizeValue > 65535 || (w != h && (xpts > 65535 || ypts > 65535)))
            return Fail("the heightfield is too large for a Terragen file");

        static constexpr char kSignature[] = "TERRAGENTERRAIN ";
        std::vector<uint8_t> out(kSignature, kSignature + 16);
        PutChunkI32(out, "SIZE", int32_t(sizeValue));
        // A square grid needs no counts, as the reader takes both from SIZE. A grid of 300 x 200
        // gets SIZE 199, XPTS 300 and YPTS 200.
        if (w != h) {
            PutChunkI32(out, "XPTS", int32_t(xpts));
            PutChunkI32(out, "YPTS", int32_t(ypts));
        }
        const float c = CellsPerUnit(f->area);
        // Without a world width the spacing is unknown; the reader's default is written.
        float spacing = c > 0.0f ? SampleSpacingMetres(f->area) : kDefaultTerragenScale;
        TerragenElevations elevations;
        if (!elevations.Choose(*f, double(KmPerWorldUnit()) * 1000.0 * f->area.elevationRange, spacing))
            return Fail("the elevation span is too large for a Terragen file at this sample spacing");
        uint8_t scal[12];
        for (int i = 0; i < 3; ++i) PutF32(scal + 4 * i, spacing);
        PutChunk(out, "SCAL", scal, 12);
        Metadata::TerFacts ter;
        // Radius and curve mode are written only when the metadata holds them, and before ALTW,
        // where the reader stops looking for markers.
        if (!metadata.empty() && Metadata::ParseTer(metadata, ter)) {
            uint8_t b[4];
            PutF32(b, ter.radius);
            PutChunk(out, "CRAD", b, 4);
            PutChunkI32(out, "CRVM", ter.curveMode);
        }
        // Same order as in ReadTerragen: height scale in the first two bytes, base height in the
        // next two.
        uint8_t altw[4];
        PutU16(altw, uint16_t(elevations.heightScale));
        PutU16(altw + 2, uint16_t(elevations.baseHeight));
        PutChunk(out, "ALTW", altw, 4);

        Tellurix::Paths::FileReplacer file;
        if (!file.Open(fileName)) return Fail(file.Error());
        file.Write(out.data(), out.size());
        std::vector<uint8_t> row(size_t(xpts) * 2);
        auto writeRow = [&](int32_t y) {
            const float* cells = &f->At(0, y);
            for (uint64_t x = 0; x < w; ++x) PutU16(row.data() + x * 2, uint16_t(elevations.Sample(cells[x])));
            // Power-of-two grids repeat each row's last sample.
            if (pow2) PutU16(row.data() + w * 2, uint16_t(elevations.Sample(cells[w - 1])));
            return file.Write(row.data(), row.size());
        };
        bool ok = true;
        for (uint64_t y = 0; y < h && ok; ++y) ok = writeRow(int32_t(y));
        if (ok && pow2) ok = writeRow(int32_t(h - 1));   // and the last row once more
        const uint64_t elevationBytes = xpts * ypts * 2;
        // Fills the sample data up to a multiple of 4 bytes. Its size is even, so 2 bytes are
        // enough: 132098 leaves a remainder of 2.
        if (ok && elevationBytes % 4 != 0) {
            const uint8_t pad[2] = {2, 0};
            file.Write(pad, 2);
        }
        file.Write("EOF ", 4);
        return file.Commit() || Fail(file.Error());
    });
}

bool TerrainFileWriter::WriteLeveller(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        const int32_t w = f->Width(), h = f->Height();
        const uint64_t dataBytes = uint64_t(w) * uint64_t(h) * 4;
        // 23170 x 23170 cells take 2147395600 bytes and still fit; 23171 x 23171 do not.
        if (dataBytes > 0x7FFFFFFFull) return Fail("the heightfield is too large for a Leveller file");
        std::vector<uint8_t> out = {'t', 'r', 'r', 'n', 4};
        // Writes only an item's head: the length of the key in one byte, the key, then the length
        // of the data in 32 bits. The caller must follow with exactly that much data; for hf_data
        // these are the rows written straight to the file.
        auto item = [&](const char* key, uint32_t length) {
            out.push_back(uint8_t(std::strlen(key)));
            out.insert(out.end(), key, key + std::strlen(key));
            uint8_t b[4];
            PutU32(b, length);
            out.insert(out.end(), b, b + 4);
        };
        auto value = [&](uint32_t v) {
            uint8_t b[4];
            PutU32(b, v);
            out.insert(out.end(), b, b + 4);
        };
        item("hf_w", 4);
        value(uint32_t(w));
        item("hf_b", 4);
        value(uint32_t(h));
        item("hf_data", uint32_t(dataBytes));
        Tellurix::Paths::FileReplacer file;
        if (!file.Open(fileName)) return Fail(file.Error());
        file.Write(out.data(), out.size());
        // Turns world units into sample spacings. With an elevation range of 0.5 and 256 cells per
        // unit, height 1 is written as 128; an area without width gives c = 0 and a flat field.
        const float c = CellsPerUnit(f->area);
        std::vector<uint8_t> row(size_t(w) * 4);
        for (int32_t y = 0; y < h; ++y) {
            const float* cells = &f->At(0, y);
            for (int32_t x = 0; x < w; ++x) LevellerValue(f->area.elevationRange * Clamp01(cells[x]) * c, row.data() + size_t(x) * 4);
            if (!file.Write(row.data(), row.size())) break;
        }
        return file.Commit() || Fail(file.Error());
    });
}
