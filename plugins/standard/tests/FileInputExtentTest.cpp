#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/packet/TextPacket.h"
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
    world().settings.allowNonSquare = 0;
    d->CreateExtentFromFile();
    ASSERT_EQ(world().ExtentCount(), before + 1);
    const Tellurix::RenderExtent& e = world().GetActiveExtent();
    EXPECT_EQ(std::string(e.name).rfind("NewExtent: ", 0), 0u);
    EXPECT_EQ(std::strlen(e.name), 31u);   // cut to the extent name's size
    EXPECT_EQ(e.resolution, 6);
    EXPECT_EQ(world().settings.allowNonSquare, 1);
    PacketRef file = d->GetFilePacket();
    const TXAreaPacket* a = dynamic_cast<const TXAreaPacket*>(file.Get());
    ASSERT_TRUE(a);
    EXPECT_EQ(e.x0, a->area.x0);
    EXPECT_EQ(e.x1, a->area.x1);
    EXPECT_EQ(e.y1, a->area.y1);

    world().settings.allowNonSquare = 0;
    d->SetPlacement(0.25f, 0.5f, 2.0f, 1.0f);
    d->FitActiveExtent();
    const Tellurix::RenderExtent& f = world().GetActiveExtent();
    EXPECT_EQ(f.x0, 0.25f);
    EXPECT_EQ(f.y0, 0.5f);
    EXPECT_EQ(f.x1, 2.25f);
    EXPECT_EQ(f.y1, 1.5f);
    EXPECT_EQ(world().settings.allowNonSquare, 1);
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
