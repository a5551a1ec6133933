#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/packet/BMPacket.h"
#include "core/world/BuildResultSet.h"
#include "core/world/ExtentRecords.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/tiled/devices/TileCache.h"
#include "plugins/tiled/tests/TiledTestSupport.h"

using namespace TiledTest;

namespace {

constexpr float kPngTolerance = 2.0f / 65535.0f;

struct TiledInput : TiledWorld {
    PacketRef Slot(Device* d, int i) { return results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, i); }
    // The device's build alone, on this thread.
    bool Build(TiledFileInput* d, const WorldArea& area) {
        results().Clear();
        BuildContext context(nullptr, &results());
        context.area = area;
        return d->Activate(context);
    }
    // What a failed build says (it throws the reason); "" when it builds.
    std::string Failure(TiledFileInput* d, const WorldArea& area) {
        try {
            return Build(d, area) ? "" : "not built";
        } catch (const Tellurix::TXException& e) {
            return e.what();
        }
    }
    static TilesetBlock Block(TiledFileInput* d) { return d->GetBlock(); }
    static void Edit(TiledFileInput* d, const std::function<void(TilesetBlock&)>& f) {
        TilesetBlock b = d->GetBlock();
        f(b);
        d->SetBlock(b);
    }
    // The base record of a device, as every record version ends with it.
    static std::string Base() {
        TiledFileInput d;
        return NoiseTest::BaseRecord(d);
    }
};

} // namespace

TEST_F(TiledInput, DetectionFindsNumberingCountsAndMissingTiles) {
    WriteTileset("tile_%.2d_%.2d.png", 4, 3, 9, 9, true, Ramp, 1, 1);
    TiledFileInput* d = Input("tile_%.2d_%.2d.png");
    EXPECT_EQ(d->DetectTileset(false), 1);
    TilesetBlock b = Block(d);
    EXPECT_EQ(b.common.startNumberX, 1);
    EXPECT_EQ(b.common.startNumberY, 1);
    EXPECT_EQ(b.common.tilesX, 4);
    EXPECT_EQ(b.common.tilesY, 3);
    EXPECT_EQ(b.data.format, 9);
    EXPECT_EQ(b.data.tileWidth, 9);
    EXPECT_EQ(b.data.tileHeight, 9);
    EXPECT_EQ(b.data.valid, 1);
    EXPECT_EQ(d->GetLevelLimit(), 0);
    ASSERT_TRUE(d->GetCache());
    EXPECT_EQ(d->GetCache()->GetBudget(), TFITileCache::kDefaultBudget);

    std::filesystem::remove(TileName("tile_%.2d_%.2d.png", 2, 3));
    EXPECT_EQ(d->DetectTileset(false), 2);
    const auto present = d->GetPresentTiles();
    EXPECT_FALSE(present.IsSelected(1, 2));
    EXPECT_EQ(present.CountSelected(), 11);

    // 16-bit RAW: square tiles, their own format code and level limit.
    WriteTileset("r%d_%d.r16", 2, 2, 17, 17, true, Ramp);
    TiledFileInput* raw = Input("r%d_%d.r16");
    EXPECT_EQ(raw->DetectTileset(false), 1);
    EXPECT_EQ(Block(raw).data.format, 3);
    EXPECT_EQ(Block(raw).data.tileWidth, 17);
    EXPECT_EQ(raw->GetLevelLimit(), 1);
}

TEST_F(TiledInput, NumberingStartsFromTheFilesFound) {
    struct Case {
        const char* pattern;
        std::vector<std::pair<int, int>> files;
        int result, start, nx, ny;
    } cases[] = {
        {"a_x%d_y%d.png", {{0, 1}, {1, 1}, {0, 2}, {1, 2}}, 2, 0, 2, 3},           // x from 0, y from 1
        {"b%d_%d.png", {{10000, 10000}, {10001, 10001}, {10000, 10001}, {10001, 10000}}, 1, 10000, 2, 2},
        {"c%d_%d.png", {{20000, 20000}, {20003, 20000}, {20001, 20000}, {20002, 20000}}, 1, 20000, 4, 1},
        {"d%d_%d.png", {{0, 0}, {2000, 2000}}, 0, 0, 1, 1},                        // 4 million tiles: refused
        {"e_%d_%s.png", {{0, 0}}, 0, 0, 1, 1},                                       // not an integer field
        {"f_.png", {{0, 0}}, 0, 0, 1, 1},                                            // no field at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        for (auto [x, y] : c.files) {
            const std::string name = std::string(c.pattern).find("%s") != std::string::npos
                                         ? Path("e_0_a.png")
                                         : TileName(c.pattern, x, y);
            WriteTile(name, FieldOf(Area(5, 5), [](int i, int j) { return Ramp(i, j); }));
        }
        TiledFileInput* d = Input(c.pattern);
        EXPECT_EQ(d->DetectTileset(false), c.result);
        const TilesetBlock b = Block(d);
        EXPECT_EQ(b.data.valid != 0, c.result != 0);
        EXPECT_EQ(d->GetCache() != nullptr, c.result != 0);
        if (c.result == 0) continue;
        EXPECT_EQ(b.common.startNumberX, c.start);
        EXPECT_EQ(b.common.startNumberY, c.start);
        EXPECT_EQ(b.common.tilesX, c.nx);
        EXPECT_EQ(b.common.tilesY, c.ny);
    }
    // The first row of the x-from-0, y-from-1 tileset is reported missing.
    TiledFileInput* d = Input("a_x%d_y%d.png");
    d->DetectTileset(false);
    EXPECT_FALSE(d->GetPresentTiles().IsSelected(0, 0));
    EXPECT_TRUE(d->GetPresentTiles().IsSelected(0, 1));
}

