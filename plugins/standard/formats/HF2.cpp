/*
 * Reads and writes heightfields as HF2: a fixed little-endian header, optional typed blocks, then
 * square tiles in which each row is a first integer followed by deltas, scaled by the tile's own
 * step and offset. Saving checks the arguments, opens a plain or gzip stream, writes the header
 * and then the tiles row by row; loading runs the same path backwards. Tiles vary in length and
 * carry no index, so they must be read in the order they were written, straight after the header.
 * Errors travel as codes, and byte counts share the return value with them, which is why callers
 * test the sign or compare with the exact count.
 */
#include "plugins/standard/formats/HF2.h"

#include <zlib.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugins/standard/formats/FormatCommon.h"

namespace {

using TerrainFormats::GetF32;
using TerrainFormats::GetU16;
using TerrainFormats::GetU32;
using TerrainFormats::PutF32;
using TerrainFormats::PutU16;
using TerrainFormats::PutU32;

// Cells one tile covers, as half-open ranges: x1 and y1 lie just past the last column and row.
// Tiles on the right and bottom edges may be smaller than the tile size.
struct TileBounds {
    uint32_t x0, x1, y0, y1;
};

// False when the tile size is 0 or the tile starts outside the grid, so a true result means at
// least one row and one column. Width 600 with tiles of 256 gives tile 2 the columns 512 to 600.
// The products are taken in 64 bits because a large tile index times the tile size can pass 32
// bits and wrap back into the grid.
bool Bounds(const HF2Header& h, uint32_t tx, uint32_t ty, TileBounds& b) {
    uint64_t T = h.tileSize;
    if (T == 0 || uint64_t(tx) * T >= h.width || uint64_t(ty) * T >= h.height) return false;
    b.x0 = uint32_t(tx * T);
    b.x1 = uint32_t(std::min<uint64_t>(b.x0 + T, h.width));
    b.y0 = uint32_t(ty * T);
    b.y1 = uint32_t(std::min<uint64_t>(b.y0 + T, h.height));
    return true;
}

// A short count and an error code both differ from `count`, so either one counts as failure; which
// of the two it was is lost here.
bool ReadExact(HF2Stream* s, void* buffer, size_t count) {
    return HF2ReadBytes(s, buffer, count) == static_cast<long>(count);
}
bool WriteExact(HF2Stream* s, const void* buffer, size_t count) {
    return HF2WriteBytes(s, buffer, count) == static_cast<long>(count);
}

// Largest integer a tile uses; keeps every sample's integer and delta inside int32.
constexpr float kMaxTileSteps = 1073741823.0f;

} // namespace

// The strings are literals: the caller neither frees nor copies them.
const char* HF2ErrorText(int code) {
    switch (code) {
    case HF2_OK: return "no error";
    case HF2_ERR_OPEN: return "the file could not be opened";
    case HF2_ERR_WRITE: return "writing the file failed";
    case HF2_ERR_READ: return "the file is truncated or damaged";
    case HF2_ERR_MEMORY: return "not enough memory";
    case HF2_ERR_SWAP_LENGTH: return "zero length byte swap";
    case HF2_ERR_NULL: return "no stream, no buffer or a buffer of the wrong size";
    case HF2_ERR_NOT_HF2: return "not an HF2 file";
    case HF2_ERR_PRECISION: return "vertical precision is not above 0";
    case HF2_ERR_SIZE: return "width or height is 0";
    case HF2_ERR_TILE_SIZE: return "tile size is below 8";
    case HF2_ERR_EXT_HEADER: return "the extended header is damaged";
    case HF2_ERR_HEADER_WRITE: return "the file header could not be written";
    case HF2_ERR_EXT_WRITE: return "the extended header could not be written";
    default: return "unknown HF2 error";
    }
}

void HF2Header::Init(uint32_t w, uint32_t h, uint16_t tile, float precision, float hScale) {
    blocks.clear();
    version = 0;
    width = w;
    height = h;
    tileSize = tile;
    verticalPrecision = precision;
    horizontalScale = hScale;
    extHeaderLength = 0;
}

