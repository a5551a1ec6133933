// The Colorizer: its three colour sources over built heightfields (heights outside 0..1 and
// NaN included), threaded against unthreaded, stops and failures, its record of every
// version with damaged ones, copies, the colour-table question, its dialog's edits, and
// builds while the gradient is edited.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/device/Parameter.h"
#include "core/packet/BMPacket.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

using Color = rgb96_data_element;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Equal bits, not equal values: it tells -0.0f from 0.0f and accepts a NaN with the same pattern.
// It is used where a colour must be taken over exactly; ExpectNear is for blended ones.
bool Same(const Color& a, const Color& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectNear(const Color& a, const Color& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
}

// A colour table of 4096 distinct entries: entry i is 0x00RRGGBB with red i & 255, green
// i >> 4 and blue 255 - (i & 255).
class RampDocument : public Tellurix::RecordingDocument {
public:
    RampDocument() {
        // Red holds the low eight bits of the index and green the high eight, so no two of the
        // 4096 entries agree. Entry 2047 is red 255, green 127, blue 0, and a lookup that is off
        // by one changes the colour.
        for (uint32_t i = 0; i < 4096; ++i) ramp[i] = ((i & 255) << 16) | ((i >> 4) << 8) | (255 - (i & 255));
    }
    // Hands out the member array itself, so the document must outlive every build that reads it.
    const uint32_t* GetColorRampRow() override { return ramp; }
    static Color Entry(uint32_t i) {
        return {static_cast<float>(i & 255) / 255.0f, static_cast<float>(i >> 4) / 255.0f,
                static_cast<float>(255 - (i & 255)) / 255.0f};
    }
    uint32_t ramp[4096];
};

struct ColorizerFixture : WorldFixture {
    // One row of heights: the given values.
    Colorizer* Wire(const std::vector<float>& heights) {
        const WorldArea a = Area(static_cast<int>(heights.size()), 1);
        // Kept in the fixture because BuildColors builds this same area; a test that wires its own
        // source has to set it too.
        area = a;
        Colorizer* c = Add<Colorizer>();
        Link(Source(FieldOf(a, [&](int i, int) { return heights[static_cast<size_t>(i)]; })), c, 0);
        return c;
    }
    // Reads the device's output from the results of the last build. The reference is null when
    // there is no such packet, so callers test it before they touch cells.
    BMPacketRef Colors(Device* d) { return CastToBMPacket(results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, 0)); }
    BMPacketRef BuildColors(Device* d, bool threads = false) {
        std::string failure;
        // EXPECT, because gtest's ASSERT macros return nothing and cannot stand in a function that
        // returns a value. A failed build is reported with its text, and the caller then sees what
        // packet there is.
        EXPECT_TRUE(BuildWorld(area, threads, &failure)) << failure;
        return Colors(d);
    }
    WorldArea area;
};

