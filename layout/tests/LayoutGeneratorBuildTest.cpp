// The layout generator device: its build (snapshot, quality, passes, breakup, workers, stop
// and failure), its copy, its parameter command and its "LAYG" record.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/noise/BreakupSource.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/DeviceWorldBuilder.h"
#include "layout/LayoutGenerator.h"
#include "layout/LayoutHooks.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "layout/tests/LayoutTestSupport.h"

using layouttest::Bytes;
using layouttest::LoadFrom;
using layouttest::SavedBytes;

namespace {

// A box that records the grid it renders on, and can fail.
class ProbeBox : public BoxShape {
public:
    // Static, so a width noted by a clone of the probe reaches the test too, and atomic because
    // pool workers may render at the same time.
    static inline std::atomic<int> lastWidth{0};
    // Keeps the copy a probe and carries its fails flag along; a plain box would neither note the
    // width nor throw.
    LayoutShape* Clone() const override { return new ProbeBox(*this); }
    bool RenderWindow(float* coverage, float* height, const CellWindow& window, const ShapeRenderContext& context,
                      const ShapeRenderCache* cache) const override
    {
        // Thrown before the width is noted, so a failing render leaves lastWidth as it was.
        if (fails)
            throw Tellurix::TXException("probe failed");
        lastWidth = context.area.width;
        return BoxShape::RenderWindow(coverage, height, window, context, cache);
    }
    bool fails = false;
};

// Answers false from the (stopAfter + 1)-th progress report on.
class StoppingBuilder : public DeviceWorldBuilder {
public:
    // With stopAfter = 1 the first report counts to 1 and goes on, the second counts to 2 and
    // stops. The counter is atomic because reports may come from several threads.
    bool Progress(Device*, int, int) override { return ++reports <= stopAfter; }
    std::atomic<int> reports{0};
    int stopAfter = 0;
};

using layouttest::TestLayoutDocument;

// A world holding one generator, its result sets, and grids to build on.
struct LayoutBuild : ::testing::Test {
    // Held by pointer so that a test can swap in a fresh host, and with it a fresh pool, halfway
    // through.
    std::unique_ptr<HostGlobalAccess> host = std::make_unique<HostGlobalAccess>();
    Tellurix::HeadlessDocument document;
    Tellurix::ScriptedUI ui;
    layouttest::GeneratorWorld parts;
    // These three are views into parts and must be declared after it. As gen and world are
    // references to the pointers themselves, they follow along when MakeWorld puts new objects
    // there.
    std::unique_ptr<BuildResultSet>* sets = parts.sets;
    std::unique_ptr<DeviceWorld>& world = parts.world;
    LayoutGenerator*& gen = parts.gen;
    bool poolStarted = false;

    void SetUp() override
    {
        // The global services go in before the world is made, so its devices find them from the
        // start.
        Tellurix::SetGlobalAccess(host.get());
        Tellurix::SetDocument(&document);
        Tellurix::SetUIServices(&ui);
        MakeWorld();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the world goes while host, document and pool are still there, then
        // the workers stop, and the global pointers are cleared last.
        DropWorld();
        if (poolStarted)
            host->poolImpl.Stop();
        Tellurix::SetUIServices(nullptr);
        Tellurix::SetDocument(nullptr);
        Tellurix::SetGlobalAccess(nullptr);
    }
    void MakeWorld() { parts.Make(); }
    void DropWorld() { parts.Drop(); }
    void StartPool(int workers)
    {
        // The flag is what makes TearDown stop the pool; a pool started without this method would
        // not be stopped there.
        host->poolImpl.Start(workers, 0);
        poolStarted = true;
    }
    // A square grid from the origin with n samples per side, both edges included, so the spacing
    // is extent / (n - 1). Grid(41) has a step of 0.25, which puts cell (20, 20) at world (5, 5).
    static WorldArea Grid(int n, float extent = 10.0f)
    {
        WorldArea a;
        a.SetExtents(0, 0, extent, extent);
        a.SetSize(n, n);
        return a;
    }
    // Clears the results first, so Output can't return something from an earlier build. Without a
    // builder there is nobody to stop the build.
    int Build(const WorldArea& a, bool threads = false, DeviceWorldBuilder* builder = nullptr)
    {
        sets[0]->Clear();
        BuildContext c(builder, sets[0].get());
        c.area = a;
        c.threadsAllowed = threads;
        c.terminal = true;
        return gen->Build(c);
    }
    // Packet 0 holds the heights and packet 1 the mask. The result is null after a build that
    // failed or was stopped.
    HFieldRef Output(int i) { return CastToHField(sets[0]->doGetDevice(gen).GetPacket(RESULT_SLOT_OUTPUT, i)); }
    // Copies the cells out, so they outlive the next Build, which clears the result set. Gives an
    // empty vector when there is no output.
    std::vector<float> Cells(int i)
    {
        HFieldRef f = Output(i);
        return f ? std::vector<float>(f->cells, f->cells + f->CellCount()) : std::vector<float>{};
    }
    // The name must be one of the generator's parameters, since the found pointer is dereferenced
    // directly.
    Parameter& Param(const char* name) { return *gen->Parameters().Find(name); }

