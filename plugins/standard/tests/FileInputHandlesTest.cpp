/*
 * Checks how the file input device's rectangle is offered, dragged and drawn. HandleOf turns a
 * rectangle into one body handle and four corner points, MoveHandle on the device's own client
 * writes a dragged corner back into the placement, and Draw passes that rectangle to a registered
 * function. Client and device share the placement, so each drag starts from the rectangle the
 * previous step left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/devices/FileInputHandles.h"

namespace {

using FileInputLayout::Rect;

void ExpectRect(const Rect& r, float x0, float y0, float x1, float y1, const char* what) {
    EXPECT_FLOAT_EQ(r.x0, x0) << what;
    EXPECT_FLOAT_EQ(r.y0, y0) << what;
    EXPECT_FLOAT_EQ(r.x1, x1) << what;
    EXPECT_FLOAT_EQ(r.y1, y1) << what;
}

} // namespace

TEST(FileInputHandles, HandlesAndClientOnTheDevice) {
    const Rect r{1.0f, 2.0f, 3.0f, 5.0f};
    LayoutHandle h = FileInputLayout::HandleOf(r, 0);
    EXPECT_EQ(h.kind, LayoutHandle::Rectangle);
    EXPECT_EQ(h.flags, 0);
    EXPECT_EQ(h.x1, 3.0f);
    const float corners[4][2] = {{1, 2}, {3, 2}, {3, 5}, {1, 5}};
    for (int i = 1; i <= 4; ++i) {
        h = FileInputLayout::HandleOf(r, i);
        EXPECT_EQ(h.kind, LayoutHandle::Point);
        EXPECT_EQ(h.index, i);
        EXPECT_EQ(h.flags, 3);
        EXPECT_EQ(h.x, corners[i - 1][0]);
        EXPECT_EQ(h.y, corners[i - 1][1]);
    }
    // Index 0 is the body and 1 to 4 are the corners, so 5 is the first index past the end.
    h = FileInputLayout::HandleOf(r, 5);
    EXPECT_EQ(h.kind, LayoutHandle::None);
    EXPECT_EQ(h.index, -1);
    EXPECT_EQ(h.flags, 3);

    FileInUIClient lonely;
    EXPECT_STREQ(lonely.GetName(), "NULL");
    EXPECT_FALSE(lonely.MoveHandle(0, 5, 1, 1, 0));

    FileInput d;
    FileInUIClient& client = d.layoutClient;
    EXPECT_EQ(d.GetLayoutUIClient(), &client);
    EXPECT_EQ(client.device, &d);
    EXPECT_EQ(client.GetClientType(), 0x44455649u);   // 'DEVI'
    EXPECT_STREQ(client.GetName(), d.GetName());
    EXPECT_EQ(client.GetHandleCount(), 5);
    EXPECT_STREQ(client.GetHandleHint(0), "Drag to move the file input extents, or Double-click to edit");
    EXPECT_STREQ(client.GetHandleHint(2), "Drag manipulator to adjust extents. +SHIFT constrains to square");
    // A new device preserves the aspect ratio: every corner move squares.
    FileInputSettings s = d.GetSettings();
    s.flags = 0;
    d.SetSettings(s);
    d.SetPlacement(0.0f, 0.0f, 2.0f, 1.0f);
    // Corner 3 at (2, 1) stays fixed. The 2 x 1 drag squares to its longer side, 2, so the origin
    // drops to 1 - 2 = -1.
    EXPECT_TRUE(client.MoveHandle(1, 5, 0.0f, 0.0f, LayoutUIClient::kModifierShift));
    FileInput::Placement p = d.GetPlacement();
    EXPECT_EQ(p.originY, -1.0f);
    EXPECT_EQ(p.width, 2.0f);
    EXPECT_EQ(p.height, 2.0f);
    // The pointer crosses the fixed corner (0, -1): the sides become |-1 - 0| = 1 and 3 - (-1) =
    // 4, and the origin moves to x = -1 instead of the width turning negative.
    EXPECT_TRUE(client.MoveHandle(3, 5, -1.0f, 3.0f, 0));
    p = d.GetPlacement();
    EXPECT_EQ(p.originX, -1.0f);
    EXPECT_EQ(p.width, 1.0f);
    EXPECT_EQ(p.height, 4.0f);
    s.flags = FileInput::kFlagPreserveAspect;
    d.SetSettings(s);
    EXPECT_TRUE(client.MoveHandle(3, 5, 2.0f, 0.0f, 0));   // from (-1,-1): 3 x 1 squares to 3 x 3
    p = d.GetPlacement();
    EXPECT_EQ(p.width, 3.0f);
    EXPECT_EQ(p.height, 3.0f);
}

namespace {
std::vector<Rect> gFileInputDrawn;
void RecordFileInputDraw(const Rect& r) { gFileInputDrawn.push_back(r); }
} // namespace

TEST(FileInputHandles, DrawHandsTheDeviceRectangleToTheRegisteredDrawing) {
    FileInput d;
    d.SetPlacement(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_TRUE(d.layoutClient.Draw(LayoutDrawState{}));   // nothing registered: nothing drawn
    FileInputLayout::SetDrawHook(&RecordFileInputDraw);
    EXPECT_TRUE(d.layoutClient.Draw(LayoutDrawState{}));
    FileInUIClient lonely;
    EXPECT_TRUE(lonely.Draw(LayoutDrawState{}));
    // The hook belongs to no single device, so it is cleared before the checks: an ASSERT that
    // returns early would otherwise leave it set for later tests.
    FileInputLayout::SetDrawHook(nullptr);
    ASSERT_EQ(gFileInputDrawn.size(), 1u);
    ExpectRect(gFileInputDrawn[0], 1.0f, 2.0f, 4.0f, 6.0f, "drawn");
}
