#pragma once
// Helpers shared by the heightfield readers and writers (not part of their interface).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/packet/CellMath.h"
#include "core/TXException.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/WorldArea.h"
#include "plugins/standard/formats/TerrainFileType.h"

namespace TerrainFormats {

// Largest grids a reader accepts: beyond them a header is taken as damaged. A heightfield of
// kMaxCells floats takes 2 GiB.
constexpr uint64_t kMaxSide = 65536;
constexpr uint64_t kMaxCells = uint64_t(1) << 29;
// Deflate expands at most about 1032:1; a compressed stream announcing more is damaged.
constexpr uint64_t kDeflateRatio = 1032;

// Whether a width x height grid is acceptable; `why` says what is wrong.
bool CheckGrid(uint64_t width, uint64_t height, std::string& why);

// width x height cells over the unit square, world-scale fields 0, reciprocal steps filled.
WorldArea UnitArea(int32_t width, int32_t height);

using Tellurix::Clamp01;
// Heights to samples: truncation toward zero after clamping (single precision).
inline uint8_t To8(float h) { return static_cast<uint8_t>(Clamp01(h) * 255.0f); }
inline uint16_t To16(float h) { return static_cast<uint16_t>(Clamp01(h) * 65535.0f); }

// Lowest and highest of the finite cells, starting from the first finite cell; false when
// there is none.
bool FiniteRange(const float* cells, uint64_t count, float& lo, float& hi);

// Voids: a reader writes the cells its format marks as void (NoData) as NaN, then settles
// them here: each takes the lowest valid height, so that the file's range is its valid cells'
// and a void is no pit. `voids` receives their number; false when no cell is valid.
bool SettleVoids(float* cells, uint64_t count, uint64_t& voids);
// The refusal of a file whose every cell is a void.
inline std::string AllVoidsText(const std::string& value) {
    return "every cell of the file is a void (NoData " + value + "): it holds no heights";
}

// c, the cells per world unit along x: width / (x1 - x0), 0 when x1 <= x0.
float CellsPerUnit(const WorldArea& a);
// The distance between samples in metres (0 when c is 0).
float SampleSpacingMetres(const WorldArea& a);
float KmPerWorldUnit();

struct FileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens a regular file for reading; its size in `size`. Null (and `why`) on failure.
File OpenRead(const std::string& path, uint64_t& size, std::string& why);
bool ReadExact(FILE* f, void* dst, size_t count);

// Little-endian values into a byte buffer.
inline void PutU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutU32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void PutF32(uint8_t* p, float v);
void PutF64(uint8_t* p, double v);
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float GetF32(const uint8_t* p);
double GetF64(const uint8_t* p);

// The heightfield a writer holds, pinned in memory for the length of the write.
class PinnedField {
public:
    explicit PinnedField(const PacketRef& packet);
    // Null when there is no heightfield or it has no cells; `why` tells which.
    const HField* Get(std::string& why) const;
private:
    PinnedPacketRef pinned;
};

// Runs a reader or writer body: every exception but running out of memory becomes a
// failure with its text.
template <class Body, class OnError>
auto Guarded(Body body, OnError onError) -> decltype(body()) {
    try {
        return body();
    } catch (const Tellurix::OutOfMemoryException&) {
        throw;
    } catch (const std::exception& e) {
        return onError(std::string(e.what()));
    }
}

} // namespace TerrainFormats

template <class Body>
PacketRef TerrainFileReader::ReadOpened(const std::string& fileName, Body body) {
    return TerrainFormats::Guarded(
        [&]() -> PacketRef {
            error.clear();
            hasScale = false;
            uint64_t size = 0;
            std::string why;
            TerrainFormats::File f = TerrainFormats::OpenRead(fileName, size, why);
            if (!f) return Fail(why);
            return body(f, size);
        },
        [&](const std::string& why) { return Fail(why); });
}

template <class Body>
bool TerrainFileWriter::WithField(Body body) {
    return TerrainFormats::Guarded(
        [&] {
            error.clear();
            TerrainFormats::PinnedField pin(packet);
            const HField* f = pin.Get(error);
            if (!f) return Fail(error);
            return body(f);
        },
        [&](const std::string& why) { return Fail(why); });
}