    // Adds a square centred on (x, y) whose size is the full side: 6 around 5 reaches from 2 to 8.
    // The generator holds the shape afterwards, and the returned pointer lets a test go on editing
    // it.
    BoxShape* Box(float x, float y, float size, float strength = 1.0f, int32_t op = SHAPE_OP_MAXIMUM)
    {
        auto* b = static_cast<BoxShape*>(gen->CreateShape(kShapeBox));
        b->position = {x, y};
        b->size = {size, size};
        b->falloff = 0.5f;
        b->strength = strength;
        b->op = op;
        gen->AddShape(b);
        return b;
    }
    // A few shapes of every kind that overlap.
    void Populate()
    {
        // Other tests count on this order: the line is shape 3, the polygon shape 4, and the one
        // subtracting box comes last.
        Box(3, 3, 3);
        Box(4, 4, 3, 0.6f);
        auto* c = static_cast<CircleShape*>(gen->CreateShape(kShapeCircle));
        c->position = {6, 6};
        c->radius = 2;
        c->falloff = 1;
        gen->AddShape(c);
        auto* line = static_cast<LineNetwork*>(gen->CreateShape(kShapeLines));
        line->vertices = {{1, 8, 0.3f, 1}, {5, 2}, {9, 8, 0.9f, 1}};
        line->handles.resize(3);
        line->falloff = 0.8f;
        // Runs after the vertices are set and the handles have the same length, because it works
        // on both.
        line->SmoothHandles();
        gen->AddShape(line);
        auto* poly = static_cast<PolyShape*>(gen->CreateShape(kShapePolygon));
        poly->vertices = {{6, 1}, {9, 1}, {9, 4}, {7, 3}};
        poly->handles.resize(4);
        poly->UpdateVertexValues();
        gen->AddShape(poly);
        Box(5, 5, 2, 0.4f, SHAPE_OP_SUBTRACT);
    }
};

// The offsets must depend on the seed alone. If the calls shared a random state, two threads with
// different seeds would disturb each other's numbers. Each thread writes its own row, so the test
// adds no race itself.
TEST(LayoutBreakup, NoiseOffsetsOfSeeds2And3AlsoOnTwoThreadsAtOnce)
{
    const FloatPoint a = LayoutGenerator::BreakupNoiseOffsets(2), b = LayoutGenerator::BreakupNoiseOffsets(3);
    EXPECT_EQ(a.x, 0.17578125f);
    EXPECT_EQ(a.y, 114.125f);
    EXPECT_EQ(b.x, 0.1875f);
    EXPECT_EQ(b.y, 28.109375f);
    FloatPoint seen[2][200];
    std::thread t0([&] { for (auto& p : seen[0]) p = LayoutGenerator::BreakupNoiseOffsets(2); });
    std::thread t1([&] { for (auto& p : seen[1]) p = LayoutGenerator::BreakupNoiseOffsets(3); });
    t0.join();
    t1.join();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen[0][i].y, 114.125f);
        EXPECT_EQ(seen[1][i].y, 28.109375f);
    }
}

TEST_F(LayoutBuild, FastQualityWorksOnAQuarterGridAndKeepsTinyGrids)
{
    auto* probe = new ProbeBox;
    probe->position = {5, 5};
    probe->size = {4, 4};
    gen->AddShape(probe);
    Param("Quality").value.i = 0;
    // 1024 steps divided by 4 are 256, so 257 samples keep both edges. The result is brought back
    // to 1025, where cell 512 is the centre of the box.
    ASSERT_EQ(Build(Grid(1025)), BUILD_DONE);
    EXPECT_EQ(ProbeBox::lastWidth.load(), 257);
    EXPECT_EQ(Output(0)->Width(), 1025);
    EXPECT_EQ(Output(1)->Height(), 1025);
    EXPECT_EQ(Output(0)->At(512, 512), 1.0f);
    // Two steps can't be divided by 4, so a grid of 3 is rendered as it is. The finite check would
    // catch a division by zero steps on the way back up.
    ASSERT_EQ(Build(Grid(3)), BUILD_DONE);
    EXPECT_EQ(ProbeBox::lastWidth.load(), 3);
    for (float v : Cells(0))
        EXPECT_TRUE(std::isfinite(v));
    Param("Quality").value.i = 1;
    ASSERT_EQ(Build(Grid(65)), BUILD_DONE);
    EXPECT_EQ(ProbeBox::lastWidth.load(), 65);
}

TEST_F(LayoutBuild, SubtractShapesRunLastWhereverTheyStand)
{
    Box(5, 5, 6);
    BoxShape* hole = Box(5, 5, 2, 0.5f, SHAPE_OP_SUBTRACT);
    // Taking the shape out hands it back to the test, and inserting it at the front returns it to
    // the generator, so it is not deleted here.
    ASSERT_TRUE(gen->RemoveShape(hole));
    ASSERT_TRUE(gen->InsertShapeAtFront(hole));
    ASSERT_EQ(gen->shapes.front()->op, SHAPE_OP_SUBTRACT);
    ASSERT_EQ(Build(Grid(41)), BUILD_DONE);
    // The box gives 1 and the hole takes 0.5 away. Were the hole applied first, in list order, it
    // would subtract from 0 and the box would then raise the cell to 1. The mask below keeps its
    // 1, as subtracting lowers only the height.
    EXPECT_FLOAT_EQ(Output(0)->At(20, 20), 0.5f);
    EXPECT_EQ(Output(0)->At(4, 4), 0.0f);
    EXPECT_EQ(Output(1)->At(20, 20), 1.0f);
}

// Cell (16, 20) is world (4, 5), inside both boxes, which reach from 1 to 5 and from 3 to 7 in x.
// Cell (40, 40) is the far corner, which neither covers, so it shows the bare background.
TEST_F(LayoutBuild, BackgroundAndInputDecideBetweenOpsAndAlphaBlendingForBothStrengthMethods)
{
    Box(3, 5, 4, 0.8f);
    Box(5, 5, 4, 0.4f);
    for (int method : {0, 1}) {
        Param("Strength Method").value.i = method;
        Param("Background Value").value.f = 0.0f;
        ASSERT_EQ(Build(Grid(41)), BUILD_DONE);
        // Maximum: the higher box wins where they overlap.
        EXPECT_FLOAT_EQ(Output(0)->At(16, 20), 0.8f) << method;
        Param("Background Value").value.f = 0.5f;
        ASSERT_EQ(Build(Grid(41)), BUILD_DONE);
        // Alpha blending over 0.5: the later box lies on top.
        EXPECT_FLOAT_EQ(Output(0)->At(16, 20), 0.4f) << method;
        EXPECT_FLOAT_EQ(Output(0)->At(40, 40), 0.5f) << method;
    }
}

