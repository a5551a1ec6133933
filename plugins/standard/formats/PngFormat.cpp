// PNG height files through libpng: grey or RGB, 8 or 16 bits (alpha stripped) read; 16-bit
// grey written with the metadata as text chunks.
//
// libpng reports errors by longjmp to a recovery point. Every libpng call therefore runs in
// one of the small functions below, which own the setjmp and hold no object with a
// destructor; packets, buffers and texts live in their callers.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <vector>

#include "core/platform/Paths.h"
#include "plugins/standard/formats/Conversion.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/formats/PngBands.h"
#include "plugins/standard/formats/TerrainFileType.h"

using namespace TerrainFormats;

namespace {

constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;

// Holds libpng's error text. ReadPNG owns it and gives its address to png_create_read_struct, so
// the text survives the longjmp and can go into the Fail message. It is declared before
// ReadStructs there, and so outlives the png struct that points to it.
struct PngErrorSink {
    char message[256] = {};
};

// libpng requires that an error handler never returns. The message is copied first, cut to 255
// characters if longer; the jump then makes the setjmp of the running step return 1, and that step
// returns false.
void OnPngError(png_structp png, png_const_charp text) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    if (sink) std::snprintf(sink->message, sizeof sink->message, "%s", text ? text : "libpng error");
    png_longjmp(png, 1);
}
// Warnings are dropped; with a null handler libpng would print them to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// Filled by PngReadHeader with the layout as stored in the file. PngPrepareRows later replaces
// rowBytes and channels with their values after alpha is stripped, while bitDepth and colorType
// still describe the file.
struct PngImageInfo {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0, channels = 0;
    size_t rowBytes = 0;
};