TEST_F(TiledInput, KeepDimensionsKeepsHandSetCountsAndSelectsThePresentTiles) {
    WriteTileset("k%d_%d.png", 2, 2, 5, 5, true, Ramp, 1, 1);
    TiledFileInput* d = Input("k%d_%d.png");
    Edit(d, [](TilesetBlock& b) {
        b.common.tilesX = 3;
        b.common.tilesY = 4;
        b.common.startNumberX = 0;
        b.common.startNumberY = 1;
        b.common.options = TiledFileInput::kFlagHandSet;
        b.common.selection = Tellurix::TileSelectionContainer(3, 4);
    });
    EXPECT_EQ(d->DetectTileset(true), 2);
    const TilesetBlock b = Block(d);
    EXPECT_EQ(b.common.tilesX, 3);
    EXPECT_EQ(b.common.tilesY, 4);
    EXPECT_EQ(b.common.startNumberX, 0);
    EXPECT_EQ(b.common.startNumberY, 1);
    EXPECT_EQ(b.common.selection, d->GetPresentTiles());
    // Numbers 1..2 across and down: keys 1..2 across, 0..1 down.
    EXPECT_EQ(b.common.selection.CountSelected(), 4);
    EXPECT_TRUE(b.common.selection.IsSelected(1, 0));
    EXPECT_TRUE(b.common.selection.IsSelected(2, 1));
    EXPECT_FALSE(b.common.selection.IsSelected(0, 0));
    EXPECT_FALSE(b.common.selection.IsSelected(1, 2));
}

TEST_F(TiledInput, TilesTooSmallToSampleAreRefused) {
    WriteTileset("thin%d_%d.png", 2, 1, 1, 8, false, Ramp);
    TiledFileInput* d = Input("thin%d_%d.png");
    EXPECT_EQ(d->DetectTileset(false), 0);   // shared edges, on by default, need two pixels
    EXPECT_FALSE(Block(d).data.valid);
    EXPECT_EQ(Failure(d, Area(8, 8)), "the tiles of \"" + Path("thin%d_%d.png") + "\" are too small to sample");
    Edit(d, [](TilesetBlock& b) { b.common.sharedEdges = 0; });
    EXPECT_EQ(d->DetectTileset(false), 1);
    EXPECT_TRUE(Build(d, Area(8, 8)));
}

TEST_F(TiledInput, SamplingAcrossSharedAndSeparateEdges) {
    struct Case {
        bool shared;
        int w;   // output cells across: one per tileset pixel
    } cases[] = {{true, 9}, {false, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shared ? "shared" : "separate");
        const std::string pattern = c.shared ? "s%d_%d.png" : "p%d_%d.png";
        WriteTileset(pattern, 2, 1, 5, 5, c.shared, Ramp);
        TiledFileInput* d = Input(pattern);
        Edit(d, [&](TilesetBlock& b) { b.common.sharedEdges = c.shared ? 1 : 0; });
        ASSERT_EQ(d->DetectTileset(false), 1);
        ASSERT_TRUE(Build(d, Area(c.w, 5)));
        HFieldRef h = CastToHField(Slot(d, 0));
        HFieldRef mask = CastToHField(Slot(d, 1));
        ASSERT_TRUE(h && mask);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < c.w; ++j) {
                EXPECT_NEAR(h->At(j, i), Ramp(j, i), kPngTolerance) << j << "," << i;
                EXPECT_EQ(mask->At(j, i), 1.0f);
            }
        // RGB mode: the same walk on grey bitmaps.
        Edit(d, [](TilesetBlock& b) { b.data.rgb = 1; });
        EXPECT_EQ(d->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
        ASSERT_EQ(d->DetectTileset(false), 1);
        ASSERT_TRUE(Build(d, Area(c.w, 5)));
        BMPacketRef rgb = CastToBMPacket(Slot(d, 0));
        ASSERT_TRUE(rgb);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < c.w; ++j) EXPECT_NEAR(rgb->At(j, i).g, Ramp(j, i), kPngTolerance) << j << "," << i;

        // Placed by a georeference hundreds of world units out, in pixels of 30 m at 8 km per
        // world unit: still one cell per pixel, the last row and column included. The extent's
        // far corner is the tileset's corner plus its size rounded to float once, so the cells
        // lie within 1 % of a pixel of the tileset's (0.01 of the ramp per pixel).
        const float pixel = 30.0f / 8000.0f;
        Edit(d, [&](TilesetBlock& b) {
            b.data.rgb = 0;
            b.data.extents[0] = 650.3721f;
            b.data.extents[1] = 649.8113f;
            b.data.extents[2] = pixel * float(c.w - 1);
            b.data.extents[3] = pixel * 4.0f;
        });
        ASSERT_EQ(d->DetectTileset(false), 1);
        const TilesetBlock placed = Block(d);
        ASSERT_TRUE(Build(d, Area(c.w, 5, placed.data.extents[0], placed.data.extents[1],
                                  placed.data.extents[0] + placed.data.extents[2],
                                  placed.data.extents[1] + placed.data.extents[3])));
        h = CastToHField(Slot(d, 0));
        mask = CastToHField(Slot(d, 1));
        ASSERT_TRUE(h && mask);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < c.w; ++j) {
                EXPECT_NEAR(h->At(j, i), Ramp(j, i), kPngTolerance + 0.01f * 0.01f) << j << "," << i;
                EXPECT_EQ(mask->At(j, i), 1.0f) << j << "," << i;
            }
    }
}

