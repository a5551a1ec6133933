// The gradient editor's model driven by points: geometry and hit tests, the mouse steps of key
// editing and of marker mode with their notifications, what a paint draws, a key that vanished,
// and drags under the device's lock while its builds run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/device/Parameter.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/filters/GradientEditModel.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace Corvex;
using namespace NoiseTest;

namespace {

using Color = rgb96_data_element;

// A horizontal editor 220 x 40 with the default margin: the strip runs from x 10 to 210, so
// location t lies at x = 10 + 200 t.
struct EditorFixture : ::testing::Test {
    // Both keys are added straight to the gradient, not through the model, so `calls` is still
    // empty when a test starts. The tests also count on these two keys having the ids 1 (location
    // 0) and 2 (location 1).
    void SetUp() override {
        model.SetGradient(&gradient);
        model.SetChangeCallback([this](bool changed) { calls.push_back(changed); });
        model.Resize(220, 40);
        gradient.add(0.0f, {0, 0, 0});
        gradient.add(1.0f, {1, 1, 1});
    }
    static GradientPoint At(float t, int y = 20) { return {10 + static_cast<int>(200 * t), y}; }
    // Finds the key by id, null once it is gone. The pointer leads into `gradient.keys`, so the
    // tests look the key up again after each step instead of keeping it.
    const GradientKey<Color>* Key(int64_t id) const {
        for (const auto& k : gradient.keys)
            if (k.id == id) return &k;
        return nullptr;
    }
    // Declared before `model`, which is given its address, so that it is destroyed after it.
    ColorGradient gradient;
    GradientEditModel model;
    // One entry per notification, in order: false for a step while the button is down, true for
    // the release. Tests clear it to leave out the steps that only set the scene.
    std::vector<bool> calls;
};

TEST_F(EditorFixture, GeometryAndHitTests) {
    EXPECT_EQ(model.GradientArea().left, 10);
    EXPECT_EQ(model.GradientArea().right, 210);
    EXPECT_EQ(model.GradientArea().bottom, 30);
    const int64_t mid = gradient.add(0.5f, {1, 0, 0});
    EXPECT_EQ(model.MarkerLine(0.5f), 110);
    // A key is hit up to 6 pixels from its line: with mid at 110, x 104 and 116 hit, 103 and 117
    // miss. Locations are clamped to 0..1 but hits go by the pixel: x 300 gives location 1, yet no
    // key, being 90 pixels from the line at 210.
    const struct {
        int x;
        float location;
        int64_t keyAt;
        bool nearMid;
    } cases[] = {
        {110, 0.5f, mid, true}, {116, 0.53f, mid, true}, {117, 0.535f, -1, false},
        {104, 0.47f, mid, true}, {103, 0.465f, -1, false}, {4, 0.0f, 1, false},
        {16, 0.03f, 1, false},  {300, 1.0f, -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(model.PointToLocation({c.x, 5}), c.location) << c.x;
        EXPECT_EQ(model.KeyAtPoint({c.x, 5}), c.keyAt) << c.x;
        EXPECT_EQ(model.IsNearKey({c.x, 5}, mid), c.nearMid) << c.x;
    }
    EXPECT_FALSE(model.IsNearKey({110, 5}, -1));
    EXPECT_FALSE(model.IsNearKey({110, 5}, 99));

    // The drop zone: the client grown by 4 x margin; none beyond the client at margin 0.
    EXPECT_TRUE(model.IsInDropZone({-40, -40}));
    // The left and top edges belong to the zone, the right and bottom ones do not: 220 + 40 = 260
    // and 40 + 40 = 80 are already out.
    EXPECT_FALSE(model.IsInDropZone({-41, 0}));
    EXPECT_TRUE(model.IsInDropZone({259, 79}));
    EXPECT_FALSE(model.IsInDropZone({260, 20}));
    EXPECT_FALSE(model.IsInDropZone({20, 80}));
    model.margin = 0;
    model.Resize(220, 40);
    EXPECT_TRUE(model.IsInDropZone({0, 0}));
    EXPECT_FALSE(model.IsInDropZone({-1, 0}));
    // The same pixel as before by another sum: 0 + 0.5 x 220 now, 10 + 0.5 x 200 with the margin.
    EXPECT_EQ(model.MarkerLine(0.5f), 110);

    // Vertical: locations run down, hits by y.
    model.vertical = true;
    model.margin = 10;
    model.Resize(40, 220);
    // (60 - 10) / 200 = 0.25; the x of 500, far off the client, plays no part.
    EXPECT_FLOAT_EQ(model.PointToLocation({500, 60}), 0.25f);
    EXPECT_EQ(model.KeyAtPoint({500, 114}), mid);

    // Selection by id; a key not in the gradient clears it.
    model.SelectKey(mid);
    EXPECT_EQ(model.selectedKey, mid);
    EXPECT_EQ(model.hotKey, mid);
    EXPECT_FLOAT_EQ(model.GetSelectedLocation(), 0.5f);
    model.SelectKey(42);
    EXPECT_EQ(model.selectedKey, -1);
    EXPECT_EQ(model.hotKey, -1);
    // Without a selection the location reads 0, just as for a key at the start, so only
    // `selectedKey` tells the two apart.
    EXPECT_FLOAT_EQ(model.GetSelectedLocation(), 0.0f);
}

TEST_F(EditorFixture, AClickOnTheStripAddsAKeyOfItsColourAndMidGreyOnAnEmptyGradient) {
    // x 60 is 50 pixels from the nearest key line, so the press adds a key instead of selecting
    // one. Its colour is the black to white blend at that place, 0.25 in each channel.
    EXPECT_TRUE(model.ButtonDown(At(0.25f)));
    ASSERT_EQ(gradient.keys.size(), 3u);
    const int64_t added = model.selectedKey;
    EXPECT_EQ(model.hotKey, added);
    ASSERT_TRUE(Key(added));
    EXPECT_FLOAT_EQ(Key(added)->location, 0.25f);
    EXPECT_FLOAT_EQ(Key(added)->value.r, 0.25f);
    EXPECT_FLOAT_EQ(Key(added)->value.b, 0.25f);
    EXPECT_TRUE(model.ButtonUp(At(0.25f)));
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));

