// Tiled builds: tile geometry, task order, tiled against normal results for a generator that
// depends only on world position, the blend weights, the two merge modes, tile names, tile
// packet files (missing, damaged, deleted), failures inside tiles and refused writes.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "buildengine/tests/EngineTestSupport.h"
#include "core/packet/PacketCreation.h"
#include "core/world/DeviceNaming.h"
#include "core/world/RenderExtent.h"

using namespace enginetest;
using namespace Tellurix;

namespace {

// World position of a cell of an area.
float CellX(const WorldArea& a, int c) { return a.x0 + static_cast<float>(c) * (a.x1 - a.x0) * a.invWidth; }
float CellY(const WorldArea& a, int r) { return a.y0 + static_cast<float>(r) * (a.y1 - a.y0) * a.invHeight; }

float Terrain(float x, float y) { return 0.5f + 0.3f * std::sin(3.1f * x + 0.4f) * std::cos(2.3f * y - 0.2f); }

// A generator whose value depends only on world position.
Plain::Fn PositionGenerator() {
    return [](Plain& d, BuildContext& c) {
        HFieldRef h = HField::CreateWithArea(c.area);
        for (int r = 0; r < h->Height(); ++r)
            for (int col = 0; col < h->Width(); ++col) h->At(col, r) = Terrain(CellX(c.area, col), CellY(c.area, r));
        d.SetOutput(h, 0, c);
        return true;
    };
}

// A generator giving each tile one value over its whole build area, from where the tile lies.
Plain::Fn TileConstantGenerator() {
    return [](Plain& d, BuildContext& c) {
        HFieldRef h = HField::CreateWithArea(c.area);
        const float v = 0.1f + 0.4f * c.area.x0 + 0.2f * c.area.y0;
        for (uint64_t i = 0; i < h->CellCount(); ++i) h->cells[i] = v;
        d.SetOutput(h, 0, c);
        return true;
    };
}

// Records every write with a copy of its packets.
class RecordingOutput : public Output {
public:
    struct Written {
        int mode;
        Coord tile;
        std::vector<PacketRef> packets;
    };
    explicit RecordingOutput(const char* name, int inputs = 1) {
        SetIdentity("ROUT", &Create, &Destroy);
        SetupPorts(inputs, 0, PACKET_HEIGHTFIELD | PACKET_BITMAP | PACKET_TEXT | PACKET_SCALAR);
        SetName(name);
    }
    static Device* Create() { return new RecordingOutput(""); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "recording output"; }
    const char* GetTypeName() const override { return "RecordingOutput"; }
    bool Write(PacketList& list) override {
        std::lock_guard<std::mutex> g(m);
        if (list.mode == PacketList::SingleBuild && oomOnSingle) throw OutOfMemoryException(1 << 30, 0);
        Written w{list.mode, Coord{list.tileX, list.tileY}, {}};
        for (int i = 0; i < list.Count(); ++i) {
            PacketRef p = list.Get(i);
            w.packets.push_back(p ? p->Clone() : PacketRef());
        }
        writes.push_back(std::move(w));
        return !refuse;
    }
    bool WriteList(PacketList& list, std::string* written, std::string* why) override {
        if (written) *written = "merged.ter";
        const bool ok = Write(list);
        if (!ok && why) *why = "refused by the test";
        return ok;
    }
    bool ShouldWrite(int) const override { return true; }
    bool BlendAcrossTiles() const override { return blend; }
    std::string TargetFile() const override { return target; }
    // With streamRows, a merged grid is taken row by row, northern row first as the file
    // writers ask, and recorded as one write of mode -1.
    int WriteRows(GridRowSource& rows, std::string* written, std::string* why) override {
        if (!streamRows) return kRowsNotTaken;
        if (written) *written = "rows.png";
        if (refuse && why) *why = "refused by the test";
        WorldArea a;
        a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
        a.SetSize(rows.Width(), rows.Height());
        PacketRef grid;
        if (rows.GetType() == PACKET_BITMAP) grid = BMPacket::CreateWithArea(a);
        else grid = HField::CreateWithArea(a);
        const size_t cell = rows.GetType() == PACKET_BITMAP ? sizeof(rgb96_data_element) : sizeof(float);
        auto* base = rows.GetType() == PACKET_BITMAP ? static_cast<void*>(CastToBMPacket(grid)->cells)
                                                     : static_cast<void*>(CastToHField(grid)->cells);
        auto at = [&](int32_t y) { return static_cast<char*>(base) + static_cast<size_t>(y) * rows.Width() * cell; };
        if (concurrentRows && rows.ConcurrentRows()) {
            // Bands of a few rows on four threads at once, each band's rows in the order asked.
            constexpr int32_t kBand = 3;
            std::atomic<int32_t> next{0};
            std::vector<std::thread> threads;
            std::mutex thrownLock;
            std::exception_ptr thrown;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&] {
                    try {
                        for (int32_t b = next++; b * kBand < rows.Height(); b = next++)
                            for (int32_t i = b * kBand; i < rows.Height() && i < (b + 1) * kBand; ++i) {
                                const int32_t y = rowsUp ? rows.Height() - 1 - i : i;
                                rows.RowInto(y, at(y));
                            }
                    } catch (...) {
                        std::lock_guard<std::mutex> g(thrownLock);
                        thrown = std::current_exception();
                    }
                });
            for (std::thread& t : threads) t.join();
            if (thrown) std::rethrow_exception(thrown);
        } else {
            try {
                for (int32_t i = 0; i < rows.Height(); ++i) {
                    const int32_t y = rowsUp ? rows.Height() - 1 - i : i;
                    std::memcpy(at(y), rows.Row(y), rows.Width() * cell);
                    if (rowTaken) rowTaken(i);
                }
            } catch (const TXException& e) {
                // As the file writers do: the row's failure in the writer's own words.
                if (!ownWords) throw;
                if (why) *why = e.what();
                return 0;
            }
        }
        std::lock_guard<std::mutex> g(m);
        writes.push_back(Written{-1, Coord{0, 0}, {grid}});
        if (written && !refuse) *written = file;
        return refuse ? 0 : 1;
    }

    std::vector<Written> Writes() {
        std::lock_guard<std::mutex> g(m);
        return writes;
    }
    // The latest write of the tile.
    HFieldRef TileField(Coord tile, int input = 0) {
        std::vector<Written> all = Writes();
        for (auto w = all.rbegin(); w != all.rend(); ++w)
            if (w->mode == PacketList::OneTile && w->tile == tile) return CastToHField(w->packets[static_cast<size_t>(input)]);
        return HFieldRef();
    }

    bool refuse = false;
    bool blend = true;
    bool oomOnSingle = false;
    bool streamRows = false;
    bool ownWords = false;    // a streamed row that fails is answered with its text, not thrown
    bool rowsUp = true;   // streamed rows asked for from the last up, as the PNG writers do
    bool concurrentRows = false;   // streamed rows taken on several threads when the source allows
    std::string file;              // the name a streamed write reports
    std::string target;            // the file the device says it writes
    std::function<void(int32_t)> rowTaken;   // after each streamed row taken one at a time

private:
    std::mutex m;
    std::vector<Written> writes;
};

struct TiledBuildTest : EngineFixture {
    TiledBuildData& tiles() { return world().fields.extents[0].tiledData; }
    // T 16 per tile, nx x ny tiles, blend 2 (overlap 4), extent 0..1.
    void SetTiles(int nx, int ny, int T = 16, int blend = 2, bool shared = false) {
        tiles().tilesX = nx;
        tiles().tilesY = ny;
        tiles().tileResolution = T;
        tiles().blend = blend;
        tiles().sharedEdges = shared ? 1 : 0;
        tiles().options = TiledCommonData::kOptionZeroPad;
        tiles().selection.Resize(nx, ny);
    }
    void TiledBuildAndWait(BuildEngineProgressFunctor* f = nullptr) {
        engine().StartTiledBuild(&world(), f);
        engine().WaitForWorkers();
        ASSERT_TRUE(engine().IsFinished());
    }
    std::vector<Coord> TaskTiles() {
        std::vector<Coord> out;
        for (const BuildTask& t : engine().tasks) out.push_back(engine().TaskTile(t));
        return out;
    }
    // A normal build of the world at the given resolution; the output's written packet.
    HFieldRef NormalBuild(RecordingOutput* out, int resolution) {
        world().fields.extents[0].resolution = resolution;
        out->writeEveryBuild = 1;
        engine().StartBuild(&world(), nullptr, nullptr);
        engine().WaitForWorkers();
        out->writeEveryBuild = 0;
        std::vector<RecordingOutput::Written> w = out->Writes();
        return w.empty() ? HFieldRef() : CastToHField(w.back().packets[0]);
    }
};

} // namespace

