// The layout client protocol as plug-ins see it: the base's defaults, the type codes, the
// device client's name, and the rectangle geometry every rectangle client shares.
#include <gtest/gtest.h>

#include <cstring>

#include "core/device/LayoutUIClient.h"
#include "WorldTestDevices.h"

namespace {

// Compares edge by edge, with the usual float tolerance of 4 units in the last place; what names
// the failing case.
void ExpectRect(const LayoutRect& r, const LayoutRect& e, const char* what) {
    EXPECT_FLOAT_EQ(r.x0, e.x0) << what;
    EXPECT_FLOAT_EQ(r.y0, e.y0) << what;
    EXPECT_FLOAT_EQ(r.x1, e.x1) << what;
    EXPECT_FLOAT_EQ(r.y1, e.y1) << what;
}

} // namespace

TEST(LayoutUIClient, BaseDefaultsAndTypeCodes) {
    LayoutUIClient base;
    EXPECT_STREQ(base.GetName(), "INVALID");
    EXPECT_EQ(base.GetClientType(), 0x42415345u);   // bytes 'B' 'A' 'S' 'E' from the top
    EXPECT_TRUE(base.DrawsHandleMarkers());
    EXPECT_TRUE(base.ReservedQueryA());
    EXPECT_TRUE(base.ReservedQueryB());
    EXPECT_FALSE(base.Draw(LayoutDrawState{}));
    EXPECT_EQ(base.GetHandleCount(), 0);
    EXPECT_EQ(base.GetHandleHint(0), nullptr);
    // The base has no handles, so an index beyond the count gives an empty handle with index -1
    // and not the 3 asked for.
    const LayoutHandle h = base.GetHandle(3);
    EXPECT_EQ(h.kind, LayoutHandle::None);
    EXPECT_EQ(h.index, -1);
    EXPECT_EQ(h.flags, 0);
    EXPECT_FALSE(base.MoveHandle(0, LayoutUIClient::kEventDrag, 1, 1, 0));
    EXPECT_EQ(LayoutUIClient::kTypeRenderExtents, 0x4F564D4Fu);
    EXPECT_EQ(LayoutUIClient::kTypeDevice, 0x44455649u);

    // Without a device the name is the text "NULL"; with one it is the name set on the device, not
    // its "GDEV" type.
    DeviceLayoutUIClient none;
    EXPECT_STREQ(none.GetName(), "NULL");
    EXPECT_EQ(none.GetClientType(), LayoutUIClient::kTypeDevice);
    worldtest::GraphDevice device("GDEV", nullptr, 0, 1, 0);
    device.SetName("Hill");
    DeviceLayoutUIClient named(&device);
    EXPECT_STREQ(named.GetName(), "Hill");
}

TEST(LayoutUIClient, RectangleHandles) {
    const LayoutRect r{1.0f, 2.0f, 3.0f, 5.0f};
    LayoutHandle h = LayoutRectHandle(r, 0, 10);
    EXPECT_EQ(h.kind, LayoutHandle::Rectangle);
    EXPECT_EQ(h.index, 10);
    EXPECT_EQ(h.flags, 0);
    EXPECT_EQ(h.x0, 1.0f);
    EXPECT_EQ(h.y1, 5.0f);
    // Parts 1 to 4 go round the rectangle from (x0, y0): x changes first, then y. Part 0 is the
    // whole rectangle.
    const float corners[4][2] = {{1, 2}, {3, 2}, {3, 5}, {1, 5}};
    for (int i = 1; i <= 4; ++i) {
        h = LayoutRectHandle(r, i, 10 + i);
        EXPECT_EQ(h.kind, LayoutHandle::Point);
        EXPECT_EQ(h.index, 10 + i);
        EXPECT_EQ(h.flags, LayoutHandle::kFlagMarker | LayoutHandle::kFlagAbsolute);
        EXPECT_EQ(h.x, corners[i - 1][0]);
        EXPECT_EQ(h.y, corners[i - 1][1]);
    }
    // Part 5 does not exist, so the index 15 passed in is dropped for -1.
    h = LayoutRectHandle(r, 5, 15);
    EXPECT_EQ(h.kind, LayoutHandle::None);
    EXPECT_EQ(h.index, -1);
    EXPECT_EQ(h.flags, 3);
}

TEST(LayoutUIClient, RectangleMovesFlipAndSquare) {
    const LayoutRect wide{0.0f, 0.0f, 2.0f, 1.0f};
    // For part 0, px and py are a displacement and count with event 5 only; for a corner they are
    // its new position. With square set, the opposite corner stays put and the larger extent wins:
    // corner 2 at (3, 0.5) is 3 wide and 0.5 high, so y0 becomes 1 - 3 = -2. The extents are
    // signed: corner 3 at (-1, -2) gives -1, and the edges are then put in order as {-1, -1, 0,
    // 0}.
    struct Case {
        const char* what;
        int part;
        int event;
        float px, py;
        bool square;
        LayoutRect expect;
    } cases[] = {
        {"drag moves by the displacement", 0, 5, 0.5f, -0.25f, false, {0.5f, -0.25f, 2.5f, 0.75f}},
        {"other events on the body move nothing", 0, 6, 0.5f, 0.5f, false, {0, 0, 2, 1}},
        {"position event on the body moves nothing", 0, 0, 0.5f, 0.5f, false, {0, 0, 2, 1}},
        {"corner 1 onto itself with shift squares about corner 3", 1, 0, 0.0f, 0.0f, true, {0, -1, 2, 1}},
        {"corner 1 free", 1, 0, -1.0f, 0.5f, false, {-1, 0.5f, 2, 1}},
        {"corner 2 free", 2, 0, 3.0f, -1.0f, false, {0, -1, 3, 1}},
        {"corner 2 square", 2, 0, 3.0f, 0.5f, true, {0, -2, 3, 1}},
        {"corner 3 past x0 flips", 3, 0, -1.0f, 2.0f, false, {-1, 0, 0, 2}},
        {"corner 3 square", 3, 0, 2.0f, 3.0f, true, {0, 0, 3, 3}},
        {"corner 3 square past both opposite edges flips", 3, 0, -1.0f, -2.0f, true, {-1, -1, 0, 0}},
        {"corner 4 square", 4, 0, 0.5f, 1.0f, true, {0.5f, 0, 2, 1.5f}},
        {"corner 1 past the opposite corner flips", 1, 0, 3.0f, 4.0f, false, {2, 1, 3, 4}},
        {"double click on a corner moves it", 3, 6, 4.0f, 4.0f, false, {0, 0, 4, 4}},
        {"unknown part changes nothing", 9, 5, 4.0f, 4.0f, true, {0, 0, 2, 1}},
    };
    // Each row starts again from wide, so the rows do not depend on their order.
    for (const Case& c : cases) ExpectRect(MoveLayoutRect(wide, c.part, c.event, c.px, c.py, c.square), c.expect, c.what);
}