// One tileset read as heights, as colours and flipped by three devices built one after the
// other: each is served the tiles read its own way, and a device whose colour setting changes
// moves to the cache of its new kind when it builds.
TEST_F(TiledInput, DevicesReadingOneTilesetTwoWaysKeepTheirOwnTiles) {
    WriteTileset("k%d_%d.png", 2, 2, 5, 5, true, Ramp);
    TiledFileInput* heights = Input("k%d_%d.png");
    TiledFileInput* colours = Input("k%d_%d.png");
    TiledFileInput* flipped = Input("k%d_%d.png");
    Edit(colours, [](TilesetBlock& b) { b.data.rgb = 1; });
    Edit(flipped, [](TilesetBlock& b) { b.common.flipY = 1; });
    for (TiledFileInput* d : {heights, colours, flipped}) ASSERT_EQ(d->DetectTileset(false), 1);
    EXPECT_NE(heights->GetCache(), colours->GetCache());
    EXPECT_NE(heights->GetCache(), flipped->GetCache());
    // Inside the first tile (cells 0..3), flipped rows come from the tile's other end.
    auto check = [&](TiledFileInput* d, bool rgb, bool flip) {
        ASSERT_TRUE(Build(d, Area(9, 9)));
        HFieldRef mask = CastToHField(Slot(d, 1));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const float want = Ramp(j, flip ? 4 - i : i);
                const float got = rgb ? CastToBMPacket(Slot(d, 0))->At(j, i).g : CastToHField(Slot(d, 0))->At(j, i);
                EXPECT_EQ(mask->At(j, i), 1.0f) << j << "," << i;
                EXPECT_NEAR(got, want, kPngTolerance) << j << "," << i << (rgb ? " rgb" : "") << (flip ? " flip" : "");
            }
    };
    check(heights, false, false);
    check(colours, true, false);
    check(flipped, false, true);
    check(heights, false, false);
    Edit(colours, [](TilesetBlock& b) { b.data.rgb = 0; });
    check(colours, false, false);
    EXPECT_EQ(colours->GetCache(), heights->GetCache());
}

TEST_F(TiledInput, AMissingNeighbourBlanksTheSeam) {
    WriteTileset("m%d_%d.png", 2, 2, 5, 5, true, Ramp);
    std::filesystem::remove(TileName("m%d_%d.png", 1, 0));
    TiledFileInput* d = Input("m%d_%d.png");
    ASSERT_EQ(d->DetectTileset(false), 2);
    ASSERT_TRUE(Build(d, Area(9, 9)));
    HFieldRef h = CastToHField(Slot(d, 0));
    HFieldRef mask = CastToHField(Slot(d, 1));
    ASSERT_TRUE(h && mask);
    for (int j = 0; j < 9; ++j) {
        // Column 3 lies in tile 0, but its right neighbour cell is in the missing tile.
        const bool inside = j < 3;
        EXPECT_EQ(mask->At(j, 2), inside ? 1.0f : 0.0f) << j;
        EXPECT_NEAR(h->At(j, 2), inside ? Ramp(j, 2) : 0.0f, kPngTolerance) << j;
        EXPECT_EQ(mask->At(j, 6), 1.0f) << j;   // the row below has both tiles
    }
    // Row 3 takes its lower corners from the row of tiles below: column 2 has both of its
    // tiles, column 3 needs the missing one as its upper right corner.
    EXPECT_EQ(mask->At(2, 3), 1.0f);
    EXPECT_EQ(mask->At(3, 3), 0.0f);
    // An area that only touches the extents along an edge still samples; one beside them is 0.
    ASSERT_TRUE(Build(d, Area(3, 3, -1.0f, 0.0f, 0.0f, 1.0f)));
    EXPECT_EQ(CastToHField(Slot(d, 1))->At(2, 1), 1.0f);
    EXPECT_EQ(CastToHField(Slot(d, 1))->At(1, 1), 0.0f);
    ASSERT_TRUE(Build(d, Area(3, 3, 2.0f, 2.0f, 3.0f, 3.0f)));
    EXPECT_EQ(CastToHField(Slot(d, 1))->At(1, 1), 0.0f);
}

