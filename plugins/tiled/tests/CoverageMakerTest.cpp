// The Coverage Maker: the improved noise against the published reference, the winner search
// and the blend over hand-made trees, builds through the engine, copies, and the record with
// its hierarchy block and bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "buildengine/tests/EngineTestSupport.h"
#include "core/device/Parameter.h"
#include "core/packet/BMPacket.h"
#include "plugins/standard/devices/BitmapOutput.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"
#include "plugins/tiled/devices/CoverageMaker.h"

using namespace enginetest;

namespace {

// Values of the published improved-noise reference (2002), evaluated with its permutation
// in double precision outside this code base.
TEST(ImprovedNoise3D, MatchesTheReferenceImplementation) {
    struct Case {
        float x, y, z;
        double want;
    };
    // At whole coordinates the offset from the lattice corner is zero, so gradient noise is 0
    // there. Negative values need a floor to find their cell, as -0.5 lies in cell -1, not 0. The
    // last row's z has 255 as its cell's upper corner, the last index of a 256-entry permutation.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0},                                  // lattice points
        {3.0f, 7.0f, 2.0f, 0.0},
        {0.5f, 0.5f, 0.5f, -0.25},                                // fractional
        {1.25f, 2.75f, 3.0f, 0.28568458557128906},
        {0.03125f * 37, 0.03125f * 11, 2.0f, -0.07758508975887901},   // a build's cell on slice 2
        {-0.5f, -1.25f, 0.75f, -0.02818155288696289},            // negative
        {-3.7f, 2.2f, -1.1f, -0.04714815869624278},
        {10.1f, -20.6f, 254.9f, -0.2586405815943156},
    };
    // The expected values hold for the reference's permutation, so a default-made table has to
    // contain exactly that one.
    const PerlinNoise table;
    for (const Case& c : cases)
        EXPECT_NEAR(ImprovedNoise3D(table, c.x, c.y, c.z), c.want, 2e-6) << c.x << ", " << c.y << ", " << c.z;
}

// One cell over a table of one-cell inputs.
struct OneCell {
    // `fields` points into this vector and `cells` into the other members, so a copied OneCell
    // would still refer to the original. A temporary works inside one full expression, as in
    // FindCoverage(*base, OneCell({1.0f}).cells), because it lives until the call has returned.
    std::vector<float> values;   // value of input i; NaN marks an input without a field
    // Sized for the maximum number of inputs and null by default, so an entry whose input lies
    // past `values` finds an unconnected input instead of reading beyond the end.
    std::vector<const float*> fields = std::vector<const float*>(CoverageMaker::kMaxInputs, nullptr);
    PerlinNoise noise;
    CoverageMaker::Cells cells;
    explicit OneCell(std::vector<float> v) : values(std::move(v)) {
        // NaN is the one float value that is unequal to itself, so the comparison below leaves the
        // pointer of a NaN input null.
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == values[i]) fields[i] = &values[i];
        cells.fields = fields.data();
        cells.noise = &noise;
    }
};

// AddChild() appends, so the order of the calls is the order of the siblings, on which ties
// depend. The entry stays in the parent's tree and the returned pointer is only for looking at or
// changing it.
CoverageEntry* Child(CoverageEntry& parent, int input, int32_t color, float strength = 1.0f) {
    CoverageEntry* c = parent.AddChild();
    c->inputIndex = input;
    c->color = color;
    c->strength = strength;
    return c;
}

