// The curve editor's plot model: the bitmap's pixels, the mouse in vertex and draw mode with
// fixed and free end points, the delete margin, right clicks, Clear, and the presets without
// a device.
#include <filesystem>

#include "layouteditor/model/CurveEditorModel.h"
#include "layouteditor/modeltests/LayoutModelTestSupport.h"

using namespace Tellurix;

namespace {

using Model = CurveEditorModel;

uint32_t Pixel(Model& m, int row, int column) { return Model::At(const_cast<std::vector<uint32_t>&>(m.Pixels()), row, column); }

// Plot pixels of a curve point.
int Px(float x) { return static_cast<int>(x * Model::kWidth); }
int Py(float y) { return static_cast<int>((1.0f - y) * Model::kHeight); }

void SetPoints(Model& m, std::initializer_list<std::pair<float, float>> pts) {
    m.curve.points.clear();
    for (auto [x, y] : pts) {
        CurvePoint p;
        p.x = x;
        p.y = y;
        p.set = 1;
        m.curve.points.push_back(p);
    }
}

// Hovers the point's pixel, presses there and answers the dragged index.
int Grab(Model& m, float x, float y) {
    m.MouseMove(Px(x), Py(y));
    m.LeftDown(Px(x), Py(y));
    return m.Dragged();
}

TEST(CurveEditorBitmap, BackgroundGridMarksTintCurveAndStroke) {
    Model m;
    m.RenderBitmap();
    EXPECT_EQ(Pixel(m, 8, 8), Model::kBackground);
    EXPECT_EQ(Pixel(m, 16, 8), Model::kGridMinor) << "row 16";
    EXPECT_EQ(Pixel(m, 32, 8), Model::kGridMajor) << "row 32";
    EXPECT_EQ(Pixel(m, 16, 32), Model::kGridMajor) << "columns overwrite rows at crossings";
    EXPECT_EQ(Pixel(m, 8, 48), Model::kGridMinor) << "column 48";
    // The default diagonal: column 100 runs from trunc(384 x 100/575) to trunc(384 x 101/575).
    EXPECT_EQ(Pixel(m, 66, 100), Model::kCurveColour);
    EXPECT_EQ(Pixel(m, 67, 100), Model::kCurveColour);
    EXPECT_EQ(Pixel(m, 65, 100), Model::kBackground);
    EXPECT_EQ(Pixel(m, 68, 100), Model::kBackground);
    EXPECT_EQ(Pixel(m, 383, 575), Model::kBackground) << "column 575 has no curve run";

    // A flat curve at the top leaves the marks visible; a profile at 0.5 tints rows 0..192.
    SetPoints(m, {{0.0f, 1.0f}, {1.0f, 1.0f}});
    m.profileShown = true;
    m.profile.fill(0.5f);
    m.RenderBitmap();
    // g = 175: green ((175 + 2191) >> 1) & 0xFF = 0x9F, red and blue ((175 + 559) >> 1) & 0xFF = 0x6F.
    EXPECT_EQ(Pixel(m, 8, 8), 0x6F9F6Fu);
    EXPECT_EQ(Pixel(m, 191, 8), 0x6F9F6Fu);
    // Grid row 192 (0x909090, g = 144) is the last tinted row.
    EXPECT_EQ(Pixel(m, 192, 8), 0x5F8F5Fu);
    EXPECT_EQ(Pixel(m, 193, 8), Model::kBackground);
    EXPECT_EQ(Pixel(m, 8, 575), Model::kBackground) << "column 575 is not tinted";
    EXPECT_EQ(Pixel(m, 264, 396), Model::kMark) << "mark k = 11";
    EXPECT_EQ(Pixel(m, 276, 414), Model::kMark) << "second mark of k = 11";
    EXPECT_EQ(Pixel(m, 383, 200), Model::kCurveColour);

    // A stroke at 0.5 over columns 100..200.
    m.profileShown = false;
    m.SetMode(Model::kDrawMode);
    ASSERT_TRUE(m.LeftDown(100, 192));
    ASSERT_TRUE(m.Stroking());
    m.MouseMove(200, 192);
    m.RenderBitmap();
    EXPECT_EQ(Pixel(m, 192, 150), Model::kStrokeColour);
    EXPECT_EQ(Pixel(m, 192, 250), Model::kGridMajor) << "beyond the stroke: grid row 192";
}

TEST(CurveEditorMouse, VertexModeInsertsDragsAndKeepsOrder) {
    Model m;
    m.Open();
    ASSERT_EQ(m.Mode(), Model::kVertexMode);

    // Right of the last point's x nothing is inserted.
    SetPoints(m, {{0.0f, 0.0f}, {0.9f, 1.0f}});
    m.LeftDown(560, 100);
    EXPECT_EQ(m.curve.points.size(), 2u);
    EXPECT_EQ(m.Dragged(), -1);
    m.LeftUp(560, 100);

    // A click between inserts a set point and drags it.
    SetPoints(m, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    m.LeftDown(288, 96);
    ASSERT_EQ(m.curve.points.size(), 3u);
    EXPECT_EQ(m.Dragged(), 1);
    EXPECT_FLOAT_EQ(m.curve.points[1].x, 0.5f);
    EXPECT_FLOAT_EQ(m.curve.points[1].y, 0.75f);
    m.LeftUp(288, 96);

    // A click on a hovered point drags it, inserting nothing.
    SetPoints(m, {{0.0f, 0.0f}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1.0f, 1.0f}});
    EXPECT_EQ(Grab(m, 0.5f, 0.5f), 2);
    EXPECT_EQ(m.curve.points.size(), 5u);
    EXPECT_NE(m.PointLabel(), "");
    // It stops at its neighbours' x, both ways.
    m.MouseMove(20, 300);
    EXPECT_FLOAT_EQ(m.curve.points[2].x, 0.25f);
    EXPECT_FLOAT_EQ(m.curve.points[2].y, 1.0f - 300.0f / 384.0f);
    m.MouseMove(570, 300);
    EXPECT_FLOAT_EQ(m.curve.points[2].x, 0.75f);
    m.LeftUp(570, 300);
    EXPECT_EQ(m.Dragged(), -1);
    EXPECT_EQ(m.PointLabel(), "");
}

TEST(CurveEditorMouse, FixedEndPointsNeverMoveOrChange) {
    Model m;
    m.Open();
    SetPoints(m, {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    // The end points are never hovered: a press on the first one inserts a point after it.
    m.MouseMove(0, 383);
    EXPECT_EQ(m.Hovered(), -1);
    m.LeftDown(0, 383);
    EXPECT_EQ(m.Dragged(), 1);
    m.MouseMove(0, 0);
    m.LeftUp(600, 0);   // out of the plot: the new point goes again
    ASSERT_EQ(m.curve.points.size(), 3u);
    EXPECT_FLOAT_EQ(m.curve.points[0].y, 0.0f);

    // A stroke over the whole plot changes the middle point only.
    m.SetMode(Model::kDrawMode);
    m.LeftDown(0, 96);
    m.MouseMove(600, 96);   // captured beyond the plot: column 575
    m.LeftUp(575, 96);
    EXPECT_FLOAT_EQ(m.curve.points[0].y, 0.0f);
    EXPECT_FLOAT_EQ(m.curve.points[1].y, 0.75f);
    EXPECT_FLOAT_EQ(m.curve.points[2].y, 1.0f);
    EXPECT_FALSE(m.Stroking());
    EXPECT_EQ(m.Stroke()[100], -1.0f);
}

TEST(CurveEditorMouse, FreeEndStrokeSetsFirstAndLastPoint) {
    Model m;
    m.presetsEnabled = false;
    m.fixedEndPoints = false;
    m.Open();
    ASSERT_EQ(m.Mode(), Model::kDrawMode);
    SetPoints(m, {{0.0f, 0.2f}, {0.3f, 0.2f}, {1.0f, 0.2f}});
    for (CurvePoint& p : m.curve.points) p.set = 0;
    // A stroke over part of the plot changes only the points it crossed.
    m.LeftDown(100, 96);
    m.MouseMove(300, 96);
    m.LeftUp(300, 96);
    EXPECT_FLOAT_EQ(m.curve.points[0].y, 0.2f);
    EXPECT_FLOAT_EQ(m.curve.points[1].y, 0.75f);
    EXPECT_EQ(m.curve.points[1].set, 1);
    // One over all of it sets the ends too.
    m.LeftDown(0, 192);
    m.MouseMove(600, 192);
    m.LeftUp(575, 192);
    EXPECT_FLOAT_EQ(m.curve.points[0].y, 0.5f);
    EXPECT_FLOAT_EQ(m.curve.points[2].y, 0.5f);
    EXPECT_EQ(m.curve.points[0].set, 1);
    EXPECT_EQ(m.curve.points[2].set, 1);
    // A drag in draw mode moves a point's value only; the end point takes part.
    EXPECT_EQ(Grab(m, 0.0f, 0.5f), 0);
    m.MouseMove(200, 288);
    EXPECT_FLOAT_EQ(m.curve.points[0].x, 0.0f);
    EXPECT_FLOAT_EQ(m.curve.points[0].y, 0.25f);
    // Released far out in draw mode: the point stays, its set flag goes.
    m.LeftUp(-20, 288);
    ASSERT_EQ(m.curve.points.size(), 3u);
    EXPECT_EQ(m.curve.points[0].set, 0);
}

TEST(CurveEditorMouse, DragOutDeletesOnlyBeyondTheMargin) {
    Model m;
    m.Open();
    SetPoints(m, {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    // Four pixels out is still the plot.
    ASSERT_EQ(Grab(m, 0.5f, 0.5f), 1);
    m.MouseMove(288, -4);
    m.LeftUp(288, -4);
    EXPECT_EQ(m.curve.points.size(), 3u);
    // Five pixels out deletes it.
    ASSERT_EQ(Grab(m, 0.5f, 1.0f), 1);
    m.MouseMove(288, -5);
    m.LeftUp(288, -5);
    EXPECT_EQ(m.curve.points.size(), 2u);
    EXPECT_EQ(m.Hovered(), -1);
    // A release without a press in the plot deletes nothing, hovered or not.
    SetPoints(m, {{0.0f, 0.0f}, {0.5f, 0.99f}, {1.0f, 1.0f}});
    m.MouseMove(288, -20);   // clamped to the top edge: the point is hovered
    ASSERT_EQ(m.Hovered(), 1);
    m.LeftDown(288, -20);
    m.LeftUp(288, -20);
    EXPECT_EQ(m.curve.points.size(), 3u);
}

TEST(CurveEditorMouse, RightClicksDeleteOnlyInsideTheirBand) {
    Model m;
    m.Open();
    SetPoints(m, {{0.0f, 0.0f}, {0.005f, 0.5f}, {0.5f, 0.5f}, {0.995f, 0.5f}, {1.0f, 1.0f}});
    for (int px : {3, 573}) {   // x 0.0052 and 0.9948
        m.MouseMove(px, 192);
        ASSERT_NE(m.Hovered(), -1) << px;
        m.RightUp(px, 192);
        EXPECT_EQ(m.curve.points.size(), 5u) << px;
    }
    m.MouseMove(288, 192);
    ASSERT_EQ(m.Hovered(), 2);
    EXPECT_TRUE(m.RightUp(288, 192));
    EXPECT_EQ(m.curve.points.size(), 4u);
    EXPECT_EQ(m.Hovered(), -1);
    // Draw mode only clears the set flag.
    m.SetMode(Model::kDrawMode);
    m.MouseMove(Px(0.995f), 192);
    const int h = m.Hovered();
    ASSERT_EQ(h, 2);
    m.RightUp(Px(0.5f), 192);
    EXPECT_EQ(m.curve.points.size(), 4u);
    EXPECT_EQ(m.curve.points[2].set, 0);
}

TEST(CurveEditorButtons, ClearWithAndWithoutPresets) {
    Model m;
    m.presetsEnabled = false;
    SetPoints(m, {{0.0f, 0.1f}, {0.4f, 0.3f}, {1.0f, 0.2f}});
    m.OnClear();
    ASSERT_EQ(m.curve.points.size(), 3u);
    for (const CurvePoint& p : m.curve.points) {
        EXPECT_EQ(p.y, 1.0f);
        EXPECT_EQ(p.set, 0);
    }
    EXPECT_FLOAT_EQ(m.curve.points[1].x, 0.4f);

    m.presetsEnabled = true;
    m.curve.type = CURVE_BSPLINE;
    m.OnClear();
    ASSERT_EQ(m.curve.points.size(), 2u);
    EXPECT_EQ(m.curve.points[0].y, 0.0f);
    EXPECT_EQ(m.curve.points[1].x, 1.0f);
    EXPECT_EQ(m.curve.points[1].set, 1);
    EXPECT_EQ(m.curve.type, CURVE_LINEAR);
}

TEST(CurveEditorLabels, PlainAndUnitTexts) {
    Model m;
    EXPECT_EQ(m.VerticalLabel(192), "0.50");
    EXPECT_EQ(m.HorizontalLabel(576), "1.00");
    SetPoints(m, {{0.0f, 0.0f}, {0.5f, 0.25f}, {1.0f, 1.0f}});
    Grab(m, 0.5f, 0.25f);
    EXPECT_EQ(m.PointLabel(), "(0.50, 0.25)");
    EXPECT_EQ(m.PointColour(1), 0xEEEE00u);
    EXPECT_EQ(m.PointColour(0), 0u);
    m.curve.points[2].set = 0;
    EXPECT_EQ(m.PointColour(2), 0x7F7F7Fu);
}

// The presets need the application core's presets folder.
class CurvePresetsTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, scratch.path + "presets/");
        std::filesystem::create_directories(scratch.path + "presets/");
    }
};

TEST_F(CurvePresetsTest, SavedCurveLoadsBackWithoutADevice) {
    Model m;
    m.Open();
    EXPECT_TRUE(m.PresetControlsEnabled());
    EXPECT_EQ(m.PresetCaption(), "Curve Presets... 0 available");
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path + "presets/LCRV"));