void HF2Header::Clear() { Init(0, 0, 256, 0.01f, 1.0f); }

// Serialises the blocks as 4 bytes of type, 16 of name, 4 of data length, then the data, and
// answers the total length. It changes the header too: type and name get their terminating zero in
// place, and extHeaderLength is set on success. An empty block list is an error, so callers check
// for it first.
int HF2Header::PackExtHeader(std::vector<uint8_t>& out) {
    if (blocks.empty()) return HF2_ERR_EXT_HEADER;
    uint64_t total = 0;
    for (const HF2ExtBlock& b : blocks) total += kBlockHeaderSize + b.data.size();
    // The length is returned as an int whose negative values mean errors, so it must fit one. The
    // bound also keeps each block's data length within its 32-bit field.
    if (total > uint64_t(INT_MAX)) return HF2_ERR_EXT_HEADER;
    out.assign(size_t(total), 0);
    uint8_t* p = out.data();
    for (HF2ExtBlock& b : blocks) {
        b.type[3] = 0;
        b.name[15] = 0;
        std::memcpy(p, b.type, 4);
        std::memcpy(p + 4, b.name, 16);
        PutU32(p + 20, uint32_t(b.data.size()));
        if (!b.data.empty()) std::memcpy(p + 24, b.data.data(), b.data.size());
        p += kBlockHeaderSize + b.data.size();
    }
    extHeaderLength = uint32_t(total);
    return int(total);
}

// Takes `buffer` to hold extHeaderLength bytes and answers the number of blocks. The first pass
// checks every announced length against what remains, so the second can copy without checks; a
// damaged header leaves no blocks behind.
int HF2Header::UnpackExtHeader(const uint8_t* buffer) {
    blocks.clear();
    if (extHeaderLength == 0) return 0;
    if (!buffer) return HF2_ERR_NULL;
    uint64_t len = extHeaderLength, pos = 0;
    int count = 0;
    while (pos < len) {
        if (len - pos < kBlockHeaderSize) return HF2_ERR_EXT_HEADER;
        uint64_t dataLength = GetU32(buffer + pos + 20);
        // Compared by subtraction from the bytes left, which the check above keeps from going
        // below zero.
        if (dataLength > len - pos - kBlockHeaderSize) return HF2_ERR_EXT_HEADER;
        pos += kBlockHeaderSize + dataLength;
        ++count;
    }
    blocks.resize(size_t(count));
    pos = 0;
    for (HF2ExtBlock& b : blocks) {
        const uint8_t* p = buffer + pos;
        std::memcpy(b.type, p, 4);
        b.type[3] = 0;
        std::memcpy(b.name, p + 4, 16);
        b.name[15] = 0;
        uint32_t dataLength = GetU32(p + 20);
        b.data.assign(p + 24, p + 24 + dataLength);
        pos += kBlockHeaderSize + dataLength;
    }
    return count;
}

int HF2SwapBytes(void* value, size_t length) {
    if (!value) return HF2_ERR_NULL;
    if (length == 0) return HF2_ERR_SWAP_LENGTH;
    std::reverse(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + length);
    return HF2_OK;
}

// Only the first letter of `mode` counts: 'w' writes, anything else reads. An unknown kind or a
// failed open gives null; otherwise the caller owns the stream and must hand it to HF2CloseStream.
HF2Stream* HF2OpenStream(const char* fileName, const char* mode, int kind) {
    if (!fileName || !mode) return nullptr;
    bool writing = mode[0] == 'w';
    void* handle = nullptr;
    if (kind == HF2_STREAM_PLAIN) {
        handle = std::fopen(fileName, writing ? "wb" : "rb");
    } else if (kind == HF2_STREAM_GZIP) {
        gzFile gz = gzopen(fileName, writing ? "wb" : "rb");
        // zlib accepts a new buffer size only before the first read or write on the file.
        if (gz) gzbuffer(gz, 128 * 1024);
        handle = gz;
    }
    if (!handle) return nullptr;
    return new HF2Stream{kind, handle, writing};
}