TEST(TiledGeometry, WorkedExampleAndNoOverlap) {
    RenderExtent e("", 0.0f, 0.0f, 1.0f, 1.0f, 512);
    e.tiledData.tilesX = e.tiledData.tilesY = 2;
    e.tiledData.tileResolution = 256;
    e.tiledData.blend = 2;
    e.tiledData.sharedEdges = 0;
    TileGeometry g = TileGeometry::From(e);
    ASSERT_TRUE(g.valid);
    EXPECT_EQ(g.W, 256);
    EXPECT_EQ(g.H, 256);
    EXPECT_EQ(g.o, 64);
    EXPECT_EQ(g.ox, 64);
    EXPECT_EQ(g.oy, 64);
    float x0, y0, x1, y1;
    g.TileRect(Coord{1, 0}, x0, y0, x1, y1);
    EXPECT_FLOAT_EQ(x0, 256.0f / 511.0f);
    EXPECT_FLOAT_EQ(x1, 511.0f / 511.0f);
    EXPECT_FLOAT_EQ(y0, 0.0f);
    EXPECT_FLOAT_EQ(y1, 255.0f / 511.0f);

    BuildEngine engine;
    engine.tiledExtent = e;
    engine.tileGeometry = g;
    BuildContext c;
    engine.SetupTileContext(c, Coord{1, 0}, nullptr);
    EXPECT_EQ(c.area.width, 320);
    EXPECT_EQ(c.area.height, 320);
    EXPECT_FLOAT_EQ(c.area.x0, 256.0f / 511.0f);
    EXPECT_FLOAT_EQ(c.area.x1, 575.0f / 511.0f);
    EXPECT_TRUE(c.tiled);
    EXPECT_TRUE(c.handOnOutputs);
    EXPECT_FALSE(c.finalBuild);
    // The cells of the tile continue the grid of the whole extent: one step is 1/511.
    EXPECT_NEAR((c.area.x1 - c.area.x0) * c.area.invWidth, 1.0f / 511.0f, 1e-6f);

    // Shared edges: tiles of half the extent meet on one column.
    e.tiledData.sharedEdges = 1;
    g = TileGeometry::From(e);
    g.TileRect(Coord{1, 1}, x0, y0, x1, y1);
    EXPECT_FLOAT_EQ(x0, 0.5f);
    EXPECT_FLOAT_EQ(x1, 1.0f);
    float wx, wy;
    g.OverlapInWorld(0.5f, 0.5f, wx, wy);
    EXPECT_FLOAT_EQ(wx, 64.0f * 0.5f / 255.0f);

    // blend 5 and more: no overlap, tiles build W by H cells.
    e.tiledData.blend = 5;
    engine.tiledExtent = e;
    engine.tileGeometry = TileGeometry::From(e);
    EXPECT_EQ(engine.GetOverlapCells(), 0);
    engine.SetupTileContext(c, Coord{0, 0}, nullptr);
    EXPECT_EQ(c.area.width, 256);
    EXPECT_EQ(c.area.height, 256);

    // A non-square extent keeps its aspect in the tile size and in the overlap.
    RenderExtent wide("", 0.0f, 0.0f, 2.0f, 1.0f, 512);
    wide.tiledData.tileResolution = 256;
    wide.tiledData.blend = 2;
    g = TileGeometry::From(wide);
    EXPECT_EQ(g.W, 256);
    EXPECT_EQ(g.H, 128);
    EXPECT_EQ(g.ox, 64);
    EXPECT_EQ(g.oy, 32);

    // Settings that make no tiles.
    for (auto [nx, T] : {std::pair{0, 256}, std::pair{2, 1}, std::pair{-3, 256}}) {
        RenderExtent bad = e;
        bad.tiledData.tilesX = nx;
        bad.tiledData.tileResolution = T;
        EXPECT_FALSE(TileGeometry::From(bad).valid) << nx << " " << T;
    }
}

TEST(TiledGeometry, MortonCodes) {
    EXPECT_EQ(TileMortonCode({0, 0}), 0u);
    EXPECT_EQ(TileMortonCode({1, 0}), 1u);
    EXPECT_EQ(TileMortonCode({0, 1}), 2u);
    EXPECT_EQ(TileMortonCode({1, 1}), 3u);
    EXPECT_EQ(TileMortonCode({2, 0}), 4u);
    EXPECT_EQ(TileMortonCode({3, 5}), 0b100111u);
    EXPECT_EQ(TileMortonCode({0xFFFF, 0}), 0x55555555u);
    EXPECT_EQ(TileMortonCode({0, 0xFFFF}), 0xAAAAAAAAu);
    EXPECT_EQ(TileMortonCode({0x10000, 0}), 0u);   // only the low 16 bits count
}

TEST(TiledNames, PatternRules) {
    BuildEngine engine;
    TiledBuildData& d = engine.tiledExtent.tiledData;
    d.tilesX = d.tilesY = 16;
    d.startNumberX = d.startNumberY = 1;
    d.options = TiledCommonData::kOptionZeroPad;
    d.tileResolution = 1025;
    d.SetNamingPattern("_x%x_y%y");
    EXPECT_EQ(engine.GetTileName({4, 0}), "_x05_y01");
    d.options = 0;
    EXPECT_EQ(engine.GetTileName({4, 0}), "_x5_y1");
    engine.tiledExtentIndex = 3;
    d.SetNamingPattern("t%r_%e%q-%x%");
    EXPECT_EQ(engine.GetTileName({4, 0}), "t1025_3-5%");
}

TEST(TiledFiles, NamesLiveInTheProcessFolder) {
    const std::string name = BuildEngine::TileFileName(1, 0, Coord{2, 0});
    const std::string suffix = "out1_input0_tile_2_0.packet";
    ASSERT_GE(name.size(), suffix.size());
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    EXPECT_NE(name.find("tellurix-" + std::to_string(getpid()) + "/"), std::string::npos);
}

TEST(TiledMerge, MergeUnitCopiesAndRefuses) {
    HostGlobalAccess host;
    SetGlobalAccess(&host);
    {
        WorldArea whole;
        whole.SetSize(8, 8);
        WorldArea part;
        part.SetSize(4, 4);
        PacketRef w = HField::CreateWithArea(whole);
        w->Clear();
        HFieldRef t = HField::CreateWithArea(part);
        for (int i = 0; i < 16; ++i) t->cells[i] = 0.5f + 0.01f * i;
        EXPECT_TRUE(MergeUnit(w, t, Coord{4, 0}, Coord{4, 4}));
        HFieldRef h = CastToHField(w);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                const float want = (r < 4 && c >= 4) ? t->At(c - 4, r) : 0.0f;
                EXPECT_EQ(h->At(c, r), want) << r << "," << c;
            }
        // Past the grid: an error, not a write outside it.
        EXPECT_THROW(MergeUnit(w, t, Coord{5, 0}, Coord{4, 4}), TXException);

        PacketRef bm = BMPacket::CreateWithArea(part);
        EXPECT_FALSE(MergeUnit(w, bm, Coord{0, 0}, Coord{4, 4}));   // types differ
        EXPECT_FALSE(MergeUnit(w, PacketRef(), Coord{0, 0}, Coord{4, 4}));

        PacketRef text = CreatePacketOfType(PACKET_TEXT);
        PacketRef text2 = CreatePacketOfType(PACKET_TEXT);
        PacketRef holder = text;
        EXPECT_TRUE(MergeUnit(holder, text2, Coord{0, 0}, Coord{4, 4}));
        EXPECT_EQ(holder, text2);

        PacketRef s1 = CreatePacketOfType(PACKET_SCALAR), s2 = CreatePacketOfType(PACKET_SCALAR);
        EXPECT_THROW(MergeUnit(s1, s2, Coord{0, 0}, Coord{4, 4}), TXException);
    }
    SetGlobalAccess(nullptr);
}

