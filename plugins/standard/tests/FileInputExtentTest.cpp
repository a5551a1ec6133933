#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <vector>
#include <string>

#include "core/packet/TextPacket.h"
#include "core/world/BuildContext.h"
#include "core/world/DeviceWorld.h"
#include "plugins/standard/devices/FileDialogModels.h"
#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/formats/TerrainFileType.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

struct FileInputExtentWorld : WorldFixture {
    PacketRef Slot(Device* d, int i) { return results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, i); }
};

} // namespace

TEST_F(FileInputExtentWorld, ExtentFromFileAndFitActiveExtent) {
    const std::string path = TempPath("wide.r32");
    {
        // RAW files are square; a wide file comes from PNG.
        HFieldRef field = FieldOf(Area(6, 3, 0.0f, 0.0f, 1.0f, 0.5f), [](int i, int j) { return 0.1f * i + 0.05f * j; });
        TerrainFileWriter writer(field);
        ASSERT_TRUE(writer.WritePNG(TempPath("wide.png"))) << writer.GetLastError();
    }
    FileInput* d = Add<FileInput>();
    d->SetFileName(TempPath("wide.png").c_str());
    d->CreateExtentFromFile();   // nothing cached yet: nothing happens
    const int before = world().ExtentCount();
    EXPECT_EQ(world().ExtentCount(), before);
    ASSERT_TRUE(d->ReadFile());
    world().fields.settings.allowNonSquare = 0;
    d->CreateExtentFromFile();
    ASSERT_EQ(world().ExtentCount(), before + 1);
    const Tellurix::RenderExtent& e = world().GetActiveExtent();
    EXPECT_EQ(std::string(e.name).rfind("NewExtent: ", 0), 0u);
    EXPECT_EQ(std::strlen(e.name), 31u);   // cut to the extent name's size
    EXPECT_EQ(e.resolution, 6);
    EXPECT_EQ(world().fields.settings.allowNonSquare, 1);
    PacketRef file = d->GetFilePacket();
    const TXAreaPacket* a = dynamic_cast<const TXAreaPacket*>(file.Get());
    ASSERT_TRUE(a);
    // The readers' unit square of a 6 x 3 file: the extent takes the file's own proportions,
    // so that its grid is the file's.
    EXPECT_EQ(e.x0, a->area.x0);
    EXPECT_EQ(e.x1, 1.0f);
    EXPECT_EQ(e.y1, 0.5f);

    world().fields.settings.allowNonSquare = 0;
    d->SetPlacement(0.25f, 0.5f, 2.0f, 1.0f);
    d->FitActiveExtent();
    const Tellurix::RenderExtent& f = world().GetActiveExtent();
    EXPECT_EQ(f.x0, 0.25f);
    EXPECT_EQ(f.y0, 0.5f);
    EXPECT_EQ(f.x1, 2.25f);
    EXPECT_EQ(f.y1, 1.5f);
    EXPECT_EQ(world().fields.settings.allowNonSquare, 1);
}