TEST_F(TiledInput, ExtentsWithoutWidthOrHeightAnswerFalse) {
    WriteTileset("z%d_%d.png", 2, 2, 5, 5, true, Ramp);
    TiledFileInput* d = Input("z%d_%d.png");
    ASSERT_EQ(d->DetectTileset(false), 1);
    ASSERT_TRUE(Build(d, Area(1, 1)));   // a single cell has no step to divide by either
    const float bad[][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {-1.0f, 1.0f}, {NAN, 1.0f}};
    for (const auto& e : bad) {
        Edit(d, [&](TilesetBlock& b) {
            b.data.extents[2] = e[0];
            b.data.extents[3] = e[1];
        });
        EXPECT_NE(Failure(d, Area(17, 17)).find("in the world has no width or height"), std::string::npos)
            << e[0] << " x " << e[1];
    }
    // A build area of no width gives level 0, not an infinite ratio.
    TilesetBlock b = Block(d);
    EXPECT_EQ(TiledFileInput::ChooseMipLevel(b, 5, Area(17, 17, 0.5f, 0.0f, 0.5f, 1.0f)), 0);
}

TEST(TiledFileInputLevels, MipLevelFromThePixelRatio) {
    TilesetBlock b;
    b.data.tileWidth = 256;
    b.common.tilesX = 4;
    b.data.extents[2] = 1.0f;
    struct Case {
        int cells, limit, level;
        float x1;
    } cases[] = {
        {1024, 5, 0, 1.0f}, {2048, 5, 0, 1.0f}, {512, 5, 1, 1.0f}, {100, 5, 3, 1.0f},
        {2, 5, 5, 1.0f},    {2, 2, 2, 1.0f},    {512, 5, 0, 0.5f}, {256, 7, 3, 2.0f},
    };
    for (const Case& c : cases) {
        WorldArea a;
        a.SetExtents(0.0f, 0.0f, c.x1, 1.0f);
        a.SetSize(c.cells, c.cells);
        EXPECT_EQ(TiledFileInput::ChooseMipLevel(b, c.limit, a), c.level) << c.cells << " cells, limit " << c.limit;
    }
}

TEST(TiledFileInputAltitude, ModesForElevationAndOtherFormats) {
    HostGlobalAccess host;   // 8 km per world unit
    Tellurix::SetGlobalAccess(&host);
    WorldArea area;
    area.elevationBase = 0.1f;
    area.elevationRange = 2.0f;
    auto h = [](float metres) { return (metres / 8000.0f - 0.1f) / 2.0f; };
    struct Case {
        int format, mode;
        bool detected;
        float lo, hi, t, want;
    } cases[] = {
        // Terragen: metres 2000..10000, t 0.5 = 6000 m; detected range 2000..6000.
        {1, 0, false, 2000, 10000, 0.5f, h(6000)},   {1, 1, false, 2000, 10000, 0.5f, 0.5f},
        {1, 2, false, 2000, 10000, 0.5f, 0.5f},      {1, 0, true, 2000, 10000, 0.5f, h(6000)},
        {1, 1, true, 2000, 10000, 0.25f, 0.5f},      {1, 2, true, 2000, 10000, 0.25f, h(1400)},
        // PNG: file values 0.2..0.6, t 0.5 = 0.4; detected range 0.2..1.0.
        {9, 0, false, 0.2f, 0.6f, 0.5f, 0.4f},       {9, 1, false, 0.2f, 0.6f, 0.5f, 0.4f},
        {9, 2, false, 0.2f, 0.6f, 0.5f, 0.4f},       {9, 0, true, 0.2f, 0.6f, 0.5f, 0.4f},
        {9, 1, true, 0.2f, 0.6f, 0.5f, 0.25f},       {9, 2, true, 0.2f, 0.6f, 0.5f, h(700)},
    };
    for (const auto& c : cases) {
        TiledInputData d;
        d.format = c.format;
        d.altitudeMode = c.mode;
        d.rangeDetected = c.detected;
        if (c.format == 1) {
            d.detectedRange[0] = 2000.0f;
            d.detectedRange[1] = 6000.0f;
        } else {
            d.detectedRange[0] = 0.2f;
            d.detectedRange[1] = 1.0f;
        }
        EXPECT_NEAR(TiledFileInput::ScaleAltitude(d, c.t, c.lo, c.hi, area), c.want, 1e-6f)
            << "format " << c.format << " mode " << c.mode << (c.detected ? " detected" : "");
    }
    Tellurix::SetGlobalAccess(nullptr);
}