// The stream is deleted whatever the result, so it must not be used or closed again after a
// failure.
int HF2CloseStream(HF2Stream* stream) {
    if (!stream) return HF2_ERR_NULL;
    int result = HF2_OK;
    if (stream->kind == HF2_STREAM_PLAIN) {
        // Closing flushes buffered bytes, so a failure while writing means lost data. After
        // reading there is nothing left to lose and the result is ignored.
        if (std::fclose(static_cast<FILE*>(stream->handle)) != 0 && stream->writing) result = HF2_ERR_WRITE;
    } else {
        if (gzclose(static_cast<gzFile>(stream->handle)) != Z_OK && stream->writing) result = HF2_ERR_WRITE;
    }
    delete stream;
    return result;
}

// Answers the bytes read, fewer than `count` at the end of the file, or an error code. Callers
// that need all of them go through ReadExact.
long HF2ReadBytes(HF2Stream* stream, void* buffer, size_t count) {
    if (!stream || !stream->handle || !buffer) return HF2_ERR_NULL;
    if (count == 0) return 0;
    if (count > size_t(LONG_MAX)) return HF2_ERR_READ;
    if (stream->kind == HF2_STREAM_PLAIN)
        return long(std::fread(buffer, 1, count, static_cast<FILE*>(stream->handle)));
    if (stream->kind != HF2_STREAM_GZIP) return HF2_ERR_NOT_HF2;
    gzFile gz = static_cast<gzFile>(stream->handle);
    size_t done = 0;
    while (done < count) {
        // gzread takes an unsigned length and answers an int, so larger requests go in pieces of
        // at most 1 GiB.
        unsigned chunk = unsigned(std::min<size_t>(count - done, 1u << 30));
        int n = gzread(gz, static_cast<uint8_t*>(buffer) + done, chunk);
        if (n < 0) return HF2_ERR_READ;   // damaged compressed data
        if (n == 0) break;
        done += size_t(n);
    }
    return long(done);
}

long HF2WriteBytes(HF2Stream* stream, const void* buffer, size_t count) {
    if (!stream || !stream->handle || !buffer) return HF2_ERR_NULL;
    if (count == 0) return 0;
    if (count > size_t(LONG_MAX)) return HF2_ERR_WRITE;
    if (stream->kind == HF2_STREAM_PLAIN)
        return long(std::fwrite(buffer, 1, count, static_cast<FILE*>(stream->handle)));
    if (stream->kind != HF2_STREAM_GZIP) return HF2_ERR_NOT_HF2;
    gzFile gz = static_cast<gzFile>(stream->handle);
    size_t done = 0;
    while (done < count) {
        unsigned chunk = unsigned(std::min<size_t>(count - done, 1u << 30));
        int n = gzwrite(gz, static_cast<const uint8_t*>(buffer) + done, chunk);
        // gzwrite answers 0 on error, and the chunk is never empty here, so 0 cannot mean success.
        if (n <= 0) return HF2_ERR_WRITE;
        done += size_t(n);
    }
    return long(done);
}

// The blocks are packed before anything is written because their total length belongs in the fixed
// header ahead of them. extHeaderLength is derived from the blocks; a value left from an earlier
// load is dropped.
int HF2WriteHeader(HF2Stream* stream, HF2Header& header) {
    if (!stream) return HF2_ERR_NULL;
    std::vector<uint8_t> ext;
    header.extHeaderLength = 0;
    if (!header.blocks.empty()) {
        int packed = header.PackExtHeader(ext);
        if (packed < 0) return packed;
    }
    uint8_t h[HF2Header::kFileHeaderSize];
    // Four bytes: the three letters and the literal's terminating zero, which the reader compares
    // as well.
    std::memcpy(h, "HF2", 4);
    PutU16(h + 4, header.version);
    PutU32(h + 6, header.width);
    PutU32(h + 10, header.height);
    PutU16(h + 14, header.tileSize);
    PutF32(h + 16, header.verticalPrecision);
    PutF32(h + 20, header.horizontalScale);
    PutU32(h + 24, header.extHeaderLength);
    if (!WriteExact(stream, h, sizeof h)) return HF2_ERR_HEADER_WRITE;
    if (!ext.empty() && !WriteExact(stream, ext.data(), ext.size())) return HF2_ERR_EXT_WRITE;
    return HF2_OK;
}

