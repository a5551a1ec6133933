/*
 * Loads, copies and stores one image whose pixels sit in a single heap block. The loaders call
 * Reset before they read, check the header's sizes against what the input holds, get the block
 * through Allocate and set width and height last, so an input refused on the way leaves zero sizes
 * and no pixels. The file loaders turn rows to top first and widen 24-bit pixels to four bytes,
 * which lets SaveTGA and Save write the block as it stands. File methods hand back a reason as
 * text, while the record methods Save and Load only answer false.
 */
#include "core/image/Bitmap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "core/CoreAllocator.h"
#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/platform/Paths.h"

namespace {

// Assembled byte by byte, so the result is little-endian on any host: bytes 00 01 give 256.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    // Each byte is widened before its shift; p[3] << 24 as a plain int could run into the sign
    // bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct FileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Lets a refusal be written as one return statement; a null `why` drops the text.
bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// Opens a file for reading and tells its size.
File OpenForRead(const std::string& path, uint64_t& size, std::string* why) {
    std::string reason;
    File f(Tellurix::Paths::OpenForReading(path, reason));
    struct stat st;
    // The size from fstat is what the loaders test their header fields against, so a file without
    // one is refused here.
    if (!f || ::fstat(::fileno(f.get()), &st) != 0) {
        Fail(why, f ? "cannot read " + path : reason);
        return nullptr;
    }
    size = uint64_t(st.st_size);
    return f;
}

// Seeks to an absolute offset each time, so calls need no particular order. A short read counts as
// failure.
bool ReadAt(FILE* f, uint64_t offset, void* dst, size_t count) {
    if (count == 0) return true;
    if (fseeko(f, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, count, f) == count;
}

} // namespace

Bitmap::~Bitmap() { Bitmap::Clear(); }

// Frees the pixels only: width, height, format and dataSize keep their values. Callers that need
// an empty image use Reset.
void Bitmap::Clear() {
    if (data) Tellurix::CoreFree(data);
    data = nullptr;
}

// The name is left alone, so after LoadBMP, which sets none, the bitmap still carries its earlier
// name.
void Bitmap::Reset() {
    Clear();
    width = height = width2 = height2 = 0;
    dataSize = 0;
    format = Format32;
}

// Drops the old block first. A size of 0 succeeds with data left null, so a null pointer alone
// does not mean failure.
bool Bitmap::Allocate(uint64_t size) {
    Clear();
    dataSize = int64_t(size);
    if (size == 0) return true;
    data = static_cast<uint8_t*>(Tellurix::CoreAllocate(size_t(size)));
    return data != nullptr;
}

int Bitmap::BytesPerPixel(int32_t fmt) {
    if (fmt == Format16 || fmt == Format16Alt) return 2;
    if (fmt == Format32) return 4;
    return 0;
}

void Bitmap::SetName(const std::string& text) {
    // Zeroing the whole field and copying at most 63 characters keeps the name terminated.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), std::min(text.size(), sizeof name - 1));
}

// The block is later released with CoreFree, so it must come from the matching allocator, and the
// caller must not free it.
void Bitmap::Adopt(uint8_t* block, int w, int h, int32_t fmt, int64_t size) {
    Clear();
    data = block;
    width = width2 = w;
    height = height2 = h;
    format = fmt;
    dataSize = size;
}

void Bitmap::CopyFrom(const Bitmap& other) {
    // Without this test a self-copy would free its own source in Clear.
    if (&other == this) return;
    Clear();
    width = other.width;
    height = other.height;
    width2 = other.width2;
    height2 = other.height2;
    format = other.format;
    std::memcpy(name, other.name, sizeof name);
    name[sizeof name - 1] = 0;
    dataSize = 0;
    if (other.data && other.dataSize > 0) {
        Allocate(uint64_t(other.dataSize));
        std::memcpy(data, other.data, size_t(other.dataSize));
    }
}

void Bitmap::Create(int w, int h) {
    Reset();
    // Negative sizes become 0 before the unsigned multiplication, where -1 would turn into a huge
    // count.
    w = std::max(w, 0);
    h = std::max(h, 0);
    width = width2 = w;
    height = height2 = h;
    format = Format32;
    Allocate(uint64_t(w) * uint64_t(h) * 4);
    if (data) std::memset(data, 0, size_t(dataSize));
}

bool Bitmap::LoadTGA(const std::string& path, std::string* why) {
    Reset();
    uint64_t fileSize = 0;
    File f = OpenForRead(path, fileSize, why);
    if (!f) return false;
    uint8_t h[18];
    if (fileSize < sizeof h || !ReadAt(f.get(), 0, h, sizeof h)) return Fail(why, "TGA header is truncated");
    if (h[0] != 0) return Fail(why, "TGA files with an identification field are not supported");
    if (h[1] != 0) return Fail(why, "colour-mapped TGA files are not supported");
    if (h[2] != 2) return Fail(why, "only uncompressed true-colour TGA files are supported");
    const uint32_t w = U16(h + 12), ht = U16(h + 14);
    const int depth = h[16];
    // With bit 0x20 of the descriptor clear, the first row in the file is the bottom one.
    const bool bottomUp = (h[17] & 0x20) == 0;
    if (w == 0 || ht == 0) return Fail(why, "TGA image has no pixels");
    if (depth != 16 && depth != 24 && depth != 32)
        return Fail(why, "TGA pixel depth " + std::to_string(depth) + " is not supported");
    const uint64_t srcRow = uint64_t(w) * uint64_t(depth / 8);
    // The subtraction cannot wrap, since the header check has shown at least 18 bytes. A 24-bit
    // image of 100 x 10 needs 300 * 10 = 3000 bytes after the header.
    if (srcRow * ht > fileSize - sizeof h) return Fail(why, "TGA pixel data is truncated");

    const int32_t fmt = depth == 16 ? Format16 : Format32;
    const uint64_t dstRow = uint64_t(w) * uint64_t(BytesPerPixel(fmt));
    std::vector<uint8_t> src(size_t(srcRow * ht));
    if (!ReadAt(f.get(), sizeof h, src.data(), src.size())) return Fail(why, "TGA pixel data cannot be read");
    Allocate(dstRow * ht);
    format = fmt;
    for (uint32_t r = 0; r < ht; ++r) {
        const uint8_t* s = src.data() + r * srcRow;
        // Rows land top first: in a bottom-up image of 4 rows, file row 0 goes to row 3 and file
        // row 3 to row 0.
        uint8_t* d = data + (bottomUp ? ht - 1 - r : r) * dstRow;
        if (depth == 24) {
            for (uint32_t x = 0; x < w; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                // A 24-bit file has no alpha, so the added byte makes the pixel opaque; LoadBMP
                // writes 0 there instead.
                d[3] = 255;
            }
        } else {
            std::memcpy(d, s, size_t(srcRow));
        }
    }
    width = width2 = int32_t(w);
    height = height2 = int32_t(ht);
    // "terrain.tga" -> "terrain.gfx": the name keeps what precedes its first dot.
    std::string base = Tellurix::Paths::FileName(path);
    size_t dot = base.find('.');
    // The dot is kept by the + 1, and a name without a dot stays as it is. SetName then cuts the
    // result to 63 characters.
    if (dot != std::string::npos) base = base.substr(0, dot + 1) + "gfx";
    SetName(base);
    return true;
}

bool Bitmap::LoadBMP(const std::string& path, std::string* why) {
    Reset();
    uint64_t fileSize = 0;
    File f = OpenForRead(path, fileSize, why);
    if (!f) return false;
    uint8_t h[14 + 40];
    if (fileSize < sizeof h || !ReadAt(f.get(), 0, h, sizeof h)) return Fail(why, "BMP header is truncated");
    if (h[0] != 'B' || h[1] != 'M') return Fail(why, "not a BMP file");
    const uint64_t offset = U32(h + 10);
    const uint32_t infoSize = U32(h + 14);
    const int32_t w = int32_t(U32(h + 18));
    const int32_t rawH = int32_t(U32(h + 22));
    const uint16_t planes = U16(h + 26);
    const uint16_t bpp = U16(h + 28);
    const uint32_t compression = U32(h + 30);
    // The sum is taken in 64 bits, so a huge header size cannot wrap past the test.
    if (infoSize < 40 || uint64_t(infoSize) + 14 > fileSize) return Fail(why, "BMP information header is damaged");
    if (planes != 1) return Fail(why, "BMP plane count is not 1");
    if (bpp != 24 && bpp != 32) return Fail(why, "BMP with " + std::to_string(bpp) + " bits per pixel is not supported");
    if (compression == 3 && bpp == 32) {
        // Bit fields are read when they describe the plain blue, green, red byte order.
        uint8_t masks[12];
        // Offset 54 serves both layouts: the masks follow a 40-byte information header, or are
        // fields inside a longer one.
        if (!ReadAt(f.get(), 14 + 40, masks, sizeof masks)) return Fail(why, "BMP colour masks are truncated");
        if (U32(masks) != 0x00FF0000u || U32(masks + 4) != 0x0000FF00u || U32(masks + 8) != 0x000000FFu)
            return Fail(why, "BMP colour masks are not supported");
        // With a 40-byte header the 12 mask bytes lie between header and pixels, so pixels may
        // start at 66 at the earliest.
        if (infoSize == 40 && offset < 14 + 40 + 12) return Fail(why, "BMP pixel offset is damaged");
    } else if (compression != 0) {
        return Fail(why, "compressed BMP files are not supported");
    }
    // A negative height marks a top-down image and is negated below; INT32_MIN has no positive
    // counterpart, so it is refused first.
    if (w <= 0 || rawH == 0 || rawH == INT32_MIN) return Fail(why, "BMP image size is damaged");
    const bool topDown = rawH < 0;
    const uint32_t ht = uint32_t(topDown ? -rawH : rawH);
    if (offset < 14 + uint64_t(infoSize)) return Fail(why, "BMP pixel offset is damaged");
    const uint64_t bytesPerPixel = bpp / 8;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const uint64_t stride = (bytesPerPixel * uint64_t(w) + 3) & ~uint64_t(3);
    // The offset is compared first so that fileSize - offset cannot wrap. The product fits 64 bits
    // even at the largest width and height.
    if (offset > fileSize || stride * ht > fileSize - offset) return Fail(why, "BMP pixel data is truncated");

    std::vector<uint8_t> row(static_cast<size_t>(stride));
    Allocate(uint64_t(w) * ht * 4);
    format = Format32;
    for (uint32_t r = 0; r < ht; ++r) {
        if (!ReadAt(f.get(), offset + r * stride, row.data(), row.size())) {
            // The block and format are already set at this point, so they have to be undone for
            // the bitmap to end up empty.
            Reset();
            return Fail(why, "BMP pixel data cannot be read");
        }
        uint8_t* d = data + uint64_t(topDown ? r : ht - 1 - r) * uint64_t(w) * 4;
        if (bpp == 32) {
            // Only the pixels are copied; for 24-bit rows the loop below likewise stops before the
            // padding.
            std::memcpy(d, row.data(), size_t(w) * 4);
        } else {
            const uint8_t* s = row.data();
            for (int32_t x = 0; x < w; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
        }
    }
    width = width2 = w;
    height = height2 = int32_t(ht);
    return true;
}

bool Bitmap::SaveTGA(const std::string& path, std::string* why) const {
    const int bpp = BytesPerPixel(format);
    if (bpp == 0) return Fail(why, "bitmap format " + std::to_string(format) + " cannot be written as TGA");
    // The TGA header holds each size in 16 bits, so a larger value would be cut silently.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return Fail(why, "bitmap size does not fit a TGA file");
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(bpp);
    // The sign is tested before the cast, as a negative dataSize would pass as a huge one. Bytes
    // beyond width x height are not written.
    if (!data || dataSize < 0 || uint64_t(dataSize) < bytes) return Fail(why, "bitmap has no pixel data");
    uint8_t h[18] = {};
    h[2] = 2;
    h[12] = uint8_t(width);
    h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height);
    h[15] = uint8_t(height >> 8);
    h[16] = uint8_t(bpp * 8);
    // The low bits give the alpha depth and 0x20 marks the top row as first: 0x28 for 32-bit
    // pixels, 0x21 for 16-bit ones. LoadTGA relies on that bit to keep the rows in order.
    h[17] = uint8_t((bpp == 4 ? 8 : 1) | 0x20);
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(path)) return Fail(why, file.Error());
    file.Write(h, sizeof h);
    file.Write(data, size_t(bytes));
    if (!file.Commit()) return Fail(why, file.Error());
    return true;
}