TEST_F(ColorizerFixture, Identity) {
    Colorizer c;
    EXPECT_STREQ(c.GetTag(), "COG2");
    EXPECT_STREQ(c.GetTypeName(), "Colorizer");
    EXPECT_STREQ(c.GetDescription(), "Colorizes an input heightmap");
    EXPECT_EQ(c.GetColor(), 0x4F6F4F);
    EXPECT_EQ(c.GetCategory(), 9);
    EXPECT_FALSE(c.SupportsPresets());
    ASSERT_EQ(c.InputCount(), 1);
    ASSERT_EQ(c.OutputCount(), 1);
    EXPECT_EQ(c.Inputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    EXPECT_EQ(c.Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    const Parameter* m = Param(c, "Method");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, PT_CHOICE);
    // The method is a choice from 0 to 2: gradient, current colour table, imported colours.
    EXPECT_EQ(m->maximum.i, 2);
    EXPECT_STREQ(m->GetChoiceLabel(2), "Use imported colors");
    EXPECT_EQ(c.gradient.keys.size(), 2u);
    EXPECT_EQ(c.gradient.nextId, 3);
    EXPECT_EQ(c.importedColors.size(), 3u);
}

TEST_F(ColorizerFixture, DefaultGradientAndDefaultColorListAreTheGreyRamp) {
    std::vector<float> h;
    for (int i = 0; i <= 20; ++i) h.push_back(static_cast<float>(i) / 20.0f);
    Colorizer* c = Wire(h);
    // Method 1 is left out because its colours come from the document. For method 2 the default
    // list has three colours, so a height blends only the first two.
    for (int method : {0, 2}) {
        Param(*c, "Method")->value.i = method;
        BMPacketRef out = BuildColors(c);
        ASSERT_TRUE(out) << method;
        for (size_t i = 0; i < h.size(); ++i) ExpectNear(out->cells[i], {h[i], h[i], h[i]});
    }
}

TEST_F(ColorizerFixture, CurrentColorTableTruncatesAndClampsHeights) {
    RampDocument ramp;
    // The document is global, and method 1 takes its table from it during the build.
    Tellurix::SetDocument(&ramp);
    Colorizer* c = Wire({0.0f, 1.0f, 0.5f, -0.5f, 1.5f, kNaN, 0.25f});
    Param(*c, "Method")->value.i = Colorizer::CurrentColorTable;
    BMPacketRef out = BuildColors(c);
    // Put back before the first ASSERT: a failing ASSERT returns at once and would leave the
    // global pointer on a ramp that is gone.
    Tellurix::SetDocument(&doc);
    ASSERT_TRUE(out);
    // The index is the height times 4095, cut off and not rounded: 0.5 gives 2047.5 and so 2047,
    // 0.25 gives 1023.75 and so 1023. Heights below 0 take entry 0, those above 1 the last one,
    // and NaN the last one as well.
    const uint32_t expected[] = {0, 4095, 2047, 0, 4095, 4095, 1023};
    for (size_t i = 0; i < 7; ++i) EXPECT_TRUE(Same(out->cells[i], RampDocument::Entry(expected[i]))) << i;
}

TEST_F(ColorizerFixture, ImportedColorsSpreadOverCountMinusTwo) {
    const Color red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
    Colorizer* c = Wire({0.0f, 0.5f, 1.0f, -1.0f, 7.0f, kNaN});
    Param(*c, "Method")->value.i = Colorizer::ImportedColors;
    // The place in the list is the height times (count - 2), here times 1: 0.5 falls halfway
    // between red and green, and 1 lands on green. Heights outside 0..1 are clamped first, and NaN
    // counts as the top.
    c->importedColors = {red, green, blue};
    BMPacketRef out = BuildColors(c);
    ASSERT_TRUE(out);
    EXPECT_TRUE(Same(out->cells[0], red));
    ExpectNear(out->cells[1], {0.5f, 0.5f, 0.0f});
    EXPECT_TRUE(Same(out->cells[2], green));   // blue is never reached
    EXPECT_TRUE(Same(out->cells[3], red));
    EXPECT_TRUE(Same(out->cells[4], green));
    EXPECT_TRUE(Same(out->cells[5], green));

    // One colour is that colour everywhere (it used to be mixed with the cell past the list).
    c->importedColors = {blue};
    out = BuildColors(c);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(Same(out->cells[i], blue)) << i;
    // An empty list is not a failure: every cell becomes white.
    c->importedColors.clear();
    out = BuildColors(c);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(Same(out->cells[i], Color{1, 1, 1})) << i;
}

TEST_F(ColorizerFixture, CustomGradientTakesItsEndsOutsideTheRange) {
    Colorizer* c = Wire({-0.5f, 0.25f, 1.5f, kNaN});
    // Removes the two default keys, so that the blue and red ends below are the only ones. Method
    // is not set, because the gradient is the default.
    c->gradient.clear();
    c->gradient.add(0.0f, {0, 0, 1});
    c->gradient.add(1.0f, {1, 0, 0});
    BMPacketRef out = BuildColors(c);
    ASSERT_TRUE(out);
    EXPECT_TRUE(Same(out->cells[0], Color{0, 0, 1}));
    // A quarter of the way from blue to red: 0.25 red and 0.75 blue.
    ExpectNear(out->cells[1], {0.25f, 0, 0.75f});
    EXPECT_TRUE(Same(out->cells[2], Color{1, 0, 0}));
    // NaN takes the last key, as it takes the last entry in the other two methods.
    EXPECT_TRUE(Same(out->cells[3], Color{1, 0, 0}));
}

TEST_F(ColorizerFixture, FailuresAndStops) {
    Colorizer* c = Wire({0.5f, 0.5f});
    // A gradient without keys has no colour to give, so the build must fail and pass its reason on
    // in the failure text.
    c->gradient.clear();
    std::string failure;
    EXPECT_FALSE(BuildWorld(area, false, &failure));
    EXPECT_NE(failure.find("Empty Gradient<T>"), std::string::npos) << failure;

    // A heightfield without cells.
    Colorizer* empty = Add<Colorizer>();
    // The packet is created without an area and so has no cells.
    Link(Source(HField::Create()), empty, 0);
    // Gives the first device a key again, so that it builds and the failure read next belongs to
    // the second one.
    c->gradient.add(0.0f, {0, 0, 0});
    EXPECT_FALSE(BuildWorld(area, false, &failure));
    EXPECT_NE(failure.find("Instantiated with empty packet"), std::string::npos) << failure;
}

TEST_F(ColorizerFixture, StoppedWalkIsNotBuiltAndThreadsGiveTheSameBits) {
    // Odd, unequal sides, so the cells do not split evenly into blocks of even size.
    const WorldArea a = Area(67, 53);
    area = a;
    Colorizer* c = Add<Colorizer>();
    // The product swings past both 0 and 1, so that clamped heights are among those compared.
    Link(Source(FieldOf(a, [](int i, int j) { return std::sin(0.37f * i) * std::cos(0.21f * j) * 1.2f; })), c, 0);
    c->gradient.add(0.3f, {0.9f, 0.1f, 0.4f});
    c->gradient.add(0.6f, {0.2f, 0.8f, 0.3f});
    for (int method : {0, 1, 2}) {
        Param(*c, "Method")->value.i = method;
        BMPacketRef single = BuildColors(c, false);
        BMPacketRef threaded = BuildColors(c, true);
        ASSERT_TRUE(single && threaded);
        // The cells are compared as raw memory: the split of work between threads must not change
        // a single bit.
        EXPECT_EQ(std::memcmp(single->cells, threaded->cells, single->CellCount() * sizeof(Color)), 0) << method;
    }

    RecordingBuilder stopper(&world());
    // Ends the walk early. The return value of BuildWorld is not looked at; what counts is the
    // missing packet.
    stopper.stopAfter = 5;
    BuildWorld(a, true, nullptr, &stopper);
    // The same device was built successfully just before, so a null here also shows that the
    // earlier packet is not handed out as the result of the stopped build.
    EXPECT_FALSE(Colors(c));
}

TEST(Colorizer, RecordRoundTrip) {
    Colorizer c;
    c.gradient.add(0.4f, {0.1f, 0.2f, 0.3f});
    c.importedColors = {{0.5f, 0.25f, 1}, {0, 1, 0}};
    c.importFile = "images/ramp.tga";
    c.importRow = 7;
    c.colorTableIndex = 3;
    Param(c, "Method")->value.i = 2;
    const std::string bytes = SaveRecord(c);
    EXPECT_EQ(bytes.substr(0, 4), "COG2");
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 3);
    // The gradient block follows the version byte directly, with a marker of its own. A version 2
    // record has no such block.
    EXPECT_EQ(bytes.substr(5, 4), "grad");

    Colorizer back;
    // Set to a value other than 0, so that the check below proves that the load consumed the
    // record to its end.
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(back, bytes, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(back.gradient.keys.size(), 3u);
    // Three keys have used ids 1 to 3. The counter must come back as 4, or the next key added
    // would share an id with one already there.
    EXPECT_EQ(back.gradient.nextId, 4);
    ASSERT_EQ(back.importedColors.size(), 2u);
    EXPECT_TRUE(Same(back.importedColors[0], c.importedColors[0]));
    EXPECT_EQ(back.importFile, "images/ramp.tga");
    EXPECT_EQ(back.importRow, 7);
    EXPECT_EQ(back.colorTableIndex, 3);
    EXPECT_EQ(Param(back, "Method")->value.i, 2);

    Colorizer other;
    EXPECT_FALSE(LoadRecord(other, "COGX" + bytes.substr(4)));
}

// The fields of a version 2 record (no gradient block), then the base record.
std::string Version2(Device& base, int32_t method, const std::string& name, const std::vector<Color>& colors) {
    // Writes to the caller's device, since BaseRecord stores the parameter from there. The method
    // is thus in the base record and not among the fields below.
    Param(base, "Method")->value.i = method;
    std::string s = "COG2";
    s += static_cast<char>(2);
    // The order is fixed: colour table index, import row, name length, name, colour count,
    // colours. The 5 and 9 differ so that a swap of the first two would show.
    Append<int32_t>(s, 5);
    Append<int32_t>(s, 9);
    // The name is stored by length, with no terminator after it.
    Append<int32_t>(s, static_cast<int32_t>(name.size()));
    s += name;
    Append<int32_t>(s, static_cast<int32_t>(colors.size()));
    // Three floats a colour, in the order red, green, blue.
    for (const Color& c : colors) Append(s, c.r), Append(s, c.g), Append(s, c.b);
    return s + BaseRecord(base);
}

TEST(Colorizer, OlderRecordsRenumberTheMethod) {
    // Indexed by the old number: 0 becomes 1, 1 becomes 2 and 2 becomes 0. A version 3 record
    // keeps its number, as the round trip shows.
    const int32_t renumbered[] = {1, 2, 0};
    for (int32_t old = 0; old < 3; ++old) {
        Colorizer writer;
        Colorizer c;
        ASSERT_TRUE(LoadRecord(c, Version2(writer, old, "x.tga", {{1, 0, 0}})));
        // Reads the method after the load, which must renumber it once the base record has brought
        // in the old value.
        EXPECT_EQ(Param(c, "Method")->value.i, renumbered[old]) << old;
        EXPECT_EQ(c.importFile, "x.tga");
        EXPECT_EQ(c.colorTableIndex, 5);
        EXPECT_EQ(c.importRow, 9);
        EXPECT_EQ(c.importedColors.size(), 1u);
        EXPECT_EQ(c.gradient.keys.size(), 2u);   // no gradient block: the default stays
    }
    // Version 1: nothing but the base record; the members keep their defaults.
    Colorizer writer;
    Param(writer, "Method")->value.i = 0;
    Colorizer c;
    ASSERT_TRUE(LoadRecord(c, std::string("COG2") + static_cast<char>(1) + BaseRecord(writer)));
    // Version 1 stores the old numbers too, so 0 becomes 1 here as well.
    EXPECT_EQ(Param(c, "Method")->value.i, 1);
    EXPECT_EQ(c.importedColors.size(), 3u);
    EXPECT_EQ(c.gradient.keys.size(), 2u);
}

TEST(Colorizer, DamagedRecordsFailAndKeepTheColors) {
    Colorizer writer;
    // One character over the limit, the shortest name that must be refused.
    std::string longName(Colorizer::kMaxImportNameLength + 1, 'n');
    std::string hugeCount = "COG2";
    hugeCount += static_cast<char>(2);
    Append<int32_t>(hugeCount, 0);
    Append<int32_t>(hugeCount, 0);
    Append<int32_t>(hugeCount, 0);
    // Over a thousand million colours with no data behind them. At three floats each that is about
    // 12.9 GB, so the count has to be refused before memory is asked for.
    Append<int32_t>(hugeCount, 0x40000000);
    std::string negativeName = "COG2";
    negativeName += static_cast<char>(2);
    Append<int32_t>(negativeName, 0);
    Append<int32_t>(negativeName, 0);
    // A negative length would turn into a huge one if it were taken as unsigned.
    Append<int32_t>(negativeName, -1);
    const std::string good = SaveRecord(writer);
    std::string badGradient = good;
    // Spoils the marker of the gradient block, at offset 5 after the tag and the version byte.
    badGradient.replace(5, 4, "GRAD");
    const std::string cases[] = {Version2(writer, 0, longName, {}), hugeCount, negativeName, badGradient,
                                 good.substr(0, 40)};
    for (const std::string& bytes : cases) {
        Colorizer c;
        // One colour instead of the default three, so that a kept list can be told from a list set
        // back to its defaults.
        c.importedColors = {{0.5f, 0.5f, 0.5f}};
        EXPECT_FALSE(LoadRecord(c, bytes));
        // A failed load must leave the gradient, the list and the file name as they were, even
        // when the damage lies behind fields that were already read.
        ASSERT_EQ(c.importedColors.size(), 1u);
        EXPECT_EQ(c.gradient.keys.size(), 2u);
        EXPECT_TRUE(c.importFile.empty());
    }
}

// Every truncation of a good record, and records with bytes flipped at random: false or true,
// never a crash or a read past the input (run under ASan).
TEST_F(ColorizerFixture, MutatedRecordsAreReadSafely) {
    Colorizer writer;
    writer.gradient.add(0.5f, {1, 0, 0});
    writer.importFile = "file.tga";
    const std::string good = SaveRecord(writer);
    // Runs from the empty string to one byte short of the whole record; none of these may load.
    for (size_t n = 0; n < good.size(); ++n) {
        Colorizer c;
        EXPECT_FALSE(LoadRecord(c, good.substr(0, n))) << n;
    }
    // A fixed seed, so a failing trial comes up again on the next run.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 400; ++trial) {
        std::string bytes = good;
        // One to four bytes are overwritten, by trial % 4. A byte may be hit twice or receive its
        // old value, so a record can still be good.
        for (int k = 0; k < 1 + trial % 4; ++k)
            bytes[rng() % bytes.size()] = static_cast<char>(rng() & 0xFF);
        Colorizer c;
        if (LoadRecord(c, bytes)) {
            // An accepted record must hold keys in rising order. A NaN location would fail here
            // too, because no comparison with NaN is true.
            for (size_t i = 1; i < c.gradient.keys.size(); ++i)
                EXPECT_LE(c.gradient.keys[i - 1].location, c.gradient.keys[i].location);
        }
    }
}