TEST_F(TiledBuildTest, TaskOrderRowMajorSelectionAndMortonNeighbours) {
    SetTiles(2, 2);
    TiledBuildAndWait();
    EXPECT_EQ(TaskTiles(), (std::vector<Coord>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(engine().taskCount, 4);

    SetTiles(4, 4);
    tiles().options |= TiledCommonData::kOptionSelectedOnly | TiledCommonData::kOptionPartialEdges;
    tiles().selection.Set(3, 3, true);
    tiles().selection.Set(1, 2, true);
    TiledBuildAndWait();
    // Selected tiles in row-major order, then their neighbours in Morton order: (0,1) 2,
    // (1,1) 3, (0,2) 8, (3,2) 13, (2,2) 12 ... sorted by code.
    std::vector<Coord> want{{1, 2}, {3, 3}};
    std::vector<std::pair<uint32_t, Coord>> n;
    for (Coord c : {Coord{0, 2}, Coord{0, 1}, Coord{1, 1}, Coord{2, 3}, Coord{2, 2}, Coord{3, 2}})
        n.push_back({TileMortonCode(c), c});
    std::sort(n.begin(), n.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [code, c] : n) want.push_back(c);
    EXPECT_EQ(TaskTiles(), want);
    for (size_t i = 0; i < engine().tasks.size(); ++i)
        EXPECT_EQ(engine().TaskNeighbourOnly(engine().tasks[i]), i >= 2) << i;

    // The Part's small cases: only (1,1) of 2 x 2 gives (0,0), (1,0), (0,1) as neighbours;
    // only (0,0) gives none; a selection smaller than the grid never builds beyond it.
    SetTiles(2, 2);
    tiles().options |= TiledCommonData::kOptionSelectedOnly | TiledCommonData::kOptionPartialEdges;
    tiles().selection.Set(1, 1, true);
    TiledBuildAndWait();
    EXPECT_EQ(TaskTiles(), (std::vector<Coord>{{1, 1}, {0, 0}, {1, 0}, {0, 1}}));
    tiles().selection.Clear();
    tiles().selection.Set(0, 0, true);
    TiledBuildAndWait();
    EXPECT_EQ(TaskTiles(), (std::vector<Coord>{{0, 0}}));
    tiles().selection.Resize(1, 2);
    tiles().selection.Set(0, 1, true);
    tiles().options &= ~TiledCommonData::kOptionPartialEdges;
    TiledBuildAndWait();
    EXPECT_EQ(TaskTiles(), (std::vector<Coord>{{0, 0}, {0, 1}}));
}

TEST_F(TiledBuildTest, TiledEqualsNormalForAPositionOnlyGenerator) {
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    const int n = 3, T = 16;

    struct Case {
        bool shared;
        bool flip;
    };
    for (Case k : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(k.shared ? "shared edges" : "separate edges") + (k.flip ? ", flipped" : ""));
        SetTiles(n, n, T, 2, k.shared);
        tiles().flipY = k.flip ? 1 : 0;
        // Without shared edges the tiles cut one grid of n W cells a side; with them the last
        // column of a tile is the first of the next.
        const int s = k.shared ? 1 : 0;
        HFieldRef normal = NormalBuild(out, n * (T - s) + s);
        ASSERT_TRUE(normal);
        const TileGeometry g = TileGeometry::From(world().fields.extents[0]);
        ASSERT_EQ(g.W, T);
        ASSERT_EQ(g.ox, 4);

        TiledBuildAndWait();
        EXPECT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                HFieldRef tile = out->TileField({i, j});
                ASSERT_TRUE(tile) << i << "," << j;
                ASSERT_EQ(tile->Width(), g.W);
                ASSERT_EQ(tile->Height(), g.H);
                EXPECT_EQ(std::string(tile->GetTag()), engine().GetTileName({i, j}));
                for (int r = 0; r < g.H; ++r)
                    for (int c = 0; c < g.W; ++c) {
                        const int nc = i * (g.W - s) + c, nr = j * (g.H - s) + r;
                        const float got = tile->At(c, k.flip ? g.H - 1 - r : r);
                        const bool blendZone = (i > 0 && c < g.ox) || (j > 0 && r < g.oy);
                        // Outside the blend zones the tile is the normal build; inside, the
                        // neighbours' overlap covers the same ground, so the blend keeps it.
                        EXPECT_NEAR(got, normal->At(nc, nr), blendZone ? 2e-5f : 1e-5f)
                            << "tile " << i << "," << j << " cell " << c << "," << r;
                    }
            }
        // The tile files are gone; the world's first set holds nothing of the tiles.
        EXPECT_TRUE(engine().tileOutputs.empty());
        EXPECT_EQ(set(0).FindDevice(gen), nullptr);
        for (const BuildTask& t : engine().tasks) EXPECT_EQ(t.state, BuildEngine::kTaskBlended);
    }
}

// The merged grid against one build of the whole extent at the merged size: with shared edges
// the tiles lie W - 1 apart, so a shared row or column lies once (a doubled one would shift
// every cell after it by a step), in the assembled and the streamed merge, flipped or not.
TEST_F(TiledBuildTest, MergedGridIsTheSingleBuildWithSharedEdgesOnce) {
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    const int n = 3, T = 16;
    struct Case {
        bool shared, flip, streamed;
    };
    for (Case k : {Case{true, false, false}, Case{true, true, false}, Case{true, false, true}, Case{true, true, true},
                   Case{false, false, false}, Case{false, true, true}}) {
        SCOPED_TRACE(std::string(k.shared ? "shared edges" : "separate edges") + (k.flip ? ", flipped" : "") +
                     (k.streamed ? ", streamed" : ""));
        SetTiles(n, n, T, 2, k.shared);
        const int s = k.shared ? 1 : 0, side = n * (T - s) + s;
        HFieldRef normal = NormalBuild(out, side);
        ASSERT_TRUE(normal);
        ASSERT_EQ(normal->Width(), side);
        tiles().flipY = k.flip ? 1 : 0;
        tiles().options |= TiledCommonData::kOptionMerge;
        out->streamRows = k.streamed;
        TiledBuildAndWait();
        ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
        const HFieldRef whole = CastToHField(out->Writes().back().packets[0]);
        ASSERT_TRUE(whole);
        ASSERT_EQ(whole->Width(), side);
        ASSERT_EQ(whole->Height(), side);
        EXPECT_EQ(engine().tileGeometry.MergedWidth(), side);
        for (int r = 0; r < side; ++r) {
            const int nr = k.flip ? side - 1 - r : r;
            for (int c = 0; c < side; ++c) ASSERT_NEAR(whole->At(c, r), normal->At(c, nr), 2e-5f) << c << "," << r;
            if (r > 0) {
                EXPECT_NE(std::memcmp(&whole->At(0, r), &whole->At(0, r - 1), side * sizeof(float)), 0) << r;
            }
        }
        out->streamRows = false;
    }
}

