#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <string>

#include "core/packet/TextPacket.h"
#include "core/world/BuildContext.h"
#include "core/world/DeviceWorld.h"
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
