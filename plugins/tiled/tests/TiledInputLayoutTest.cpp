// The Tiled File Input's layout client, the end of its dialog's edits, and the texts and
// checks its dialogs show.
#include <gtest/gtest.h>

#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/tiled/devices/TileCache.h"
#include "plugins/tiled/devices/TiledInputTexts.h"
#include "plugins/tiled/tests/TiledTestSupport.h"

using namespace TiledTest;
using TiledInputLayout::Line;

namespace {

// Takes a width and a height, while Rect gives back corners: Place(d, 2, 3, 10, 4) reads as x1 =
// 12 and y1 = 7.
void Place(TiledFileInput& d, float x0, float y0, float w, float h) { d.SetExtents(x0, y0, w, h); }

LayoutRect Rect(const TiledFileInput& d) { return d.GetPlacement().rect; }

TEST(TiledInputClient, HandlesFollowTheExtents) {
    TiledFileInput d;
    Place(d, 2, 3, 10, 4);
    LayoutUIClient* client = d.GetLayoutUIClient();
    ASSERT_EQ(client, &d.layoutClient);
    EXPECT_EQ(client->GetClientType(), LayoutUIClient::kTypeDevice);
    EXPECT_EQ(client->GetHandleCount(), 5);
    EXPECT_STREQ(client->GetHandleHint(0), "Drag to move the input extents, or Double-click to edit");
    EXPECT_STREQ(client->GetHandleHint(3), "Drag manipulator to adjust extents. +SHIFT constrains to square");
    const LayoutHandle body = client->GetHandle(0);
    EXPECT_EQ(body.kind, LayoutHandle::Rectangle);
    EXPECT_EQ(body.flags, 0);
    EXPECT_EQ(body.x1, 12.0f);
    EXPECT_EQ(body.y1, 7.0f);
    // Corners run round the rectangle from (x0, y0), so the corner opposite handle i is two
    // handles away: 1 faces 3, and 2 faces 4.
    const float corners[4][2] = {{2, 3}, {12, 3}, {12, 7}, {2, 7}};
    for (int i = 1; i <= 4; ++i) {
        const LayoutHandle h = client->GetHandle(i);
        EXPECT_EQ(h.kind, LayoutHandle::Point);
        EXPECT_EQ(h.index, i);
        EXPECT_EQ(h.flags, 3);
        EXPECT_EQ(h.x, corners[i - 1][0]);
        EXPECT_EQ(h.y, corners[i - 1][1]);
    }
    // 5 is one past the last handle. The answer is a handle of kind None with index -1; its flags
    // are the same 3 a corner has, so flags alone can't tell the two apart.
    const LayoutHandle none = client->GetHandle(5);
    EXPECT_EQ(none.kind, LayoutHandle::None);
    EXPECT_EQ(none.index, -1);
    EXPECT_EQ(none.flags, 3);
    // The copy keeps its own client.
    TiledFileInput copy;
    // The extents are copied, but the client's device pointer has to stay on the copy, or dragging
    // the copy's handles would move the original.
    copy.CopyFrom(&d);
    EXPECT_EQ(copy.layoutClient.device, &copy);
    EXPECT_EQ(Rect(copy).x1, 12.0f);
}

TEST(TiledInputClient, CornersBodyAndSquare) {
    TiledFileInput d;
    LayoutUIClient& c = d.layoutClient;
    auto expect = [&](float x0, float y0, float x1, float y1) {
        const LayoutRect r = Rect(d);
        EXPECT_EQ(r.x0, x0);
        EXPECT_EQ(r.y0, y0);
        EXPECT_EQ(r.x1, x1);
        EXPECT_EQ(r.y1, y1);
    };
    Place(d, 10, 10, 20, 10);
    // Corner 3 dragged left of x0 flips the rectangle: the width stays positive.
    EXPECT_TRUE(c.MoveHandle(3, LayoutUIClient::kEventMoveTo, 4, 15, 0));
    // The dragged x of 4 passes the fixed x0 of 10, so the two change places: x runs from 4 to 10,
    // y from 10 to 15.
    expect(4, 10, 10, 15);
    // SHIFT on corner 3, 5 right of and 2 above (x0, y0): a 5 x 5 square about (x0, y0).
    Place(d, 10, 10, 20, 10);
    EXPECT_TRUE(c.MoveHandle(3, LayoutUIClient::kEventMoveTo, 15, 12, LayoutUIClient::kModifierShift));
    // The larger offset, 5 against 2, sets the side, so y1 lands at 15 although the pointer is at
    // 12.
    expect(10, 10, 15, 15);
    // SHIFT on corner 1 keeps (x1, y1).
    EXPECT_TRUE(c.MoveHandle(1, LayoutUIClient::kEventMoveTo, 13, 8, LayoutUIClient::kModifierShift));
    // This starts from the square the last step left. The pointer is 2 left of and 7 above (15,
    // 15), so the side is 7 and the free corner goes to (8, 8).
    expect(8, 8, 15, 15);
    // The body takes movements only.
    EXPECT_TRUE(c.MoveHandle(0, LayoutUIClient::kEventMoveTo, 100, 100, 0));
    expect(8, 8, 15, 15);
    // For a drag the two numbers are offsets, not a position: (8, 8) moves to (10, 5) and the 7 x
    // 7 size is kept.
    EXPECT_TRUE(c.MoveHandle(0, LayoutUIClient::kEventDrag, 2, -3, 0));
    expect(10, 5, 17, 12);
    // An index without a handle changes nothing yet still returns true; false is what a client
    // without a device gives, as below.
    EXPECT_TRUE(c.MoveHandle(7, LayoutUIClient::kEventMoveTo, 0, 0, 0));
    expect(10, 5, 17, 12);
    TFI_UIClient lonely;
    EXPECT_FALSE(lonely.MoveHandle(1, LayoutUIClient::kEventMoveTo, 0, 0, 0));
    EXPECT_STREQ(lonely.GetName(), "NULL");
}

int gDialogRuns = 0;
// The hook is a plain function pointer and can't capture, so the count lives in a global.
// Returning 0 ends the dialog as a cancel.
int CountingDialog(Device*, bool*) {
    ++gDialogRuns;
    return 0;
}

TEST(TiledInputClient, DoubleClickOnTheBodyOpensTheDialog) {
    TiledFileInput d;
    Place(d, 1, 1, 2, 2);
    // The hook outlives the device, so it is cleared below. The check in between is an EXPECT,
    // which carries on after a failure, so the clearing is still reached.
    Corvex::SetDialogHook(TiledFileInput::kTag, &CountingDialog);
    gDialogRuns = 0;
    EXPECT_TRUE(d.layoutClient.MoveHandle(0, LayoutUIClient::kEventDoubleClick, 9, 9, 0));
    Corvex::SetDialogHook(TiledFileInput::kTag, nullptr);
    EXPECT_EQ(gDialogRuns, 1);
    EXPECT_EQ(Rect(d).x0, 1.0f);
    EXPECT_EQ(Rect(d).x1, 3.0f);
}

TEST(TiledInputClient, InnerTileLines) {
    const LayoutRect r{0, 0, 30, 20};
    EXPECT_TRUE(TiledInputLayout::InnerTileLines(r, 1, 1).empty());
    // Three columns over 30 put lines at x = 10 and 20, two rows over 20 put one at y = 10.
    // Comparing vectors also fixes the order: horizontal lines first.
    EXPECT_EQ(TiledInputLayout::InnerTileLines(r, 3, 2),
              (std::vector<Line>{{0, 10, 30, 10}, {10, 0, 10, 20}, {20, 0, 20, 20}}));
    EXPECT_EQ(TiledInputLayout::InnerTileLines(r, 1, 3).size(), 2u);
}

LayoutRect gDrawn;
int gDrawnX = 0, gDrawnY = 0, gDraws = 0;
void RecordDraw(const LayoutRect& r, int32_t nx, int32_t ny) {
    gDrawn = r;
    gDrawnX = nx;
    gDrawnY = ny;
    ++gDraws;
}

struct TiledInputEdit : TiledWorld {};

TEST_F(TiledInputEdit, DrawsOnlyADetectedTileset) {
    WriteTileset("d_%d_%d.png", 3, 2, 5, 5, false, Ramp);
    TiledFileInput* d = Input("d_%d_%d.png");
    Place(*d, 1, 2, 3, 4);
    TiledInputLayout::SetDrawHook(&RecordDraw);
    gDraws = 0;
    // Before detection there is no tile grid to draw, so the hook isn't called, but the handles
    // stay available.
    EXPECT_FALSE(d->layoutClient.Draw(LayoutDrawState{}));
    EXPECT_EQ(gDraws, 0);
    EXPECT_EQ(d->layoutClient.GetHandleCount(), 5);
    ASSERT_EQ(d->DetectTileset(false), 1);
    EXPECT_TRUE(d->layoutClient.Draw(LayoutDrawState{}));
    TiledInputLayout::SetDrawHook(nullptr);
    EXPECT_EQ(gDraws, 1);
    EXPECT_EQ(gDrawnX, 3);
    EXPECT_EQ(gDrawnY, 2);
    EXPECT_EQ(gDrawn.x1, 4.0f);
    EXPECT_EQ(gDrawn.y1, 6.0f);
}

// A dialog that switches the device to another tileset and detects it, then cancels.
std::string gOtherSpecifier;
// The changes go straight into the device, so a cancel has to undo them. It also asks for a new
// detection, which must not win over the cancel.
int SwitchingDialog(Device* device, bool* redetect) {
    auto* d = static_cast<TiledFileInput*>(device);
    d->ResetTileset();
    d->SetSpecifier(gOtherSpecifier.c_str());
    d->DetectTileset(false);
    *redetect = true;
    return 0;
}

TEST_F(TiledInputEdit, CancelPutsTheOldTilesetBackWithItsCache) {
    // The two tilesets differ in tile counts and tile size, so a value left over from the new one
    // shows in the checks.
    WriteTileset("old_%d_%d.png", 2, 2, 5, 5, false, Ramp);
    WriteTileset("new_%d_%d.png", 3, 1, 6, 6, false, Ramp);
    TiledFileInput* d = Input("old_%d_%d.png");
    ASSERT_EQ(d->DetectTileset(false), 1);
    TFITileCache* oldCache = d->GetCache();
    TiledFileInput* keeper = Input("old_%d_%d.png");   // holds the old cache across the edit
    ASSERT_EQ(keeper->DetectTileset(false), 1);
    gOtherSpecifier = Path("new_%d_%d.png");
    Corvex::SetDialogHook(TiledFileInput::kTag, &SwitchingDialog);
    EXPECT_FALSE(d->EditParameters());
    Corvex::SetDialogHook(TiledFileInput::kTag, nullptr);
    const TilesetBlock b = d->GetBlock();
    EXPECT_EQ(std::string(b.data.specifier), Path("old_%d_%d.png"));
    EXPECT_EQ(b.common.tilesX, 2);
    EXPECT_EQ(b.data.tileWidth, 5);
    EXPECT_EQ(d->GetPresentTiles().CountX(), 2);
    EXPECT_EQ(d->GetPresentTiles().CountY(), 2);
    // The keeper's hold keeps the old cache alive, so equal pointers mean the same cache and not a
    // new one at a reused address.
    EXPECT_EQ(d->GetCache(), oldCache);
}

TEST_F(TiledInputEdit, CommitRetypesOutputZeroAndUnlinksWhatNoLongerFits) {
    TiledFileInput* d = Input("x_%d_%d.png");
    auto* height = Add<FileOutput>();
    // The case depends on this: if the input took bitmaps, the link would still fit after the
    // retyping and nothing would have to be cut.
    ASSERT_EQ(height->GetPort(0, PK_INPUT)->acceptedTypes & PACKET_BITMAP, 0);
    ASSERT_TRUE(Link(d, height, 0));
    d->EditBlock([](TilesetBlock& b) { b.data.rgb = 1; });
    d->CommitEdit(false);
    EXPECT_EQ(d->GetPort(0, PK_OUTPUT)->acceptedTypes, PACKET_BITMAP);
    EXPECT_FALSE(d->IsPortConnected(0, PK_OUTPUT));
}

TEST(TiledInputTexts, FactsAltitudeAndCounters) {
    namespace T = TiledInputTexts;
    auto metres = [](float v) { return std::to_string(int(v * 1000)) + "u"; };
    TilesetBlock b;
    T::Facts f = T::TilesetFacts(b, metres);
    EXPECT_EQ(f.extents, "No Tileset Loaded");
    EXPECT_EQ(f.format, "--");
    EXPECT_EQ(f.detailScale, "--");
    b.data.valid = 1;
    b.common.tilesX = 4;
    b.common.tilesY = 2;
    b.common.startNumberX = 3;
    b.data.format = 9;
    b.data.tileWidth = 256;
    b.data.tileHeight = 128;
    // Elements 2 and 3 are the width and height of the whole tileset: 2.0 over 4 tiles and 1.0
    // over 2 tiles both give 0.5 per tile.
    b.data.extents[2] = 2.0f;
    b.data.extents[3] = 1.0f;
    f = T::TilesetFacts(b, metres);
    EXPECT_EQ(f.extents, "4 by 2 (8 total)");
    EXPECT_EQ(f.startX, "3");
    EXPECT_EQ(f.format, "PNG");
    EXPECT_EQ(f.resolution, "256x128 (1024x256)");
    EXPECT_EQ(f.detailScale, "15.000m/pixel");
    EXPECT_EQ(f.widthPerTile, "500u");
    EXPECT_EQ(f.heightPerTile, "500u");
    EXPECT_STREQ(T::FormatName(7), "Targe TGA");
    EXPECT_STREQ(T::FormatName(11), "Unknown");

    TiledInputData data;
    EXPECT_EQ(T::AltitudeTexts(data, metres).low, "(auto)");
    data.rangeDetected = 1;
    data.detectedRange[0] = 0.25f;
    data.format = 9;
    EXPECT_EQ(T::AltitudeTexts(data, metres).low, "0.25 (250u)");
    data.format = 1;
    EXPECT_EQ(T::AltitudeTexts(data, metres).low, "0.25m");
    data.altitudeMode = 2;
    EXPECT_TRUE(T::AltitudeTexts(data, metres).editsEnabled);
    EXPECT_EQ(T::AltitudeTexts(data, metres).high, "2800.00m");
    // The colour setting overrides the altitude mode, which is still 2 here.
    data.rgb = 1;
    EXPECT_FALSE(T::AltitudeTexts(data, metres).listEnabled);
    EXPECT_EQ(T::AltitudeTexts(data, metres).high, "(N/A)");

    T::CacheFigures c;
    // With no hits and no misses the rate must read as zero, not come from dividing 0 by 0.
    T::Counters n = T::CounterTexts(c);
    EXPECT_EQ(n.usage, "0.00MB of 0.00MB");
    EXPECT_EQ(n.hitRate, "0.00%");
    // A megabyte is 1,000,000 bytes here, 3 hits and 1 miss give 75%, and the evictions exceed 32
    // bits, so a narrower counter would print another number. Protected level 0 shows as "(ALL)".
    c = {true, 1500000, 80000000, 3, 1, 5000000000ull, 0};
    n = T::CounterTexts(c);
    EXPECT_EQ(n.usage, "1.50MB of 80.00MB");
    EXPECT_EQ(n.hitRate, "75.00%");
    EXPECT_EQ(n.evictions, "5000000000");
    EXPECT_EQ(n.protectedLevel, "(ALL)");
}

TEST(TiledInputTexts, HandSetExtentsAreCheckedBeforeTheyResizeAnything) {
    namespace T = TiledInputTexts;
    struct Case {
        const char *sx, *sy, *nx, *ny;
        bool refused;
        int64_t tilesX, tilesY;
    };
    // Counts below 1 become 1, and "1e1" reads as 10, but trailing letters and fractions are
    // refused. The last tile number must fit in 32 signed bits: 2147482648 + 1000 - 1 is exactly
    // 2147483647 and passes, while 2147483000 + 1000 - 1 doesn't. The total is limited too: 1024 x
    // 1024 passes, 2000000 x 1 is refused.
    const Case cases[] = {
        {"0", "0", "0", "-3", false, 1, 1},
        {"x", "", "abc", "2", true, 0, 0},
        {"0", "0", "5x", "2", true, 0, 0},
        {"0", "0", "2.5", "2", true, 0, 0},
        {"0", "0", "1e1", "2", false, 10, 2},
        {"5", "-7", "1024", "1024", false, 1024, 1024},
        {"0", "0", "100000", "100000", true, 0, 0},
        {"0", "0", "2000000", "1", true, 0, 0},
        {"2147483000", "0", "1000", "1", true, 0, 0},
        {"2147482648", "0", "1000", "1", false, 1000, 1},
        {"0", "-2147483649", "1", "1", true, 0, 0},
        {"0", "99999999999999999999", "1", "1", true, 0, 0},
    };
    for (const Case& c : cases) {
        T::HandExtents e = T::ParseHandExtents(c.sx, c.sy, c.nx, c.ny);
        // Null means accepted, otherwise it is the text of the refusal. Refused rows leave their
        // tile counts unchecked, so the zeros there are only fillers.
        const char* refusal = T::CheckHandExtents(e);
        EXPECT_EQ(refusal != nullptr, c.refused) << c.sx << " " << c.sy << " " << c.nx << " " << c.ny;
        if (!c.refused) {
            EXPECT_EQ(e.tilesX, c.tilesX);
            EXPECT_EQ(e.tilesY, c.tilesY);
        }
    }
}

} // namespace