// PNG stores its lengths high byte first: 00 00 01 02 gives 258. The casts come before the shifts,
// so that a first byte of 128 or more is not shifted into the sign bit of an int.
uint32_t GetBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool PngReadHeader(png_structp png, png_infop info, FILE* f, PngImageInfo* out) {
    // Set anew in each step, since a jump to a setjmp whose function has already returned is
    // undefined.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    // The file stands after the signature, which ReadPNG has consumed and checked. Without this
    // call libpng would look for it in the first chunk's bytes and fail.
    png_set_sig_bytes(png, 8);
    // The limits must be set before png_read_info, which checks the header chunk against them.
    png_set_user_limits(png, png_uint_32(kMaxSide), png_uint_32(kMaxSide));
    // No ancillary chunk (texts included, after decompression) may cost more than this.
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // Bounds how many text and similar chunks are kept, where the call above bounds the size of
    // one.
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    out->colorType = png_get_color_type(png, info);
    out->interlace = png_get_interlace_type(png, info);
    out->channels = png_get_channels(png, info);
    // Still the stored row size, alpha included. ReadPNG's test against the compressed size needs
    // this one: 50 rows of 100 16-bit grey samples inflate to (200 + 1) * 50 = 10050 bytes, one
    // filter byte per row.
    out->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Alpha is stripped; the row size after the transforms is returned in `out`.
bool PngPrepareRows(png_structp png, png_infop info, PngImageInfo* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_strip_alpha(png);
    // Must precede png_read_update_info, which settles the transforms; png_read_image then merges
    // the passes of an interlaced file into whole rows.
    if (out->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->rowBytes = png_get_rowbytes(png, info);
    out->channels = png_get_channels(png, info);
    return true;
}

bool PngReadRows(png_structp png, png_infop info, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    // Also reads the chunks behind the image data, so ReadPNG must not ask for the texts before
    // this step: those stored after the image would be missing.
    png_read_end(png, info);
    return true;
}

// PNG keywords: 1 to 79 printable Latin-1 characters, no leading, trailing or double blanks.
bool ValidPngKeyword(const std::string& key) {
    if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ') return false;
    for (size_t i = 0; i < key.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        // Leaves out the control characters below 32, and 127 to 160, which ends with the no-break
        // space.
        if (!((c >= 32 && c <= 126) || c >= 161)) return false;
        if (c == ' ' && i > 0 && key[i - 1] == ' ') return false;
    }
    return true;
}

// Walks the chunk headers: every chunk must fit the file, so that libpng never sizes a buffer
// by a length the file cannot hold. Leaves the file after the signature.
bool ChunksFitFile(FILE* f, uint64_t size) {
    uint64_t at = 8;
    // A chunk takes at least 12 bytes: length, type and checksum of 4 each. A shorter tail ends
    // the walk without an error.
    while (at + 12 <= size) {
        uint8_t head[8];
        if (fseeko(f, off_t(at), SEEK_SET) != 0 || !ReadExact(f, head, 8)) return false;
        const uint64_t length = GetBE32(head);
        // The loop condition keeps size - at from wrapping. In a file of 100 bytes with at = 8, a
        // length of 80 fills the 92 bytes left exactly and 81 is refused.
        if (length > 0x7FFFFFFFu || length + 12 > size - at) return false;
        at += length + 12;
        if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    }
    return fseeko(f, 8, SEEK_SET) == 0;
}

// Frees the libpng structs on every way out of ReadPNG, also when only the first could be created.
// Being declared after the file there, it is destroyed before the file closes.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

} // namespace

PacketRef TerrainFileReader::ReadPNG(const std::string& fileName) {
    return Guarded(
        [&]() -> PacketRef {
            error.clear();
            uint64_t size = 0;
            std::string why;
            File f = OpenRead(fileName, size, why);
            if (!f) return Fail(why);
            png_byte sig[8];
            if (!ReadExact(f.get(), sig, 8) || png_sig_cmp(sig, 0, 8) != 0) return Fail("not a PNG file");
            if (!ChunksFitFile(f.get(), size)) return Fail("the PNG file is truncated or damaged (a chunk runs past its end)");
            PngErrorSink sink;
            ReadStructs s;
            s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
            if (s.png) s.info = png_create_info_struct(s.png);
            if (!s.png || !s.info) return Fail("libpng could not be set up");
            PngImageInfo im;
            if (!PngReadHeader(s.png, s.info, f.get(), &im)) return Fail(std::string("PNG: ") + sink.message);
            if (!CheckGrid(im.width, im.height, why)) return Fail(why);
            const bool grey = im.colorType == PNG_COLOR_TYPE_GRAY || im.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
            const bool rgb = im.colorType == PNG_COLOR_TYPE_RGB || im.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
            if (!grey && !rgb) return Fail("palette PNG files are not supported");
            if (im.bitDepth != 8 && im.bitDepth != 16)
                return Fail("PNG files of " + std::to_string(im.bitDepth) + " bits per sample are not supported");
            // The compressed stream cannot expand beyond deflate's ratio.
            if ((uint64_t(im.rowBytes) + 1) * im.height > size * kDeflateRatio + 65536)
                return Fail("the PNG file is too short for its image");
            if (!PngPrepareRows(s.png, s.info, &im)) return Fail(std::string("PNG: ") + sink.message);
            const size_t bytes = size_t(im.bitDepth / 8);
            const size_t channels = grey ? 1 : 3;
            // The loops below step through tightly packed samples without alpha, so a row must
            // have exactly this size: 600 bytes for 100 RGB pixels of 16 bits.
            if (im.channels != int(channels) || im.rowBytes != size_t(im.width) * channels * bytes)
                return Fail("the PNG image layout is not supported");

            // The row pointers below point into this buffer, so it must not be resized while they
            // are in use.
            std::vector<png_byte> image(im.rowBytes * im.height);
            std::vector<png_bytep> rows(im.height);
            for (png_uint_32 i = 0; i < im.height; ++i) rows[i] = image.data() + size_t(i) * im.rowBytes;
            if (!PngReadRows(s.png, s.info, rows.data())) return Fail(std::string("PNG: ") + sink.message);

            // The text array belongs to the info struct, so keys and texts are copied into
            // strings.
            png_textp texts = nullptr;
            int count = 0;
            png_get_text(s.png, s.info, &texts, &count);
            if (count > 0 && texts) {
                std::vector<std::pair<std::string, std::string>> chunks;
                for (int i = 0; i < count; ++i)
                    chunks.emplace_back(texts[i].key ? texts[i].key : "",
                                        texts[i].text ? std::string(texts[i].text, texts[i].text_length) : "");
                metadata = Metadata::PngBlock(chunks);
            }

            // Samples are stored high byte first, and the largest maps to 1: the bytes 80 00 (hex)
            // give 32768 / 65535, about 0.500008.
            auto sample = [&](const png_byte* p) {
                return bytes == 2 ? float((p[0] << 8) | p[1]) / 65535.0f : float(p[0]) / 255.0f;
            };
            const int32_t w = int32_t(im.width), h = int32_t(im.height);
            const WorldArea area = UnitArea(w, h);
            if (rgb) {
                BMPacketRef bmp = BMPacket::CreateWithArea(area);
                for (int32_t i = 0; i < h; ++i) {
                    // PNG stores the top row first and the grid its bottom row first. With h = 4,
                    // grid row 0 comes from file row 3.
                    const png_byte* p = rows[size_t(h - 1 - i)];
                    for (int32_t x = 0; x < w; ++x, p += 3 * bytes)
                        bmp->At(x, i) = {sample(p), sample(p + bytes), sample(p + 2 * bytes)};
                }
                bmp->Clamp01();
                if (asBitmap) return bmp;
                return BitmapToHField(std::move(bmp));
            }
            HFieldRef field = HField::CreateWithArea(area);
            for (int32_t i = 0; i < h; ++i) {
                const png_byte* p = rows[size_t(h - 1 - i)];
                for (int32_t x = 0; x < w; ++x, p += bytes) field->At(x, i) = sample(p);
            }
            field->Clamp01();
            if (asBitmap) return HFieldToBitmap(std::move(field));
            return field;
        },
        [&](const std::string& why) { return Fail(why); });
}

bool TerrainFileWriter::WritePNG(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        const float* cells = f->cells;
        const size_t width = static_cast<size_t>(f->Width());
        return WritePNGRows(fileName, f->Width(), f->Height(),
                            [cells, width](int32_t r) { return cells + static_cast<size_t>(r) * width; }, true);
    });
}