TEST_F(LayoutBuild, AnInputTerrainIsBlendedOver)
{
    // A second generator makes a flat 0.25 terrain for the first.
    auto* ground = new LayoutGenerator;
    world->AddDevice(ground);
    ground->Parameters().Find("Background Value")->value.f = 0.25f;
    ASSERT_TRUE(world->Connect(ground->Outputs()[0], gen->Inputs()[0], false));
    Box(5, 5, 4, 0.7f);
    // Both generators build into the same result set, ground first, because gen takes its input
    // from the result found there. Clearing between the two would lose the terrain.
    sets[0]->Clear();
    BuildContext c(nullptr, sets[0].get());
    c.area = Grid(41);
    ASSERT_EQ(ground->Build(c), BUILD_DONE);
    c.terminal = true;
    ASSERT_EQ(gen->Build(c), BUILD_DONE);
    EXPECT_FLOAT_EQ(Output(0)->At(20, 20), 0.7f);
    // World (0.25, 0.25) lies outside the box, so the terrain comes through unchanged.
    EXPECT_FLOAT_EQ(Output(0)->At(1, 1), 0.25f);
}

TEST_F(LayoutBuild, InvertedEmptyLayoutIsOneAndNaNBecomesOne)
{
    // No shapes leave the heights at 0, and inverting turns that into 1.
    gen->invertOutput = 1;
    gen->plainMask = 1;
    ASSERT_EQ(Build(Grid(9)), BUILD_DONE);
    for (float v : Cells(0))
        ASSERT_EQ(v, 1.0f);
    EXPECT_EQ(Output(0)->displayHint, 1);
    EXPECT_EQ(Output(1)->displayHint, 1);
    gen->invertOutput = 0;
    // A NaN strength makes NaN heights under the box, and cell (4, 4) of nine is its centre. The
    // final clamp has to catch NaN apart, since it compares false with both limits.
    Box(5, 5, 4, std::nanf(""));
    ASSERT_EQ(Build(Grid(9)), BUILD_DONE);
    EXPECT_EQ(Output(0)->At(4, 4), 1.0f);
}

TEST_F(LayoutBuild, BreakupFieldsMoveTheEdgesOnlyWhenEnabledWithAnAmount)
{
    Box(5, 5, 4);
    ASSERT_EQ(Build(Grid(65)), BUILD_DONE);
    const std::vector<float> plain = Cells(0);
    Param("Breakup Enable").value.b = 1;
    // Enabled with an amount of 0 must give the very same cells, so the comparison is exact and
    // not within a tolerance.
    Param("Shape Breakup").value.f = 0.0f;
    ASSERT_EQ(Build(Grid(65)), BUILD_DONE);
    EXPECT_EQ(Cells(0), plain);
    Param("Shape Breakup").value.f = 1.0f;
    Param("Shape Roughness").value.i = 1;
    ASSERT_EQ(Build(Grid(65)), BUILD_DONE);
    EXPECT_NE(Cells(0), plain);
    BuildContext c(nullptr, sets[0].get());
    c.area = Grid(65);
    // The fields are used as offsets around 0.5, so values far outside 0..1 would push samples too
    // far. The last check makes sure that the field is not flat.
    HFieldRef f = gen->MakeBreakupField(2, c);
    float lo = 1, hi = 0;
    for (uint64_t i = 0; i < f->CellCount(); ++i) {
        lo = std::min(lo, f->cells[i]);
        hi = std::max(hi, f->cells[i]);
    }
    EXPECT_GE(lo, -0.3f);   // about 0..1
    EXPECT_LE(hi, 1.3f);
    EXPECT_GT(hi - lo, 0.1f);
}

TEST_F(LayoutBuild, OutputsAreTheSameWithOneTwoAndEightWorkers)
{
    std::vector<float> results[3][2];
    // With the building thread these are one, two and eight threads. The first round uses the
    // fixture's own host, with no pool started and threads off.
    const int workers[3] = {0, 1, 7};   // pool workers beside the building thread
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            // The order matters: the world goes while its host still lives, the workers stop, and
            // the global pointer is cleared before the old host is destroyed. Only then are the
            // new host and world put in place.
            DropWorld();
            if (poolStarted)
                host->poolImpl.Stop();
            Tellurix::SetGlobalAccess(nullptr);
            host = std::make_unique<HostGlobalAccess>();
            Tellurix::SetGlobalAccess(host.get());
            // The new host's pool has not been started yet, so a Stop from here on would be meant
            // for the old one.
            poolStarted = false;
            MakeWorld();
            StartPool(workers[k]);
        }
        Populate();
        Param("Breakup Enable").value.b = 1;
        ASSERT_EQ(Build(Grid(129), k > 0), BUILD_DONE);
        results[k][0] = Cells(0);
        results[k][1] = Cells(1);
    }
    for (int k = 1; k < 3; ++k) {
        // Exact equality: the way work is split over threads must not change even the last bit.
        EXPECT_EQ(results[k][0], results[0][0]) << workers[k];
        EXPECT_EQ(results[k][1], results[0][1]) << workers[k];
    }
}

TEST_F(LayoutBuild, AFailingShapeFailsTheBuildAndAStopLeavesItNotBuilt)
{
    StartPool(3);
    Populate();
    // Taken before the failing build, so a grid that the build leaves behind would raise the
    // count.
    const int before = host->packetImpl.GetPacketCount();
    auto* probe = new ProbeBox;
    probe->size = {2, 2};
    probe->fails = true;
    gen->AddShape(probe);
    EXPECT_EQ(Build(Grid(65), true), BUILD_FAILED);
    EXPECT_EQ(Output(0), nullptr);
    EXPECT_EQ(host->packetImpl.GetPacketCount(), before);

    probe->fails = false;
    StoppingBuilder stopper;
    // The first report passes and the second stops, so the build is under way when it is told to
    // end.
    stopper.stopAfter = 1;
    EXPECT_EQ(Build(Grid(65), true, &stopper), BUILD_NOT_BUILT);
    EXPECT_EQ(Output(0), nullptr);
    EXPECT_EQ(host->packetImpl.GetPacketCount(), before);
    // The same generator then builds normally, so neither the failure nor the stop has left it in
    // a state that blocks later builds.
    EXPECT_EQ(Build(Grid(65), true), BUILD_DONE);
}

