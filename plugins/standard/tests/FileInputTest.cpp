/*
 * Exercises the device that reads a height or colour file and resamples it into a world build.
 * Most cases write a small field to a temporary file, point a device at it, build, and compare the
 * output packets with values worked out by hand. The static maths for outside positions and the
 * mask is checked without a world. The device keeps the packet it read between builds, so several
 * cases depend on when that cache is dropped, replaced or shared. The last case saves and loads
 * the device's record, including older layouts put together byte by byte.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/GlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/packet/TextPacket.h"
#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/formats/TerrainFileType.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// A w x h heightfield with cell (i, j) = f(i, j) over the unit square, spanning the given
// elevation, written to a file of the name's format.
HFieldRef WriteField(const std::string& path, int w, int h, const std::function<float(int, int)>& f,
                     float elevationSpan = 0.0f) {
    WorldArea area = Area(w, h);
    area.elevationRange = elevationSpan;
    HFieldRef field = FieldOf(area, f);
    TerrainFileWriter writer(field);
    // The path's ending picks the writer. An ending outside these five leaves ok false, so the
    // expectation below reports it at the point of writing.
    bool ok = false;
    if (path.ends_with(".r32")) ok = writer.WriteRaw32(path);
    else if (path.ends_with(".png")) ok = writer.WritePNG(path);
    else if (path.ends_with(".ter")) ok = writer.WriteTerragen(path);
    else if (path.ends_with(".bt")) ok = writer.WriteBT(path);
    else if (path.ends_with(".hf2")) ok = writer.WriteHF2(path);
    EXPECT_TRUE(ok) << writer.GetLastError();
    return field;
}

// Input puts a device with its file name into the world, and Slot fetches output i of a device
// from the build results, so Slot is meaningful after a BuildWorld.
struct FileInputWorld : WorldFixture {
    FileInput* Input(const std::string& path) {
        FileInput* d = Add<FileInput>();
        d->SetFileName(path.c_str());
        return d;
    }
    PacketRef Slot(Device* d, int i) { return results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, i); }
    static void SetMode(FileInput* d, int elevation, int outside, uint32_t flags) {
        // Starts from the current settings so that the file name and autoRefresh survive; flags is
        // replaced as a whole, not merged.
        FileInputSettings s = d->GetSettings();
        s.elevationMode = elevation;
        s.outsideMode = outside;
        s.flags = flags;
        d->SetSettings(s);
    }
};

} // namespace

TEST(FileInputMaths, OutsideModesAtTheSamplePositions) {
    // Tile keeps the fractional part: -0.25 - floor(-0.25) = 0.75. Mirror repeats every 2 units
    // and folds the second one back: 1.25 gives 2 - 1.25 = 0.75, and 2.5 gives 0.5. Clamp reports
    // inside but leaves -3 as it is, so limiting the position falls to the caller. The unknown
    // mode 7 behaves like blank.
    struct Case {
        int mode;
        double u;
        bool inside;
        double mapped;
    } cases[] = {
        {FileInput::OutsideBlank, 0.0f, true, 0.0f},     {FileInput::OutsideBlank, 1.0f, true, 1.0f},
        {FileInput::OutsideBlank, -0.001f, false, -0.001f}, {FileInput::OutsideBlank, 1.001f, false, 1.001f},
        {FileInput::OutsideClamp, -3.0f, true, -3.0f},   {FileInput::OutsideTile, -0.25f, true, 0.75f},
        {FileInput::OutsideTile, 2.25f, true, 0.25f},    {FileInput::OutsideMirror, 1.25f, true, 0.75f},
        {FileInput::OutsideMirror, -0.25f, true, 0.25f}, {FileInput::OutsideMirror, 2.5f, true, 0.5f},
        {7, 1.5f, false, 1.5f},
        // Rounding of positions made from the same corners counts as on the border.
        {FileInput::OutsideBlank, 1.0 + 1e-12, true, 1.0}, {FileInput::OutsideBlank, -1e-12, true, 0.0},
        {FileInput::OutsideBlank, 1.0 + 1e-6, false, 1.0 + 1e-6},
    };
    for (const Case& c : cases) {
        // MapOutside rewrites the position it is given, so it works on a copy and the table's
        // value stays available for the failure text.
        double u = c.u;
        EXPECT_EQ(FileInput::MapOutside(c.mode, u), c.inside) << c.mode << " " << c.u;
        EXPECT_NEAR(u, c.mapped, 1e-6) << c.mode << " " << c.u;
    }
}

TEST(FileInputMaths, MaskWithAndWithoutTransition) {
    // Transition 0: exactly 1 on the closed rectangle, 0 outside.
    EXPECT_EQ(FileInput::MaskAt(1.0f, 1.0f, 1.0f, 1.0f, 2.0f, 1.0f, 0.0f), 1.0f);
    // The arguments are the point, the rectangle's origin, its size and the transition. Origin (1,
    // 1) with size 2 x 1 ends at (3, 2), and that far corner still counts as inside.
    EXPECT_EQ(FileInput::MaskAt(3.0f, 2.0f, 1.0f, 1.0f, 2.0f, 1.0f, 0.0f), 1.0f);
    EXPECT_EQ(FileInput::MaskAt(3.001f, 1.5f, 1.0f, 1.0f, 2.0f, 1.0f, 0.0f), 0.0f);
    EXPECT_EQ(FileInput::MaskAt(0.999f, 1.5f, 1.0f, 1.0f, 2.0f, 1.0f, 0.0f), 0.0f);
    // Transition 0.5 on the unit square: border 0.25 wide; sin² across it.
    EXPECT_EQ(FileInput::MaskAt(0.5f, 0.5f, 0, 0, 1, 1, 0.5f), 1.0f);
    EXPECT_EQ(FileInput::MaskAt(0.25f, 0.5f, 0, 0, 1, 1, 0.5f), 1.0f);
    EXPECT_NEAR(FileInput::MaskAt(0.0f, 0.5f, 0, 0, 1, 1, 0.5f), 0.0f, 1e-6f);
    // Halfway over the 0.25 border the ratio is 0.5, and sin²(pi/4) = 0.5.
    EXPECT_NEAR(FileInput::MaskAt(0.125f, 0.5f, 0, 0, 1, 1, 0.5f), 0.5f, 1e-5f);
    // In a corner both factors multiply: rx = ry = 0.5 gives sin²(pi/8).
    const float s = std::sin(0.25f * 3.14159265f / 2.0f);
    // The ratios are multiplied before the sine is taken: 0.5 * 0.5 = 0.25, and sin²(0.25 * pi/2)
    // is about 0.146. Multiplying two finished masks of 0.5 would give 0.25 instead.
    EXPECT_NEAR(FileInput::MaskAt(0.875f, 0.125f, 0, 0, 1, 1, 0.5f), s * s, 1e-5f);
}

TEST_F(FileInputWorld, ElevationModesMapTheFileIntoTheWorld) {
    const std::string path = TempPath("modes.r32");
    HFieldRef file = WriteField(path, 5, 5, [](int i, int j) { return 0.2f + 0.1f * i + 0.02f * j; });
    FileInput* d = Input(path);
    const WorldArea area = Area(5, 5);

    // Mode 0 without elevation data: the file's own values.
    ASSERT_TRUE(BuildWorld(area, false));
    HFieldRef out = CastToHField(Slot(d, 0));
    ASSERT_TRUE(out);
    // File and build have the same 5 x 5 grid over the same square, so each sample lands on a file
    // cell and interpolation changes nothing.
    for (int k = 0; k < 25; ++k) EXPECT_NEAR(out->cells[k], file->cells[k], 1e-5f) << k;
    float lo, hi;
    d->GetFileRange(lo, hi);
    EXPECT_NEAR(lo, 0.2f, 1e-6f);
    // The highest cell is (4, 4): 0.2 + 0.4 + 0.08 = 0.68. The span of 0.48 is the divisor in the
    // stretched case below.
    EXPECT_NEAR(hi, 0.68f, 1e-6f);
    EXPECT_EQ(d->GetFlags() & FileInput::kFlagHasElevation, 0u);

    // Mode 1: stretched to the full range.
    SetMode(d, FileInput::ElevationFull, 0, 0x1);
    ASSERT_TRUE(BuildWorld(area, false));
    out = CastToHField(Slot(d, 0));
    EXPECT_NEAR(out->At(0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(out->At(4, 4), 1.0f, 1e-6f);
    // Cell (2, 0) holds 0.4 in the file, so stretching gives 0.2 / 0.48, about 0.417.
    EXPECT_NEAR(out->At(2, 0), (0.4f - 0.2f) / 0.48f, 1e-5f);

    // Mode 2: the user's metres through the world's scale.
    SetMode(d, FileInput::ElevationUser, 0, 0x1);
    // The user range is in metres while k is kilometres per world unit: half a world unit is 0.5 *
    // k km, which is 500 * k metres.
    const float k = Tellurix::GetGlobalAccess()->app->GetKmPerWorldUnit();
    d->SetUserRange(0.0f, 500.0f * k);   // 0 .. 0.5 world units
    WorldArea tall = area;
    tall.elevationBase = 0.0f;
    // With base 0 and range 1 a stored height equals its elevation in world units, so the top of
    // the user range must appear as 0.5.
    tall.elevationRange = 1.0f;
    ASSERT_TRUE(BuildWorld(tall, false));
    out = CastToHField(Slot(d, 0));
    EXPECT_NEAR(out->At(0, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(out->At(4, 4), 0.5f, 1e-5f);

    // A flat file in mode 0 gives its own value.
    const std::string flat = TempPath("flat.r32");
    // Lowest and highest are equal here, so a rescale by the file's span would divide by zero.
    WriteField(flat, 3, 3, [](int, int) { return 0.3f; });
    FileInput* f = Input(flat);
    ASSERT_TRUE(BuildWorld(Area(3, 3), false));
    out = CastToHField(Slot(f, 0));
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->At(1, 1), 0.3f, 1e-6f);
}

TEST_F(FileInputWorld, PlacementOutsideModesAndMask) {
    const std::string path = TempPath("ramp.r32");
    WriteField(path, 3, 3, [](int i, int) { return 0.5f * static_cast<float>(i); });   // 0, 0.5, 1 across
    FileInput* d = Input(path);
    d->SetPlacement(0.0f, 0.0f, 1.0f, 1.0f);
    // The build covers x in [-0.5, 1.5]: the file sits on [0, 1].
    const WorldArea area = Area(9, 3, -0.5f, 0.0f, 1.5f, 1.0f);
    // Column i lies at x = -0.5 + 0.25 * i, which puts the file's west border at column 2 and its
    // east border at column 6. Column 0 is therefore u = -0.5: blank gives 0, clamp the border
    // value 0, and tile and mirror both reach u = 0.5. Column 7, at u = 1.25, tells those two
    // apart: tile gives 0.25 and mirror 0.75.
    struct Expect {
        int mode;
        float cells[9];
    } table[] = {
        {FileInput::OutsideBlank, {0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0, 0}},
        {FileInput::OutsideClamp, {0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1}},
        // Tile: u = 1 wraps to 0.
        {FileInput::OutsideTile, {0.5f, 0.75f, 0, 0.25f, 0.5f, 0.75f, 0, 0.25f, 0.5f}},
        {FileInput::OutsideMirror, {0.5f, 0.25f, 0, 0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f}},
    };
    for (const Expect& e : table) {
        // The ramp already runs from 0 to 1, so the full stretch leaves its values alone and the
        // table shows the outside mode by itself.
        SetMode(d, FileInput::ElevationFull, e.mode, 0x1);
        ASSERT_TRUE(BuildWorld(area, false));
        HFieldRef out = CastToHField(Slot(d, 0));
        ASSERT_TRUE(out);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(out->At(i, 1), e.cells[i], 1e-5f) << "mode " << e.mode << " col " << i;
        HFieldRef mask = CastToHField(Slot(d, 1));
        ASSERT_TRUE(mask);
        // The mask follows the placement and not the outside mode: column 0 is 0 even where tile
        // or mirror fills in a height.
        EXPECT_EQ(mask->At(0, 1), 0.0f);
        EXPECT_EQ(mask->At(4, 1), 1.0f);
    }
    // No metadata from a RAW file: output 2 stays empty.
    EXPECT_FALSE(Slot(d, 2));

    // Blank mode's border is a hundredth of a file cell wide (a cell is 0.5 here): a position
    // 0.008 cells past the east border is on it, one 0.012 cells past is outside.
    SetMode(d, FileInput::ElevationFull, FileInput::OutsideBlank, 0x1);
    // The two columns lie at x = 1.004 and 1.006, on either side of the limit 1 + 0.01 * 0.5 =
    // 1.005.
    ASSERT_TRUE(BuildWorld(Area(2, 3, 1.004f, 0.0f, 1.006f, 1.0f), false));
    HFieldRef edge = CastToHField(Slot(d, 0));
    ASSERT_TRUE(edge);
    EXPECT_NEAR(edge->At(0, 1), 1.0f, 1e-6f);
    EXPECT_EQ(edge->At(1, 1), 0.0f);
}

TEST_F(FileInputWorld, FailuresLeaveTheDeviceNotBuilt) {
    FileInput* none = Input("");
    FileInput* missing = Input(TempPath("does-not-exist.r32"));
    FileInput* unknown = Input(TempPath("whatever.xyz"));
    // The result is not checked, because three devices in this world cannot produce output; the
    // slots and error texts below tell them apart.
    BuildWorld(Area(4, 4), false);
    EXPECT_FALSE(Slot(none, 0));
    EXPECT_FALSE(Slot(missing, 0));
    EXPECT_FALSE(Slot(unknown, 0));
    // A device without a file name has no output but reports no error, unlike a name that cannot
    // be read.
    EXPECT_EQ(none->GetReadError(), "");
    EXPECT_NE(missing->GetReadError(), "");
    EXPECT_NE(unknown->GetReadError(), "");
    EXPECT_FALSE(missing->GetFilePacket());
}

TEST_F(FileInputWorld, ACacheOfTheOtherKindIsReadAgain) {
    const std::string path = TempPath("kind.png");
    WriteField(path, 4, 4, [](int i, int j) { return 0.05f * static_cast<float>(i + 4 * j); });
    FileInput* d = Input(path);
    SetMode(d, FileInput::ElevationFull, 0, 0x1);
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    ASSERT_TRUE(CastToHField(d->GetFilePacket()));
    // Switched without dropping the cache (as a loaded or copied device can be).
    d->SetInterpretAsRGB(true);
    // The cached packet is still a heightfield while a bitmap is wanted. The build has to compare
    // the kinds and read the file again, which replaces the cache as well as the output.
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    EXPECT_TRUE(CastToBMPacket(Slot(d, 0)));
    EXPECT_TRUE(CastToBMPacket(d->GetFilePacket()));
    d->SetInterpretAsRGB(false);
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    EXPECT_TRUE(CastToHField(Slot(d, 0)));
}

TEST_F(FileInputWorld, HeightOnlyFormatsGiveAGreyBitmapAsRGB) {
    // A ramp, so that the normalised heights are the file's own: 0 .. 1 across.
    auto ramp = [](int i, int j) { return static_cast<float>(i + 3 * j) / 8.0f; };
    for (const char* leaf : {"grey.ter", "grey.r32", "grey.bt", "grey.hf2"}) {
        const std::string path = TempPath(leaf);
        // The span of 0.1 replaces the default of 0 for the file's elevations, yet the greys must
        // still come out as 0 to 1.
        WriteField(path, 3, 3, ramp, 0.1f);
        FileInput* d = Input(path);
        d->SetInterpretAsRGB(true);
        SetMode(d, FileInput::ElevationNatural, 0, 0x1);
        ASSERT_TRUE(BuildWorld(Area(3, 3), false)) << leaf;
        BMPacketRef out = CastToBMPacket(Slot(d, 0));
        ASSERT_TRUE(out) << leaf;
        EXPECT_FALSE(CastToHField(Slot(d, 0))) << leaf;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const rgb96_data_element c = out->At(i, j);
                EXPECT_NEAR(c.r, ramp(i, j), 1e-3f) << leaf << " " << i << "," << j;
                EXPECT_EQ(c.g, c.r);
                EXPECT_EQ(c.b, c.r);
            }
        EXPECT_EQ(d->GetFilePacket()->GetTag(), std::string("File Input Native")) << leaf;
    }
}

TEST_F(FileInputWorld, TheCacheIsReadOnceAndSharedWithCopies) {
    const std::string path = TempPath("cache.r32");
    WriteField(path, 4, 4, [](int i, int j) { return 0.1f * (i + j); });
    FileInput* d = Input(path);
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    // Held so that later comparisons test for the same packet object; equal contents from a second
    // read would not pass.
    PacketRef first = d->GetFilePacket();
    ASSERT_TRUE(first);
    int w = 0, h = 0;
    d->GetFileSize(w, h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    // The file is gone; the cache still builds.
    std::filesystem::remove(path);
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    EXPECT_EQ(d->GetFilePacket(), first);
    FileInput copy;
    copy.CopyFrom(d);
    EXPECT_EQ(copy.GetFilePacket(), first);
    // The file packet is shared, but the client must point at its own device, or dragging the
    // copy's handles would move the original.
    EXPECT_EQ(copy.layoutClient.device, &copy);
    d->DropFile();
    EXPECT_FALSE(d->GetFilePacket());
    d->GetFileSize(w, h);
    EXPECT_EQ(w, 1);
    // With neither cache nor file, either a failed build or an empty slot is accepted.
    EXPECT_FALSE(BuildWorld(Area(4, 4), false) && Slot(d, 0));
}

TEST_F(FileInputWorld, BuildsRaceNoEditsUnderThreads) {
    const std::string path = TempPath("race.r32");
    WriteField(path, 8, 8, [](int i, int j) { return 0.01f * (i * j); });
    FileInput* d = Input(path);
    SetMode(d, 0, 0, 0x0);
    FileInputSettings s = d->GetSettings();
    s.autoRefresh = 1;
    d->SetSettings(s);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        int n = 0;
        while (!stop.load()) {
            // The corner cycles through x = 1.00 to 1.09, so the placement keeps changing during
            // the builds without drifting away. Every seventh pass also drops the cache, which a
            // running build may be using.
            d->layoutClient.MoveHandle(3, 5, 1.0f + 0.01f * (n % 10), 1.0f, 0);
            if (n % 7 == 0) d->DropFile();
            ++n;
        }
    });
    for (int i = 0; i < 5; ++i) BuildWorld(Area(16, 16), true);
    // Must come before the join: the editor loops until it sees this flag, and the join would
    // otherwise never return.
    stop = true;
    editor.join();
    // No output values are compared, since they depend on timing; the case passes when the builds
    // and edits finish without a crash or a hang.
    SUCCEED();
}

TEST(FileInputRecord, VersionsAndBoundedName) {
    FileInput d;
    FileInputSettings s;
    std::string longName(400, 'a');
    d.SetFileName(longName.c_str());
    s = d.GetSettings();
    // The name is cut to 255 characters, leaving room in the fixed buffer for the terminating
    // zero.
    EXPECT_EQ(std::strlen(s.fileName), 255u);
    s.elevationMode = 2;
    s.outsideMode = 3;
    s.reserved[1] = 77;
    s.flags = 0x1 | 0x8 | 0x10;
    d.SetSettings(s);
    d.SetUserRange(10.0f, 20.0f);
    d.SetInterpretAsRGB(true);
    d.SetPlacement(0.5f, 0.25f, 2.0f, 3.0f);
    const std::string bytes = SaveRecord(d);

    FileInput back;
    // Starts at 1 so that the zero checked below must have been set by the load.
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(back, bytes, &left));
    EXPECT_EQ(left, 0u);
    const FileInputSettings b = back.GetSettings();
    EXPECT_EQ(std::string(b.fileName), std::string(255, 'a'));
    EXPECT_EQ(b.elevationMode, 2);
    EXPECT_EQ(b.outsideMode, 3);
    EXPECT_EQ(b.reserved[1], 77);
    EXPECT_EQ(b.flags, 0x11u);   // 0x8 is never taken from storage
    EXPECT_TRUE(back.GetInterpretAsRGB());
    // Loading the RGB choice must also update the first output's accepted types, not just the
    // stored flag.
    EXPECT_EQ(back.Outputs()[0]->acceptedTypes, 8);
    EXPECT_EQ(back.GetPlacement().width, 2.0f);
    EXPECT_EQ(back.GetPlacement().originX, 0.5f);

    // Older versions: the same head, then the version's own fields.
    auto older = [&](int32_t version, float scale, bool withRGB) {
        FileInput source;
        // The size in these older records comes from the Scale parameter. The source's placement
        // is 1 x 1, so a loaded width of 3 can only stem from Scale.
        Param(source, "Scale")->value.f = scale;
        source.SetPlacement(0.3f, 0.4f, 1.0f, 1.0f);
        std::string r = "FILI";
        Append(r, version);
        FileInputSettings os;
        std::strcpy(os.fileName, "maps/a.ter");
        os.elevationMode = 2;
        os.flags = 0x5;
        // The fields are appended one at a time in stored order, so the bytes do not depend on
        // padding in the settings struct.
        r.append(os.fileName, sizeof os.fileName);
        Append(r, os.reserved[0]);
        Append(r, os.reserved[1]);
        Append(r, os.elevationMode);
        Append(r, os.outsideMode);
        Append(r, os.autoRefresh);
        Append(r, os.flags);
        if (withRGB) Append(r, uint8_t{1});
        r += BaseRecord(source);
        return r;
    };
    FileInput v4, v3, v1;
    ASSERT_TRUE(LoadRecord(v4, older(4, 3.0f, true)));
    // Version 4 takes Scale directly as both sides. In versions 3 and 1 it counts 256 to a unit:
    // 512 / 256 = 2 and 256 / 256 = 1.
    EXPECT_EQ(v4.GetPlacement().width, 3.0f);
    EXPECT_EQ(v4.GetPlacement().height, 3.0f);
    // The record says 2, but a version 4 elevation mode is not carried over and loads as 0. The
    // flags are kept in version 4 and cleared in version 1.
    EXPECT_EQ(v4.GetSettings().elevationMode, 0);
    EXPECT_TRUE(v4.GetInterpretAsRGB());
    EXPECT_EQ(v4.GetSettings().flags, 0x5u);
    ASSERT_TRUE(LoadRecord(v3, older(3, 512.0f, true)));
    EXPECT_EQ(v3.GetPlacement().width, 2.0f);
    EXPECT_EQ(v3.GetPlacement().height, 2.0f);
    ASSERT_TRUE(LoadRecord(v1, older(1, 256.0f, false)));
    EXPECT_FALSE(v1.GetInterpretAsRGB());
    EXPECT_EQ(v1.GetSettings().flags, 0u);
    EXPECT_EQ(v1.GetPlacement().width, 1.0f);
    EXPECT_EQ(v4.GetPlacement().originX, 0.3f);

    // A newer version reads as the current one.
    std::string future = bytes;
    // Byte 4 is the low byte of the version, right after the four-character tag.
    future[4] = 9;
    FileInput newer;
    ASSERT_TRUE(LoadRecord(newer, future, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(newer.GetSettings().elevationMode, 2);
    EXPECT_TRUE(newer.GetInterpretAsRGB());
    EXPECT_EQ(newer.GetPlacement().width, 2.0f);

    // Another tag, a negative version and a cut record are refused.
    FileInput bad;
    std::string wrong = bytes;
    wrong[0] = 'X';
    EXPECT_FALSE(LoadRecord(bad, wrong));
    std::string negative = bytes;
    // Byte 7 is the version's high byte; 0x80 sets the sign bit.
    negative[7] = char(0x80);
    EXPECT_FALSE(LoadRecord(bad, negative));
    // The name starts at byte 8 and is 255 characters long here, so a cut at 100 ends inside it.
    EXPECT_FALSE(LoadRecord(bad, bytes.substr(0, 100)));
}
