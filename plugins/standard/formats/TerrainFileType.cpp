/*
 * Chooses a terrain format from the file name, sends a read to the matching reader, and supplies
 * the helpers that readers and writers share. GetTerrainFileType maps the extension to a code,
 * looking at the file size for ".raw", and TerrainFileReader::Read switches on it. The two Fail
 * methods store the reason in `error` and return the empty packet or the false that their caller
 * passes on. The functions below them check grids and voids, convert between cells, world units
 * and metres, and move numbers to and from bytes.
 */
#include "plugins/standard/formats/TerrainFileType.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/GlobalAccess.h"
#include "core/packet/Packets.h"
#include "core/platform/Paths.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/Metadata.h"

namespace {

// The largest k with k * k <= n. A double holds only 53 bits exactly, so the floating-point root
// of a large n can be off by a little, and the two loops correct it.
uint64_t IntegerSqrt(uint64_t n) {
    uint64_t k = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    while (k > 0 && k * k > n) --k;
    while ((k + 1) * (k + 1) <= n) ++k;
    return k;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    // The length test comes first, so the pointer never lies before the start of the string.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The ".raw" size test: 8 bits for a square byte count, then 16, then 32.
int RawTypeBySize(const std::string& name) {
    struct stat st;
    // A name with no regular file behind it, such as one still to be written, counts as 8-bit.
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return TERRAIN_FILE_RAW8;
    const uint64_t s = uint64_t(st.st_size);
    uint64_t k = IntegerSqrt(s);
    if (k * k == s) return TERRAIN_FILE_RAW8;
    // 131072 is no square (362 * 362 = 131044), but half of it is 256 * 256, so that size means 16
    // bits.
    k = IntegerSqrt(s / 2);
    if (2 * k * k == s) return TERRAIN_FILE_RAW16;
    k = IntegerSqrt(s / 4);
    if (4 * k * k == s) return TERRAIN_FILE_RAW32;
    return TERRAIN_FILE_RAW8;
}

} // namespace

int GetTerrainFileType(const char* fileName) {
    // Building a std::string from a null pointer is undefined, so this test must come before the
    // call below.
    if (!fileName) return TERRAIN_FILE_UNKNOWN;
    return GetTerrainFileType(std::string(fileName));
}

int GetTerrainFileType(const std::string& fileName) {
    if (fileName.empty()) return TERRAIN_FILE_UNKNOWN;
    const std::string ext = Tellurix::Paths::Extension(fileName);
    struct Entry { const char* ext; int code; };
    // A negative code marks ".raw", whose type depends on the file's size. The comparison ignores
    // case.
    static const Entry order[] = {
        {".tga", TERRAIN_FILE_TGA}, {".r32", TERRAIN_FILE_RAW32}, {".bmp", TERRAIN_FILE_BMP},
        {".raw", -1},               {".r16", TERRAIN_FILE_RAW16}, {".bt", TERRAIN_FILE_BT},
        {".png", TERRAIN_FILE_PNG}, {".tiff", TERRAIN_FILE_TIFF}, {".tif", TERRAIN_FILE_TIFF},
        {".hfz", TERRAIN_FILE_HF2}, {".hf2", TERRAIN_FILE_HF2},   {".ter", TERRAIN_FILE_TERRAGEN},
    };
    for (const Entry& e : order)
        if (strcasecmp(ext.c_str(), e.ext) == 0) return e.code < 0 ? RawTypeBySize(fileName) : e.code;
    if (EndsWithNoCase(Tellurix::Paths::FileName(fileName), ".hf2.gz")) return TERRAIN_FILE_HF2;
    return TERRAIN_FILE_UNKNOWN;
}

// Returns false with side 0 unless the file is a whole square of samples: 10 bytes of 4-byte
// samples give k = 1, and 4 is not 10. An empty file returns true with side 0, so callers must
// check the side.
bool GetRawFileSide(const std::string& fileName, int bytesPerSample, uint64_t& byteSize, uint64_t& side) {
    side = 0;
    byteSize = 0;
    struct stat st;
    if (bytesPerSample <= 0 || ::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    byteSize = uint64_t(st.st_size);
    uint64_t k = IntegerSqrt(byteSize / uint64_t(bytesPerSample));
    if (k * k * uint64_t(bytesPerSample) != byteSize) return false;
    side = k;
    return true;
}

PacketRef TerrainFileReader::Fail(const std::string& reason) {
    error = reason.empty() ? "the file could not be read" : reason;
    // A scale found before the failure must not be taken for that of a valid result.
    hasScale = false;
    return PacketRef();
}

PacketRef& TerrainFileReader::Read(PacketRef& out, const std::string& fileName) {
    out = Read(fileName);
    return out;
}

PacketRef TerrainFileReader::Read(const std::string& fileName) {
    error.clear();
    // The void count and value belong to one file, so a reader object used again must not carry
    // them over.
    voidCells = 0;
    voidValue.clear();
    switch (GetTerrainFileType(fileName)) {
    case TERRAIN_FILE_TERRAGEN: return ReadTerragen(fileName);
    case TERRAIN_FILE_RAW8: return ReadRaw8(fileName);
    case TERRAIN_FILE_RAW16: return ReadRaw16(fileName);
    case TERRAIN_FILE_RAW32: return ReadRaw32(fileName);
    case TERRAIN_FILE_BT: return ReadBT(fileName);
    case TERRAIN_FILE_BMP: return ReadBMP(fileName);
    case TERRAIN_FILE_TGA: return ReadTGA(fileName);
    case TERRAIN_FILE_TIFF: return ReadTIFF(fileName);
    case TERRAIN_FILE_PNG: return ReadPNG(fileName);
    case TERRAIN_FILE_HF2: return ReadHF2(fileName);
    default:
        error = "unknown heightfield file type: " + fileName;
        return PacketRef();
    }
}

bool TerrainFileReader::AppendScaleMetadata() {
    if (!hasScale) return false;
    metadata += Metadata::ScaleBlock(minElevation, maxElevation);
    return true;
}

bool TerrainFileReader::AppendProjectionMetadata(std::istream& in) {
    // The block is built apart, so a failure leaves the metadata as it was.
    std::string block;
    if (!Metadata::ProjectionBlock(in, block)) return false;
    metadata += block;
    return true;
}

TerrainFileWriter::TerrainFileWriter(const PacketRef& heightfield) : packet(heightfield) {}

TerrainFileWriter::~TerrainFileWriter() = default;

// Returns false so that writers can end with `Commit() || Fail(...)`.
bool TerrainFileWriter::Fail(const std::string& reason) {
    error = reason.empty() ? "the file could not be written" : reason;
    return false;
}

namespace TerrainFormats {

bool CheckGrid(uint64_t width, uint64_t height, std::string& why) {
    if (width == 0 || height == 0) {
        why = "the grid has no cells";
        return false;
    }
    // The sides are tested first, so the product is formed only when neither exceeds kMaxSide.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxCells) {
        why = "the grid of " + std::to_string(width) + " x " + std::to_string(height) + " cells is too large";
        return false;
    }
    return true;
}

WorldArea UnitArea(int32_t width, int32_t height) {
    WorldArea a;
    a.width = width;
    a.height = height;
    a.x0 = a.y0 = 0.0f;
    a.x1 = a.y1 = 1.0f;
    a.mode = 0;
    a.elevationBase = 0.0f;
    a.elevationRange = 0.0f;
    a.UpdateSteps();
    return a;
}

// Replaces NaN cells by the lowest finite height and counts them: NaN, 3, 1 becomes 1, 3, 1 with
// one void. Without a finite cell it returns false, changes no cell and counts them all as voids.
bool SettleVoids(float* cells, uint64_t count, uint64_t& voids) {
    voids = 0;
    float lo = 0.0f, hi = 0.0f;
    if (!FiniteRange(cells, count, lo, hi)) {
        voids = count;
        return false;
    }
    for (uint64_t i = 0; i < count; ++i)
        if (std::isnan(cells[i])) {
            cells[i] = lo;
            ++voids;
        }
    return true;
}

// Skips NaN and infinities. When it returns false, lo and hi are untouched, so callers must look
// at the result first.
bool FiniteRange(const float* cells, uint64_t count, float& lo, float& hi) {
    bool any = false;
    for (uint64_t i = 0; i < count; ++i) {
        float v = cells[i];
        if (!std::isfinite(v)) continue;
        if (!any) {
            lo = hi = v;
            any = true;
        } else if (v < lo) {
            lo = v;
        } else if (v > hi) {
            hi = v;
        }
    }
    return any;
}

// Kilometres per world unit, 8 when no application is running to ask.
float KmPerWorldUnit() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    return ga && ga->app ? ga->app->GetKmPerWorldUnit() : 8.0f;
}

float CellsPerUnit(const WorldArea& a) {
    // The negated test also turns away NaN bounds. Callers must treat 0 as "no width known" and
    // not divide by it.
    if (!(a.x1 > a.x0)) return 0.0f;
    return static_cast<float>(a.width) / (a.x1 - a.x0);
}

float SampleSpacingMetres(const WorldArea& a) {
    float c = CellsPerUnit(a);
    if (!(c > 0.0f)) return 0.0f;
    // With 8 km per unit and 257 cells over 0.96375 units, c is about 266.67 and the spacing 30 m.
    return KmPerWorldUnit() * 1000.0f / c;
}

File OpenRead(const std::string& path, uint64_t& size, std::string& why) {
    File f(Tellurix::Paths::OpenForReading(path, why));
    struct stat st;
    if (!f) return nullptr;
    // The size is asked of the open file, not of its path, so it belongs to the file that will be
    // read.
    if (::fstat(::fileno(f.get()), &st) != 0) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    size = uint64_t(st.st_size);
    return f;
}

// A short read is a failure, though `dst` may already be partly filled by then.
bool ReadExact(FILE* f, void* dst, size_t count) { return count == 0 || std::fread(dst, 1, count, f) == count; }

void PutF32(uint8_t* p, float v) {
    uint32_t u;
    // Copies the bits, since reading a float through an integer pointer would break the aliasing
    // rules.
    std::memcpy(&u, &v, 4);
    PutU32(p, u);
}
void PutF64(uint8_t* p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    // Low byte first whatever the machine's own order; GetF64 rebuilds the number from the high
    // end down.
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(u >> (8 * i));
}
float GetF32(const uint8_t* p) {
    uint32_t u = GetU32(p);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
double GetF64(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

PinnedField::PinnedField(const PacketRef& packet) {
    HFieldRef field = CastToHField(packet);
    // A packet that is no heightfield leaves `pinned` empty, which Get reports.
    if (field) pinned = PinnedPacketRef(field);
}

// The pointer comes from the reference held here, so it should be used only while this object
// lives. On null, `why` holds the reason.
const HField* PinnedField::Get(std::string& why) const {
    const HField* f = static_cast<const HField*>(pinned.Get());
    if (!f) {
        why = "there is no heightfield to write";
        return nullptr;
    }
    if (!f->HasCells() || f->CellCount() == 0) {
        why = "the heightfield has no cells";
        return nullptr;
    }
    return f;
}

} // namespace TerrainFormats