TEST_F(LayoutBuild, BuildsRenderASnapshotWhileAnotherThreadEditsTheShapes)
{
    StartPool(3);
    Populate();
    BoxShape* moving = Box(2, 2, 1);
    std::atomic<bool> stop{false};
    // Each round holds the generator's lock while it moves one box and adds, removes and deletes
    // another. A build that rendered the live shapes outside the lock could read the deleted one.
    // The mutex is recursive, so methods called here may lock it again.
    std::thread editor([&] {
        for (int i = 0; !stop; ++i) {
            std::lock_guard<std::recursive_mutex> g(gen->Lock());
            moving->position = {2.0f + 0.01f * static_cast<float>(i % 100), 2.0f};
            BoxShape* extra = static_cast<BoxShape*>(gen->CreateShape(kShapeBox));
            gen->AddShape(extra);
            gen->RemoveShape(extra);
            delete extra;
        }
    });
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Build(Grid(65), true), BUILD_DONE);
    // Set before the join, as the editor loops until it sees the flag.
    stop = true;
    editor.join();
}

// What a tiled build relies on: a build over part of the world gives the cells of the whole
// build there (the shapes and the breakup depend on world position only).
TEST_F(LayoutBuild, ATileBuildsTheCellsOfTheWholeBuildWhereItLies)
{
    Populate();
    Param("Breakup Enable").value.b = 1;
    Param("Shape Breakup").value.f = 0.5f;
    const WorldArea whole = Grid(129);
    ASSERT_EQ(Build(whole), BUILD_DONE);
    HFieldRef all = Output(0), allMask = Output(1);
    // Each entry is first column, first row and size. All three stay within samples 0 to 128: the
    // first ends at column 80, the others reach the last row at 80 + 48 and 96 + 32.
    for (auto [c0, r0, size] : {std::tuple{32, 16, 49}, std::tuple{0, 80, 49}, std::tuple{96, 96, 33}}) {
        WorldArea tile;
        const float step = (whole.x1 - whole.x0) / 128.0f;
        // The extents run from the first sample to the last, which is size - 1 steps. With size
        // steps the tile's samples would fall between those of the whole grid.
        tile.SetExtents(static_cast<float>(c0) * step, static_cast<float>(r0) * step,
                        static_cast<float>(c0 + size - 1) * step, static_cast<float>(r0 + size - 1) * step);
        tile.SetSize(size, size);
        ASSERT_EQ(Build(tile), BUILD_DONE);
        HFieldRef part = Output(0), partMask = Output(1);
        float worst = 0.0f;
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) {
                worst = std::max(worst, std::fabs(part->At(c, r) - all->At(c0 + c, r0 + r)));
                worst = std::max(worst, std::fabs(partMask->At(c, r) - allMask->At(c0 + c, r0 + r)));
            }
        // Not exact, because the two grids compute the same world position from different origins
        // and may round differently.
        EXPECT_LT(worst, 1e-4f) << c0 << "," << r0;
    }
}

// ---- copies, commands, records ----

TEST_F(LayoutBuild, CopyFromClonesShapesStoragesAndWeldsOntoTheCopies)
{
    Populate();
    LineNetwork* line = nullptr;
    PolyShape* poly = nullptr;
    // Picks the first line and the first polygon, shapes 3 and 4 of Populate, which the weld
    // checks below expect.
    for (LayoutShape* s : gen->shapes) {
        if (!line)
            line = dynamic_cast<LineNetwork*>(s);
        if (!poly)
            poly = dynamic_cast<PolyShape*>(s);
    }
    gen->welds.push_back({line, poly, 2, 1});
    gen->plainMask = 1;
    gen->storages[kShapeBox]->counter = 9;
    auto* copy = new LayoutGenerator;
    world->AddDevice(copy);
    copy->CopyFrom(gen);
    ASSERT_EQ(copy->shapes.size(), gen->shapes.size());
    for (size_t i = 0; i < copy->shapes.size(); ++i) {
        EXPECT_NE(copy->shapes[i], gen->shapes[i]);
        EXPECT_EQ(copy->shapes[i]->owner, copy);
        // The storage must be the copy's own; one shared with gen would be left dangling once gen
        // is gone.
        EXPECT_EQ(copy->shapes[i]->storage, copy->FindStorage(copy->shapes[i]));
        EXPECT_EQ(copy->shapes[i]->GetTypeId(), gen->shapes[i]->GetTypeId());
    }
    ASSERT_EQ(copy->subtractive.size(), 1u);
    EXPECT_EQ(copy->subtractive[0], copy->shapes.back());
    ASSERT_EQ(copy->welds.size(), 1u);
    // Welds hold pointers, so the copy has to translate them by position in the list and not take
    // them over.
    EXPECT_EQ(copy->welds[0].shapeA, copy->shapes[3]);
    EXPECT_EQ(copy->welds[0].shapeB, copy->shapes[4]);
    EXPECT_EQ(copy->storages[kShapeBox]->counter, 9u);
    EXPECT_EQ(copy->plainMask, 1);
    // A weld naming a shape outside the list has no copy and is dropped.
    BoxShape stray;
    gen->welds.push_back({&stray, poly, 0, 0});
    // This second copy goes onto a generator that already has shapes and a weld, so a count of 1
    // also shows that the old weld did not stay beside the new one.
    copy->CopyFrom(gen);
    EXPECT_EQ(copy->welds.size(), 1u);
}

TEST_F(LayoutBuild, EditParametersHandsTheGeneratorToTheDocumentAndAnswersFalse)
{
    // With no layout document set the call must simply answer false.
    EXPECT_FALSE(gen->EditParameters());
    TestLayoutDocument doc;
    Tellurix::SetLayoutDocument(&doc);
    EXPECT_FALSE(gen->EditParameters());
    // Cleared right after the call, because doc is a local object and the global pointer would
    // outlive it.
    Tellurix::SetLayoutDocument(nullptr);
    ASSERT_EQ(doc.edited.size(), 1u);
    EXPECT_EQ(doc.edited[0], gen);
}

std::string BaseRecord(LayoutGenerator& g)
{
    // Writes just the device base record, which closes each generator record put together by hand
    // below. The check is an EXPECT because ASSERT can't be used in a function that returns a
    // value.
    std::ostringstream os(std::ios::binary);
    Tellurix::BinaryWriter out(os);
    EXPECT_TRUE(g.SaveBase(out));
    return os.str();
}