TEST(Colorizer, ColorTableQuestionCopiesAndDialogEdits) {
    Colorizer c;
    for (int method : {0, 1, 2}) {
        Param(c, "Method")->value.i = method;
        // Only method 1 takes its colours from the table, so only then is the answer true for 4.
        // For 1 it stays false whatever the method.
        EXPECT_EQ(c.DependsOn(4), method == 1) << method;
        EXPECT_FALSE(c.DependsOn(1));
    }

    c.gradient.add(0.5f, {1, 0, 0});
    c.importedColors = {{0, 0, 1}};
    c.importFile = "a.tga";
    c.importRow = 4;
    c.colorTableIndex = 2;
    Colorizer copy;
    // The loop above left the method at 2, which is why the copy is expected to show 2 at the end.
    copy.CopyFrom(&c);
    EXPECT_EQ(copy.gradient.keys.size(), 3u);
    EXPECT_EQ(copy.gradient.nextId, 4);
    EXPECT_EQ(copy.importedColors.size(), 1u);
    EXPECT_EQ(copy.importFile, "a.tga");
    EXPECT_EQ(copy.importRow, 4);
    EXPECT_EQ(copy.colorTableIndex, 2);
    EXPECT_EQ(Param(copy, "Method")->value.i, 2);

}

// The dialog keeps its edits whichever button closes it, so any end after an edit makes the
// built results stale; only OK answers true.
TEST_F(ColorizerFixture, DialogEndsAfterEditsMarkTheDeviceChanged) {
    Colorizer* c = Wire({0.1f, 0.9f});
    // Static, so that the hook's lambda can reach both without capturing anything.
    static int answer = 0;
    static bool edit = false;
    Corvex::SetDialogHook("COG2", [](Device* d, bool* changed) {
        auto* colorizer = static_cast<Colorizer*>(d);
        if (edit) {
            // The hook edits under the device's lock, as any thread must that changes the gradient
            // while builds may read it.
            std::lock_guard<std::recursive_mutex> g(colorizer->Lock());
            colorizer->gradient.add(0.75f, {0, 1, 0});
        }
        *changed = edit;
        return answer;
    });
    const struct {
        int answer;
        bool edit, result, stale;
    } cases[] = {{2, false, false, false}, {2, true, false, true}, {0, true, false, true}, {1, false, true, true}};
    for (const auto& k : cases) {
        // Builds afresh for each case, since the one before may have left the results stale.
        BuildColors(c);
        ASSERT_TRUE(world().IsBuilt(c, 0));
        answer = k.answer;
        edit = k.edit;
        EXPECT_EQ(c->EditParameters(), k.result) << k.answer << k.edit;
        // Stale follows from either cause: an edit, whatever the button, or the answer 1, even
        // with no edit.
        EXPECT_EQ(!world().IsBuilt(c, 0), k.stale) << k.answer << k.edit;
    }
    // Two of the four cases add a key at 0.75, yet the count goes only from 2 to 3: the second add
    // finds that location taken.
    EXPECT_EQ(c->gradient.keys.size(), 3u);
    // The hook is registered by tag for the whole process, so it is removed before other tests
    // open this dialog.
    Corvex::SetDialogHook("COG2", nullptr);
}