// rowOf(r) must give `width` heights for each r from 0 to height - 1, row 0 being the last row of
// the file. This lets a caller supply rows without a whole field; WritePNG passes pointers into
// its cells.
bool TerrainFileWriter::WritePNGRows(const std::string& fileName, int32_t width, int32_t height,
                                     const std::function<const float*(int32_t)>& rowOf, bool concurrentRows) {
    return Guarded(
        [&] {
            error.clear();
            if (width < 0 || height < 0) return Fail("the heightfield has no cells");
            const png_uint_32 w = png_uint_32(width), h = png_uint_32(height);
            // With the width at most 0x3FFFFFFF, the two bytes per sample and the index 2 * x + 1
            // in `fill` stay below 2^31.
            if (w > 0x7FFFFFFFu / 2 || h > 0x7FFFFFFFu) return Fail("the heightfield is too large for a PNG file");

            // Text chunks: the PNG block's entries, or the whole text under "metadata".
            std::vector<std::pair<std::string, std::string>> chunks;
            if (!metadata.empty()) {
                bool hadBlock = false;
                chunks = Metadata::PngEntries(metadata, hadBlock);
                if (!hadBlock) chunks = {{"metadata", metadata}};
            }
            PngBands::Image image;
            image.width = w;
            image.height = h;
            image.bitDepth = 16;
            image.colourType = 0;
            image.concurrentRows = concurrentRows;
            for (auto& [key, text] : chunks)
                if (ValidPngKeyword(key)) image.texts.emplace_back(key, text);   // libpng would refuse others

            Tellurix::Paths::FileReplacer file;
            if (!file.Open(fileName)) return Fail(file.Error());
            auto fill = [&](uint32_t i, uint8_t* out) {
                const float* src = rowOf(static_cast<int32_t>(h - 1 - i));
                for (png_uint_32 x = 0; x < w; ++x) {
                    const uint16_t v = To16(src[x]);
                    out[2 * x] = uint8_t(v >> 8);
                    out[2 * x + 1] = uint8_t(v);
                }
            };
            std::string why;
            if (!PngBands::Write(file.Stream(), image, fill, true, why)) return Fail("PNG: " + why);
            // Fail returns false, so a failed Commit records its error and the whole expression is
            // false.
            return file.Commit() || Fail(file.Error());
        },
        [&](const std::string& why) { return Fail(why); });
}