    // A press on another key selects it; a press near the selected one only makes it hot.
    calls.clear();
    model.ButtonDown(At(1.0f));
    EXPECT_EQ(model.selectedKey, 2);
    model.ButtonUp(At(1.0f));
    model.ButtonDown({At(1.0f).x - 5, 20});
    EXPECT_EQ(model.hotKey, 2);
    model.ButtonUp({At(1.0f).x - 5, 20});
    // The press that changes the selection reports false and its release true. The second press, 5
    // pixels from the key already selected, reports nothing, so only its release adds an entry.
    EXPECT_EQ(calls, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(gradient.keys.size(), 3u);

    gradient.clear();
    model.ClearSelection();
    model.ButtonDown(At(0.5f));
    ASSERT_EQ(gradient.keys.size(), 1u);
    EXPECT_FLOAT_EQ(gradient.keys[0].value.r, 0.5f);
    EXPECT_FLOAT_EQ(gradient.keys[0].value.g, 0.5f);
    EXPECT_FLOAT_EQ(gradient.keys[0].value.b, 0.5f);
}

TEST_F(EditorFixture, ATwoPixelMoveIsNoDragAndAThreePixelOneStartsIt) {
    const int64_t mid = gradient.add(0.5f, {1, 0, 0});
    model.ButtonDown(At(0.5f));
    calls.clear();
    // One pixel across and one down count as two; the later move of two across and one down counts
    // as three and passes the threshold.
    EXPECT_FALSE(model.MouseMove({At(0.5f).x + 1, 21}));
    EXPECT_FALSE(model.dragging);
    EXPECT_TRUE(model.ButtonUp({At(0.5f).x + 1, 21}));
    EXPECT_FLOAT_EQ(Key(mid)->location, 0.5f);
    // A release reports true even when the key has not moved.
    EXPECT_EQ(calls, (std::vector<bool>{true}));

    calls.clear();
    model.ButtonDown(At(0.5f));
    EXPECT_FALSE(model.MouseMove({At(0.5f).x + 2, 21}));   // starts the drag, moves nothing
    EXPECT_TRUE(model.dragging);
    EXPECT_FLOAT_EQ(Key(mid)->location, 0.5f);
    EXPECT_TRUE(model.MouseMove(At(0.7f)));
    EXPECT_FLOAT_EQ(Key(mid)->location, 0.7f);
    model.ButtonUp(At(0.7f));
    // The press on the selected key and the move that starts the drag are both silent; the false
    // comes from the move to 0.7.
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
    EXPECT_EQ(model.selectedKey, mid);
}

TEST_F(EditorFixture, DraggingFarOutsideMarksTheKeyOutsideBackReactivatesReleaseRemoves) {
    const int64_t mid = gradient.add(0.5f, {1, 0, 0});
    model.ButtonDown(At(0.5f));
    // Four pixels down: this move only starts the drag, so that the next ones move the key.
    model.MouseMove({At(0.5f).x, 24});
    calls.clear();
    // 40 pixels below the client is still inside; 41 is out.
    model.MouseMove(At(0.6f, 79));
    EXPECT_FALSE(model.outside);
    EXPECT_TRUE(Key(mid)->active);
    model.MouseMove(At(0.9f, 81));
    EXPECT_TRUE(model.outside);
    EXPECT_FALSE(Key(mid)->active);
    EXPECT_FLOAT_EQ(Key(mid)->location, 0.6f);   // left where it was
    // The strip skips it; its marker takes the outside look.
    const auto strip = model.Strip();
    // Two keys in the chain make three pieces: up to the first key, between the two, and after the
    // last. Index 1 is the piece between.
    ASSERT_EQ(strip.size(), 3u);
    EXPECT_EQ(strip[1].from, 10);
    EXPECT_EQ(strip[1].to, 210);
    EXPECT_EQ(strip[1].b, (StripColor{0xFF00, 0xFF00, 0xFF00}));
    const auto markers = model.Markers();
    // Unlike the strip, the markers include the inactive key. They follow location, not id: mid
    // was added last but comes second.
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_TRUE(markers[1].outside && markers[1].hot && markers[1].selected);
    EXPECT_FALSE(markers[0].hot || markers[2].hot);

    // Back inside: active again at the pointer.
    model.MouseMove(At(0.8f));
    EXPECT_FALSE(model.outside);
    EXPECT_TRUE(Key(mid)->active);
    EXPECT_FLOAT_EQ(Key(mid)->location, 0.8f);

    model.MouseMove(At(0.8f, -45));
    EXPECT_TRUE(model.ButtonUp(At(0.8f, -45)));
    EXPECT_EQ(Key(mid), nullptr);
    EXPECT_EQ(gradient.keys.size(), 2u);
    EXPECT_EQ(model.selectedKey, -1);
    EXPECT_EQ(model.hotKey, -1);
    EXPECT_FALSE(model.outside);
    // Four moves, whether inside or outside, give one false each; the release that removes the key
    // gives a single true.
    EXPECT_EQ(calls, (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(EditorFixture, MarkerModeMovesOneMarkerAndNotifiesOnMoveAndRelease) {
    model.markerMode = true;
    model.margin = 0;
    model.Resize(200, 20);
    EXPECT_FALSE(model.MouseMove({50, 5}));   // no button: nothing
    EXPECT_TRUE(model.ButtonDown({50, 5}));
    EXPECT_FLOAT_EQ(model.markerLocation, 0.25f);
    EXPECT_TRUE(calls.empty());
    model.MouseMove({100, 5});
    EXPECT_FLOAT_EQ(model.markerLocation, 0.5f);
    model.ButtonUp({150, 5});
    EXPECT_FLOAT_EQ(model.markerLocation, 0.75f);
    // The press moved the marker silently. The release also takes over its own position, 150 / 200
    // = 0.75, and reports it with the one true.
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
    EXPECT_EQ(gradient.keys.size(), 2u);
    const auto markers = model.Markers();
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].line, 150);
    EXPECT_TRUE(markers[0].hot);
    EXPECT_FALSE(markers[0].selected);
}

TEST_F(EditorFixture, TheStripChainsActiveKeysAndClampsHostileColours) {
    gradient.clear();
    EXPECT_TRUE(model.Strip().empty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each channel is clamped by itself: 2 becomes 0xFF00, while -1 and NaN become 0.
    gradient.add(0.2f, {2.0f, -1.0f, nan});
    const int64_t skipped = gradient.add(0.4f, {0, 1, 0});
    gradient.add(0.6f, {1.0f, 0.5f, 0.0f});
    gradient.setActive(skipped, false);
    const auto strip = model.Strip();
    ASSERT_EQ(strip.size(), 3u);
    const StripColor first{0xFF00, 0, 0};
    // 0.5 x 65280 = 32640; full intensity is 65280, which is 0xFF00.
    const StripColor last{0xFF00, static_cast<uint16_t>(0.5f * 65280.0f), 0};
    EXPECT_EQ(strip[0].from, 10);
    EXPECT_EQ(strip[0].to, 50);
    EXPECT_EQ(strip[0].a, first);
    EXPECT_EQ(strip[1].from, 50);
    EXPECT_EQ(strip[1].to, 130);
    EXPECT_EQ(strip[1].a, first);
    EXPECT_EQ(strip[1].b, last);
    EXPECT_EQ(strip[2].from, 130);
    EXPECT_EQ(strip[2].to, 210);
    EXPECT_EQ(strip[2].b, last);
    // An inactive first key still starts the chain.
    gradient.setActive(gradient.keys[0].id, false);
    EXPECT_EQ(model.Strip()[1].a, first);
}

TEST_F(EditorFixture, AKeyThatVanishedDuringADragClearsTheSelection) {
    const int64_t mid = gradient.add(0.5f, {1, 0, 0});
    model.ButtonDown(At(0.5f));
    model.MouseMove(At(0.55f));
    gradient.remove(mid);   // as a preset or "Clear All" would
    EXPECT_NO_THROW(model.MouseMove(At(0.6f)));
    EXPECT_EQ(model.selectedKey, -1);
    EXPECT_EQ(model.hotKey, -1);
    // y 100 lies outside the drop zone, where a release would remove the dragged key. With the
    // selection already cleared it must leave the other two alone.
    EXPECT_NO_THROW(model.ButtonUp(At(0.6f, 100)));
    EXPECT_EQ(gradient.keys.size(), 2u);
}

// Drags change the Colorizer's keys under its lock while its builds snapshot them (run under
// ThreadSanitizer).
struct EditorBuildFixture : WorldFixture {};

TEST_F(EditorBuildFixture, DragsUnderTheDeviceLockWhileBuildsRun) {
    const WorldArea a = Area(48, 48);
    auto* c = Add<Colorizer>();
    Link(Source(FieldOf(a, [](int i, int j) { return static_cast<float>(i + j) / 94.0f; })), c, 0);
    GradientEditModel editor;
    editor.SetGradient(&c->gradient);
    // Set before the builder thread starts, so that no edit in the loop below runs without the
    // lock the builds share.
    editor.SetLock(&c->Lock());
    editor.Resize(220, 40);
    std::atomic<bool> stop{false};
    std::atomic<int> builds{0};
    // The thread uses locals by reference and must be joined before they go. The checks up to the
    // join are EXPECTs: an ASSERT returning early would destroy a joinable thread and end the
    // process.
    std::thread builder([&] {
        while (!stop.load()) {
            EXPECT_TRUE(BuildWorld(a, true));
            builds.fetch_add(1);
        }
    });
    // At least 40 rounds, and more until three builds have finished, so that a slow builder still
    // overlaps with the drags.
    for (int round = 0; round < 40 || builds.load() < 3; ++round) {
        editor.ButtonDown({60 + round % 5, 20});
        // In rounds 0, 3, 6 and so on the pointer moves at y 100, beyond the drop zone, so the key
        // goes inactive and its release removes it. The other rounds drag along the strip and keep
        // it. Builds thus meet keys being added, moved, switched off and removed.
        for (int x = 64; x < 200; x += 9) editor.MouseMove({x, round % 3 == 0 ? 100 : 20});
        editor.ButtonUp({200, round % 3 == 0 ? 100 : 20});
    }
    stop = true;
    builder.join();
    std::lock_guard<std::recursive_mutex> g(c->Lock());
    EXPECT_GE(c->gradient.keys.size(), 2u);
}

} // namespace