// Neighbouring tiles with shared edges write their common row and column from one value, bit
// for bit, in the corner zones where three neighbours blend too, and without blending (an
// output that does not blend, or no overlap at all), where each tile's own cells lie at world
// positions rounded apart; for cells that vary in every bit: a seam that differs in the last
// bit may show as a crack once quantised to 16 bits.
TEST_F(TiledBuildTest, SharedEdgeCellsOfNeighbourTilesAreEqualBitForBit) {
    Plain* gen = Add<Plain>("Gen", 0, 1, [](Plain& d, BuildContext& c) {
        HFieldRef h = HField::CreateWithArea(c.area);
        for (int r = 0; r < h->Height(); ++r)
            for (int col = 0; col < h->Width(); ++col) {
                const float x = CellX(c.area, col), y = CellY(c.area, r);
                h->At(col, r) = 0.5f + 0.45f * std::sin(97.3f * x + 41.9f * y * x) * std::cos(73.1f * y);
            }
        d.SetOutput(h, 0, c);
        return true;
    });
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    // Corners whose tile edges and cell steps do not fall on round numbers.
    RenderExtent& e = world().fields.extents[0];
    e.x0 = 0.37f;
    e.y0 = 0.21f;
    e.x1 = 1.93f;
    e.y1 = 1.77f;
    const int n = 3;
    struct Case {
        const char* what;
        int blend;
        bool deviceBlends;
    };
    for (const Case& k : {Case{"blended", 1, true}, Case{"not blended", 1, false}, Case{"no overlap", 5, true}}) {
    SCOPED_TRACE(k.what);
    SetTiles(n, n, 64, k.blend, true);   // overlap 32: half of every seam lies in a corner zone
    out->blend = k.deviceBlends;
    TiledBuildAndWait();
    ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    const int W = engine().tileGeometry.W, H = engine().tileGeometry.H;
    int compared = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            HFieldRef t = out->TileField({i, j});
            ASSERT_TRUE(t);
            if (HFieldRef left = i > 0 ? out->TileField({i - 1, j}) : HFieldRef()) {
                for (int r = 0; r < H; ++r, ++compared) {
                    EXPECT_EQ(std::memcmp(&t->At(0, r), &left->At(W - 1, r), sizeof(float)), 0)
                        << "tile " << i << "," << j << " row " << r << ": " << t->At(0, r) << " against "
                        << left->At(W - 1, r);
                }
            }
            if (HFieldRef up = j > 0 ? out->TileField({i, j - 1}) : HFieldRef()) {
                for (int c = 0; c < W; ++c, ++compared) {
                    EXPECT_EQ(std::memcmp(&t->At(c, 0), &up->At(c, H - 1), sizeof(float)), 0)
                        << "tile " << i << "," << j << " column " << c << ": " << t->At(c, 0) << " against "
                        << up->At(c, H - 1);
                }
            }
        }
    EXPECT_EQ(compared, 2 * n * (n - 1) * 64);
    }
}

TEST_F(TiledBuildTest, OneOutputModeAssemblesTheWholeAndFallsBackWhenMemoryRunsOut) {
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    SetTiles(2, 2, 16, 2, false);
    HFieldRef normal = NormalBuild(out, 32);
    ASSERT_TRUE(normal);
    tiles().options |= TiledCommonData::kOptionMerge;

    const size_t before = out->Writes().size();
    TiledBuildAndWait();
    EXPECT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    std::vector<RecordingOutput::Written> w = out->Writes();
    ASSERT_EQ(w.size(), before + 1);
    EXPECT_EQ(w.back().mode, PacketList::SingleBuild);
    HFieldRef whole = CastToHField(w.back().packets[0]);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->Width(), 32);
    ASSERT_EQ(whole->Height(), 32);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) EXPECT_NEAR(whole->At(c, r), normal->At(c, r), 2e-5f) << c << "," << r;
    for (const BuildTask& t : engine().tasks) EXPECT_EQ(t.state, TASK_BUILT);   // states stay in this mode

    // Running out of memory in the one-output merge starts over tile by tile.
    out->oomOnSingle = true;
    TiledBuildAndWait();
    EXPECT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    w = out->Writes();
    int tileWrites = 0;
    for (size_t i = before + 1; i < w.size(); ++i) tileWrites += w[i].mode == PacketList::OneTile;
    EXPECT_EQ(tileWrites, 4);
    EXPECT_TRUE(engine().tileOutputs.empty());
}

// Rows streamed in either order, threaded or not, made a whole tile row or a few rows at a
// time: the cells of the assembled whole grid, byte for byte, for heightfields and bitmaps
// whose cells pass 0..1 (the blend clamps them), with shared edges or not, flipped or not, and
// with tiles that are only neighbours (their cells blend in, their own rows stay 0).
TEST_F(TiledBuildTest, StreamedMergeGivesTheCellsOfTheWholeGrid) {
    auto beyond = [](const WorldArea& a, int c, int r) { return 1.6f * Terrain(CellX(a, c), CellY(a, r)) - 0.3f; };
    Plain* gen = Add<Plain>("Gen", 0, 1, [&](Plain& d, BuildContext& c) {
        HFieldRef h = HField::CreateWithArea(c.area);
        for (int r = 0; r < h->Height(); ++r)
            for (int col = 0; col < h->Width(); ++col) h->At(col, r) = beyond(c.area, col, r);
        d.SetOutput(h, 0, c);
        return true;
    });
    Plain* bmp = Add<Plain>("Bmp", 0, 1, [&](Plain& d, BuildContext& c) {
        BMPacketRef b = BMPacket::CreateWithArea(c.area);
        for (int r = 0; r < b->Height(); ++r)
            for (int col = 0; col < b->Width(); ++col) {
                const float v = beyond(c.area, col, r);
                b->At(col, r) = {v, 1.0f - v, 0.5f * v};
            }
        d.SetOutput(b, 0, c);
        return true;
    });
    bmp->SetOutputType(0, PACKET_BITMAP);
    RecordingOutput* out = Add<RecordingOutput>("Out");
    struct Case {
        bool bitmap, shared, flip, selection, noBlend = false;
    };
    for (const Case& k : {Case{false, false, false, false}, Case{false, true, true, false}, Case{true, false, true, false},
                          Case{true, true, false, false}, Case{false, false, false, true}, Case{true, true, true, true},
                          Case{false, true, false, true, true}}) {
        SCOPED_TRACE(std::string(k.bitmap ? "bitmap" : "heightfield") + (k.shared ? ", shared edges" : "") +
                     (k.flip ? ", flipped" : "") + (k.selection ? ", selection" : "") + (k.noBlend ? ", no blend" : ""));
        out->blend = !k.noBlend;
        world().DisconnectPort(out, 0, 0);
        ASSERT_TRUE(world().Connect((k.bitmap ? bmp : gen)->outputs[0], out->inputs[0], false));
        SetTiles(3, 3, 16, 2, k.shared);
        tiles().flipY = k.flip ? 1 : 0;
        tiles().options |= TiledCommonData::kOptionMerge;
        if (k.selection) {
            tiles().options |= TiledCommonData::kOptionSelectedOnly | TiledCommonData::kOptionPartialEdges;
            tiles().selection.Set(1, 1, true);
            tiles().selection.Set(2, 2, true);
        }
        out->streamRows = false;
        TiledBuildAndWait();
        ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
        const PacketRef whole = out->Writes().back().packets[0];
        ASSERT_TRUE(whole && whole->GetType() == (k.bitmap ? PACKET_BITMAP : PACKET_HEIGHTFIELD));
        for (int run = 0; run < 6; ++run) {
            const bool up = run % 2 == 0, concurrent = run % 3 != 0, fewRows = run >= 3;
            SCOPED_TRACE(std::string("rows ") + (up ? "up" : "down") + (concurrent ? ", on four threads" : "") +
                         (fewRows ? ", a few rows at a time" : ""));
            // Tile rows of 16 + 4 cells: five heightfield rows, one bitmap row at a read.
            engine().streamedSlabBytes = fewRows ? 5 * 20 * sizeof(float) : size_t(512) << 10;
            out->streamRows = true;
            out->rowsUp = up;
            out->concurrentRows = concurrent;
            TiledBuildAndWait();
            ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
            const RecordingOutput::Written streamed = out->Writes().back();
            EXPECT_EQ(streamed.mode, -1);
            const PacketRef rows = streamed.packets[0];
            ASSERT_TRUE(rows && rows->GetType() == whole->GetType());
            if (k.bitmap) {
                const BMPacketRef a = CastToBMPacket(rows), b = CastToBMPacket(whole);
                ASSERT_EQ(a->Width(), b->Width());
                ASSERT_EQ(a->Height(), b->Height());
                EXPECT_EQ(std::memcmp(a->cells, b->cells, b->CellCount() * sizeof(rgb96_data_element)), 0);
            } else {
                const HFieldRef a = CastToHField(rows), b = CastToHField(whole);
                ASSERT_EQ(a->Width(), b->Width());
                ASSERT_EQ(a->Height(), b->Height());
                EXPECT_EQ(std::memcmp(a->cells, b->cells, b->CellCount() * sizeof(float)), 0);
            }
            EXPECT_TRUE(engine().tileOutputs.empty());
        }
        engine().streamedSlabBytes = size_t(512) << 10;
    }

    out->refuse = true;   // a refused streamed write fails the build like a refused whole one
    TiledBuildAndWait();
    EXPECT_TRUE(engine().AnyFailure());
    EXPECT_NE(engine().GetFailureText().find("could not write the merged output rows.png: refused by the test"),
              std::string::npos)
        << engine().GetFailureText();
}