TEST_F(TiledInput, ARangeScanRunsOnDetectionForFullAndSpecificRanges) {
    WriteTileset("q%d_%d.png", 2, 2, 5, 5, true, Ramp);
    TiledFileInput* d = Input("q%d_%d.png");
    ASSERT_EQ(d->DetectTileset(false), 1);
    EXPECT_FALSE(Block(d).data.rangeDetected);   // mode 0 does not scan
    Edit(d, [](TilesetBlock& b) { b.data.altitudeMode = TiledFileInput::AltitudeFullRange; });
    ASSERT_EQ(d->DetectTileset(false), 1);
    const TilesetBlock b = Block(d);
    ASSERT_TRUE(b.data.rangeDetected);
    EXPECT_NEAR(b.data.detectedRange[0], Ramp(0, 0), kPngTolerance);
    EXPECT_NEAR(b.data.detectedRange[1], Ramp(8, 8), kPngTolerance);
    // Full range: the tileset's lowest and highest values become 0 and 1.
    ASSERT_TRUE(Build(d, Area(9, 9)));
    HFieldRef h = CastToHField(Slot(d, 0));
    EXPECT_NEAR(h->At(0, 0), 0.0f, 1e-4f);
    EXPECT_NEAR(h->At(8, 8), 1.0f, 1e-4f);
    EXPECT_NEAR(h->At(4, 4), (Ramp(4, 4) - Ramp(0, 0)) / (Ramp(8, 8) - Ramp(0, 0)), 1e-4f);

    // A tile of another size stops the scan: the range stays not detected, nothing escapes.
    WriteTile(TileName("q%d_%d.png", 1, 1), FieldOf(Area(7, 7), [](int, int) { return 0.5f; }));
    Edit(d, [](TilesetBlock& b2) { b2.data.rangeDetected = 0; });
    d->DetectTileset(false);
    EXPECT_FALSE(Block(d).data.rangeDetected);
}

TEST_F(TiledInput, ABuildRetriesOnceAfterATileChangedSize) {
    WriteTileset("r%d_%d.png", 2, 1, 5, 5, true, Ramp);
    TiledFileInput* d = Input("r%d_%d.png");
    ASSERT_EQ(d->DetectTileset(false), 1);
    // Every tile replaced by a larger one before the first build: the build reads one, fails,
    // flushes, detects 9 x 9 tiles and builds them.
    WriteTileset("r%d_%d.png", 2, 1, 9, 9, true, Ramp);
    ASSERT_TRUE(Build(d, Area(17, 9)));
    EXPECT_EQ(Block(d).data.tileWidth, 9);
    HFieldRef h = CastToHField(Slot(d, 0));
    EXPECT_NEAR(h->At(16, 8), Ramp(16, 8), kPngTolerance);
    EXPECT_NEAR(h->At(7, 3), Ramp(7, 3), kPngTolerance);

    // Tiles of two sizes: the second attempt fails too and the build names the odd tile, and
    // the first tile in number order, whose size the tileset took, whichever the folder lists
    // first.
    for (int odd : {1, 0}) {
        WriteTileset("r%d_%d.png", 2, 1, 9, 9, true, Ramp);
        ASSERT_EQ(d->DetectTileset(false), 1);
        d->GetCache()->Flush();
        WriteTile(TileName("r%d_%d.png", odd, 0), FieldOf(Area(5, 5), [](int, int) { return 0.5f; }));
        const std::string why = Failure(d, Area(17, 9));
        const char* size = odd == 1 ? "5 x 5" : "9 x 9";
        const char* taken = odd == 1 ? "9 x 9" : "5 x 5";
        EXPECT_NE(why.find(std::string("r1_0.png\" is ") + size + ", but \""), std::string::npos) << why;
        EXPECT_NE(why.find(std::string("r0_0.png\", whose size the tileset took, is ") + taken), std::string::npos) << why;
        EXPECT_NE(why.find(": every tile of a tileset must have the same size"), std::string::npos) << why;
    }

    // Counts set by hand stay through the retry's detection, as through loading.
    WriteTileset("r%d_%d.png", 2, 1, 9, 9, true, Ramp);
    ASSERT_EQ(d->DetectTileset(false), 1);
    Edit(d, [](TilesetBlock& b) {
        b.common.tilesX = 3;
        b.common.options |= TiledFileInput::kFlagHandSet;
    });
    WriteTileset("r%d_%d.png", 2, 1, 5, 5, true, Ramp);
    ASSERT_TRUE(Build(d, Area(13, 5)));
    EXPECT_EQ(Block(d).data.tileWidth, 5);
    EXPECT_EQ(Block(d).common.tilesX, 3);
}

