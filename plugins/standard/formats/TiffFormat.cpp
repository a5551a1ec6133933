// TIFF height files through libtiff: 8-bit, 16-bit and 32-bit float samples, one sample per
// pixel (grey) or three and more (RGB) read; 16-bit grey written.
#include <tiffio.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "plugins/standard/formats/Conversion.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/TiffLog.h"
#include "plugins/standard/formats/TerrainFileType.h"

using namespace TerrainFormats;

namespace {

// The sample format of a TIFF file as a user knows it ("signed 16-bit samples").
std::string TiffSampleKind(uint16_t format) {
    // The words go into ReadTIFF's refusal in front of the bit count, as in "TIFF files of signed
    // 16-bit samples". The default case ends in a comma so that its number and the bit count stay
    // apart: "sample format 9, 16-bit samples".
    switch (format) {
    case SAMPLEFORMAT_UINT: return "unsigned";
    case SAMPLEFORMAT_INT: return "signed";
    case SAMPLEFORMAT_IEEEFP: return "floating-point";
    case SAMPLEFORMAT_VOID: return "untyped";
    case SAMPLEFORMAT_COMPLEXINT: return "complex integer";
    case SAMPLEFORMAT_COMPLEXIEEEFP: return "complex floating-point";
    default: return "sample format " + std::to_string(format) + ",";
    }
}

using TiffMessages::OnTiffError;
using TiffMessages::OnTiffWarning;
using TiffMessages::TiffLog;

// Closes the handle on every way out of a read or write, early failures included.
struct TiffCloser {
    void operator()(TIFF* t) const { if (t) TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// GDAL's NoData tag: the band's void value as ASCII text ("-9999", "nan").
constexpr uint32_t kTagNoData = 42113;

// libtiff keeps one tag extender for the whole process. The one found at registration is kept here
// so that ExtendTags can pass the call on.
TIFFExtendProc previousExtender = nullptr;

// Makes the NoData tag a known ASCII field, so that it reads as one text.
void ExtendTags(TIFF* tif) {
    // The last two numbers let the tag change after writing has begun and leave out a count, so
    // TIFFGetField fills in just one char pointer for it.
    static const TIFFFieldInfo kFields[] = {
        {kTagNoData, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
    TIFFMergeFieldInfo(tif, kFields, 1);
    if (previousExtender) previousExtender(tif);
}

// The void value of a NoData text; false when the text is no number.
bool ParseNoData(const std::string& text, double& value) {
    // The lower-cased copy without blanks serves the NaN test only, so " NaN" is recognised;
    // ReadNumber gets the text as it came.
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\t') t += char(std::tolower(static_cast<unsigned char>(c)));
    if (t == "nan" || t == "-nan") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return Tellurix::Numbers::ReadNumber(text.c_str(), value) == Tellurix::Numbers::WholeRead::Ok;
}

// Gives an empty handle on failure. The handlers keep the address of log, so the caller must
// declare the log before the handle: closing can still report into it.
TiffHandle OpenTiff(const std::string& name, const char* mode, TiffLog& log) {
    static std::once_flag tagsRegistered;
    // This must come before the open, which is when libtiff calls the extender. A second
    // registration would get ExtendTags back as its own predecessor, and it would then call itself
    // without end.
    std::call_once(tagsRegistered, [] { previousExtender = TIFFSetTagExtender(ExtendTags); });
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, &log);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, &log);
    // No single allocation of libtiff's own beyond what the largest accepted grid needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(512) << 20);
    TIFF* t = TIFFOpenExt(name.c_str(), mode, opts);
    // The open has copied the options by now, so they can go while the handle lives on.
    TIFFOpenOptionsFree(opts);
    return TiffHandle(t);
}

// How far a strip of the given compression can expand. Codecs without a known limit (JPEG,
// LZMA, ZSTD ...) get a generous one that real terrain never reaches.
uint64_t ExpansionBound(uint16_t compression) {
    // The bounds lie above what a codec can reach. A PackBits run turns 2 bytes into at most 128,
    // a ratio of 64; an LZW code takes at least 9 bits and stands for fewer than 4096 bytes.
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 128;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return kDeflateRatio;
    default: return 16384;
    }
}

} // namespace

// Checks the tags before any pixel memory is taken, then reads grey files into a heightfield and
// RGB files into a bitmap. asBitmap decides whether the result is converted to the other kind, and
// the rows are flipped last.
PacketRef TerrainFileReader::ReadTIFF(const std::string& fileName) {
    return Guarded(
        [&]() -> PacketRef {
            error.clear();
            voidCells = 0;
            voidValue.clear();
            uint64_t size = 0;
            std::string why;
            if (!OpenRead(fileName, size, why)) return Fail(why);
            TiffLog log;
            TiffHandle tif = OpenTiff(fileName, "r", log);
            if (!tif) return Fail(log.failed ? log.firstError : "not a TIFF file");
            auto failTiff = [&](const std::string& text) { return Fail(log.failed ? text + " (" + log.firstError + ")" : text); };

            uint32_t w = 0, h = 0;
            uint16_t bits = 1, spp = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
                     compression = COMPRESSION_NONE;
            if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
                return failTiff("the TIFF file has no image size");
            // The defaulted getter fills in the standard's value for an absent tag. A file without
            // BitsPerSample thus counts as 1-bit and is refused below.
            TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
            TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
            TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
            TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
            if (!CheckGrid(w, h, why)) return Fail(why);
            // TIFFReadScanline works on strips only.
            if (TIFFIsTiled(tif.get())) return Fail("tiled TIFF images are not supported");
            // From three samples up, the first three are taken as red, green and blue; a fourth,
            // such as alpha, is skipped.
            if (spp == 0 || spp == 2) return Fail("TIFF images with " + std::to_string(spp) + " samples per pixel are not supported");
            // Floats must be 32-bit, and 8-bit and 16-bit samples unsigned or untyped. Signed ones
            // read as unsigned would turn -1 into 65535, a peak.
            if (bits == 32 ? format != SAMPLEFORMAT_IEEEFP
                           : (bits != 8 && bits != 16) || (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID))
                return Fail("TIFF files of " + TiffSampleKind(format) + " " + std::to_string(bits) +
                            "-bit samples are not supported");
            const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
            const uint64_t bytes = bits / 8;
            const uint64_t lineBytes = uint64_t(w) * bytes * (separate ? 1 : spp);
            const uint64_t bound = ExpansionBound(compression);
            // Compares the claimed image with the most this file could unpack to, before buffers
            // are allocated. An uncompressed 1000 x 1000 grey image of 16 bits needs 2,000,000
            // bytes, so a file under 1,934,464 is refused; the 65536 is slack.
            if (lineBytes * h * (separate ? std::min<uint64_t>(spp, 3) : 1) > size * bound + 65536)
                return Fail("the TIFF file is too short for its image");
            const tmsize_t scan = TIFFScanlineSize(tif.get());
            // libtiff writes scan bytes per row and the loops below read lineBytes of them, so a
            // shorter scanline would be read past its end.
            if (scan <= 0 || uint64_t(scan) < lineBytes) return failTiff("the TIFF scanline size does not match its image");

            // The void value of a grey image, where the file names one.
            bool hasVoid = false;
            double voidRaw = 0.0;
            if (spp == 1) {
                const char* text = nullptr;
                if (TIFFGetField(tif.get(), kTagNoData, &text) && text && *text) {
                    if (!ParseNoData(text, voidRaw))
                        return Fail(std::string("the TIFF file's NoData value \"") + text + "\" is not a number");
                    hasVoid = true;
                    // The text belongs to the TIFF handle, so a copy is kept for the caller.
                    voidValue = text;
                }
            }
            // Float samples are compared after the same rounding. With a NoData of "0.1", the
            // stored float widened to double is 0.10000000149 and would not match.
            const float voidFloat = static_cast<float>(voidRaw);
            // Whether a sample is the void value, compared in the file's own sample type.
            auto isVoid = [&](const uint8_t* p) {
                // A value outside the sample type matches nothing: "-9999" or "nan" in an 8-bit
                // file leaves every cell valid.
                if (bits == 8) return double(p[0]) == voidRaw;
                if (bits == 16) {
                    uint16_t v;
                    std::memcpy(&v, p, 2);
                    return double(v) == voidRaw;
                }
                float v;
                std::memcpy(&v, p, 4);
                // NaN is unequal even to itself, so a NaN void needs its own test.
                return std::isnan(voidFloat) ? std::isnan(v) : v == voidFloat;
            };
            const int planes = separate ? 3 : 1;
            std::vector<std::vector<uint8_t>> lines(static_cast<size_t>(planes), std::vector<uint8_t>(static_cast<size_t>(scan)));
            auto sample = [&](const uint8_t* p) -> float {
                if (bits == 8) return float(p[0]) / 255.0f;
                if (bits == 16) {
                    uint16_t v;
                    std::memcpy(&v, p, 2);   // libtiff hands samples over in host order
                    return float(v) / 65535.0f;
                }
                float v;
                std::memcpy(&v, p, 4);
                return v;
            };
            // Rows must be asked for in rising order, since compressed strips cannot be read at
            // random. That is why the flip waits until the whole image is in.
            auto readLine = [&](uint32_t row) {
                for (int s = 0; s < planes; ++s)
                    if (TIFFReadScanline(tif.get(), lines[size_t(s)].data(), row, uint16_t(s)) < 0) return false;
                return true;
            };
            const WorldArea area = UnitArea(int32_t(w), int32_t(h));
            PacketRef result;
            if (spp == 1) {
                HFieldRef field = HField::CreateWithArea(area);
                for (uint32_t i = 0; i < h; ++i) {
                    if (!readLine(i)) return failTiff("the TIFF image data is damaged");
                    float* out = &field->At(0, int32_t(i));
                    for (uint32_t x = 0; x < w; ++x) {
                        const uint8_t* p = lines[0].data() + x * bytes;
                        // NaN marks the void for SettleVoids, so that a raw -9999 never reaches
                        // the range or the clamp as a height.
                        out[x] = hasVoid && isVoid(p) ? std::numeric_limits<float>::quiet_NaN() : sample(p);
                    }
                }
                // Voids are settled before scaling, so they get the lowest valid height in the
                // file's own units.
                if (hasVoid && !SettleVoids(field->cells, field->CellCount(), voidCells))
                    return Fail(AllVoidsText(voidValue));
                // keepFloatValues matters for 32-bit grey files only; other samples are already
                // fractions of their full range.
                if (bits != 32 || !keepFloatValues) {
                    if (bits == 32) {
                        float lo = 0.0f, hi = 0.0f;
                        // Only a peak above 1 triggers scaling, so metres are stretched into range
                        // while a file within 0..1 keeps its heights. The limit is one float step
                        // above 1, which lets rounding pass; lows below 0 without such a peak are
                        // just clamped.
                        if (FiniteRange(field->cells, field->CellCount(), lo, hi) && hi > 1.0000001f) field->Normalize();
                    }
                    field->Clamp01();
                }
                result = asBitmap ? PacketRef(HFieldToBitmap(std::move(field))) : PacketRef(std::move(field));
            } else {
                BMPacketRef bmp = BMPacket::CreateWithArea(area);
                for (uint32_t i = 0; i < h; ++i) {
                    if (!readLine(i)) return failTiff("the TIFF image data is damaged");
                    rgb96_data_element* out = &bmp->At(0, int32_t(i));
                    for (uint32_t x = 0; x < w; ++x) {
                        if (separate)
                            out[x] = {sample(lines[0].data() + x * bytes), sample(lines[1].data() + x * bytes),
                                      sample(lines[2].data() + x * bytes)};
                        else {
                            // Pixels lie spp samples apart: with four 8-bit samples, pixel 2
                            // starts at byte 8.
                            const uint8_t* p = lines[0].data() + uint64_t(x) * spp * bytes;
                            out[x] = {sample(p), sample(p + bytes), sample(p + 2 * bytes)};
                        }
                    }
                }
                // Colours are cut at 1, not scaled, even for float samples and with
                // keepFloatValues set.
                bmp->Clamp01();
                result = asBitmap ? PacketRef(std::move(bmp)) : PacketRef(BitmapToHField(std::move(bmp)));
            }
            FlipPacketVertically(result);
            return result;
        },
        [&](const std::string& why) { return Fail(why); });
}

// Writes to a temporary path and puts it in place of the target only once the file is closed
// without an error.
bool TerrainFileWriter::WriteTIFF16(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        const uint32_t w = uint32_t(f->Width()), h = uint32_t(f->Height());
        Tellurix::Paths::FileReplacer file;
        if (!file.Reserve(fileName)) return Fail(file.Error());
        TiffLog log;
        {
            TiffHandle tif = OpenTiff(file.TempPath(), "w", log);
            if (!tif) return Fail(log.failed ? log.firstError : "cannot create " + fileName);
            // The tags must be set before the first scanline, which fixes the layout. No
            // compression is set, so libtiff stores the rows plain.
            TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, w);
            TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, h);
            TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
            TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(16));
            TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
            TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
            TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(1));
            TIFFSetField(tif.get(), TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_UINT));
            std::vector<uint16_t> line(w);
            for (uint32_t i = 0; i < h; ++i) {
                // The file starts with the northern row: with h = 4, file row 0 comes from field
                // row 3.
                const float* cells = &f->At(0, int32_t(h - 1 - i));
                for (uint32_t x = 0; x < w; ++x) line[x] = To16(cells[x]);
                if (TIFFWriteScanline(tif.get(), line.data(), i, 0) < 0)
                    return Fail(log.failed ? log.firstError : "cannot write " + fileName);
            }
            if (!TIFFWriteDirectory(tif.get())) return Fail(log.failed ? log.firstError : "cannot write " + fileName);
        }   // closed here; errors while closing land in the log
        // Closing can still flush data, so a full disk may show up only now; the log has to be
        // checked before Commit.
        if (log.failed) return Fail(log.firstError);
        return file.Commit() || Fail(file.Error());
    });
}