TEST_F(TiledBuildTest, BlendZonesFollowTheSineSquaredWeights) {
    Plain* gen = Add<Plain>("Gen", 0, 1, TileConstantGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    SetTiles(2, 2, 16, 2, false);   // W = H = 16, ox = oy = 4
    TiledBuildAndWait();
    ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();

    // Each tile's own value, from its build area.
    std::map<std::pair<int, int>, float> value;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            WorldArea a = engine().GetFinalTileArea({i, j}, world().GetActiveArea());
            value[{i, j}] = 0.1f + 0.4f * a.x0 + 0.2f * a.y0;
        }
    const float w[5] = {0.0f, 0.0f, 0.14644662f, 0.5f, 1.0f};   // columns 0..4 of the overlap

    HFieldRef t00 = out->TileField({0, 0});
    HFieldRef t10 = out->TileField({1, 0});
    HFieldRef t11 = out->TileField({1, 1});
    ASSERT_TRUE(t00 && t10 && t11);
    const float first = value[{0, 0}];
    for (uint64_t i = 0; i < t00->CellCount(); ++i) EXPECT_FLOAT_EQ(t00->cells[i], first);   // never blended

    const float left = value[{0, 0}], own = value[{1, 0}];
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            const float want = c < 4 ? left + w[c] * (own - left) : own;
            EXPECT_NEAR(t10->At(c, r), want, 1e-6f) << c << "," << r;
        }
    // Tile (1, 1): all three neighbours in its upper-left 4 x 4 corner.
    const float k = value[{0, 0}], l = value[{0, 1}], a = value[{1, 0}], v = value[{1, 1}];
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            const float cw = w[std::min(c, 4)], rw = w[std::min(r, 4)];
            float want = v;
            if (c < 4 && r < 4) want = (1 - cw) * (1 - rw) * k + (1 - cw) * rw * l + (1 - rw) * cw * a + cw * rw * v;
            else if (c < 4) want = l + cw * (v - l);
            else if (r < 4) want = a + rw * (v - a);
            EXPECT_NEAR(t11->At(c, r), want, 1e-6f) << c << "," << r;
        }

    // A device that does not blend across tiles gets the cut tiles.
    out->blend = false;
    TiledBuildAndWait();
    HFieldRef cut = out->TileField({1, 1});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->Width(), 16);
    for (uint64_t i = 0; i < cut->CellCount(); ++i) EXPECT_FLOAT_EQ(cut->cells[i], v);
}

TEST_F(TiledBuildTest, OverlapOnOneAxisOnlyIsCutAndBlendedAlongIt) {
    // 1 x 0.02 at T 256, blend 4: W 256, H 5, ox 16 and oy 0; two tiles side by side.
    Plain* gen = Add<Plain>("Gen", 0, 1, TileConstantGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    world().fields.settings.allowNonSquare = 1;
    world().fields.extents[0].y1 = 0.02f;
    SetTiles(2, 1, 256, 4, false);
    const WorldArea area = world().GetActiveArea();
    for (bool blend : {true, false}) {
        out->blend = blend;
        TiledBuildAndWait();
        ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
        ASSERT_EQ(engine().tileGeometry.ox, 16);
        ASSERT_EQ(engine().tileGeometry.oy, 0);
        auto valueOf = [&](Coord tile) {
            const WorldArea a = engine().GetFinalTileArea(tile, area);
            return 0.1f + 0.4f * a.x0 + 0.2f * a.y0;
        };
        const float left = valueOf({0, 0}), own = valueOf({1, 0});
        HFieldRef t0 = out->TileField({0, 0});
        HFieldRef t1 = out->TileField({1, 0});
        ASSERT_TRUE(t0 && t1) << blend;
        for (const HFieldRef& t : {t0, t1}) {
            EXPECT_EQ(t->Width(), 256) << blend;
            EXPECT_EQ(t->Height(), 5) << blend;
        }
        for (int r = 0; r < 5; ++r) {
            EXPECT_FLOAT_EQ(t0->At(255, r), left) << blend;
            for (int c = 0; c < 17; ++c) {
                const float w = std::pow(std::sin(std::max(0.0f, (c - 1) / 16.0f) * 1.5707964f), 2.0f);
                const float want = blend && c < 16 ? left + w * (own - left) : own;
                EXPECT_NEAR(t1->At(c, r), want, 1e-6f) << blend << " " << c << "," << r;
            }
        }
    }
}

TEST_F(TiledBuildTest, NeighbourTilesBlendButAreNeverWritten) {
    Plain* gen = Add<Plain>("Gen", 0, 1, TileConstantGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    SetTiles(2, 2, 16, 2, false);
    tiles().options |= TiledCommonData::kOptionSelectedOnly | TiledCommonData::kOptionPartialEdges;
    tiles().selection.Set(1, 0, true);
    TiledBuildAndWait();
    ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    std::vector<RecordingOutput::Written> w = out->Writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].tile, (Coord{1, 0}));
    HFieldRef t = CastToHField(w[0].packets[0]);
    ASSERT_TRUE(t);
    EXPECT_EQ(engine().tasks[1].state, TASK_BUILT);   // the neighbour is not merged
    const WorldArea area = world().GetActiveArea();
    const float left = 0.1f + 0.4f * engine().GetFinalTileArea({0, 0}, area).x0;
    const WorldArea own = engine().GetFinalTileArea({1, 0}, area);
    const float mine = 0.1f + 0.4f * own.x0 + 0.2f * own.y0;
    for (int r = 0; r < 16; ++r) {
        EXPECT_FLOAT_EQ(t->At(0, r), left);
        EXPECT_FLOAT_EQ(t->At(1, r), left);
        EXPECT_FLOAT_EQ(t->At(4, r), mine);
    }
}

TEST_F(TiledBuildTest, FailingDeviceInOneTileFailsTheBuildAndNothingIsWritten) {
    Plain* gen = Add<Plain>("Gen", 0, 1, [](Plain& d, BuildContext& c) {
        if (c.area.x0 > 0.4f && c.area.y0 < 0.4f) throw TXException("no terrain here");
        return PositionGenerator()(d, c);
    });
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    SetTiles(2, 2);
    engine().workerLimit = 1;   // the tiles one after another, in their order
    TiledBuildAndWait();
    EXPECT_TRUE(engine().otherFailed);
    EXPECT_FALSE(engine().memoryFailed);
    EXPECT_NE(engine().GetFailureText().find("no terrain here"), std::string::npos);
    EXPECT_NE(engine().GetFailureText().find("tile (1, 0)"), std::string::npos);
    EXPECT_TRUE(engine().GetOutcome().failed);
    EXPECT_EQ(engine().tasks[0].state, TASK_BUILT);
    EXPECT_EQ(engine().tasks[1].state, TASK_FAILED);
    // The tiles after the failed one never start, and no merge writes a world with a hole.
    EXPECT_EQ(engine().tasks[2].state, TASK_WAITING);
    EXPECT_EQ(engine().tasks[3].state, TASK_WAITING);
    EXPECT_TRUE(out->Writes().empty());
    EXPECT_TRUE(engine().tileOutputs.empty());   // tile (0, 0)'s files went at the end

    // Running out of memory inside a tile is reported as such.
    gen->compute = [](Plain& d, BuildContext& c) {
        if (c.area.x0 > 0.4f) throw OutOfMemoryException(1 << 20, 0);
        return PositionGenerator()(d, c);
    };
    TiledBuildAndWait();
    EXPECT_TRUE(engine().memoryFailed);
}