// Leaves the stream at the first tile on success. On failure the header may be partly filled,
// since fields are stored before they are checked.
int HF2ReadHeader(HF2Stream* stream, HF2Header& header) {
    header.Init(0, 0, 0, 0.0f, 0.0f);
    if (!stream) return HF2_ERR_READ;
    uint8_t h[HF2Header::kFileHeaderSize];
    if (!ReadExact(stream, h, sizeof h)) return HF2_ERR_READ;
    if (std::memcmp(h, "HF2", 4) != 0) return HF2_ERR_NOT_HF2;
    header.version = GetU16(h + 4);
    header.width = GetU32(h + 6);
    header.height = GetU32(h + 10);
    header.tileSize = GetU16(h + 14);
    header.verticalPrecision = GetF32(h + 16);
    header.horizontalScale = GetF32(h + 20);
    header.extHeaderLength = GetU32(h + 24);
    // Tile iteration divides by the tile size and walks the whole grid: refuse what the
    // writer would refuse.
    if (header.width == 0 || header.height == 0) return HF2_ERR_SIZE;
    if (header.tileSize < 8) return HF2_ERR_TILE_SIZE;
    if (header.extHeaderLength == 0) return HF2_OK;
    // Bounds the memory a damaged length can claim before any block is read.
    if (header.extHeaderLength > HF2Header::kMaxExtHeaderLength) return HF2_ERR_EXT_HEADER;
    std::vector<uint8_t> ext;
    // Grown as the bytes arrive, so that a short file never costs the announced length.
    while (ext.size() < header.extHeaderLength) {
        size_t want = std::min<size_t>(header.extHeaderLength - ext.size(), 64 * 1024);
        size_t at = ext.size();
        ext.resize(at + want);
        if (!ReadExact(stream, ext.data() + at, want)) return HF2_ERR_READ;
    }
    int n = header.UnpackExtHeader(ext.data());
    return n < 0 ? n : HF2_OK;
}