TEST(CoverageSearch, WinnerAndBlendFollowTheTree) {
    auto base = std::make_unique<CoverageEntry>();
    base->color = 0x102030;
    OneCell only({1.0f});
    // The base alone: its colour in both modes.
    EXPECT_EQ(CoverageMaker::FindCoverage(*base, only.cells), base.get());
    // 0x102030 splits into red 0x10 = 16 and blue 0x30 = 48, each divided by 255.
    rgb96_data_element c = CoverageMaker::BlendCoverage(*base, only.cells);
    EXPECT_FLOAT_EQ(c.r, 16 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 48 / 255.0f);

    // A mask of 1 beats the threshold 0.5; a mask of 0.5 does not.
    CoverageEntry* a = Child(*base, 0, 0xFF0000);
    EXPECT_EQ(CoverageMaker::FindCoverage(*base, OneCell({1.0f}).cells), a);
    EXPECT_EQ(CoverageMaker::FindCoverage(*base, OneCell({0.5f}).cells), base.get());

    // Equal siblings: the earlier wins; an unconnected one never wins nor blends.
    CoverageEntry* b = Child(*base, 1, 0x00FF00);
    // With a strength of 100 this entry would win easily if a null field were scored as any value
    // above zero by accident; only leaving it out keeps `a` the winner.
    Child(*base, 2, 0x0000FF, 100.0f);
    OneCell two({0.9f, 0.9f, NAN});
    EXPECT_EQ(CoverageMaker::FindCoverage(*base, two.cells), a);
    // 0.2 keeps `a` under the threshold of 0.5, so `b` with 0.9 takes the cell although it comes
    // later.
    OneCell second({0.2f, 0.9f, NAN});
    EXPECT_EQ(CoverageMaker::FindCoverage(*base, second.cells), b);

    // A grandchild is reached only through its winning parent, and never blends.
    CoverageEntry* g = Child(*b, 3, 0xFFFFFF);
    // `g` has a full mask of 1 in both searches. Here `b` wins its level with 0.9 and the search
    // goes on to `g`; in the next line `a` beats `b` with 0.95 and `g` is not considered.
    EXPECT_EQ(CoverageMaker::FindCoverage(*base, OneCell({0.2f, 0.9f, NAN, 1.0f}).cells), g);
    EXPECT_EQ(CoverageMaker::FindCoverage(*base, OneCell({0.95f, 0.9f, NAN, 1.0f}).cells), a);
    // The two calls differ only in input 3, the grandchild's mask. Equal bytes show that it adds
    // nothing, even though its parent `b` does blend, with a score of 1.
    rgb96_data_element with = CoverageMaker::BlendCoverage(*base, OneCell({0.5f, 1.0f, NAN, 1.0f}).cells);
    rgb96_data_element without = CoverageMaker::BlendCoverage(*base, OneCell({0.5f, 1.0f, NAN, NAN}).cells);
    EXPECT_EQ(std::memcmp(&with, &without, sizeof with), 0);
}