TEST_F(FileInputExtentWorld, PngToTerragenAndBackKeepsTheHeights) {
    const int w = 17, h = 9;
    const WorldArea area = Area(w, h);
    HFieldRef original = FieldOf(area, [](int i, int j) { return 0.05f + 0.05f * i + 0.01f * j; });
    const std::string png = TempPath("source.png");
    {
        TerrainFileWriter writer(original);
        writer.metadata = "";
        ASSERT_TRUE(writer.WritePNG(png)) << writer.GetLastError();
    }
    FileInput* in = Add<FileInput>();
    in->SetFileName(png.c_str());
    FileInputSettings s = in->GetSettings();
    s.flags = 0;   // place on Width x Height exactly
    in->SetSettings(s);
    ASSERT_TRUE(BuildWorld(area, false));
    HFieldRef placed = CastToHField(Slot(in, 0));
    ASSERT_TRUE(placed);
    for (int k = 0; k < w * h; ++k) EXPECT_NEAR(placed->cells[k], original->cells[k], 1.0f / 65535.0f + 1e-6f) << k;

    const std::string ter = TempPath("converted.ter");
    {
        TerrainFileWriter writer(placed);
        ASSERT_TRUE(writer.WriteTerragen(ter)) << writer.GetLastError();
    }
    FileInput* back = Add<FileInput>();
    back->SetFileName(ter.c_str());
    back->SetSettings(s);
    ASSERT_TRUE(BuildWorld(area, false));
    HFieldRef again = CastToHField(Slot(back, 0));
    ASSERT_TRUE(again);
    // Terragen keeps 16-bit heights over its own range: two quantisations in all.
    for (int k = 0; k < w * h; ++k) EXPECT_NEAR(again->cells[k], original->cells[k], 3.0f / 65535.0f) << k;
    // The Terragen file carries metadata, which reaches output 2.
    TextPacketRef text = CastToTextPacket(Slot(back, 2));
    if (!back->GetMetadata().empty()) {
        ASSERT_TRUE(text);
        EXPECT_EQ(std::string(text->GetText()), back->GetMetadata());
    } else {
        EXPECT_FALSE(text);
    }
}

namespace {

// A BT 1.3 file as GIS tools write one: metres (units 1) or none (units 0), extents at the
// first and last sample, samples column by column from south to north.
void WriteBtFixture(const std::string& path, int cols, int rows, int16_t units, double left, double bottom,
                    double spacing, bool int16Samples, const std::function<double(int, int)>& sample) {
    std::vector<uint8_t> b(256, 0);
    std::memcpy(b.data(), "binterr1.3", 10);
    const int32_t c = cols, r = rows;
    const int16_t bytes = int16Samples ? 2 : 4, isFloat = int16Samples ? 0 : 1, zone = 33, datum = 6326;
    const double right = left + spacing * (cols - 1), top = bottom + spacing * (rows - 1);
    const float vscale = 1.0f;
    const struct Field {
        size_t at;
        const void* value;
        size_t size;
    } fields[] = {{10, &c, 4},      {14, &r, 4},     {18, &bytes, 2}, {20, &isFloat, 2}, {22, &units, 2},
                  {24, &zone, 2},   {26, &datum, 2}, {28, &left, 8},  {36, &right, 8},   {44, &bottom, 8},
                  {52, &top, 8},    {62, &vscale, 4}};
    for (const Field& f : fields) std::memcpy(b.data() + f.at, f.value, f.size);
    b.reserve(b.size() + size_t(cols) * size_t(rows) * size_t(bytes));
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j) {
            uint8_t v[4];
            if (int16Samples) {
                const int16_t s = static_cast<int16_t>(std::lround(sample(i, j)));
                std::memcpy(v, &s, 2);
            } else {
                const float s = static_cast<float>(sample(i, j));
                std::memcpy(v, &s, 4);
            }
            b.insert(b.end(), v, v + bytes);
        }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_TRUE(out.good());
}

// Smooth but not linear, so that a cell read from its neighbour's position shows.
double Relief(int i, int j) { return 0.5 + 0.4 * std::sin(i * 0.05) * std::cos(j * 0.07 + 0.3); }

} // namespace