TEST_F(LayoutBuild, RecordRoundTripAndOlderVersions)
{
    Populate();
    gen->welds.push_back({gen->shapes[3], gen->shapes[4], 0, 2});
    gen->invertOutput = 1;
    std::string saved = SavedBytes(*gen);
    EXPECT_EQ(saved.substr(0, 5), std::string("LAYG\x05", 5));
    LayoutGenerator back;
    ASSERT_TRUE(LoadFrom(back, saved));
    EXPECT_EQ(back.shapes.size(), gen->shapes.size());
    EXPECT_EQ(back.subtractive.size(), 1u);
    ASSERT_EQ(back.welds.size(), 1u);
    EXPECT_EQ(back.welds[0].shapeB, back.shapes[4]);
    EXPECT_EQ(back.invertOutput, 1);
    // The same bytes up to the device base record, which carries each device's own id.
    const size_t baseAt = saved.rfind("SPRK");
    // The last "SPRK" marks where the device's own part begins; what stands before it has to match
    // byte for byte.
    EXPECT_EQ(SavedBytes(back).substr(0, baseAt), saved.substr(0, baseAt));

    const std::string base = BaseRecord(back);
    std::unique_ptr<LayoutShape> box(back.CreateShape(kShapeBox));
    const std::string boxRecord = Bytes()(kShapeBox).Raw(SavedBytes(*box)).s;
    // Skips tag 4, version 1, size 8 and angle 4, which leaves the base chunk for use under a line
    // head.
    const std::string baseChunk = SavedBytes(*box).substr(17);
    // A line record of version 1 naming legacy point 1.
    const std::string legacyLine = Bytes()(kShapeLines).Tag("TENL")(uint8_t(1)).Tag("ASBL")(uint8_t(1))(int32_t(2))(int32_t(1))(int32_t(0)).Raw(baseChunk).s;
    // Version 2: the legacy table, the shapes, no flags, no welds.
    LayoutGenerator v2;
    // Set to 1 beforehand, so that a reader which resets missing flags would be noticed.
    v2.plainMask = 1;
    ASSERT_TRUE(LoadFrom(v2, Bytes().Tag("LAYG")(uint8_t(2))(int32_t(2))(1.0f)(2.0f)(0.5f)(int32_t(1))(int32_t(77))(3.0f)(4.0f)(0.25f)(int32_t(1))(int32_t(-1))
                                  (int32_t(2)).Raw(boxRecord).Raw(legacyLine).Raw(base).s));
    ASSERT_EQ(v2.shapes.size(), 2u);
    EXPECT_EQ(v2.plainMask, 1);   // no flag bytes: kept
    EXPECT_EQ(v2.legacyPoints[0].reserved, 0);   // the last 4 bytes zeroed
    auto* line = static_cast<LineNetwork*>(v2.shapes[1]);
    // The line names legacy points 1 and 0 in that order. Vertex 0 therefore gets x = 3 from the
    // second entry, and vertex 1 gets y = 2 from the first.
    EXPECT_EQ(line->vertices[0].x, 3.0f);
    EXPECT_EQ(line->vertices[1].y, 2.0f);
    // Version 3: 2184 bytes skipped before the flags.
    LayoutGenerator v3;
    // The filler is 0x7f and the flags are 1, so a skip that ends early would read 0x7f as a flag.
    ASSERT_TRUE(LoadFrom(v3, Bytes().Tag("LAYG")(uint8_t(3))(int32_t(0))(int32_t(1)).Raw(boxRecord).Raw(std::string(2184, '\x7f'))(uint8_t(1))(uint8_t(1)).Raw(base).s));
    EXPECT_EQ(v3.plainMask, 1);
    EXPECT_EQ(v3.invertOutput, 1);
    // Version 4: legacy points and flags, no skip, no welds.
    LayoutGenerator v4;
    // The flags come as plainMask, then invertOutput, so 0 and 1 here set the second.
    ASSERT_TRUE(LoadFrom(v4, Bytes().Tag("LAYG")(uint8_t(4))(int32_t(2))(1.0f)(2.0f)(0.5f)(int32_t(1))(int32_t(5))(3.0f)(4.0f)(0.25f)(int32_t(1))(int32_t(5))
                                  (int32_t(1)).Raw(legacyLine)(uint8_t(0))(uint8_t(1)).Raw(base).s));
    EXPECT_EQ(v4.invertOutput, 1);
    EXPECT_EQ(v4.legacyPoints.size(), 2u);
    EXPECT_EQ(static_cast<LineNetwork*>(v4.shapes[0])->vertices[0].value, 0.25f);
    // Above 5 reads as 5.
    std::string v9 = saved;
    // Byte 4 is the version, right after the tag. The rest remains a version 5 record.
    v9[4] = 9;
    LayoutGenerator later;
    EXPECT_TRUE(LoadFrom(later, v9));
    EXPECT_EQ(later.shapes.size(), gen->shapes.size());
}