TEST(CoverageSearch, TextureExtrapolatesPastTheChildColour) {
    CoverageEntry base;
    base.color = 0x000000;
    Child(base, 0, 0x336699);
    // Score 1.5: f = 1, the child's colour; score 2.0: f = 1.5, beyond it.
    rgb96_data_element c = CoverageMaker::BlendCoverage(base, OneCell({1.5f}).cells);
    EXPECT_FLOAT_EQ(c.r, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(c.g, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 0x99 / 255.0f);
    // The weight f is the score minus the threshold of 0.5 and is not capped at 1. Over the black
    // base, red is 1.5 x 51 / 255 = 0.3 and blue is 1.5 x 153 / 255 = 0.9.
    c = CoverageMaker::BlendCoverage(base, OneCell({2.0f}).cells);
    EXPECT_FLOAT_EQ(c.r, 1.5f * 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 1.5f * 0x99 / 255.0f);
    // Below the threshold nothing of the child.
    c = CoverageMaker::BlendCoverage(base, OneCell({0.25f}).cells);
    // 0.25 - 0.5 would be a negative weight; the child is skipped instead, so the base's black
    // stays exactly 0.
    EXPECT_EQ(c.r, 0.0f);
}

// ---- builds -----------------------------------------------------------------------------------

Plain::Fn Constant(float v) {
    // `v` is captured by value because the function runs during a build, after Constant() has
    // returned.
    return [v](Plain& d, BuildContext& c) {
        // The field takes its grid from the build's own area, so masks made this way match each
        // other; a mask on another grid fails the coverage build.
        HFieldRef h = HField::CreateWithArea(c.area);
        for (uint64_t i = 0; i < h->CellCount(); ++i) h->cells[i] = v;
        d.SetOutput(h, 0, c);
        return true;
    };
}

struct CoverageBuild : EngineFixture {
    std::filesystem::path dir;
    void SetUp() override {
        EngineFixture::SetUp();
        // The test's name and the process id keep the folders of tests that run at the same time
        // apart.
        dir = std::filesystem::temp_directory_path() /
              ("tx_coverage_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        EngineFixture::TearDown();
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Fetches packet 0 of the device's result and casts it to a bitmap packet. The reference can
    // be empty, so tests assert it before they read cells.
    BMPacketRef Output(Device* d) { return CastToBMPacket(set(0).doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, 0)); }
};

TEST_F(CoverageBuild, MetadataAndTextureBuildsColourEveryCell) {
    Plain* one = Add<Plain>("One", 0, 1, Constant(1.0f));
    Plain* half = Add<Plain>("Half", 0, 1, Constant(0.5f));
    auto* cover = Add<CoverageMaker>();
    ASSERT_TRUE(Link(one, cover, 0));
    ASSERT_TRUE(Link(half, cover, 1));
    {
        // The tree belongs to the device and is edited under the device's lock.
        std::lock_guard<std::recursive_mutex> g(cover->Lock());
        // The layer that has to lose is added first, so red wins by its score of 1 and not by its
        // place among the siblings.
        Child(*cover->Base(), 1, 0x00FF00);   // 0.5: stays below the threshold
        Child(*cover->Base(), 0, 0xFF0000);
    }
    BuildAndWait();
    ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    BMPacketRef out = Output(cover);
    ASSERT_TRUE(out);
    for (uint64_t i = 0; i < out->CellCount(); ++i) {
        // Fatal checks stop at the first wrong cell instead of reporting each cell of the map.
        ASSERT_EQ(out->cells[i].r, 1.0f);
        ASSERT_EQ(out->cells[i].g, 0.0f);
    }
    cover->GetParameterList().Find("Output Type")->value.i = CoverageMaker::CoverageTexture;
    // The parameter was written directly, so the device is marked as changed by hand to have the
    // next build compute it again.
    cover->Changed();
    BuildAndWait();
    out = Output(cover);
    ASSERT_TRUE(out);
    // Green by f = 0, then red by f = 0.5 over black.
    EXPECT_FLOAT_EQ(out->cells[0].r, 0.5f);
    EXPECT_EQ(out->cells[0].g, 0.0f);
}

TEST_F(CoverageBuild, AnInputOnAnotherGridFailsTheBuild) {
    Plain* small = Add<Plain>("Small", 0, 1, [](Plain& d, BuildContext& c) {
        // The 3 by 3 area replaces the build's own c.area, so the mask's cells do not correspond
        // to those of the coverage map.
        d.SetOutput(HField::CreateWithArea(NoiseTest::Area(3, 3)), 0, c);
        return true;
    });
    auto* cover = Add<CoverageMaker>();
    ASSERT_TRUE(Link(small, cover, 0));
    Child(*cover->Base(), 0, 0xFF0000);
    BuildAndWait();
    EXPECT_TRUE(engine().AnyFailure());
    // Beyond the failure itself, the text has to name the cause; only the words "does not match"
    // are fixed.
    EXPECT_NE(engine().GetFailureText().find("does not match"), std::string::npos) << engine().GetFailureText();
}

TEST_F(CoverageBuild, MasksToBitmapOutputWritePngMaps) {
    Plain* peaks = Add<Plain>("Peaks", 0, 1, [](Plain& d, BuildContext& c) {
        HFieldRef h = HField::CreateWithArea(c.area);
        for (int r = 0; r < h->Height(); ++r)
            for (int col = 0; col < h->Width(); ++col) h->At(col, r) = float(col) / float(h->Width());
        d.SetOutput(h, 0, c);
        return true;
    });
    Plain* cliffs = Add<Plain>("Cliffs", 0, 1, Constant(0.7f));
    auto* cover = Add<CoverageMaker>();
    ASSERT_TRUE(Link(peaks, cover, 0));
    ASSERT_TRUE(Link(cliffs, cover, 1));
    // A breakup other than zero brings the noise into a whole build.
    Child(*cover->Base(), 0, 0xFF0000)->breakup = 0.2f;
    Child(*cover->Base(), 1, 0x00FF00);
    auto* png = Add<BitmapOutput>();
    ASSERT_TRUE(world().Connect(cover->outputs[0], png->inputs[0], false));
    png->GetParameterList().Find("File Format")->value.i = 4;   // PNG, 8 bits
    // Lets BuildAndWait() write the file without a separate export command.
    png->GetParameterList().Find("Output File on every Build")->value.b = 1;
    for (int type : {0, 1}) {
        const std::string file = (dir / (type == 0 ? "metadata.png" : "texture.png")).string();
        png->GetParameterList().Find("File Name")->SetText(file.c_str());
        cover->GetParameterList().Find("Output Type")->value.i = type;
        // Only the coverage device is marked; its new output makes the linked bitmap device build
        // again and write to the new file name.
        cover->Changed();
        BuildAndWait();
        ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
        std::ifstream in(file, std::ios::binary);
        char head[8] = {};
        ASSERT_TRUE(in.read(head, 8)) << file;
        // Compares the eight signature bytes that start each PNG file, which shows the format but
        // not the pixels.
        EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
    }
}

// ---- copies and records -----------------------------------------------------------------------

TEST(CoverageMakerDevice, PortsNamesAndACopyThatOutlivesItsSource) {
    auto source = std::make_unique<CoverageMaker>();
    EXPECT_EQ(source->InputCount(), 4);
    EXPECT_STREQ(source->GetInputName(3), "Input 4");
    // The four inputs have the indices 0 to 3, so 4 is the first one out of range and gets the
    // fallback name.
    EXPECT_STREQ(source->GetInputName(4), "Unknown Name");
    EXPECT_STREQ(source->GetOutputName(1), "Coverage List");
    EXPECT_EQ(source->inputs[0]->style, PORT_STYLE_HIGHLIGHT);
    EXPECT_STREQ(source->Base()->name, "(Base Coverage)");
    EXPECT_STREQ(source->GetCommandName(0), "Set Number of Inputs");
    EXPECT_FALSE(source->RunCommand(0));
    EXPECT_EQ(source->InputCount(), 4);
    // Two levels below the base, so the copy has to follow children of children as well.
    Child(*Child(*source->Base(), 2, 0xABCDEF), 1, 0x123456)->SetName("deep");

    CoverageMaker copy;
    copy.CopyFrom(source.get());
    // The source is destroyed before the copy is read: a node shared between the two would be gone
    // by now. The last check makes sure that the copied parent links lead to the copy's own nodes.
    source.reset();
    ASSERT_TRUE(copy.Base()->firstChild);
    EXPECT_EQ(copy.Base()->firstChild->color, 0xABCDEF);
    EXPECT_STREQ(copy.Base()->firstChild->firstChild->name, "deep");
    EXPECT_EQ(copy.Base()->firstChild->firstChild->parent, copy.Base()->firstChild);
}

// A version 5 record: names, the given hierarchy entries, the base record.
struct Entry {
    // Index of an earlier entry in the list; -1 marks the base, which has to be entry 0.
    int32_t parent;
    // Input number of a child; the base has none and stores -1.
    int32_t input;
};
// Builds the bytes by hand so that a test can store hierarchies the device itself would not save.
// After the tag come the version byte, the input count byte, 32 bytes per name and an int32 entry
// count. Each entry then takes 4 + 32 + 4 + 3 x 4 + 4 = 56 bytes, and the base record closes the
// whole.
std::string Record5(const std::vector<Entry>& entries, int inputs = 4) {
    CoverageMaker plain;
    std::string r = std::string("PR_C") + char(5) + char(inputs);
    for (int i = 0; i < inputs; ++i) {
        // Zeroed first, so the bytes behind the terminator are 0 and the record is the same on
        // each run.
        char name[32] = {};
        std::snprintf(name, sizeof name, "Mask %d", i);
        r.append(name, 32);
    }
    NoiseTest::Append<int32_t>(r, static_cast<int32_t>(entries.size()));
    for (const Entry& e : entries) {
        NoiseTest::Append<int32_t>(r, e.parent);
        r.append(32, '\0');
        NoiseTest::Append<int32_t>(r, e.input);
        NoiseTest::Append<float>(r, 0.5f);
        NoiseTest::Append<float>(r, 1.0f);
        NoiseTest::Append<float>(r, 0.0f);
        NoiseTest::Append<int32_t>(r, 0x808080);
    }
    return r + NoiseTest::BaseRecord(plain);
}

// Gives the base and `levels` entries, each below the one before: Chain(2) is {-1, -1}, {0, 0},
// {1, 0}, three entries with a depth of 2.
std::vector<Entry> Chain(int levels) {
    std::vector<Entry> c{{-1, -1}};
    for (int i = 1; i <= levels; ++i) c.push_back({i - 1, 0});
    return c;
}

TEST(CoverageMakerRecord, Version4LoadsNamesAndKeepsTheBaseAlone) {
    CoverageMaker plain;
    std::string v4 = std::string("PR_C") + char(4) + char(2);
    // Names fill 32 bytes each: 5 + 27 for "Peaks" and 6 + 26 for "Cliffs". In version 4 the base
    // record follows at once, with no hierarchy block between them.
    v4.append("Peaks").append(27, '\0').append("Cliffs").append(26, '\0');
    v4 += NoiseTest::BaseRecord(plain);
    CoverageMaker d;
    // Starts at 1 so that the 0 checked below must come from the loader, which then has read the
    // record to its last byte.
    uint64_t left = 1;
    ASSERT_TRUE(NoiseTest::LoadRecord(d, v4, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(d.InputCount(), 2);
    EXPECT_STREQ(d.GetInputName(1), "Cliffs");
    EXPECT_FALSE(d.Base()->firstChild);
    // The rest of the record is the valid one from above, so only the foreign tag can be the
    // reason for the refusal.
    EXPECT_FALSE(NoiseTest::LoadRecord(d, "PR_X" + v4.substr(4)));
}

TEST(CoverageMakerRecord, Version5KeepsTheTree) {
    CoverageMaker d;
    CoverageEntry* a = Child(*d.Base(), 0, 0x112233);
    a->SetName("Rock");
    a->breakup = 0.25f;
    // A grandchild followed by a second child of the base, so the saved parent indices have to go
    // down a level and back up.
    Child(*a, 3, 0x445566)->childrenThreshold = 0.75f;
    Child(*d.Base(), 1, 0x778899);
    d.Base()->color = 0x010203;
    const std::string bytes = NoiseTest::SaveRecord(d);
    CoverageMaker back;
    uint64_t left = 1;
    ASSERT_TRUE(NoiseTest::LoadRecord(back, bytes, &left));
    EXPECT_EQ(left, 0u);
    const CoverageEntry* b = back.Base();
    EXPECT_EQ(b->color, 0x010203);
    ASSERT_TRUE(b->firstChild && b->firstChild->nextSibling && b->firstChild->firstChild);
    EXPECT_STREQ(b->firstChild->name, "Rock");
    EXPECT_EQ(b->firstChild->breakup, 0.25f);
    EXPECT_EQ(b->firstChild->firstChild->inputIndex, 3);
    EXPECT_EQ(b->firstChild->firstChild->childrenThreshold, 0.75f);
    EXPECT_EQ(b->firstChild->nextSibling->color, 0x778899);
    // Saving the loaded device again gives identical bytes, which also covers the fields not
    // compared one by one.
    EXPECT_EQ(NoiseTest::SaveRecord(back), bytes);
}

TEST(CoverageMakerRecord, HostileHierarchiesFailAndLeaveTheTree) {
    ASSERT_EQ(Record5(Chain(64)).size(), Record5(Chain(64)).size());
    CoverageMaker ok;
    // 64 levels are the deepest tree that loads; the list below has 65, the first depth that is
    // refused.
    ASSERT_TRUE(NoiseTest::LoadRecord(ok, Record5(Chain(64))));
    EXPECT_EQ(ok.Base()->Depth(), 64);
    EXPECT_TRUE(CoverageMaker::WithinBounds(*ok.Base()));

    // Each list breaks a rule of the hierarchy block: the first entry is the base with parent -1,
    // each later entry names a parent with a smaller index than its own, and a child's input is a
    // real one. Smaller indices also rule out loops. The chain of 100000 has to be refused without
    // a walk that recurses once per level.
    const std::vector<std::pair<const char*, std::vector<Entry>>> bad = {
        {"input 255 on a child", {{-1, -1}, {0, 255}}},
        {"input -1 on a child", {{-1, -1}, {0, -1}}},
        {"a first entry with a parent", {{0, -1}}},
        {"a parent after the entry", {{-1, -1}, {2, 0}, {0, 0}}},
        {"a parent at the entry", {{-1, -1}, {1, 0}}},
        {"no entries", {}},
        {"a chain of 65", Chain(65)},
        {"a chain of 100000", Chain(100000)},
    };
    for (const auto& [what, entries] : bad) {
        CoverageMaker d;
        // A marker child: a failed load has to leave it in place, so the loader may not clear or
        // partly replace the tree before the whole block has been accepted.
        Child(*d.Base(), 0, 0x010101);
        EXPECT_FALSE(NoiseTest::LoadRecord(d, Record5(entries))) << what;
        ASSERT_TRUE(d.Base()->firstChild) << what;
        EXPECT_EQ(d.Base()->firstChild->color, 0x010101) << what;
        EXPECT_EQ(d.InputCount(), 4) << what;
    }
    // A truncated block.
    CoverageMaker d;
    const std::string whole = Record5(Chain(3));
    // The part before the entries is 4 + 2 + 128 + 4 = 138 bytes. The 60 bytes kept after it hold
    // the base entry of 56 bytes and just the parent index of the second entry, although the count
    // promises four.
    EXPECT_FALSE(NoiseTest::LoadRecord(d, whole.substr(0, 4 + 2 + 4 * 32 + 4 + 60)));
}

} // namespace