TEST_F(TiledInput, RecordsOfEveryVersion) {
    WriteTileset("v%d_%d.png", 2, 2, 5, 5, true, Ramp, 1, 1);
    const std::string spec = Path("v%d_%d.png");

    // Version 3, with hand-set counts and numbering that loading keeps.
    TiledFileInput* d = Input("v%d_%d.png");
    Edit(d, [](TilesetBlock& b) {
        b.common.tilesX = 3;
        b.common.tilesY = 2;
        b.common.startNumberX = 0;
        b.common.startNumberY = 1;
        b.common.options = TiledFileInput::kFlagHandSet;
        b.common.selection = Tellurix::TileSelectionContainer(3, 2);
        b.data.altitudeMode = 2;
        b.data.specificRange[1] = 1234.0f;
        b.data.extents[2] = 4.0f;
    });
    ASSERT_EQ(d->DetectTileset(true), 2);
    const std::string v3 = NoiseTest::SaveRecord(*d);
    ASSERT_GT(v3.size(), 1085u);
    EXPECT_EQ(v3.substr(0, 4), "TFLI");
    EXPECT_EQ(v3[4], 3);
    EXPECT_EQ(v3[5], 1);
    EXPECT_EQ(v3.substr(1085, 4), "TCDS");
    TiledFileInput* back = Add<TiledFileInput>();
    ASSERT_TRUE(NoiseTest::LoadRecord(*back, v3));
    TilesetBlock b = Block(back);
    EXPECT_EQ(b.common.tilesX, 3);
    EXPECT_EQ(b.common.startNumberY, 1);
    EXPECT_EQ(b.data.specificRange[1], 1234.0f);
    EXPECT_EQ(b.data.extents[2], 4.0f);
    EXPECT_TRUE(b.data.valid);
    EXPECT_STREQ(b.data.specifier, spec.c_str());
    // Without the flag the counts come from the files again.
    Edit(d, [](TilesetBlock& bb) { bb.common.options = 0; });
    ASSERT_TRUE(NoiseTest::LoadRecord(*back, NoiseTest::SaveRecord(*d)));
    EXPECT_EQ(Block(back).common.tilesX, 2);
    EXPECT_EQ(Block(back).common.startNumberX, 1);

    // Version 2: its block is skipped; the tileset keeps the defaults and is not valid.
    std::string v2 = "TFLI";
    v2 += char(2);
    v2 += std::string(1120, '\x7f');
    v2 += Base();
    TiledFileInput* two = Add<TiledFileInput>();
    ASSERT_TRUE(NoiseTest::LoadRecord(*two, v2));
    EXPECT_EQ(Block(two).data.specifier[0], 0);
    EXPECT_FALSE(Block(two).data.valid);

    // Versions 0 and 1: the old block, with a selected rectangle.
    for (char version : {char(0), char(1)}) {
        std::string block(1084, '\0');
        std::memcpy(&block[1], spec.data(), spec.size());
        auto put = [&](size_t at, auto v) { std::memcpy(&block[at], &v, sizeof v); };
        put(1028, int32_t(9));
        put(1032, int32_t(2));
        put(1036, int32_t(2));
        put(1048, 0.0f);
        put(1052, 0.0f);
        put(1056, 2.0f);
        put(1060, 3.0f);
        put(1064, int32_t(1));
        put(1068, int32_t(0));
        put(1072, int32_t(1));
        put(1076, int32_t(1));
        block[1081] = 1;   // flip Y
        block[1082] = 1;   // share edges
        std::string rec = std::string("TFLI") + version + block + Base();
        TiledFileInput* old = Add<TiledFileInput>();
        ASSERT_TRUE(NoiseTest::LoadRecord(*old, rec)) << int(version);
        const TilesetBlock ob = Block(old);
        EXPECT_EQ(ob.data.extents[3], 3.0f);
        EXPECT_EQ(ob.common.flipY, 1);
        EXPECT_EQ(ob.data.specificRange[1], 2800.0f);
        EXPECT_TRUE(ob.data.valid);
        // Detection then numbers the tileset from the files: start 1, counts 2 x 2.
        EXPECT_EQ(ob.common.startNumberX, 1);
        EXPECT_TRUE(ob.common.selection.IsSelected(1, 1));
        EXPECT_FALSE(ob.common.selection.IsSelected(0, 0));
        // More tiles along an axis than a written record may hold: refused, as the record
        // this device writes of it could not be read again.
        put(1032, int32_t(Tellurix::kMaxTilesPerAxis + 3));
        const std::string wide = std::string("TFLI") + version + block + Base();
        EXPECT_FALSE(NoiseTest::LoadRecord(*Add<TiledFileInput>(), wide)) << int(version);
    }
}

