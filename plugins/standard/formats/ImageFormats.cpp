// BMP and TGA height files, read through the Bitmap loaders; 24-bit grey BMP, 32-bit grey TGA
// and "Povray" TGA (a 16-bit height in red and green) written.
#include <vector>

#include "core/image/Bitmap.h"
#include "core/platform/Paths.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/TerrainFileType.h"

using namespace TerrainFormats;

namespace {

// Channels are kept in red, green, blue order whatever the byte order of the bitmap, so the height
// rules can name them.
struct Pixel {
    uint8_t r, g, b;
};

// A pixel of a loaded bitmap: 32-bit pixels are blue, green, red, alpha; 16-bit ones hold
// five bits per channel (blue lowest), widened to eight.
Pixel PixelAt(const Bitmap& bmp, size_t index) {
    if (bmp.format == Bitmap::Format32) {
        const uint8_t* p = bmp.data + index * 4;
        return {p[2], p[1], p[0]};
    }
    const uint8_t* p = bmp.data + index * 2;
    // The value is put together byte by byte, low byte first, so neither the host's byte order nor
    // alignment matters. The masks below leave bit 15 out.
    uint16_t v = uint16_t(p[0] | (p[1] << 8));
    // The top three bits are repeated at the bottom so that the full range is reached: 31 gives
    // 248 | 7 = 255, 16 gives 128 | 4 = 132, and 0 stays 0.
    auto widen = [](unsigned c) { return uint8_t((c << 3) | (c >> 2)); };
    return {widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)};
}

// Makes a colour packet when `asBitmap` is set, otherwise a heightfield whose cells come from
// `height`. On failure the result is an empty reference and the reason is in `error`, which
// ReadBitmapFile passes on to Fail.
template <class HeightRule>
PacketRef BitmapToPacket(const Bitmap& bmp, bool asBitmap, std::string& error, HeightRule height) {
    std::string why;
    if (!CheckGrid(uint64_t(bmp.width), uint64_t(bmp.height), why)) {
        error = why;
        return PacketRef();
    }
    const int32_t w = bmp.width, h = bmp.height;
    // Counted in 64 bits, since 40000 x 40000 pixels of 4 bytes would already exceed 32 bits.
    // PixelAt has no bounds test of its own and relies on this check.
    const uint64_t need = uint64_t(w) * uint64_t(h) * uint64_t(Bitmap::BytesPerPixel(bmp.format));
    if (!bmp.data || bmp.dataSize < 0 || uint64_t(bmp.dataSize) < need) {
        error = "the image has no pixel data";
        return PacketRef();
    }
    const WorldArea area = UnitArea(w, h);
    if (asBitmap) {
        BMPacketRef out = BMPacket::CreateWithArea(area);
        for (int32_t i = 0; i < h; ++i)
            for (int32_t x = 0; x < w; ++x) {
                Pixel p = PixelAt(bmp, size_t(i) * size_t(w) + size_t(x));
                // Rows are turned over: with h = 3, bitmap rows 0, 1, 2 land in packet rows 2, 1,
                // 0. WriteTgaPixels turns them the same way when writing.
                out->At(x, h - 1 - i) = {p.r / 255.0f, p.g / 255.0f, p.b / 255.0f};
            }
        return out;
    }
    HFieldRef out = HField::CreateWithArea(area);
    for (int32_t i = 0; i < h; ++i)
        for (int32_t x = 0; x < w; ++x) out->At(x, h - 1 - i) = height(PixelAt(bmp, size_t(i) * size_t(w) + size_t(x)));
    out->Clamp01();
    return out;
}

// A TGA of the heightfield, rows from the last to the first, each pixel from `pixel`.
template <class PixelRule>
bool WriteTgaPixels(const HField& f, const std::string& name, std::string& error, PixelRule pixel) {
    const int32_t w = f.Width(), h = f.Height();
    // The TGA header holds width and height as 16-bit numbers.
    if (w > 65535 || h > 65535) {
        error = "the heightfield is too large for a TGA file";
        return false;
    }
    Bitmap bmp;
    bmp.Create(w, h);
    for (int32_t y = h - 1, row = 0; y >= 0; --y, ++row) {
        uint8_t* d = bmp.data + size_t(row) * size_t(w) * 4;
        const float* cells = &f.At(0, y);
        // Each pixel takes four bytes in the order blue, green, red, alpha, and `pixel` has to
        // fill all four.
        for (int32_t x = 0; x < w; ++x, d += 4) pixel(cells[x], d);
    }
    return bmp.SaveTGA(name, &error);
}

} // namespace