// The first failed tile stops the build at once: no further tile starts, the tiles that run are
// told to stop through their progress (as a cancel tells them), the merge never runs, and the
// tile files written so far are deleted. Both merge modes.
TEST_F(TiledBuildTest, TheFirstFailedTileStopsTheBuildAndWritesNoOutput) {
    std::atomic<bool> toldToStop{false};
    std::atomic<bool> spinning{false};
    // Tile (0, 0) works until its build is told to stop (bounded, so a build that never tells it
    // ends all the same); tile (1, 0) waits until it works; the others are quick.
    Plain* gen = Add<Plain>("Gen", 0, 1, [&](Plain& d, BuildContext& c) {
        if (c.area.x0 > 0.0f && c.area.x0 < 0.2f) WaitFor([&] { return spinning.load(); });
        if (c.area.x0 == 0.0f && c.area.y0 == 0.0f) {
            spinning = true;
            for (int i = 0; i < 20000; ++i) {
                if (!c.Progress(&d, i % 100, 100)) {
                    toldToStop = true;
                    throw StopException();
                }
                std::this_thread::sleep_for(500us);
            }
        }
        return PositionGenerator()(d, c);
    });
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    SetTiles(8, 1);
    engine().workerLimit = 2;
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merged into one" : "tile by tile");
        toldToStop = false;
        spinning = false;
        if (merge) tiles().options |= TiledCommonData::kOptionMerge;
        // Tile (1, 0) cannot save its file: the folder holds a folder of that name.
        const std::string blocked = BuildEngine::TileFileName(0, 0, Coord{1, 0});
        ASSERT_TRUE(std::filesystem::create_directories(blocked));
        TiledBuildAndWait();
        std::filesystem::remove(blocked);
        EXPECT_TRUE(engine().fileFailed);
        EXPECT_NE(engine().GetFailureText().find(blocked), std::string::npos) << engine().GetFailureText();
        EXPECT_TRUE(spinning);
        EXPECT_TRUE(toldToStop);
        EXPECT_EQ(engine().tasks[0].state, TASK_NOT_BUILT);
        EXPECT_EQ(engine().tasks[1].state, TASK_FAILED);
        int started = 0;
        for (const BuildTask& t : engine().tasks) started += t.state != TASK_WAITING;
        EXPECT_LE(started, 3);   // at most the two that ran and one more handed out with them
        EXPECT_TRUE(out->Writes().empty());
        EXPECT_TRUE(engine().tileOutputs.empty());
        for (const auto& e : std::filesystem::directory_iterator(BuildEngine::TileFolder()))
            EXPECT_EQ(e.path().filename().string().find("_tile_"), std::string::npos) << e.path();
    }
}

// The temporary folder fills at a random moment of a tiled build (the file size limit drops
// to 0, so every later write fails as on a full disk): each run ends within seconds, either
// built (the folder filled after the last file) or failed with the system's reason, even when
// the failure comes while the last worker waits for the writers at the build's end.
TEST_F(TiledBuildTest, AFolderThatFillsAtAnyMomentFailsTheBuildAndNeverHangs) {
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    SetTiles(8, 8, 64);
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails with EFBIG
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The shortest of three whole builds: the moments to fill the folder at lie within it.
    auto whole = std::chrono::steady_clock::duration::max();
    for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        TiledBuildAndWait();
        ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
        whole = std::min(whole, std::chrono::steady_clock::now() - start);
    }
    std::mt19937 random(12345);
    int failed = 0;
    for (int run = 0; run < 40; ++run) {
        // Both merge modes; the first run of each fills the folder before the build starts.
        if (run % 2) tiles().options |= TiledCommonData::kOptionMerge;
        else tiles().options &= ~TiledCommonData::kOptionMerge;
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            whole * (run < 2 ? 0.0 : std::uniform_real_distribution<double>(0.0, 1.0)(random)));
        SCOPED_TRACE("run " + std::to_string(run) + ", full after " + std::to_string(delay.count()) + " us");
        std::thread filler([&] {
            std::this_thread::sleep_for(delay);
            rlimit full = saved;
            full.rlim_cur = 0;
            setrlimit(RLIMIT_FSIZE, &full);
        });
        engine().StartTiledBuild(&world(), nullptr);
        const bool ended = WaitFor([&] { return engine().IsFinished(); }, 20s);
        filler.join();
        setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_TRUE(ended) << "the build hangs";
        engine().WaitForWorkers();
        if (!engine().AnyFailure()) continue;
        ++failed;
        EXPECT_TRUE(engine().fileFailed) << engine().GetFailureText();
        EXPECT_NE(engine().GetFailureText().find(": File too large)"), std::string::npos) << engine().GetFailureText();
        EXPECT_EQ(engine().GetOutcome().status, "File IO error during Build!");
    }
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_GT(failed, 0);
}

// Before the first tile: a tile no device can build within the memory limit (inner devices of
// macros included), tile files the temporary folder cannot hold and a merged grid larger than
// the outputs write are refused at once, with nothing built and no file written.
TEST_F(TiledBuildTest, BuildsThatCannotFitAreRefusedBeforeTheFirstTile) {
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    Plain* filter = Add<Plain>("Filter", 1, 1);
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, filter));
    ASSERT_TRUE(Link(filter, out));
    uint64_t freeBytes = UINT64_MAX;
    engine().tempFreeSpace = [&](const std::string&) { return freeBytes; };
    struct Case {
        const char* what;
        int tiles, T;
        bool merge;
        uint64_t limit, free;
        const char* status;     // null: the build runs
        const char* cause;      // in the failure text
    };
    // 16 x 16 tiles of 64 cells: each builds 80 x 80 cells, a file of 25,856 bytes (28,672 on
    // disk), 7,340,032 bytes in all; merged, another 1024 x 1024 x 4.
    const uint64_t files = 256ull * 28672ull, merged = 1024ull * 1024ull * 4ull;
    const Case cases[] = {
        {"fits", 16, 64, false, 1ull << 30, files, nullptr, nullptr},
        {"a byte short of the tile files", 16, 64, false, 1ull << 30, files - 1, "Build refused: not enough room for its files!",
         "the tiled build needs about 7 MB in the temporary folder"},
        {"merged fits", 16, 64, true, 1ull << 30, files + merged, nullptr, nullptr},
        {"merged a byte short", 16, 64, true, 1ull << 30, files + merged - 1, "Build refused: not enough room for its files!",
         "and the merged outputs"},
        {"one tile over the memory limit", 16, 64, false, 2 * 80 * 80 * 4 - 1, UINT64_MAX,
         "Build refused: not enough memory!", "Filter (TestDevice): OutOfMemoryException: building it at 80 x 80 cells"},
        {"merged within the memory limit", 16, 64, true, merged, UINT64_MAX, nullptr, nullptr},
        {"the merged grid a byte over the memory limit", 16, 64, true, merged - 1, UINT64_MAX,
         "Build refused: not enough memory!",
         "Out (RecordingOutput): OutOfMemoryException: writing the merged output of 1024 x 1024 cells needs 4 MB at "
         "once, more than the memory limit of 4 MB"},
        {"the tile-count limit", 4096, 64, false, 1ull << 30, 73ull << 30, "Build refused: not enough room for its files!",
         "16777216 tiles of 80 x 80 cells"},
        {"a merged grid no output writes", 2048, 1024, true, 1ull << 34, UINT64_MAX, "Build refused before it started!",
         "the merged output of 2097152 x 2097152 cells"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetTiles(k.tiles, k.tiles, k.T);
        if (k.merge) tiles().options |= TiledCommonData::kOptionMerge;
        host.packetImpl.SetLimit(k.limit);
        freeBytes = k.free;
        const int before = gen->activations;
        const size_t writes = out->Writes().size();
        if (k.status) {
            engine().StartTiledBuild(&world(), nullptr);
            EXPECT_TRUE(engine().IsFinished());   // at once: no worker was started
            engine().WaitForWorkers();
            EXPECT_EQ(engine().GetOutcome().status, k.status);
            EXPECT_NE(engine().GetFailureText().find(k.cause), std::string::npos) << engine().GetFailureText();
            EXPECT_EQ(gen->activations, before);
            EXPECT_EQ(out->Writes().size(), writes);
            EXPECT_TRUE(engine().tasks.empty());
            for (const auto& e : std::filesystem::directory_iterator(BuildEngine::TileFolder()))
                if (e.path().filename() != ".owner") ADD_FAILURE() << "left in the tile folder: " << e.path();
        } else {
            TiledBuildAndWait();
            EXPECT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
            EXPECT_GT(out->Writes().size(), writes);
        }
        engine().Stop();
        host.appImpl.ProcessRunFunctions();
    }
}