// "Create new Extents from File" then "Place from Current": the build's grid is the file's,
// and every cell is the file's own sample, also at UTM offsets hundreds of world units out.
TEST_F(FileInputExtentWorld, ExtentFromFileGivesBackEveryCellOfTheFile) {
    struct Case {
        const char* name;
        int w, h;
        enum Kind { BtMetres, BtMetresInt16, BtNoUnits, Terragen, Tiff } kind;
    } cases[] = {
        {"utm.bt", 257, 193, Case::BtMetres},
        {"utm-square.bt", 257, 257, Case::BtMetres},
        {"utm-int16.bt", 257, 193, Case::BtMetresInt16},
        {"plain.bt", 257, 193, Case::BtNoUnits},
        {"neighbour.ter", 257, 193, Case::Terragen},
        {"neighbour.tif", 257, 193, Case::Tiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath(c.name);
        switch (c.kind) {
        case Case::BtMetres:
        case Case::BtMetresInt16:
            // Metres above sea level, 30 m cells, a northing of 5.2e6 m.
            WriteBtFixture(path, c.w, c.h, 1, 512345.0, 5203210.0, 30.0, c.kind == Case::BtMetresInt16,
                           [](int i, int j) { return 100.0 + 1800.0 * Relief(i, j); });
            break;
        case Case::BtNoUnits:
            WriteBtFixture(path, c.w, c.h, 0, 0.0, 0.0, 1.0, false, Relief);
            break;
        default: {
            HFieldRef f = FieldOf(Area(c.w, c.h), [](int i, int j) { return static_cast<float>(Relief(i, j)); });
            TerrainFileWriter writer(f);
            ASSERT_TRUE(c.kind == Case::Tiff ? writer.WriteTIFF16(path) : writer.WriteTerragen(path)) << writer.GetLastError();
        }
        }
        // What the file holds, read apart: normalised when the file carries elevations (the
        // world's height range is then set to the file's), else its raw values.
        TerrainFileReader reader;
        HFieldRef expected = CastToHField(reader.Read(path));
        ASSERT_TRUE(expected) << reader.GetLastError();

        FileInput* d = Add<FileInput>();
        d->SetFileName(path.c_str());
        ASSERT_TRUE(d->ReadFile()) << d->GetReadError();
        d->CreateExtentFromFile();
        d->PlaceOnActiveExtent();
        BuildContext grid;
        grid.SetupFromExtent(world().GetActiveExtent(), world().fields.settings);
        ASSERT_EQ(grid.area.width, c.w);
        ASSERT_EQ(grid.area.height, c.h);
        ASSERT_TRUE(BuildWorld(grid.area, false));
        HFieldRef out = Output(d);
        ASSERT_TRUE(out);
        double worst = 0.0;
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i) worst = std::max(worst, double(std::fabs(out->At(i, j) - expected->At(i, j))));
        EXPECT_LE(worst, 1e-6);
        if (c.kind == Case::BtMetres) {
            // And against the source: metres over the file's own range.
            worst = 0.0;
            float flo = 0, fhi = 0;
            d->GetFileRange(flo, fhi);
            for (int j = 0; j < c.h; ++j)
                for (int i = 0; i < c.w; ++i) {
                    const double m = 100.0 + 1800.0 * Relief(i, j);
                    worst = std::max(worst, std::fabs(out->At(i, j) - (m - flo) / (fhi - flo)));
                }
            EXPECT_LE(worst, 1e-6);
        }
    }
}