// The loader comes in as a pointer to a Bitmap member, so BMP and TGA share one path and differ
// only in the loader and the rule that turns a pixel into a height.
template <class HeightRule>
PacketRef TerrainFileReader::ReadBitmapFile(const std::string& fileName, BitmapLoader load, HeightRule height) {
    return Guarded(
        [&] {
            error.clear();
            Bitmap bmp;
            std::string why;
            if (!(bmp.*load)(fileName, &why)) return Fail(why);
            PacketRef r = BitmapToPacket(bmp, asBitmap, error, height);
            return r ? r : Fail(error);
        },
        [&](const std::string& why) { return Fail(why); });
}

// The height is the mean of the three channels, 765 being 3 x 255: white gives 1, and a grey of 51
// gives 153 / 765 = 0.2.
PacketRef TerrainFileReader::ReadBMP(const std::string& fileName) {
    return ReadBitmapFile(fileName, &Bitmap::LoadBMP,
                          [](Pixel p) { return float(unsigned(p.r) + p.g + p.b) / 765.0f; });
}

// Red is the high byte and green the low byte of a 16-bit height; blue is ignored. The same rule
// suits grey pixels, because v * 256 + v = v * 257 and 65535 = 255 * 257, which leaves v / 255.
PacketRef TerrainFileReader::ReadTGA(const std::string& fileName) {
    return ReadBitmapFile(fileName, &Bitmap::LoadTGA,
                          [](Pixel p) { return float(unsigned(p.r) * 256u + p.g) / 65535.0f; });
}

// A positive height in the header means that the bottom line is stored first, so the rows are
// written from 0 up without being turned over.
bool TerrainFileWriter::WriteBMP(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        const int32_t w = f->Width(), h = f->Height();
        // BMP lines are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes
        // 16.
        const uint64_t stride = (uint64_t(w) * 3 + 3) & ~uint64_t(3);
        const uint64_t image = stride * uint64_t(h);
        // The file size field has 32 bits, and the 54 bytes are the file header of 14 and the info
        // header of 40.
        if (image + 54 > 0xFFFFFFFFull) return Fail("the heightfield is too large for a BMP file");
        uint8_t hd[54] = {};
        hd[0] = 'B';
        hd[1] = 'M';
        PutU32(hd + 2, uint32_t(image + 54));   // the real file size
        PutU32(hd + 10, 54);
        PutU32(hd + 14, 40);
        PutU32(hd + 18, uint32_t(w));
        PutU32(hd + 22, uint32_t(h));
        PutU16(hd + 26, 1);
        PutU16(hd + 28, 24);
        PutU32(hd + 34, uint32_t(image));
        Tellurix::Paths::FileReplacer file;
        if (!file.Open(fileName)) return Fail(file.Error());
        file.Write(hd, sizeof hd);
        // The buffer is zeroed once and reused. The loop writes only the first w * 3 bytes, so the
        // padding stays zero.
        std::vector<uint8_t> row(size_t(stride), 0);
        for (int32_t y = 0; y < h; ++y) {
            const float* cells = &f->At(0, y);
            for (int32_t x = 0; x < w; ++x) {
                uint8_t v = To8(cells[x]);
                row[size_t(x) * 3] = row[size_t(x) * 3 + 1] = row[size_t(x) * 3 + 2] = v;
            }
            if (!file.Write(row.data(), row.size())) break;
        }
        return file.Commit() || Fail(file.Error());
    });
}

bool TerrainFileWriter::WriteTGA(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        return WriteTgaPixels(*f, fileName, error, [](float h, uint8_t* d) {
                   // The product is cut, not rounded: 0.5 gives 127, and only a height of 1 or
                   // more gives 255.
                   uint8_t v = uint8_t(double(Clamp01(h)) * 255.0);
                   d[0] = d[1] = d[2] = v;
                   d[3] = 255;
               }) ||
               Fail(error);
    });
}

bool TerrainFileWriter::WritePovrayTGA(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        return WriteTgaPixels(*f, fileName, error, [](float h, uint8_t* d) {
                   // The high byte goes to red and the low byte to green: 0x1234 is stored as red
                   // 0x12 and green 0x34, which ReadTGA joins again as 0x12 * 256 + 0x34.
                   uint16_t v = To16(h);
                   d[0] = 0;
                   d[1] = uint8_t(v);
                   d[2] = uint8_t(v >> 8);
                   d[3] = 255;
               }) ||
               Fail(error);
    });
}