TEST_F(LayoutBuild, HostileRecordsFailOrDropWhatTheyCannotName)
{
    const std::string base = BaseRecord(*gen);
    std::unique_ptr<LayoutShape> box(gen->CreateShape(kShapeBox));
    const std::string boxRecord = Bytes()(kShapeBox).Raw(SavedBytes(*box)).s;
    LayoutGenerator g;
    // The same generator takes all these loads in turn, so each must cope with what the one before
    // left in it.
    EXPECT_FALSE(LoadFrom(g, Bytes().Tag("LAYG")(uint8_t(1))(int32_t(0)).Raw(base).s));
    EXPECT_FALSE(LoadFrom(g, Bytes().Tag("LAYX")(uint8_t(5))(int32_t(0)).Raw(base).s));
    // So many legacy points of 20 bytes each can't be in the record, and the count has to be
    // refused before memory is taken for it.
    EXPECT_FALSE(LoadFrom(g, Bytes().Tag("LAYG")(uint8_t(4))(int32_t(0x10000000)).Raw(base).s));
    EXPECT_FALSE(LoadFrom(g, Bytes().Tag("LAYG")(uint8_t(5))(int32_t(0x7FFFFFFF)).Raw(base).s));
    EXPECT_FALSE(LoadFrom(g, Bytes().Tag("LAYG")(uint8_t(5))(int32_t(-1)).Raw(base).s));
    // substr(4) removes the box's own id, so the group id stands in its place before an otherwise
    // good box.
    EXPECT_FALSE(LoadFrom(g, Bytes().Tag("LAYG")(uint8_t(5))(int32_t(1))(kShapeGroup).Raw(boxRecord.substr(4)).Raw(base).s));
    // Truncated after the first shape: false, the shape read stays.
    EXPECT_FALSE(LoadFrom(g, Bytes().Tag("LAYG")(uint8_t(5))(int32_t(2)).Raw(boxRecord).Raw(boxRecord.substr(0, 9)).s));
    // The second shape ends after id, tag and version, 9 bytes. The count of 1 also shows that
    // shapes of earlier loads are not added to.
    EXPECT_EQ(g.shapes.size(), 1u);
    // Welds outside the list or outside the shape's vertices are dropped.
    auto* line = static_cast<LineNetwork*>(gen->CreateShape(kShapeLines));
    line->vertices = {{0, 0}, {1, 1}};
    line->handles.resize(2);
    const std::string lineRecord = Bytes()(kShapeLines).Raw(SavedBytes(*line)).s;
    delete line;
    // The four welds are shapes 0 and 1 at vertices 1 and 0, which is good, then one naming shape
    // 5, one naming vertex 2 of a two-vertex line, and one naming shape -1. Dropping the last
    // three does not fail the load, unlike the impossible weld count below.
    ASSERT_TRUE(LoadFrom(g, Bytes().Tag("LAYG")(uint8_t(5))(int32_t(2)).Raw(lineRecord).Raw(lineRecord)(uint8_t(0))(uint8_t(0))
                                 (int32_t(4))(int32_t(0))(int32_t(1))(int32_t(1))(int32_t(0))
                                 (int32_t(0))(int32_t(5))(int32_t(0))(int32_t(0))
                                 (int32_t(0))(int32_t(1))(int32_t(2))(int32_t(0))
                                 (int32_t(-1))(int32_t(1))(int32_t(0))(int32_t(0)).Raw(base).s));
    ASSERT_EQ(g.welds.size(), 1u);
    EXPECT_EQ(g.welds[0].vertexA, 1);
    EXPECT_FALSE(LoadFrom(g, Bytes().Tag("LAYG")(uint8_t(5))(int32_t(0))(uint8_t(0))(uint8_t(0))(int32_t(0x40000000)).Raw(base).s));
}

} // namespace

namespace {

// The sample point of cell (i, j), as the render contract defines it.
FloatPoint SamplePoint(const ShapeRenderContext& rc, int i, int j, float d)
{
    // 0.5 is the neutral value, as it leaves no shift. A field value of 0.75 with d = 2 moves the
    // sample by 0.5. Field A moves x and field B moves y.
    BreakupSource a, b;
    a.Assign(rc.breakupA, 0.5f);
    b.Assign(rc.breakupB, 0.5f);
    const WorldArea& g = rc.area;
    // Here i is the row and j the column, while At takes the column first. The expression keeps
    // this form because the results are compared exactly, and another order of operations could
    // round differently.
    const float u = g.x0 + static_cast<float>(j) * g.invWidth * (g.x1 - g.x0);
    const float v = g.y0 + static_cast<float>(i) * g.invHeight * (g.y1 - g.y0);
    return {u + (a(i, j) - 0.5f) * d, v + (b(i, j) - 0.5f) * d};
}

bool SameBits(const HField& a, const HField& b)
{
    // The cell counts are compared first so that memcmp stays inside both grids. Comparing bytes
    // tells 0 from -0 and accepts equal NaN patterns, where == would do the opposite.
    return a.CellCount() == b.CellCount() && std::memcmp(a.cells, b.cells, a.CellCount() * sizeof(float)) == 0;
}

} // namespace