TEST_F(TiledInput, DamagedRecordsAnswerFalse) {
    WriteTileset("h%d_%d.png", 2, 2, 5, 5, true, Ramp);
    TiledFileInput* d = Input("h%d_%d.png");
    ASSERT_EQ(d->DetectTileset(false), 1);
    const std::string good = NoiseTest::SaveRecord(*d);
    std::vector<std::pair<std::string, std::string>> bad;
    for (size_t cut : {size_t(3), size_t(5), size_t(600), size_t(1084), size_t(1090), size_t(1120)})
        bad.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
    std::string s = good;
    s[0] = 'X';
    bad.emplace_back("tag", s);
    s = good;
    s[4] = 4;
    bad.emplace_back("record version 4", s);
    s = good;
    s[5] = 0;
    bad.emplace_back("data version 0", s);
    s = good;
    s[1085] = 'X';
    bad.emplace_back("TCDS tag", s);
    auto counts = [&](int32_t nx, int32_t ny) {
        std::string r = good;
        std::memcpy(&r[1090], &nx, 4);
        std::memcpy(&r[1094], &ny, 4);
        return r;
    };
    bad.emplace_back("no tiles across", counts(0, 2));
    bad.emplace_back("negative tiles", counts(-1, 2));
    bad.emplace_back("2^21 tiles", counts(2048, 1024));
    for (const auto& [what, bytes] : bad) {
        TiledFileInput probe;
        EXPECT_FALSE(NoiseTest::LoadRecord(probe, bytes)) << what;
    }
    // A newer data version reads as version 1.
    s = good;
    s[5] = 9;
    TiledFileInput newer;
    EXPECT_TRUE(NoiseTest::LoadRecord(newer, s));
}

TEST_F(TiledInput, CopiesShareTheCacheAndResetDropsIt) {
    WriteTileset("c%d_%d.png", 2, 2, 5, 5, true, Ramp);
    TiledFileInput* d = Input("c%d_%d.png");
    ASSERT_EQ(d->DetectTileset(false), 1);
    TiledFileInput* copy = Add<TiledFileInput>();
    copy->CopyFrom(d);
    EXPECT_EQ(copy->GetCache(), d->GetCache());
    EXPECT_EQ(d->GetCache()->RefCount(), 2);
    EXPECT_EQ(copy->GetPresentTiles(), d->GetPresentTiles());
    EXPECT_TRUE(Build(copy, Area(9, 9)));
    const size_t caches = TileCacheRegistry::Count();
    d->ResetTileset();
    EXPECT_EQ(d->GetCache(), nullptr);
    EXPECT_FALSE(Block(d).data.valid);
    EXPECT_EQ(Block(d).data.specifier[0], 0);
    EXPECT_EQ(Block(d).common.tilesX, 1);
    EXPECT_EQ(Failure(d, Area(9, 9)), "no tileset is set");
    EXPECT_EQ(TileCacheRegistry::Count(), caches);   // the copy still holds it
    copy->ResetTileset();
    EXPECT_EQ(TileCacheRegistry::Count(), caches - 1);
}

TEST_F(TiledInput, RelativeSpecifiersResolveAgainstTheProjectFolder) {
    WriteTileset("rel%d_%d.png", 2, 2, 5, 5, true, Ramp);
    world().fields.pathFolder = dir.string() + "/";
    TiledFileInput* d = Add<TiledFileInput>();
    d->SetSpecifier("rel%d_%d.png");
    EXPECT_EQ(d->DetectTileset(false), 1);
    EXPECT_TRUE(d->TileExists(1, 1));
    EXPECT_FALSE(d->TileExists(2, 1));
    ASSERT_TRUE(Build(d, Area(9, 9)));
    EXPECT_NEAR(CastToHField(Slot(d, 0))->At(5, 6), Ramp(5, 6), kPngTolerance);
}

// The closest to a user's check before the library has its entry: a world of a Tiled File
// Input (its type registered directly) feeding the height output, which writes a PNG equal
// to the stitched source. TX_TILED_SCRATCH names a folder to keep the files in for a look.
TEST_F(TiledInput, WorldOfTiledInputAndHeightOutputWritesTheStitchedTileset) {
    const char* scratch = std::getenv("TX_TILED_SCRATCH");
    if (scratch && *scratch) {
        std::filesystem::remove_all(dir);
        dir = scratch;
        keepFolder = true;
        std::filesystem::create_directories(dir);
    }
    const int n = 4, m = 3, side = 33;
    auto relief = [](int gx, int gy) {
        return 0.45f + 0.3f * std::sin(float(gx) * 0.09f) * std::cos(float(gy) * 0.07f) + float(gx + gy) * 0.0005f;
    };
    WriteTileset("world_%02d_%02d.png", n, m, side, side, true, relief);
    TiledFileInput probe;
    ASSERT_TRUE(host.deviceImpl.RegisterType({"TFLI", probe.GetIdentity().create, probe.GetIdentity().destroy}));
    Device* created = host.deviceImpl.CreateDevice("TFLI");
    ASSERT_TRUE(created);
    auto* input = dynamic_cast<TiledFileInput*>(created);
    ASSERT_TRUE(input);
    world().AddDevice(input);
    input->SetSpecifier(Path("world_%02d_%02d.png").c_str());
    const int W = n * (side - 1) + 1, H = m * (side - 1) + 1;
    Edit(input, [&](TilesetBlock& b) {
        b.data.extents[2] = float(W - 1);
        b.data.extents[3] = float(H - 1);
    });
    ASSERT_EQ(input->DetectTileset(false), 1);
    FileOutput* out = Add<FileOutput>();
    out->saveEveryBuild = 1;
    out->format = HOF_PNG;
    const std::string written = Path("stitched.png");
    out->SetFileName(written.c_str());
    ASSERT_TRUE(world().Connect(input->Outputs()[0], out->Inputs()[0], false));

    for (auto& s : parts->sets) s.Clear();
    NoiseTest::RecordingBuilder builder(&world());
    builder.SetPool(&host.poolImpl);
    BuildContext context(&builder, &results());
    context.area = Area(W, H, 0.0f, 0.0f, float(W - 1), float(H - 1));
    context.finalBuild = true;
    BuildQueue queue;
    ASSERT_TRUE(queue.CollectWorld(world()));
    builder.Build(queue, context);
    ASSERT_FALSE(builder.AnyFailure()) << builder.GetFailureText();

    TerrainFileReader reader;
    HFieldRef back = CastToHField(reader.Read(written));
    ASSERT_TRUE(back) << reader.GetLastError();
    ASSERT_EQ(back->Width(), W);
    ASSERT_EQ(back->Height(), H);
    // The source stitched: tiles share their edges, and PNG holds 16 bits.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_NEAR(back->At(x, y), relief(x, y), 2.0f / 65535.0f) << x << "," << y;
}