TEST_F(ColorizerFixture, PlainValuesAreAskedOfTheBuiltInput) {
    Colorizer* c = Wire({0.1f, 0.2f});
    // Nothing is built yet, so there is no input packet to ask, and the answer must be false.
    EXPECT_FALSE(c->InputHasPlainValues());
    BuildColors(c);
    EXPECT_FALSE(c->InputHasPlainValues());
    Device* source = c->Inputs()[0]->GetConnectedDevice();
    // The hint is set on the source, and the world is built again before the question is repeated.
    source->SetDisplayHint(1);
    BuildColors(c);
    EXPECT_TRUE(c->InputHasPlainValues());
}

// The GUI edits the gradient and the colour list while previews build (run under TSan).
TEST_F(ColorizerFixture, BuildsWhileTheDialogEdits) {
    const WorldArea a = Area(64, 64);
    area = a;
    Colorizer* c = Add<Colorizer>();
    // The largest i + j is 63 + 63 = 126, so the heights fill 0..1 exactly.
    Link(Source(FieldOf(a, [](int i, int j) { return static_cast<float>(i + j) / 126.0f; })), c, 0);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int k = 0; !stop.load(); ++k) {
            // Held for the whole round, so that a build cannot see the gradient or the list
            // halfway between two of these changes.
            std::lock_guard<std::recursive_mutex> g(c->Lock());
            const int64_t id = c->gradient.add(0.5f, {1, 0, 0});
            // Moves the key to between 0.25 and about 0.68, which makes its place among the others
            // change from round to round.
            c->gradient.move(id, 0.25f + 0.5f * static_cast<float>(k % 7) / 7.0f);
            // Keeps the gradient small; without it the keys could pile up for as long as the
            // builds last.
            if (c->gradient.keys.size() > 6) c->gradient.remove(id);
            // push_back may move the list's storage, so a build must not go on using an old
            // pointer into it. The cut to 2 makes the count shrink as well as grow.
            c->importedColors.push_back({0, 1, 0});
            if (c->importedColors.size() > 8) c->importedColors.resize(2);
        }
    });
    for (int round = 0; round < 12; ++round) {
        // Switches between the two sources that the editor changes. The colour table is not
        // touched by it and is left out.
        Param(*c, "Method")->value.i = round % 2 == 0 ? 0 : 2;
        // EXPECT and not ASSERT: an early return would destroy a thread that has not been joined,
        // which ends the process.
        EXPECT_TRUE(BuildColors(c, true));
    }
    stop = true;
    // The thread holds references to stop and c, so it must have ended before this function
    // returns.
    editor.join();
}

} // namespace

