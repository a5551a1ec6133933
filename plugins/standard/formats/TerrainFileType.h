#pragma once
// Heightfield files: the type code of a file name, the reader object with one reader per
// format, and the writer object with one writer per format.
//
// Shared conventions: heights are floats, normally 0..1; row 0 is the southern row. Formats
// that store the top row first (RAW, TGA, PNG, TIFF, PGM) are written from the last row and
// read back reversed. Integer formats clamp heights to 0..1 (NaN counts as 1) so that a peak
// never wraps into a pit. A reader answers an empty handle on failure and a writer false;
// GetLastError() then tells why. Writers replace an existing file only once the new one is
// complete. Apart from Tellurix::OutOfMemoryException nothing is thrown.
#include <cstdint>
#include <istream>
#include <functional>
#include <string>

#include "core/packet/PacketRef.h"

class Bitmap;
class HField;

enum TerrainFileTypeCode : int {
    TERRAIN_FILE_UNKNOWN = 0,
    TERRAIN_FILE_TERRAGEN = 1,   // ".ter"
    TERRAIN_FILE_RAW8 = 2,       // ".raw"
    TERRAIN_FILE_RAW16 = 3,      // ".r16", ".raw" by size
    TERRAIN_FILE_RAW32 = 4,      // ".r32", ".raw" by size
    TERRAIN_FILE_BT = 5,         // ".bt"
    TERRAIN_FILE_BMP = 6,        // ".bmp"
    TERRAIN_FILE_TGA = 7,        // ".tga"
    TERRAIN_FILE_TIFF = 8,       // ".tif", ".tiff"
    TERRAIN_FILE_PNG = 9,        // ".png"
    TERRAIN_FILE_HF2 = 10,       // ".hf2", ".hfz", ".hf2.gz"
};

// The type code of a file name (extension compared without regard to case; for ".raw" the
// file's size decides between 8, 16 and 32 bits). A null or empty name gives 0.
int GetTerrainFileType(const char* fileName);
int GetTerrainFileType(const std::string& fileName);

// RAW files hold k x k samples: true and k when the file's size is k * k * bytesPerSample.
bool GetRawFileSide(const std::string& fileName, int bytesPerSample, uint64_t& byteSize, uint64_t& side);

class TerrainFileReader {
public:
    // Set by the caller: an RGB bitmap instead of a heightfield where the format allows it.
    bool asBitmap = false;
    // Set by the caller: 32-bit float TIFF samples as they are, neither scaled into 0..1 nor
    // clamped (the tiles of a tileset then keep one scale).
    bool keepFloatValues = false;
    // Filled by the Terragen, BT, PNG and HF2 readers; the caller clears it before a read.
    std::string metadata;
    // Set by a reader that knows the file's real elevation range (metres).
    bool hasScale = false;
    float minElevation = 0.0f;
    float maxElevation = 0.0f;
    // Set by a reader whose format has a void value (TIFF's NoData tag, BT's -32768): the
    // number of void cells, which hold the lowest valid height and stay out of the range,
    // and the void value as the file gives it. A file of voids only is refused.
    uint64_t voidCells = 0;
    std::string voidValue;

    // Reads the file by its type code; null for an unknown type or a failed read.
    PacketRef Read(const std::string& fileName);
    PacketRef& Read(PacketRef& out, const std::string& fileName);

    PacketRef ReadTerragen(const std::string& fileName);
    PacketRef ReadRaw8(const std::string& fileName);
    PacketRef ReadRaw16(const std::string& fileName);
    PacketRef ReadRaw32(const std::string& fileName);
    PacketRef ReadBT(const std::string& fileName);
    PacketRef ReadBMP(const std::string& fileName);
    PacketRef ReadTGA(const std::string& fileName);
    PacketRef ReadTIFF(const std::string& fileName);
    PacketRef ReadPNG(const std::string& fileName);
    PacketRef ReadHF2(const std::string& fileName);

    // Appends the SCALE block when hasScale is set; false otherwise.
    bool AppendScaleMetadata();
    // Appends the projection block read from the stream; false when it is not good.
    bool AppendProjectionMetadata(std::istream& in);

    // Why the last read gave null ("" after a successful read).
    const std::string& GetLastError() const { return error; }

private:
    PacketRef Fail(const std::string& reason);
    // A reader's body over the opened file and its size: the error and scale cleared first,
    // a file that does not open and any exception but running out of memory a failure.
    template <class Body> PacketRef ReadOpened(const std::string& fileName, Body body);
    // A BMP or TGA file through its Bitmap loader, each pixel's height from `height`.
    using BitmapLoader = bool (Bitmap::*)(const std::string& path, std::string* why);
    template <class HeightRule>
    PacketRef ReadBitmapFile(const std::string& fileName, BitmapLoader load, HeightRule height);
    std::string error;
};

class TerrainFileWriter {
public:
    // Holds its own reference to the heightfield (a null or non-heightfield handle makes
    // every writer answer false).
    explicit TerrainFileWriter(const PacketRef& heightfield);
    ~TerrainFileWriter();
    TerrainFileWriter(const TerrainFileWriter&) = delete;
    TerrainFileWriter& operator=(const TerrainFileWriter&) = delete;

    // The text of the height output's metadata input (empty without one).
    std::string metadata;

    bool WriteTerragen(const std::string& fileName);
    bool WriteLeveller(const std::string& fileName);
    bool WriteRaw8(const std::string& fileName);
    bool WriteRaw16(const std::string& fileName);
    bool WriteRaw32(const std::string& fileName);
    bool WritePGM(const std::string& fileName);
    bool WriteBMP(const std::string& fileName);
    bool WriteTGA(const std::string& fileName);
    bool WritePovrayTGA(const std::string& fileName);
    bool WriteTIFF16(const std::string& fileName);
    bool WritePNG(const std::string& fileName);
    // WritePNG's file for a width x height grid whose rows (row 0 southern) come from rowOf;
    // the writer's own heightfield is not used. rowOf is called on several threads at once
    // when concurrentRows, else for one row at a time, northern row first.
    bool WritePNGRows(const std::string& fileName, int32_t width, int32_t height,
                      const std::function<const float*(int32_t row)>& rowOf, bool concurrentRows = false);
    bool WriteBT(const std::string& fileName);
    // ".hf2" uncompressed; ".hfz", ".hf2.gz" (and any other name) gzip-compressed.
    bool WriteHF2(const std::string& fileName);

    const std::string& GetLastError() const { return error; }

private:
    bool Fail(const std::string& reason);
    // A writer's body over the pinned heightfield: the error cleared first, a missing
    // heightfield and any exception but running out of memory a failure.
    template <class Body> bool WithField(Body body);
    PacketRef packet;
    std::string error;
};
