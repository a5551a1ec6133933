#pragma once
// The HF2 module: a tiled, delta-coded heightfield of float elevations with a per-tile scale
// and offset. HFZ is the same stream compressed with gzip. Every function reports by an error
// code (0 success, the negative codes below).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum HF2Error : int {
    HF2_OK = 0,
    HF2_ERR_OPEN = -1,          // the file could not be opened
    HF2_ERR_WRITE = -2,         // writing failed or came short
    HF2_ERR_READ = -3,          // reading failed or came short (also a damaged tile)
    HF2_ERR_MEMORY = -4,        // memory could not be allocated
    HF2_ERR_SWAP_LENGTH = -5,   // zero length given to HF2SwapBytes
    HF2_ERR_NULL = -6,          // null stream or buffer; a buffer of the wrong size
    HF2_ERR_NOT_HF2 = -7,       // not an HF2 file; an unknown mode or stream kind
    HF2_ERR_PRECISION = -8,     // vertical precision not above 0
    HF2_ERR_SIZE = -9,          // width or height 0
    HF2_ERR_TILE_SIZE = -10,    // tile size below 8
    HF2_ERR_EXT_HEADER = -11,   // extended header empty, inconsistent or too long
    HF2_ERR_HEADER_WRITE = -12, // the 28-byte header could not be written
    HF2_ERR_EXT_WRITE = -13,    // the extended header could not be written completely
};

// A text for an error code, for the messages shown to the user.
const char* HF2ErrorText(int code);

struct HF2ExtBlock {
    char type[4] = {};    // at most 3 characters and a zero
    char name[16] = {};   // at most 15 characters and a zero
    std::vector<uint8_t> data;
};

struct HF2Header {
    static constexpr size_t kFileHeaderSize = 28;
    static constexpr size_t kBlockHeaderSize = 24;
    // Longest extended header read; real files carry a few short georeferencing blocks.
    static constexpr uint32_t kMaxExtHeaderLength = 16u << 20;

    uint16_t version = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t tileSize = 256;
    float horizontalScale = 1.0f;
    float verticalPrecision = 0.01f;
    uint32_t extHeaderLength = 0;
    std::vector<HF2ExtBlock> blocks;

    // Version 0, the given sizes, no blocks.
    void Init(uint32_t w, uint32_t h, uint16_t tile, float precision, float hScale);
    // The defaults: 0 x 0, tile size 256, horizontal scale 1, precision 0.01, no blocks.
    void Clear();
    // Packs the blocks into `out`; the packed length, or HF2_ERR_EXT_HEADER without blocks.
    int PackExtHeader(std::vector<uint8_t>& out);
    // Reads extHeaderLength bytes of blocks; the block count or HF2_ERR_EXT_HEADER.
    int UnpackExtHeader(const uint8_t* buffer);

    uint32_t TilesX() const { return tileSize ? (width + tileSize - 1) / tileSize : 0; }
    uint32_t TilesY() const { return tileSize ? (height + tileSize - 1) / tileSize : 0; }
};

// Stream kinds: plain file or gzip file. Reading through gzip takes plain files as well.
enum HF2StreamKind : int { HF2_STREAM_PLAIN = 0, HF2_STREAM_GZIP = 1 };

struct HF2Stream {
    int kind = HF2_STREAM_GZIP;
    void* handle = nullptr;
    bool writing = false;
};

using HF2ProgressFn = void (*)(float fraction, void* user);

// Writes header and tiles; `heights` holds width x height floats, row-major, line y = row y.
// `mode` is the stream kind: 0 an uncompressed file, 1 gzip-compressed.
int HF2Save(const char* fileName, HF2Header& header, const float* heights, HF2ProgressFn progress,
            void* user, int mode);
// Clears and fills the header and reads all tiles into `heights`, which holds `capacity`
// floats; a file whose grid is not exactly `capacity` cells gives HF2_ERR_NULL.
int HF2Load(const char* fileName, HF2Header& header, float* heights, size_t capacity);

int HF2WriteHeader(HF2Stream* stream, HF2Header& header);
// Reads and checks the header: not "HF2" -7, width or height 0 -9, tile size below 8 -10,
// an extended header longer than kMaxExtHeaderLength -11.
int HF2ReadHeader(HF2Stream* stream, HF2Header& header);
int HF2WriteTile(HF2Stream* stream, const HF2Header& header, uint32_t tileX, uint32_t tileY,
                 const float* heights);
int HF2ReadTile(HF2Stream* stream, const HF2Header& header, uint32_t tileX, uint32_t tileY, float* heights);

// mode "rb" or "wb"; kind 0 plain or 1 gzip.
HF2Stream* HF2OpenStream(const char* fileName, const char* mode, int kind = HF2_STREAM_GZIP);
// Closes and frees the stream; for a write stream HF2_ERR_WRITE when the final flush failed.
int HF2CloseStream(HF2Stream* stream);
// The count moved (0 for a count of 0); HF2_ERR_NULL without stream or buffer, HF2_ERR_NOT_HF2
// for an unknown kind, HF2_ERR_READ / HF2_ERR_WRITE when the library reports an error.
long HF2ReadBytes(HF2Stream* stream, void* buffer, size_t count);
long HF2WriteBytes(HF2Stream* stream, const void* buffer, size_t count);

// Reverses `length` bytes in place.
int HF2SwapBytes(void* value, size_t length);