TEST_F(TiledBuildTest, MissingOrDamagedTileFileFailsTheMergeNamingTheFile) {
    // A tile file that goes between the tile task and the merge.
    struct Remover : BuildEngineProgressFunctor {
        BuildEngine* engine = nullptr;
        bool damage = false;
        void TileBuilt(Coord tile) override {
            if (!(tile == Coord{1, 0})) return;
            engine->WaitForTileFiles();   // written behind the task: the file is there once this returns
            std::lock_guard<std::recursive_mutex> g(engine->lock);
            for (const TileOutputRecord& r : engine->tileOutputs)
                if (r.tileX == 1 && r.tileY == 0) {
                    path = r.fileNames[0];
                    if (damage) std::ofstream(path, std::ios::binary | std::ios::trunc) << "LFHD";
                    else std::filesystem::remove(path);
                }
        }
        std::string path;
    };
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    SetTiles(2, 1);
    // Tile by tile, and merged into one output that takes its rows streamed and says a failed
    // row in its own words: the failure names the tile's file and the system's reason.
    for (int run = 0; run < 4; ++run) {
        const bool damage = run % 2 == 1, streamed = run >= 2;
        SCOPED_TRACE(std::string(damage ? "damaged" : "missing") + (streamed ? ", streamed" : ""));
        if (streamed) tiles().options |= TiledCommonData::kOptionMerge;
        out->streamRows = out->ownWords = streamed;
        Remover r;
        r.engine = &engine();
        r.damage = damage;
        const size_t before = out->Writes().size();
        TiledBuildAndWait(&r);
        ASSERT_FALSE(r.path.empty());
        EXPECT_TRUE(engine().fileFailed);
        const std::string failure = engine().GetFailureText();
        EXPECT_NE(failure.find(r.path + (damage ? ": the tile packet file is damaged or incomplete"
                                                : ": the tile packet file cannot be opened: No such file or directory")),
                  std::string::npos)
            << failure;
        if (streamed) {
            EXPECT_NE(failure.find("a tile of the merged output rows.png could not be read: "), std::string::npos)
                << failure;
        }
        EXPECT_EQ(engine().GetOutcome().status, "File IO error during Build!");
        // Tile (0, 0) was written before the merge reached the bad file; nothing came from it.
        std::vector<RecordingOutput::Written> w = out->Writes();
        for (size_t i = before; i < w.size(); ++i) EXPECT_TRUE(w[i].tile == (Coord{0, 0}));
        // A failed merge deletes its files as the build ends.
        EXPECT_TRUE(engine().tileOutputs.empty());
        for (const auto& e : std::filesystem::directory_iterator(BuildEngine::TileFolder()))
            EXPECT_EQ(e.path().filename().string().find("_tile_"), std::string::npos) << e.path();
    }
}

TEST_F(TiledBuildTest, RefusedWritesAndAnUnwritableFolderFailTheBuild) {
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    SetTiles(2, 1);
    out->refuse = true;
    TiledBuildAndWait();
    EXPECT_TRUE(engine().fileFailed);
    EXPECT_EQ(engine().tasks[0].state, BuildEngine::kTaskBlendingFailed);
    EXPECT_EQ(engine().tasks[1].state, BuildEngine::kTaskBlendingFailed);
    EXPECT_EQ(out->Writes().size(), 2u);   // both tiles were still tried
    EXPECT_TRUE(engine().tileOutputs.empty());

    // One-output mode: the final write of the merged output is looked at too.
    tiles().options |= TiledCommonData::kOptionMerge;
    TiledBuildAndWait();
    EXPECT_TRUE(engine().fileFailed);
    EXPECT_TRUE(engine().GetOutcome().failed);
    EXPECT_NE(engine().GetFailureText().find("could not write the merged output merged.ter: refused by the test"),
              std::string::npos)
        << engine().GetFailureText();

    // A tile packet file that cannot be made fails its tile as a file error, and the build
    // with it: no merge writes the other tile.
    out->refuse = false;
    tiles().options &= ~TiledCommonData::kOptionMerge;
    engine().workerLimit = 1;
    const std::string blocked = BuildEngine::TileFileName(0, 0, Coord{1, 0});
    ASSERT_TRUE(std::filesystem::create_directories(blocked));
    const size_t before = out->Writes().size();
    TiledBuildAndWait();
    std::filesystem::remove(blocked);
    EXPECT_TRUE(engine().fileFailed);
    EXPECT_NE(engine().GetFailureText().find(blocked), std::string::npos) << engine().GetFailureText();
    EXPECT_EQ(engine().tasks[1].state, TASK_FAILED);
    EXPECT_EQ(engine().tasks[0].state, TASK_BUILT);
    EXPECT_EQ(out->Writes().size(), before);

    // A temporary folder that cannot be made (a file stands where a folder must be) refuses the
    // build before its first tile with the system's reason for that folder, not for a file in it.
    const std::string kept = host.appImpl.GetTempFolder();
    const std::string file = std::filesystem::temp_directory_path().string() + "/tx-not-a-folder-" + std::to_string(::getpid());
    std::ofstream(file) << "a file";
    ASSERT_TRUE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, file + "/tiles/"));
    const int activations = gen->activations;
    TiledBuildAndWait();
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, kept);
    std::filesystem::remove(file);
    EXPECT_TRUE(engine().fileFailed);
    EXPECT_NE(engine().GetFailureText().find("cannot make the folder " + file + "/: a file of that name is in the way"),
              std::string::npos)
        << engine().GetFailureText();
    EXPECT_EQ(gen->activations, activations);
}