// A float GeoTIFF of elevations in metres cut into 3 x 3 tiles by GDAL: the tiles keep one
// scale, so the output is seamless and equals the source; one float TIFF read alone is still
// stretched to 0..1.
TEST_F(TiledInput, FloatTilesCutByGdalKeepOneScaleAcrossTheirSeams) {
    if (std::system("command -v gdal_translate > /dev/null 2>&1") != 0) GTEST_SKIP() << "gdal_translate is not installed (gdal-bin)";
    // 25 x 25 samples, 112.5 m to 2201.9 m; image row r is global row 24 - r.
    auto metres = [](int gx, int gy) { return 112.5f + 3.1f * float(gx) + 80.0f * float(gy) + 7.0f * std::sin(0.7f * float(gx * gy)); };
    {
        std::ofstream asc(Path("dem.asc"));
        asc << "ncols 25\nnrows 25\nxllcorner 0\nyllcorner 0\ncellsize 30\n";
        asc.precision(9);
        for (int r = 0; r < 25; ++r) {
            for (int c = 0; c < 25; ++c) asc << metres(c, 24 - r) << ' ';
            asc << '\n';
        }
    }
    auto gdal = [&](const std::string& args) {
        const std::string command = "gdal_translate -q -of GTiff -ot Float32 " + args + " > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    };
    ASSERT_TRUE(gdal("'" + Path("dem.asc") + "' '" + Path("dem.tif") + "'"));
    // Tiles of 9 x 9 sharing their edges; tile row 0 is the south strip.
    for (int ty = 0; ty < 3; ++ty)
        for (int tx = 0; tx < 3; ++tx)
            ASSERT_TRUE(gdal("-srcwin " + std::to_string(tx * 8) + " " + std::to_string((2 - ty) * 8) + " 9 9 '" + Path("dem.tif") +
                             "' '" + TileName("dem_%d_%d.tif", tx, ty) + "'"));
    float lo = 1e9f, hi = -1e9f;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) {
            lo = std::min(lo, metres(x, y));
            hi = std::max(hi, metres(x, y));
        }

    TiledFileInput* d = Input("dem_%d_%d.tif");
    Edit(d, [](TilesetBlock& b) { b.data.altitudeMode = TiledFileInput::AltitudeFullRange; });
    ASSERT_EQ(d->DetectTileset(false), 1);
    EXPECT_EQ(Block(d).data.format, 8);
    EXPECT_NEAR(Block(d).data.detectedRange[0], lo, 1e-3f);
    EXPECT_NEAR(Block(d).data.detectedRange[1], hi, 1e-3f);
    ASSERT_TRUE(Build(d, Area(25, 25)));
    HFieldRef h = CastToHField(Slot(d, 0));
    ASSERT_TRUE(h);
    float worst = 0.0f;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) worst = std::max(worst, std::fabs(h->At(x, y) - (metres(x, y) - lo) / (hi - lo)));
    EXPECT_LT(worst, 1e-5f);

    // Natural elevations: the values as they are (here all above 1, so 1 after the clamp).
    Edit(d, [](TilesetBlock& b) {
        b.data.altitudeMode = TiledFileInput::AltitudeNatural;
        b.data.rangeDetected = 0;
    });
    ASSERT_EQ(d->DetectTileset(false), 1);
    ASSERT_TRUE(Build(d, Area(25, 25)));
    EXPECT_FLOAT_EQ(CastToHField(Slot(d, 0))->At(12, 12), 1.0f);

    // The source read alone as File Input reads it: stretched to 0..1 by its own range.
    TerrainFileReader reader;
    HFieldRef alone = CastToHField(reader.ReadTIFF(Path("dem.tif")));
    ASSERT_TRUE(alone);
    EXPECT_NEAR(alone->At(0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(alone->At(7, 16), (metres(7, 16) - lo) / (hi - lo), 1e-5f);
}