// Writes one tile: step and offset as floats, then for each row a depth byte, the first integer in
// 32 bits and the deltas in `depth` bytes each. `heights` is the whole grid, not the tile, with
// rows `width` cells apart.
int HF2WriteTile(HF2Stream* stream, const HF2Header& header, uint32_t tileX, uint32_t tileY,
                 const float* heights) {
    if (!stream || !heights) return HF2_ERR_NULL;
    TileBounds b;
    if (!Bounds(header, tileX, tileY, b)) return HF2_ERR_NULL;
    const size_t W = header.width;

    // Range over the finite samples; others are written as the nearest finite bound.
    bool any = false;
    // With no finite sample these stay 0 and the whole tile is written as 0.
    float lo = 0.0f, hi = 0.0f;
    for (uint32_t y = b.y0; y < b.y1; ++y)
        for (uint32_t x = b.x0; x < b.x1; ++x) {
            float v = heights[y * W + x];
            if (!std::isfinite(v)) continue;
            if (!any) { lo = hi = v; any = true; }
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    float range = hi - lo;
    // Two finite heights can lie further apart than a float can hold. The bounds then shrink to
    // half the float range on each side, whose difference is finite, and heights beyond them are
    // clamped below.
    if (!std::isfinite(range)) { lo = -FLT_MAX / 2; hi = FLT_MAX / 2; range = hi - lo; }
    float p = header.verticalPrecision;
    // The added 1 makes the step slightly finer than the precision asked for: range 1 with
    // precision 0.25 gives 1 / 5 = 0.2. A flat tile gives 0, which the next line replaces by 1 so
    // that the divisions below are defined.
    float s = range / (range / p + 1.0f);
    if (!(s > 0.0f) || !std::isfinite(s)) s = 1.0f;
    // Coarsens the step where the precision would need too many integers: range 1e12 at 0.01 would
    // take about 1e14 steps, so the step becomes about 931.
    if (range / s > kMaxTileSteps) s = range / kMaxTileSteps;
    float o = lo;

    uint8_t so[8];
    PutF32(so, s);
    PutF32(so + 4, o);
    if (!WriteExact(stream, so, 8)) return HF2_ERR_WRITE;

    const uint32_t tw = b.x1 - b.x0;
    std::vector<int32_t> ints(tw);
    std::vector<uint8_t> line(5 + size_t(tw) * 4);
    for (uint32_t y = b.y0; y < b.y1; ++y) {
        const float* row = heights + y * W + b.x0;
        for (uint32_t i = 0; i < tw; ++i) {
            float v = row[i];
            // Clamping does not remove a NaN, and converting one to an integer is undefined, so it
            // takes the tile's lowest height.
            if (std::isnan(v)) v = o;
            v = std::clamp(v, lo, hi);
            float q = std::clamp((v - o) / s, 0.0f, kMaxTileSteps);
            // Truncates, so a height reads back up to about one step low: with step 0.2, a height
            // 0.5 above the offset is 2.5 steps, stored as 2 and read as 0.4.
            ints[i] = int32_t(q);
        }
        int64_t maxAbs = 0;
        for (uint32_t i = 1; i < tw; ++i) maxAbs = std::max<int64_t>(maxAbs, std::llabs(int64_t(ints[i]) - ints[i - 1]));
        // One depth serves the whole row, chosen by its largest delta. Integers 0, 100, 400 have
        // deltas 100 and 300, so both take 2 bytes and the row takes 5 + 4 = 9.
        uint8_t depth = maxAbs <= 127 ? 1 : (maxAbs < 32768 ? 2 : 4);
        line[0] = depth;
        // Stored whole rather than as a delta from the row above, so each row decodes by itself.
        PutU32(line.data() + 1, uint32_t(ints[0]));
        uint8_t* d = line.data() + 5;
        for (uint32_t i = 1; i < tw; ++i) {
            int32_t delta = ints[i] - ints[i - 1];
            if (depth == 1) *d++ = uint8_t(int8_t(delta));
            else if (depth == 2) { PutU16(d, uint16_t(int16_t(delta))); d += 2; }
            else { PutU32(d, uint32_t(delta)); d += 4; }
        }
        // Depth byte and first value, then the deltas: written together, the same bytes.
        if (!WriteExact(stream, line.data(), size_t(d - line.data()))) return HF2_ERR_WRITE;
    }
    return HF2_OK;
}

// Decodes one tile into its place in the full grid, consuming exactly the bytes HF2WriteTile
// produced for it. Rows decoded before a failure stay in `heights`.
int HF2ReadTile(HF2Stream* stream, const HF2Header& header, uint32_t tileX, uint32_t tileY, float* heights) {
    if (!stream || !heights) return HF2_ERR_NULL;
    TileBounds b;
    if (!Bounds(header, tileX, tileY, b)) return HF2_ERR_NULL;
    const size_t W = header.width;
    uint8_t so[8];
    if (!ReadExact(stream, so, 8)) return HF2_ERR_READ;
    const float s = GetF32(so), o = GetF32(so + 4);
    const uint32_t tw = b.x1 - b.x0;
    // Sized for the widest depth, so one buffer serves every row.
    std::vector<uint8_t> deltas(size_t(tw) * 4);
    for (uint32_t y = b.y0; y < b.y1; ++y) {
        uint8_t head[5];
        if (!ReadExact(stream, head, 5)) return HF2_ERR_READ;
        uint8_t depth = head[0];
        // Only the three depths exist; anything else is a damaged tile, not data.
        if (depth != 1 && depth != 2 && depth != 4) return HF2_ERR_READ;
        uint32_t value = GetU32(head + 1);
        float* row = heights + y * W + b.x0;
        row[0] = float(int32_t(value)) * s + o;
        // A tile one column wide has no deltas; its rows are the 5 leading bytes alone.
        size_t bytes = size_t(tw - 1) * depth;
        if (bytes && !ReadExact(stream, deltas.data(), bytes)) return HF2_ERR_READ;
        const uint8_t* d = deltas.data();
        for (uint32_t i = 1; i < tw; ++i) {
            int32_t delta;
            if (depth == 1) delta = int8_t(*d++);
            else if (depth == 2) { delta = int16_t(GetU16(d)); d += 2; }
            else { delta = int32_t(GetU32(d)); d += 4; }
            value += uint32_t(delta);   // wraps instead of overflowing on hostile input
            row[i] = float(int32_t(value)) * s + o;
        }
    }
    return HF2_OK;
}

// Packs the header's blocks on the way, so `header` may change. A failure after the open leaves an
// incomplete file behind.
int HF2Save(const char* fileName, HF2Header& header, const float* heights, HF2ProgressFn progress,
            void* user, int mode) {
    if (mode != HF2_STREAM_PLAIN && mode != HF2_STREAM_GZIP) return HF2_ERR_NOT_HF2;
    // Written as a negation so that NaN is refused too. These checks come before the open because
    // opening for writing empties an existing file.
    if (!(header.verticalPrecision > 0.0f)) return HF2_ERR_PRECISION;
    if (header.tileSize < 8) return HF2_ERR_TILE_SIZE;
    if (header.width == 0 || header.height == 0) return HF2_ERR_SIZE;
    if (!heights) return HF2_ERR_NULL;
    const uint32_t tx = header.TilesX(), ty = header.TilesY();
    HF2Stream* s = HF2OpenStream(fileName, "wb", mode);
    if (!s) return HF2_ERR_OPEN;
    if (HF2WriteHeader(s, header) != HF2_OK) {
        HF2CloseStream(s);
        return HF2_ERR_WRITE;
    }
    int err = HF2_OK;
    const uint64_t total = uint64_t(tx) * ty;
    uint64_t k = 0;
    for (uint32_t y = 0; y < ty && err == HF2_OK; ++y)
        for (uint32_t x = 0; x < tx && err == HF2_OK; ++x, ++k) {
            // Called before the tile is written but counting it: with 4 tiles the first call
            // reports 0.25 and the last 1.
            if (progress) progress(float(double(k + 1) / double(total)), user);
            err = HF2WriteTile(s, header, x, y, heights);
        }
    int closed = HF2CloseStream(s);
    // The first tile error wins; otherwise a failed close still turns the save into a failure,
    // since the last bytes may not have reached the file.
    return err != HF2_OK ? err : closed;
}

// `capacity` is in cells and must equal width times height exactly, so the caller has to know the
// grid size beforehand. With null `heights` the result is HF2_ERR_NULL, yet a valid header has
// been read into `header`.
int HF2Load(const char* fileName, HF2Header& header, float* heights, size_t capacity) {
    header.Clear();
    // gzread passes through data without a gzip header unchanged, so this one mode loads both
    // plain and compressed files.
    HF2Stream* s = HF2OpenStream(fileName, "rb", HF2_STREAM_GZIP);
    if (!s) return HF2_ERR_OPEN;
    int err = HF2ReadHeader(s, header);
    if (err == HF2_OK && (!heights || uint64_t(header.width) * header.height != capacity)) err = HF2_ERR_NULL;
    const uint32_t tx = header.TilesX(), ty = header.TilesY();
    for (uint32_t y = 0; y < ty && err == HF2_OK; ++y)
        for (uint32_t x = 0; x < tx && err == HF2_OK; ++x) err = HF2ReadTile(s, header, x, y, heights);
    HF2CloseStream(s);
    return err;
}