TEST(ColorizerKernels, VectorRowsGiveTheScalarBits) {
    // Heights inside, outside and on the keys, NaN, on rows of every length up to a few
    // vectors; a gradient with inactive keys at both ends and in the middle, and with none active.
    std::vector<float> heights;
    const float special[] = {0.0f, 1.0f, -0.25f, 1.5f, kNaN, 0.3f, 0.55f, 0.8f, 0.05f, 0.97f};
    // Ten special heights first, so that they fall into the first vectors and into the short rows;
    // the rest spread over about -0.05 to 1.05.
    for (int i = 0; i < 53; ++i) heights.push_back(i < 10 ? special[i] : std::fmod(0.6180339f * i, 1.1f) - 0.05f);
    ColorGradient mixed;
    mixed.add(0.05f, {0.1f, 0.2f, 0.3f});
    mixed.add(0.3f, {0.9f, 0.1f, 0.4f});
    mixed.add(0.55f, {0.2f, 0.8f, 0.3f});
    mixed.add(0.8f, {0.6f, 0.6f, 0.9f});
    mixed.add(0.95f, {1, 1, 1});
    ColorGradient noneActive = mixed;
    // Leaves only the keys at 0.3 and 0.8 active, so lookups must skip keys at the start, in the
    // middle and at the end.
    for (size_t k : {0ul, 2ul, 4ul}) mixed.keys[k].active = false;
    for (auto& k : noneActive.keys) k.active = false;
    std::vector<Color> table, imported = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.25f, 1}};
    // 300 entries, so the kernels must go by the size passed in and not by the 4096 of the
    // document's table.
    for (int i = 0; i < 300; ++i) table.push_back({i / 299.0f, 1.0f - i / 299.0f, (i % 7) / 7.0f});
    for (const ColorGradient* g : {&mixed, &noneActive}) {
        const GradientLookup<Color> lookup(*g);
        // Rows shorter than 8, exactly 8, one more, and 53 = 6 * 8 + 5, so that the leftover cells
        // are compared too.
        for (size_t n : {1ul, 7ul, 8ul, 9ul, 53ul}) {
            SCOPED_TRACE(n);
            std::vector<Color> vector(n), scalar(n);
            ColorizerKernels::GradientRow(lookup, heights.data(), vector.data(), n);
            ColorizerKernels::GradientRowScalar(lookup, heights.data(), scalar.data(), n);
            for (size_t i = 0; i < n; ++i) ASSERT_TRUE(Same(vector[i], scalar[i])) << "gradient " << i;
            // The padded table is a temporary that lives until the end of this statement, long
            // enough for the call. The size given is that of the plain table, so both versions
            // clamp to the same last entry.
            ColorizerKernels::TableRow(ColorizerKernels::PaddedTable(table.data(), table.size()).data(), table.size(),
                                       heights.data(), vector.data(), n);
            ColorizerKernels::TableRowScalar(table.data(), table.size(), heights.data(), scalar.data(), n);
            for (size_t i = 0; i < n; ++i) ASSERT_TRUE(Same(vector[i], scalar[i])) << "table " << i;
            // 0 and 1 are the cases with no blend, 2 makes the factor count - 2 zero, and 4
            // spreads the heights over the first three colours.
            for (size_t count : {0ul, 1ul, 2ul, 4ul}) {
                ColorizerKernels::ImportedRow(imported.data(), count, heights.data(), vector.data(), n);
                ColorizerKernels::ImportedRowScalar(imported.data(), count, heights.data(), scalar.data(), n);
                for (size_t i = 0; i < n; ++i) ASSERT_TRUE(Same(vector[i], scalar[i])) << "imported " << count << " " << i;
            }
        }
    }
}