    SetPoints(m, {{0.0f, 0.0f}, {0.25f, 0.75f}, {1.0f, 1.0f}});
    ASSERT_EQ(m.OnSavePreset("Hump"), PresetListModel::Outcome::Done);
    EXPECT_TRUE(std::filesystem::exists(scratch.path + "presets/LCRV/Hump.pre"));
    EXPECT_EQ(m.PresetCaption(), "Curve Presets... 1 available");
    EXPECT_TRUE(m.Presets().Rows() == std::vector<std::string>{"Hump"});

    m.OnClear();
    ASSERT_TRUE(m.OnPresetSelected(0));
    ASSERT_EQ(m.curve.points.size(), 3u);
    EXPECT_FLOAT_EQ(m.curve.points[1].x, 0.25f);
    EXPECT_FLOAT_EQ(m.curve.points[1].y, 0.75f);
    EXPECT_FALSE(m.OnPresetSelected(-1));

    // Presets off: no list, nothing saved.
    Model off;
    off.presetsEnabled = false;
    off.Open();
    EXPECT_FALSE(off.PresetControlsEnabled());
    EXPECT_TRUE(off.Presets().Rows().empty());
    EXPECT_EQ(off.OnSavePreset("Other"), PresetListModel::Outcome::Nothing);
}

TEST_F(CurvePresetsTest, WithoutAPresetsFolderTheControlsAreOff) {
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, "");
    Model m;
    m.Open();
    EXPECT_FALSE(m.PresetControlsEnabled());
    SetPoints(m, {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    m.LeftDown(100, 100);   // editing still works
    EXPECT_EQ(m.curve.points.size(), 4u);
}

} // namespace