bool Bitmap::Save(std::ostream& out) const {
    if (!out.good()) return false;
    Tellurix::BinaryWriter w(out);
    // The length counts the terminator: "sky.gfx" is stored as 8, written as 7 characters and a
    // zero.
    const int32_t nameLength = int32_t(strnlen(name, sizeof name - 1) + 1);
    // Clear leaves dataSize standing, so a bitmap without a block must state 0 bytes here.
    const int64_t size = data ? dataSize : 0;
    // The order and widths of these fields are the record format and must match the GFX2 branch of
    // Load.
    w.WriteTag("GFX2");
    w.Write<int32_t>(width);
    w.Write<int32_t>(height);
    w.Write<int32_t>(width2);
    w.Write<int32_t>(height2);
    w.Write<int64_t>(size);
    w.Write<int32_t>(format);
    w.Write<int32_t>(nameLength);
    w.WriteBytes(name, size_t(nameLength - 1));
    w.Write<uint8_t>(0);
    if (size > 0) w.WriteBytes(data, uint64_t(size));
    return w.Ok();
}

bool Bitmap::Load(std::istream& in, bool strict) {
    // A stream that has already failed leaves the bitmap untouched; any later refusal leaves it
    // without pixels.
    if (!in.good()) return false;
    Reset();
    Tellurix::BinaryReader r(in);
    char tag[4];
    if (!r.ReadBytes(tag, 4)) return false;
    int32_t w = 0, h = 0, w2 = 0, h2 = 0;
    uint64_t size = 0;
    if (std::memcmp(tag, "GFX2", 4) == 0) {
        int64_t s = 0;
        if (!r.Read(w) || !r.Read(h) || !r.Read(w2) || !r.Read(h2) || !r.Read(s)) return false;
        if (s < 0 || uint64_t(s) > 0xFFFFFFFFull) return false;
        size = uint64_t(s);
    } else if (std::memcmp(tag, "GFX1", 4) == 0) {
        // Version 1: each size field takes 8 bytes, of which the first 4 hold the value.
        int32_t* fields[] = {&w, &h, &w2, &h2};
        for (int32_t* p : fields)
            if (!r.Read(*p) || !r.Skip(4)) return false;
        // Unlike the four sizes above, the data size is read as a whole 8-byte number.
        int64_t s = 0;
        if (!r.Read(s)) return false;
        if (s < 0 || uint64_t(s) > 0xFFFFFFFFull) return false;
        size = uint64_t(s);
    } else if (std::memcmp(tag, "GFX0", 4) == 0) {
        // Version 0: five int32 including the data size.
        int32_t s = 0;
        if (!r.Read(w) || !r.Read(h) || !r.Read(w2) || !r.Read(h2) || !r.Read(s)) return false;
        if (s < 0) return false;
        size = uint64_t(s);
    } else {
        return false;
    }
    int32_t fmt = 0, nameLength = 0;
    if (!r.Read(fmt) || !r.Read(nameLength)) return false;
    // Negative values must go before the casts below, which would turn them into huge unsigned
    // ones.
    if (w < 0 || h < 0 || nameLength < 0) return false;
    // Consumers index the pixels by width and height: the block must hold them all.
    const int bpp = BytesPerPixel(fmt);
    // A format without a known pixel size is accepted only when it brings no data.
    if (bpp == 0 && size != 0) return false;
    // A block larger than needed passes unless strict: 10 x 10 pixels of format 3 need 400 bytes,
    // so 500 load normally and fail a strict load.
    if (size < uint64_t(w) * uint64_t(h) * uint64_t(bpp)) return false;
    if (strict && (size != uint64_t(w) * uint64_t(h) * uint64_t(bpp) || uint64_t(nameLength) > kNameSize))
        return false;
    if (!r.Fits(uint64_t(nameLength), 1)) return false;
    // The extra zero byte ends the text even when the record's name has no terminator.
    std::vector<char> text(size_t(nameLength) + 1, 0);
    if (!r.ReadBytes(text.data(), uint64_t(nameLength))) return false;
    // The size is checked before allocating. With an input of unknown length the test is skipped,
    // because Fits would apply its own 2 GiB cap, and ReadBytes then finds an early end.
    if (r.Remaining() != Tellurix::BinaryReader::kUnknown && !r.Fits(size, 1)) return false;
    Allocate(size);
    if (size && !r.ReadBytes(data, size)) {
        Reset();
        return false;
    }
    width = w;
    height = h;
    width2 = w2;
    height2 = h2;
    format = fmt;
    // Going through a C string stops at the first zero, so bytes after the terminator are dropped.
    SetName(std::string(text.data()));
    return true;
}