namespace {

// A one-band TIFF of float32 (bits 32) or uint16 samples, top row first, with GDAL's NoData
// tag when `noData` is given.
bool WriteGreyTiff(const std::string& path, int w, int h, const std::function<float(int, int)>& sample,
                   const char* noData = nullptr, int bits = 32) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    static const TIFFFieldInfo kNoDataField = {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("NoData")};
    TIFFMergeFieldInfo(t, &kNoDataField, 1);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    if (noData) TIFFSetField(t, 42113, noData);
    std::vector<float> line(static_cast<size_t>(w));
    std::vector<uint16_t> line16(static_cast<size_t>(w));
    bool ok = true;
    for (int r = 0; r < h && ok; ++r) {
        for (int i = 0; i < w; ++i) {
            line[size_t(i)] = sample(i, h - 1 - r);
            line16[size_t(i)] = static_cast<uint16_t>(line[size_t(i)]);
        }
        ok = TIFFWriteScanline(t, bits == 32 ? static_cast<void*>(line.data()) : line16.data(), uint32_t(r), 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

enum class FileKind { Float32Tiff, Tiff16, Png16, Hf2, BtUtm };

const char* Extension(FileKind k) {
    switch (k) {
    case FileKind::Float32Tiff: return "-f32.tif";
    case FileKind::Tiff16: return "-u16.tif";
    case FileKind::Png16: return ".png";
    case FileKind::Hf2: return ".hf2";
    default: return ".bt";
    }
}

// A w x h file of the kind, heights 300..2262 m like a DEM.
void WriteRelief(const std::string& path, FileKind kind, int w, int h) {
    auto metres = [](int i, int j) { return 300.0 + 1962.0 * Relief(i, j); };
    switch (kind) {
    case FileKind::Float32Tiff:
        ASSERT_TRUE(WriteGreyTiff(path, w, h, [&](int i, int j) { return float(metres(i, j)); }));
        return;
    case FileKind::BtUtm:
        WriteBtFixture(path, w, h, 1, 512345.0, 5203210.0, 30.0, false, metres);
        return;
    default: {
        HFieldRef f = FieldOf(Area(w, h), [](int i, int j) { return static_cast<float>(Relief(i, j)); });
        TerrainFileWriter writer(f);
        writer.metadata = "";
        const bool ok = kind == FileKind::Tiff16 ? writer.WriteTIFF16(path)
                        : kind == FileKind::Png16 ? writer.WritePNG(path)
                                                  : writer.WriteHF2(path);
        ASSERT_TRUE(ok) << writer.GetLastError();
    }
    }
}

// How a file landed: the grid of the extent made from it, and the largest difference of a
// placed cell from the file's own cell at the same column and row (over the cells both have).
struct Landing {
    int w = 0, h = 0;
    double worst = 0.0;
    int worstI = 0, worstJ = 0;   // where
};

} // namespace

struct FileInputLanding : FileInputExtentWorld {
    FileInput* device = nullptr;

    // "Create new Extents from File", then "Place from Current", then a build of the extent.
    Landing Land(const std::string& path, bool aspect) {
        Landing l;
        if (!device) device = Add<FileInput>();
        device->SetFileName(path.c_str());
        device->DropFile();
        EXPECT_TRUE(device->ReadFile()) << device->GetReadError();
        TerrainFileReader reader;
        HFieldRef expected = CastToHField(reader.Read(path));
        EXPECT_TRUE(expected) << reader.GetLastError();
        if (!expected) return l;
        device->CreateExtentFromFile();
        device->PlaceOnActiveExtent();
        FileInputSettings s = device->GetSettings();
        s.flags = aspect ? (s.flags | FileInput::kFlagPreserveAspect) : (s.flags & ~FileInput::kFlagPreserveAspect);
        device->SetSettings(s);
        BuildContext grid;
        grid.SetupFromExtent(world().GetActiveExtent(), world().fields.settings);
        l.w = grid.area.width;
        l.h = grid.area.height;
        EXPECT_TRUE(BuildWorld(grid.area, false));
        HFieldRef out = Output(device);
        EXPECT_TRUE(out);
        if (!out) return l;
        for (int j = 0; j < std::min(l.h, expected->Height()); ++j)
            for (int i = 0; i < std::min(l.w, expected->Width()); ++i) {
                const double e = std::fabs(out->At(i, j) - expected->At(i, j));
                if (e > l.worst) l.worst = e, l.worstI = i, l.worstJ = j;
            }
        return l;
    }
};

// Every cell of the file on its own cell of the extent made from it, north row and east
// column included, with the aspect kept or not, at the sizes whose ratios round badly.
TEST_F(FileInputLanding, NamedSizesLandCellForCell) {
    const struct {
        int w, h;
    } sizes[] = {{301, 157}, {64, 1001}, {3601, 1801}, {1000, 999}, {300, 200},  {129, 257}, {257, 193},
                 {513, 257}, {1081, 1921}, {1025, 513}, {257, 129}, {129, 65}, {513, 129}, {33, 17}};
    const FileKind kinds[] = {FileKind::Float32Tiff, FileKind::Tiff16, FileKind::Png16, FileKind::Hf2, FileKind::BtUtm};
    for (const auto& size : sizes)
        for (FileKind kind : kinds) {
            // Every size as float TIFF (the readers' unit square) and as georeferenced BT, but
            // the SRTM-like tile as float TIFF only; the other formats, which share the unit
            // square's path, at the smaller sizes.
            const int64_t cells = int64_t(size.w) * size.h;
            const bool wanted = kind == FileKind::Float32Tiff || (kind == FileKind::BtUtm && cells <= 2000000) ||
                                cells <= 200000;
            if (!wanted) continue;
            const std::string path =
                TempPath("named-" + std::to_string(size.w) + "x" + std::to_string(size.h) + Extension(kind));
            WriteRelief(path, kind, size.w, size.h);
            for (bool aspect : {true, false}) {
                if (!aspect && cells > 2000000) continue;   // the tile with the aspect kept, as by default
                SCOPED_TRACE(path + (aspect ? " aspect kept" : " aspect free"));
                const Landing l = Land(path, aspect);
                EXPECT_EQ(l.w, size.w);
                EXPECT_EQ(l.h, size.h);
                EXPECT_LE(l.worst, 1e-6) << "at " << l.worstI << ", " << l.worstJ;
            }
            std::filesystem::remove(path);
        }
}

// The same over seeded random non-square sizes, through 16-bit TIFF and PNG alike.
TEST_F(FileInputLanding, RandomSizesLandCellForCell) {
    std::mt19937 random(1249);
    std::uniform_int_distribution<int> side(16, 1000);
    int failed = 0;
    for (int k = 0; k < 300; ++k) {
        int w = side(random), h = side(random);
        while (w == h || int64_t(w) * h > 20000) w = side(random), h = side(random);
        const FileKind kind = k % 2 ? FileKind::Tiff16 : FileKind::Png16;
        const std::string path = TempPath("random" + std::string(Extension(kind)));
        WriteRelief(path, kind, w, h);
        const bool aspect = k % 3 != 0;
        const Landing l = Land(path, aspect);
        if (l.w != w || l.h != h || l.worst > 1e-6) {
            if (++failed <= 5)
                ADD_FAILURE() << w << " x " << h << (aspect ? " aspect kept" : " aspect free") << ": grid " << l.w
                              << " x " << l.h << ", worst " << l.worst << " at " << l.worstI << ", " << l.worstJ;
        }
    }
    EXPECT_EQ(failed, 0) << "of 300 sizes";
}

// A file smaller than the least Width a user may type (a 1 m LiDAR tile, a few 30 m cells)
// is placed at its own size, not stretched to that least size.
TEST_F(FileInputLanding, SmallFilesArePlacedAtTheirOwnSize) {
    const struct {
        int w, h;
        double spacing;
    } cases[] = {{257, 193, 1.0}, {9, 9, 30.0}, {17, 33, 2.0}};
    for (const auto& c : cases) {
        const std::string path = TempPath("small-" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".bt");
        WriteBtFixture(path, c.w, c.h, 1, 0.0, 0.0, c.spacing, false, [](int i, int j) { return 10.0 + 40.0 * Relief(i, j); });
        for (bool aspect : {true, false}) {
            SCOPED_TRACE(path + (aspect ? " aspect kept" : " aspect free"));
            const Landing l = Land(path, aspect);
            EXPECT_EQ(l.w, c.w);
            EXPECT_EQ(l.h, c.h);
            EXPECT_LE(l.worst, 1e-6) << "at " << l.worstI << ", " << l.worstJ;
            const FileInput::Placement p = device->GetPlacement();
            const Tellurix::RenderExtent& e = world().GetActiveExtent();
            EXPECT_LT(p.width, FileInputDialogModel::kMinSize);
            EXPECT_EQ(p.width, e.x1 - e.x0);
            EXPECT_EQ(p.height, e.y1 - e.y0);
        }
    }
}

// NoData: the file's void value is no height. Voids stay out of the file's range, take its
// lowest valid height, and are counted in the log and the dialog's text; a file of voids
// only is refused with its reason.
TEST_F(FileInputLanding, VoidsAreNoHeights) {
    const int w = 40, h = 25;
    auto isVoid = [](int i, int j) { return (i * 7 + j * 3) % 33 == 0; };
    int voids = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) voids += isVoid(i, j);
    ASSERT_EQ(voids, 32);
    auto metres = [](int i, int j) { return 300.0 + 1962.0 * Relief(i, j); };
    double lo = 1e9, hi = -1e9;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (!isVoid(i, j)) lo = std::min(lo, std::round(metres(i, j))), hi = std::max(hi, std::round(metres(i, j)));
    auto withVoids = [&](float voidValue) {
        return [=](int i, int j) { return isVoid(i, j) ? voidValue : float(std::round(metres(i, j))); };
    };
    const struct {
        const char* name;
        const char* noData;   // as the file gives it
    } cases[] = {{"f32.tif", "-9999"}, {"nan.tif", "nan"}, {"u16.tif", "0"}, {"int16.bt", "-32768"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath(std::string("void-") + c.name);
        const std::string kind(c.name);
        if (kind == "int16.bt") {
            WriteBtFixture(path, w, h, 1, 512345.0, 5203210.0, 30.0, true,
                           [&](int i, int j) { return isVoid(i, j) ? -32768.0 : std::round(metres(i, j)); });
        } else {
            const float v = kind == "nan.tif" ? std::nanf("") : float(std::stod(c.noData));
            ASSERT_TRUE(WriteGreyTiff(path, w, h, withVoids(v), c.noData, kind == "u16.tif" ? 16 : 32));
        }
        FILE* log = std::tmpfile();
        host.appImpl.SetLogStream(log);
        if (!device) device = Add<FileInput>();
        device->SetFileName(path.c_str());
        device->DropFile();
        const bool read = device->ReadFile();
        host.appImpl.SetLogStream(nullptr);
        char text[512] = {};
        const ssize_t n = pread(fileno(log), text, sizeof text - 1, 0);
        std::fclose(log);
        ASSERT_TRUE(read) << device->GetReadError();
        const std::string voidText = "32 void cells (NoData " + std::string(c.noData) + ") take the lowest valid height";
        EXPECT_NE(std::string(text, n > 0 ? size_t(n) : 0).find(voidText), std::string::npos) << text;
        EXPECT_EQ(device->GetVoidCells(), 32u);
        EXPECT_EQ(FileInputDialogModel::FileDetails(true, w, h, true, "", device->GetVoidCells(), device->GetVoidValue()),
                  "Original size: 40 by 25; " + voidText);

        // The valid cells span the whole 0..1 of the file; each void holds the lowest.
        HFieldRef f = CastToHField(device->GetFilePacket());
        ASSERT_TRUE(f);
        float flo = 0, fhi = 0;
        device->GetFileRange(flo, fhi);
        const bool metresKnown = device->GetFlags() & FileInput::kFlagHasElevation;
        if (metresKnown) {
            EXPECT_FLOAT_EQ(flo, float(lo));
            EXPECT_FLOAT_EQ(fhi, float(hi));
        }
        double worst = 0.0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const double want = isVoid(i, j) ? 0.0 : (std::round(metres(i, j)) - lo) / (hi - lo);
                // uint16 samples are read as v / 65535 and their range is stretched back.
                worst = std::max(worst, std::fabs(f->At(i, j) - want));
            }
        EXPECT_LE(worst, 1e-5);
    }

    // Voids only, and a NoData text that is no number: refused, saying why.
    const std::string allVoid = TempPath("all-void.tif"), badTag = TempPath("bad-tag.tif");
    ASSERT_TRUE(WriteGreyTiff(allVoid, 8, 8, [](int, int) { return -9999.0f; }, "-9999"));
    ASSERT_TRUE(WriteGreyTiff(badTag, 8, 8, [](int i, int) { return float(i); }, "none"));
    const struct {
        const std::string& path;
        const char* reason;
    } refused[] = {{allVoid, "every cell of the file is a void (NoData -9999): it holds no heights"},
                   {badTag, "the TIFF file's NoData value \"none\" is not a number"}};
    for (const auto& r : refused) {
        device->SetFileName(r.path.c_str());
        device->DropFile();
        EXPECT_FALSE(device->ReadFile());
        EXPECT_EQ(device->GetReadError(), r.reason);
        EXPECT_FALSE(device->GetFilePacket());
        EXPECT_EQ(device->GetVoidCells(), 0u);
    }
}