// Adds a second, plain way to the same result: Context sets up a render over the whole grid and
// Reference blends the shapes one by one on a single thread. Tests compare that with what Build
// makes from the same shapes and parameters, so both must be given the same area, background and
// breakup setting.
struct LayoutWindows : LayoutBuild {
    ShapeRenderContext Context(const WorldArea& area, bool breakup)
    {
        ShapeRenderContext rc;
        rc.area = area;
        // The cull rectangle is the full area, so it leaves out no shape that touches the grid.
        rc.cullX = area.x0;
        rc.cullY = area.y0;
        rc.cullWidth = area.x1 - area.x0;
        rc.cullHeight = area.y1 - area.y0;
        rc.breakup = Param("Shape Breakup").value.f;
        if (breakup) {
            BuildContext c(nullptr, sets[0].get());
            c.area = area;
            // Seeds 2 and 3 give two different fields, one for each axis. Without breakup both
            // stay unset and the samples are not moved.
            rc.breakupA = gen->MakeBreakupField(2, c);
            rc.breakupB = gen->MakeBreakupField(3, c);
        }
        // Has to come after the fields are assigned, since they are what it measures.
        rc.MeasureBreakup();
        return rc;
    }
    // Shapes beyond Populate's: long sampled paths, a far value above 0, every op, negative
    // strength, shapes over the grid's edge and a rubber sheet.
    void PopulateMore()
    {
        Populate();
        auto* ring = static_cast<PolyShape*>(gen->CreateShape(kShapePolygon));
        // A star of 40 corners around (4, 6), with radii alternating between 1.5 and 2.5, so the
        // path is long without being curved.
        for (int k = 0; k < 40; ++k) {
            const float t = 6.2831853f * static_cast<float>(k) / 40.0f;
            const float r = (k % 2) ? 2.5f : 1.5f;
            ring->vertices.push_back({4.0f + r * std::cos(t), 6.0f + r * std::sin(t)});
        }
        ring->handles.resize(ring->vertices.size());
        ring->falloff = 0.6f;
        ring->falloff_type = 0;
        ring->strength = 0.7f;
        ring->UpdateVertexValues();
        gen->AddShape(ring);
        auto* curved = static_cast<PolyShape*>(gen->CreateShape(kShapePolygon));
        curved->useBezier = 1;
        curved->vertices = {{7, 5}, {10.5f, 6}, {9, 9}, {6, 8}};
        curved->handles.resize(4);
        curved->falloff = 0.7f;
        curved->op = SHAPE_OP_ADD;
        curved->strength = 0.3f;
        curved->SmoothHandles();
        gen->AddShape(curved);
        auto* river = static_cast<LineNetwork*>(gen->CreateShape(kShapeLines));
        // Starts at x = -0.5 and ends at 10.5, beyond the grid on both sides. Only the first and
        // last vertices have their value marked as set.
        for (int k = 0; k < 12; ++k)
            river->vertices.push_back({-0.5f + static_cast<float>(k), 5.0f + 2.0f * std::sin(static_cast<float>(k)),
                                       0.1f * static_cast<float>(k), k == 0 || k == 11 ? 1 : 0});
        river->handles.resize(river->vertices.size());
        river->falloff = 0.5f;
        river->SmoothHandles();
        gen->AddShape(river);
        auto* soft = static_cast<CircleShape*>(gen->CreateShape(kShapeCircle));
        soft->position = {2, 8};
        soft->radius = 1;
        soft->aspect = 0.5f;
        soft->angle = 30;
        soft->falloff = 0.5f;
        soft->falloff_curve = 4;   // a custom profile that is 0.25 far away
        soft->curve.points = {{0.0f, 0.25f}, {1.0f, 1.0f}};
        gen->AddShape(soft);
        // The centre is half a unit from two edges and the side is 2, so part of the box lies
        // outside the grid.
        BoxShape* edge = Box(9.5f, 0.5f, 2, 0.8f);
        edge->angle = 40;
        edge->falloff_type = 0;
        Box(3, 7, 1.5f, -0.4f);
        Box(8, 8, 1, 0.5f, SHAPE_OP_REPLACE);
        Box(2, 2, 1, 0.9f, SHAPE_OP_ADD);
        gen->AddShape(gen->CreateShape(kShapeRubber));
        // A second subtracting shape at the end of the list; the one from Populate now stands in
        // the middle, so the order of passes matters.
        Box(6, 4, 2, 0.3f, SHAPE_OP_SUBTRACT);
    }
    // Whole-grid renders blended one after another: the shapes that do not subtract in list
    // order, then the subtractive ones, then the clamp.
    std::pair<HFieldRef, HFieldRef> Reference(const WorldArea& area, bool breakup, float background)
    {
        const ShapeRenderContext rc = Context(area, breakup);
        HFieldRef t = HField::CreateWithArea(area), m = HField::CreateWithArea(area);
        HFieldRef c = HField::CreateWithArea(area), h = HField::CreateWithArea(area);
        t->Fill(background);
        m->Fill(0.0f);
        // A background above 0.0001 selects pass 2, the alpha blending. Otherwise the Strength
        // Method value is the pass.
        const int32_t pass = background > 0.0001f ? 2 : Param("Strength Method").value.i;
        auto blend = [&](const LayoutShape* s) {
            // When Render answers false the blend is left out, because c and h are reused and may
            // still hold the shape before.
            if (s->Render(*c, *h, rc)) {
                EXPECT_TRUE(s->BlendInto(*t, *m, *c, *h, pass));
            }
        };
        for (const LayoutShape* s : gen->Shapes())
            if (s->op != SHAPE_OP_SUBTRACT)
                blend(s);
        for (const LayoutShape* s : gen->SubtractiveShapes())
            blend(s);
        for (uint64_t k = 0; k < t->CellCount(); ++k) {
            const float v = t->cells[k];
            // NaN is tested first: it compares false with both limits and would pass through the
            // clamp. The mask is not clamped.
            t->cells[k] = std::isnan(v) ? 1.0f : (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
        }
        return {t, m};
    }
};

TEST_F(LayoutWindows, BuildEqualsWholeGridBlendsInOrderBitForBit)
{
    StartPool(3);
    PopulateMore();
    // 641² cuts the large shapes' windows into several bands.
    for (const auto& [n, background, breakup, threads] :
         {std::tuple{97, 0.0f, false, false}, std::tuple{97, 0.0f, true, true}, std::tuple{97, 0.5f, false, true},
          std::tuple{97, 0.5f, true, false}, std::tuple{641, 0.0f, true, true}}) {
        SCOPED_TRACE(testing::Message() << n << "² background " << background << " breakup " << breakup);
        const WorldArea area = Grid(n);
        Param("Background Value").value.f = background;
        // Must agree with the breakup argument given to Reference, which builds its fields from
        // that argument and not from this parameter.
        Param("Breakup Enable").value.b = breakup ? 1 : 0;
        ASSERT_EQ(Build(area, threads), BUILD_DONE);
        const auto [t, m] = Reference(area, breakup, background);
        EXPECT_TRUE(SameBits(*Output(0), *t));
        EXPECT_TRUE(SameBits(*Output(1), *m));
    }
}

TEST_F(LayoutWindows, IndexedPathRendersEqualPerCellScans)
{
    PopulateMore();
    // A network edited to points that are not finite: their segments never count, and the
    // others keep the index.
    auto* damaged = static_cast<LineNetwork*>(gen->CreateShape(kShapeLines));
    for (int k = 0; k < 60; ++k)
        damaged->vertices.push_back({0.5f + 0.15f * static_cast<float>(k), (k % 2) ? 2.0f : 3.0f, 0.5f, 0});
    // Each damaged vertex spoils the two segments that meet in it, here 19 to 20 and 20 to 21, and
    // likewise around 41.
    damaged->vertices[20].y = std::numeric_limits<float>::quiet_NaN();
    damaged->vertices[41].x = std::numeric_limits<float>::infinity();
    damaged->handles.resize(damaged->vertices.size());
    // Straight segments keep the damage local to those neighbours.
    damaged->useBezier = 0;
    damaged->falloff = 0.4f;
    damaged->UpdateVertexValues();
    gen->AddShape(damaged);
    const WorldArea area = Grid(81);
    for (bool breakup : {false, true}) {
        SCOPED_TRACE(breakup ? "breakup" : "plain");
        const ShapeRenderContext rc = Context(area, breakup);
        HFieldRef c = HField::CreateWithArea(area), h = HField::CreateWithArea(area);
        int checked = 0;
        for (const LayoutShape* s : gen->Shapes()) {
            const auto* line = dynamic_cast<const LineBasedShape*>(s);
            // Takes line-based shapes with a path of at least 40 points that render at all; Render
            // has filled c and h by the time the cells are compared.
            if (!line || line->path.size() < 40 || !s->Render(*c, *h, rc))
                continue;
            ++checked;
            // A shape's own breakup scales the amount of the context, and the product is the width
            // of the shift.
            const float d = s->breakup * rc.breakup;
            ShapeBounds grown = s->GetBounds();
            // Samples may be shifted into the shape from outside its bounds. Field values between
            // -0.3 and 1.3 move them by at most 0.8 d, so growing by d covers that.
            grown.Grow(d);
            for (int i = 0; i < area.height; ++i)
                for (int j = 0; j < area.width; ++j) {
                    const FloatPoint p = SamplePoint(rc, i, j, d);
                    float cov = 0.0f, hgt = 0.0f;
                    if (const auto* poly = dynamic_cast<const PolyShape*>(s)) {
                        // Outside the bounds a polygon takes its profile at 0, which need not be 0
                        // for a custom curve. A network leaves both values at 0 there.
                        cov = grown.Contains(p.x, p.y) ? poly->CoverageAt(p.x, p.y) : poly->ApplyFalloffProfile(0.0f);
                        hgt = cov * s->strength;
                    } else if (const auto* net = dynamic_cast<const LineNetwork*>(s); grown.Contains(p.x, p.y)) {
                        const NetworkNearest n = net->NetworkDistance(p);
                        if (n.distance <= net->falloff) {
                            // Coverage falls with distance from the path: at 0.1 with a falloff of
                            // 0.4 the profile is taken at 0.75. The height uses the value at the
                            // nearest point where a polygon uses its strength.
                            cov = net->ApplyFalloffProfile(1.0f - n.distance / net->falloff);
                            hgt = cov * n.value;
                        }
                    }
                    ASSERT_EQ(c->At(j, i), cov) << s->name << " cell " << i << ", " << j;
                    ASSERT_EQ(h->At(j, i), hgt) << s->name << " cell " << i << ", " << j;
                }
        }
        // Without this count the filter above could skip every shape and the test would pass
        // without comparing a cell.
        EXPECT_EQ(checked, 5);
    }
}

// The explorer builds a tile over its own rectangle, widened by a cell below and 31 above, at
// 129 samples: a rotated box's raised cells lie inside the outline drawn from its corners, on
// such a tile as on the whole grid, and the tile's cells equal the whole grid's at the same
// points with the breakup on.
TEST_F(LayoutBuild, ARotatedBoxIsRaisedInsideItsOutlineOnATileAsOnTheWholeGrid)
{
    BoxShape* box = Box(5.3f, 4.6f, 1);
    box->size = {3.0f, 1.5f};
    box->angle = 30.0f;
    // No falloff makes a hard edge, so away from the outline a cell is either 0 or fully raised.
    box->falloff = 0.0f;
    // The tile's own rectangle, 3 to 7, is 96 cells wide. One more below and 31 above make 128
    // steps, hence 129 samples.
    const float cell = 4.0f / 96.0f;
    WorldArea tile;
    tile.SetExtents(3.0f - cell, 3.0f - cell, 7.0f + 31.0f * cell, 7.0f + 31.0f * cell);
    tile.SetSize(129, 129);
    auto inside = [&](float x, float y) {   // signed distance to the outline, > 0 inside
        float d = 1e9f;
        for (int k = 0; k < 4; ++k) {
            const FloatPoint a = box->Corner(k), b = box->Corner((k + 1) % 4);
            const float ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
            // The cross product divided by the edge's length is the distance to that edge,
            // positive on the inner side for the order in which Corner goes round. The smallest of
            // the four decides, so a single negative one puts the point outside.
            const float side = (ex * (y - a.y) - ey * (x - a.x)) / len;
            d = std::min(d, side);
        }
        return d;
    };
    for (const WorldArea& area : {Grid(241), tile}) {
        SCOPED_TRACE(area.width);
        ASSERT_EQ(Build(area), BUILD_DONE);
        HFieldRef f = Output(0);
        // One step serves both axes, as both areas are square. It is 1/24 on either grid.
        const float dx = (area.x1 - area.x0) / float(area.width - 1);
        int raised = 0, wrong = 0;
        for (int j = 0; j < area.height; ++j)
            for (int i = 0; i < area.width; ++i) {
                const float x = area.x0 + float(i) * dx, y = area.y0 + float(j) * dx;
                const float d = inside(x, y);
                // Rounding may put a cell this close to the edge on either side, so it is not
                // judged.
                if (std::fabs(d) < 0.3f * dx) continue;   // on the outline
                const float v = f->At(i, j);
                raised += v > 0.5f;
                // Inside a cell must reach 0.99, outside it must stay at or below 0.01.
                wrong += d > 0.0f ? v < 0.99f : v > 0.01f;
            }
        EXPECT_EQ(wrong, 0);
        // Makes sure that the box was really there; an area with hardly a raised cell would
        // otherwise say little.
        EXPECT_GT(raised, 100);
    }

    Param("Breakup Enable").value.b = 1;
    Param("Shape Breakup").value.f = 1.0f;
    ASSERT_EQ(Build(Grid(241)), BUILD_DONE);
    const std::vector<float> whole = Cells(0);
    WorldArea part;
    // At 24 cells per unit, 3 and 7 fall exactly on samples 72 and 168, which gives 97 samples.
    // The offset of 72 in the comparison below comes from this, with rows of 241 cells.
    part.SetExtents(3.0f, 3.0f, 7.0f, 7.0f);   // cells 72..168 of the whole grid
    part.SetSize(97, 97);
    ASSERT_EQ(Build(part), BUILD_DONE);
    HFieldRef f = Output(0);
    float worst = 0.0f;
    for (int j = 0; j < 97; ++j)
        for (int i = 0; i < 97; ++i)
            worst = std::max(worst, std::fabs(f->At(i, j) - whole[size_t(j + 72) * 241 + size_t(i + 72)]));
    EXPECT_LT(worst, 1e-3f);
}