TEST_F(TiledBuildTest, StopDuringTheMergeEndsItQuietlyAndDeletesTheFiles) {
    struct StopAfterFirst : BuildEngineProgressFunctor {
        BuildEngine* engine = nullptr;
        std::vector<std::string> files;
        void TileMerged(Coord) override {
            if (files.empty())
                for (const TileOutputRecord& r : engine->tileOutputs)
                    for (const std::string& f : r.fileNames)
                        if (!f.empty()) files.push_back(f);
            engine->stopRequested = true;
        }
    };
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    RecordingOutput* out = Add<RecordingOutput>("Out");
    ASSERT_TRUE(Link(gen, out));
    SetTiles(2, 2);
    StopAfterFirst f;
    f.engine = &engine();
    engine().StartTiledBuild(&world(), &f);
    engine().WaitForWorkers();
    engine().Stop();   // what a cancel does; the build was already told to stop
    ASSERT_TRUE(engine().IsFinished());
    EXPECT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    EXPECT_EQ(out->Writes().size(), 1u);
    EXPECT_EQ(engine().tasks[0].state, BuildEngine::kTaskBlended);
    EXPECT_EQ(engine().tasks[1].state, TASK_BUILT);
    EXPECT_TRUE(engine().tileOutputs.empty());
    ASSERT_EQ(f.files.size(), 4u);
    for (const std::string& file : f.files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

// A cancel from another thread while the merge streams an output: the writer's next row throws
// the stop, so the output is left (no write, no failure), the outputs after it are never
// written, and the log and the report name the output written and those left as they were.
TEST_F(TiledBuildTest, ACancelStopsTheMergeAtTheNextRowAndNamesTheOutputsWrittenAndLeft) {
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    std::vector<RecordingOutput*> outs;
    for (const char* name : {"Height", "Mesh", "Colour"}) {
        outs.push_back(Add<RecordingOutput>(name));
        ASSERT_TRUE(Link(gen, outs.back()));
        outs.back()->streamRows = true;
        outs.back()->file = std::string("/out/") + name + ".file";
    }
    SetTiles(2, 2);
    tiles().options |= TiledCommonData::kOptionMerge;
    std::atomic<int> phase{0};
    int32_t rowsTaken = 0;
    outs[1]->rowTaken = [&](int32_t i) {
        rowsTaken = i + 1;
        if (i != 5) return;
        phase = 1;   // the test's thread cancels now, as the status dialog's Cancel does
        while (phase.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    engine().StartTiledBuild(&world(), nullptr);
    for (int i = 0; i < 20000 && phase.load() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(phase.load(), 1);
    engine().RequestStop();
    phase = 2;
    engine().WaitForWorkers();
    ASSERT_TRUE(engine().IsFinished());
    EXPECT_EQ(rowsTaken, 6);   // not one row after the cancel
    EXPECT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    EXPECT_TRUE(engine().Cancelled());
    EXPECT_EQ(outs[0]->Writes().size(), 1u);
    EXPECT_TRUE(outs[1]->Writes().empty());
    EXPECT_TRUE(outs[2]->Writes().empty());
    EXPECT_TRUE(engine().tileOutputs.empty());

    const std::string early =
        "Tiled build cancelled: written: Height (RecordingOutput) (/out/Height.file); left as they were: Mesh "
        "(RecordingOutput), Colour (RecordingOutput)";
    EXPECT_EQ(engine().EarlyEndText(), early);
    EXPECT_EQ(log->Count(early), 1);
    std::ostringstream report;
    ASSERT_TRUE(engine().WriteReport(report));
    EXPECT_NE(report.str().find("Total Build Time elapsed: "), std::string::npos);
    EXPECT_NE(report.str().find("\n" + early + "\n"), std::string::npos) << report.str();

    // A build that ran to its end says nothing; one cancelled as its first tile starts left
    // every output as it was.
    outs[1]->rowTaken = nullptr;
    TiledBuildAndWait();
    EXPECT_EQ(engine().EarlyEndText(), "");
    EXPECT_EQ(outs[2]->Writes().size(), 1u);
    EXPECT_EQ(log->Count(early), 1);
    struct CancelAtFirstTile : BuildEngineProgressFunctor {
        BuildEngine* engine = nullptr;
        void TileStarting(Coord, ::BuildTask&) override { engine->RequestStop(); }
    } cancelAtStart;
    cancelAtStart.engine = &engine();
    TiledBuildAndWait(&cancelAtStart);
    const std::string none = "Tiled build cancelled: written: none; left as they were: Height (RecordingOutput), Mesh "
                             "(RecordingOutput), Colour (RecordingOutput)";
    EXPECT_EQ(engine().EarlyEndText(), none);
    EXPECT_EQ(log->Count(none), 1);
    EXPECT_EQ(outs[2]->Writes().size(), 1u);
}

// Outputs are named in the build's lines as the user knows them: by their own name, or, without
// one, by the file they write; the place in the graph only where that still leaves two alike.
TEST_F(TiledBuildTest, OutputsAreNamedByTheirNameOrTheirFile) {
    Plain* gen = Add<Plain>("Gen", 0, 1, PositionGenerator());
    struct Named {
        const char* name;   // "" for none of its own
        const char* file;
        IntPoint at;
        const char* label;
    } named[] = {
        {"Terrain", "t.png", {0, 0}, "Terrain (RecordingOutput)"},
        {"", "height.raw", {200, 0}, "height.raw (RecordingOutput)"},
        {"", "height.ter", {200, 60}, "height.ter (RecordingOutput)"},
        {"", "same.png", {400, 0}, "same.png (RecordingOutput) at (400, 0)"},
        {"", "same.png", {400, 60}, "same.png (RecordingOutput) at (400, 60)"},
        {"", "", {600, 0}, "RecordingOutput"},
    };
    std::vector<RecordingOutput*> outs;
    for (const Named& n : named) {
        RecordingOutput* out = Add<RecordingOutput>(n.name);
        out->target = n.file;
        out->SetPosition(n.at);
        ASSERT_TRUE(Link(gen, out));
        outs.push_back(out);
    }
    SetTiles(1, 1);
    TiledBuildAndWait();
    ASSERT_EQ(engine().outputFates.size(), std::size(named));
    for (size_t i = 0; i < std::size(named); ++i) {
        EXPECT_EQ(DeviceFailureLabel(outs[i]), named[i].label);
        EXPECT_EQ(engine().outputFates[i].device, named[i].label);
    }
    EXPECT_EQ(DeviceShownName(outs[1]), "height.raw");
    EXPECT_EQ(DeviceShownName(gen), "Gen");
}

TEST_F(TiledBuildTest, TileProgressCountsTheWorldsDevices) {
    for (int i = 0; i < 8; ++i) Add<Plain>("D", 0, 1);
    BuildEngine& e = engine();
    BuildTask t;
    e.tasks.assign(1, t);
    BuildWorker worker;
    worker.taskIndex = 0;
    e.world = &world();
    BuildEngine::TiledProgress p(&e, &worker);
    for (int i = 0; i < 3; ++i) p.DeviceFinished(nullptr);
    EXPECT_EQ(e.tasks[0].percent, 37);
    EXPECT_TRUE(p.Progress(nullptr, 50));
    EXPECT_EQ(e.tasks[0].percent, 43);

    // A device's work items report from pool threads while the tile's worker counts devices.
    std::vector<std::thread> reporters;
    for (int n = 0; n < 3; ++n)
        reporters.emplace_back([&p] {
            for (int percent = 0; percent <= 100; ++percent) p.Progress(nullptr, percent);
        });
    reporters.emplace_back([&p] { p.DeviceFinished(nullptr); });
    for (std::thread& t : reporters) t.join();
    EXPECT_EQ(p.devicesDone, 4);
    EXPECT_GE(e.tasks[0].percent, 37);
    EXPECT_LE(e.tasks[0].percent, 62);
    e.tasks.clear();
}

TEST_F(TiledBuildTest, BitmapsTextAndEmptyInputs) {
    // Input 0 a bitmap, input 1 text, input 2 nothing.
    Plain* bmp = Add<Plain>("Bmp", 0, 1, [](Plain& d, BuildContext& c) {
        BMPacketRef b = BMPacket::CreateWithArea(c.area);
        for (int r = 0; r < b->Height(); ++r)
            for (int col = 0; col < b->Width(); ++col) {
                const float v = Terrain(CellX(c.area, col), CellY(c.area, r));
                b->At(col, r) = {v, 1.0f - v, 0.5f};
            }
        d.SetOutput(b, 0, c);
        return true;
    });
    Plain* txt = Add<Plain>("Txt", 0, 1, [](Plain& d, BuildContext& c) {
        PacketRef t = CreatePacketOfType(PACKET_TEXT);
        t->SetTag("text");
        d.SetOutput(t, 0, c);
        return true;
    });
    bmp->SetOutputType(0, PACKET_BITMAP);
    txt->SetOutputType(0, PACKET_TEXT);
    RecordingOutput* out = Add<RecordingOutput>("Out", 3);
    ASSERT_TRUE(world().Connect(bmp->outputs[0], out->inputs[0], false));
    ASSERT_TRUE(world().Connect(txt->outputs[0], out->inputs[1], false));
    SetTiles(2, 2);
    TiledBuildAndWait();
    ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    std::vector<RecordingOutput::Written> w = out->Writes();
    ASSERT_EQ(w.size(), 4u);
    for (const auto& x : w) {
        BMPacketRef b = CastToBMPacket(x.packets[0]);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Width(), 16);
        EXPECT_TRUE(CastToTextPacket(x.packets[1]));
        EXPECT_FALSE(x.packets[2]);
    }

    tiles().options |= TiledCommonData::kOptionMerge;
    out->streamRows = true;   // the text at input 1 needs the whole write
    TiledBuildAndWait();
    ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    w = out->Writes();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w.back().mode, PacketList::SingleBuild);
    BMPacketRef whole = CastToBMPacket(w.back().packets[0]);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->Width(), 32);
    EXPECT_EQ(whole->Height(), 32);
    EXPECT_TRUE(CastToTextPacket(w.back().packets[1]));
    EXPECT_FALSE(w.back().packets[2]);
}

TEST_F(TiledBuildTest, UnusableTileSettingsAreRefused) {
    SetTiles(0, 2);
    EXPECT_THROW(engine().StartTiledBuild(&world(), nullptr), BuildException);
    EXPECT_TRUE(engine().IsFinished());
    EXPECT_THROW(engine().StartTiledBuild(nullptr, nullptr), BuildException);
}
