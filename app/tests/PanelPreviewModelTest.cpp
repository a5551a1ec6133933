// The side panel preview's model: what each packet becomes, the camera, the letterbox, the
// light drags and the two mouse schemes.
#include <gtest/gtest.h>

#include <cmath>

#include "app/doc/TellurixDoc.h"
#include "app/panel/PreviewModel.h"
#include "app/tests/AppTestSupport.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/MeshPacket.h"
#include "core/packet/ScalarPacket.h"
#include "core/packet/TerrainComboPacket.h"
#include "core/packet/TextPacket.h"

namespace Tellurix {
namespace {

// The area starts at the origin, so x1 and y1 are also its side lengths. The sample counts w and h
// are independent of them, which lets a test vary one without the other.
WorldArea Area(int w, int h, float x1 = 1.0f, float y1 = 1.0f) {
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, x1, y1);
    a.SetSize(w, h);
    return a;
}

// Packets come from the packet core.
class PanelPreviewModelTest : public apptest::AppFixture {};

// The limit of 512 is compared with the width alone: 1024 and 513 are brought down to 512, 512
// itself stays, and a height of 4096 at width 512 still gives 0, meaning no resampling.
TEST_F(PanelPreviewModelTest, HeightfieldsAreResampledByWidthOnly) {
    struct Case {
        int w, h, resample;
    } cases[] = {{1024, 256, 512}, {512, 4096, 0}, {513, 16, 512}, {64, 64, 0}};
    for (const Case& c : cases) {
        PanelPreviewModel m;
        HFieldRef hf = HField::CreateWithArea(Area(c.w, c.h, 2.0f, 0.5f));
        const PreviewPlan plan = m.SetPacket(hf.Get(), PreviewSettings{true, true, 512});
        EXPECT_EQ(plan.build, PreviewBuild::HeightfieldMesh) << c.w;
        EXPECT_EQ(plan.resample, c.resample) << c.w << " x " << c.h;
        // The size is the sum of both sides, 2.0 + 0.5, and does not depend on the sample counts.
        EXPECT_FLOAT_EQ(m.areaSize, 2.5f);
        EXPECT_TRUE(m.areaCentred);
        EXPECT_FALSE(m.twoDOnly);
        EXPECT_EQ(m.status, "");
    }
}

// In the braces the first setting chooses between mesh and image, and the second decides whether
// the packet's hint counts. One model is reused throughout, so each SetPacket must also undo what
// the previous one set.
TEST_F(PanelPreviewModelTest, DisplayHintsChooseFlatAndGrey) {
    HFieldRef hf = HField::CreateWithArea(Area(8, 8));
    PanelPreviewModel m;
    m.SetPacket(hf.Get(), {true, true, 512});
    EXPECT_FALSE(m.flat);
    hf->displayHint = 1;
    m.SetPacket(hf.Get(), {true, true, 512});
    EXPECT_TRUE(m.flat && m.unlit) << "a hinted heightfield is meshed flat";
    EXPECT_EQ(m.SetPacket(hf.Get(), {false, true, 512}).build, PreviewBuild::HeightfieldGrey);
    EXPECT_EQ(m.SetPacket(hf.Get(), {false, false, 512}).build, PreviewBuild::HeightfieldImage)
        << "the setting off ignores the hint";
    // The flag was true after the hinted mesh above; this packet must clear it again although its
    // hint is still 1.
    EXPECT_FALSE(m.flat);
}

TEST_F(PanelPreviewModelTest, BitmapIsFlatAndLetterboxedWithThe3DPreviewOn) {
    BMPacketRef bm = BMPacket::CreateWithArea(Area(200, 100));
    PanelPreviewModel m;
    const PreviewPlan plan = m.SetPacket(bm.Get(), {true, true, 512});
    EXPECT_EQ(plan.build, PreviewBuild::BitmapImage);
    EXPECT_TRUE(m.twoDOnly && m.flat && m.unlit && m.areaCentred);
    // The 3D preview is on, yet the bitmap still gets the flat painting, since the packet itself
    // marked the model as 2D only.
    EXPECT_EQ(m.PaintKind(true, false, true, false), PreviewPaint::Flat);
    EXPECT_EQ(m.PaintKind(true, false, true, true), PreviewPaint::Black) << "a script holds the world";
    EXPECT_EQ(PanelPreviewModel::kLetterboxColor, 0xE0E0E0u);
    // The image is scaled to fit and centred. 200 x 100 in a square of 164 takes the factor 0.82,
    // giving 164 x 82 with (164 - 82) / 2 = 41 pixels above it.
    EXPECT_EQ(PanelPreviewModel::Letterbox(164, 164, 200, 100), (PreviewRect{0, 41, 164, 82}));
    EXPECT_EQ(PanelPreviewModel::Letterbox(164, 164, 50, 100), (PreviewRect{41, 0, 82, 164}));
    // A small image is enlarged to fill the square, so the factor may exceed 1.
    EXPECT_EQ(PanelPreviewModel::Letterbox(164, 164, 64, 64), (PreviewRect{0, 0, 164, 164}));
}

// The same model takes a combination as a mesh, then as an image, then a plain mesh, so flags left
// over from one kind would show up in the next.
TEST_F(PanelPreviewModelTest, CombinationsAndMeshes) {
    TerrainComboRef combo = TerrainComboPacket::Create();
    ASSERT_TRUE(combo->SetHeightfield(HField::CreateWithArea(Area(8, 8, 3.0f, 1.0f))));
    combo->displayHint = 2;
    PanelPreviewModel m;
    PreviewPlan plan = m.SetPacket(combo.Get(), {true, true, 512});
    EXPECT_EQ(plan.build, PreviewBuild::ComboMesh);
    // Hint 2 switches the lighting off but does not flatten the mesh, unlike hint 1 on a
    // heightfield.
    EXPECT_TRUE(m.unlit);
    EXPECT_FALSE(m.flat || m.twoDOnly);
    EXPECT_FLOAT_EQ(m.areaSize, 4.0f);
    plan = m.SetPacket(combo.Get(), {false, true, 512});
    EXPECT_EQ(plan.build, PreviewBuild::ComboImage);
    // With the first setting off the combination becomes an image, and the plan also asks for view
    // mode 0.
    EXPECT_TRUE(plan.viewModeZero);
    EXPECT_TRUE(m.twoDOnly && m.areaCentred);

    MeshPacketRef mesh = MeshPacket::Create();
    mesh->mesh.bounds.minX = 1.0f;
    mesh->mesh.bounds.maxX = 3.0f;
    mesh->mesh.bounds.minY = 0.0f;
    mesh->mesh.bounds.maxY = 0.5f;
    plan = m.SetPacket(mesh.Get(), {true, true, 512});
    EXPECT_EQ(plan.build, PreviewBuild::MeshPacket);
    EXPECT_TRUE(plan.fitAfter);
    EXPECT_FALSE(m.areaCentred);
    // The bounds span 2.0 in x and 0.5 in y. The minimum of 1.0 matters here: adding the maxima
    // would give 3.5.
    EXPECT_FLOAT_EQ(m.areaSize, 2.5f);
    m.FitView(Area(8, 8, 4.0f, 4.0f));
    // The area passed in is 4 x 4, but a model that is not area-centred uses a fixed half size of
    // 0.5, giving about 1.69. Half the side, 2.0, would put the camera much farther away.
    EXPECT_NEAR(m.distance, 0.5 / std::tan(17.5 * 3.14159265358979 / 180.0) + 0.1, 1e-4) << "not area-centred";
}

TEST_F(PanelPreviewModelTest, OtherTypesShowNothingAndSaySo) {
    TextPacketRef text = TextPacket::Create();
    ScalarPacketRef scalar = ScalarPacket::Create();
    // The casts give both elements one pointer type, which the braced list needs.
    for (const TXPacket* p : {static_cast<const TXPacket*>(text.Get()), static_cast<const TXPacket*>(scalar.Get())}) {
        PanelPreviewModel m;
        const PreviewPlan plan = m.SetPacket(p, {true, true, 512});
        EXPECT_EQ(plan.build, PreviewBuild::None) << "mesh and bitmap are both cleared";
        EXPECT_EQ(m.status, "Cannot Preview Datatype");
        EXPECT_FALSE(m.areaCentred);
    }
    PanelPreviewModel m;
    // A null packet is accepted and has a status of its own, distinct from that of a type that
    // cannot be shown.
    m.SetPacket(nullptr, {});
    EXPECT_EQ(m.status, "No Output");
    EXPECT_EQ(m.PaintKind(false, false, true, false), PreviewPaint::Black);
}

TEST_F(PanelPreviewModelTest, CameraFitResetAndPerspective) {
    PanelPreviewModel m;
    EXPECT_EQ(m.distance, 2.0f);
    m.FitView(Area(8, 8, 2.0f, 1.0f));
    // Half of the 2.0 side is divided by the tangent of half the 35 degree view angle, and 0.1 is
    // added as a margin: about 3.27.
    EXPECT_NEAR(m.distance, 1.0 / std::tan(17.5 * 3.14159265358979 / 180.0) + 0.1, 1e-4);
    m.yaw = 30.0f;
    m.pitch = 10.0f;
    m.ResetView();
    EXPECT_EQ(m.yaw, 0.0f);
    EXPECT_EQ(m.pitch, 45.0f);
    // Reset goes to 1.5, which is neither the starting distance of 2.0 nor the fitted one, so a
    // caller that wants a fit has to call FitView afterwards.
    EXPECT_EQ(m.distance, 1.5f);
    m.areaSize = 2.0f;
    const PreviewPerspective p = m.SetupPerspective();
    EXPECT_DOUBLE_EQ(p.fovY, 35.0);
    // The far plane is the camera distance plus the area size, 1.5 + 2.0, and the near plane is a
    // five-hundredth of it. Both follow any change of distance or size.
    EXPECT_DOUBLE_EQ(p.zFar, 3.5);
    EXPECT_DOUBLE_EQ(p.zNear, 3.5 / 500.0);
}

// The points are offsets from the centre of a 164 pixel square. The expected vectors are worked
// out here in double precision, separately from the model, hence the tolerance of 1e-5.
TEST_F(PanelPreviewModelTest, LightDragVectors) {
    struct Case {
        float px, py;
    } cases[] = {{0, 0}, {41, 0}, {0, -41}, {-82, 20}, {60, 60}};
    for (const Case& c : cases) {
        const PreviewVector v = PanelPreviewModel::LightDrag3D(c.px, c.py, 164, 164);
        // The larger offset sets the tilt at 1.25 degrees a pixel. For (41, 0) that is 51.25
        // degrees, so x is -0.75 * sin = -0.585 and z is cos = 0.626 before normalising. Beyond 72
        // pixels the tilt passes 90 degrees and z turns negative, which the case (-82, 20) covers.
        const double angle = std::max(std::fabs(c.px), std::fabs(c.py)) * 1.25 * 3.14159265358979 / 180.0;
        double x = -3.0 * c.px / 164 * std::sin(angle), y = 3.0 * c.py / 164 * std::sin(angle), z = std::cos(angle);
        const double n = std::sqrt(x * x + y * y + z * z);
        EXPECT_NEAR(v.x, x / n, 1e-5) << c.px << ", " << c.py;
        EXPECT_NEAR(v.y, y / n, 1e-5);
        EXPECT_NEAR(v.z, z / n, 1e-5);
        const PreviewVector f = PanelPreviewModel::LightDrag2D(c.px, c.py, 164, 164);
        // The 2D form has no angle: z is 1 before normalising and so stays positive. For (41, 0)
        // the result is (-0.6, 0, 0.8).
        const double e = -3.0 * c.px / 164, d = 3.0 * c.py / 164, m = std::sqrt(e * e + d * d + 1);
        EXPECT_NEAR(f.x, e / m, 1e-5);
        EXPECT_NEAR(f.y, d / m, 1e-5);
        EXPECT_NEAR(f.z, 1 / m, 1e-5);
    }
    const PreviewVector centre = PanelPreviewModel::LightDrag3D(0, 0, 164, 164);
    EXPECT_FLOAT_EQ(centre.z, 1.0f) << "overhead at the centre";
}

class PanelPreviewMouseTest : public apptest::DocFixture {
protected:
    PanelPreviewModel m;
    // Counts the hints sent since the fixture was set up, so the checks compare running totals.
    // Each comparison adds 0 or 1.
    int Hints(ViewHint hint) const {
        int n = 0;
        for (const auto& h : views.hints) n += h.hint == hint;
        return n;
    }
};

TEST_F(PanelPreviewMouseTest, SchemeZeroZoomsOrbitsAndDragsTheLight) {
    doc->prefs.leftbar3d = true;
    doc->prefs.leftviewPreference = 0;
    m.Press(80, 80);
    // Moves are relative to the last position, so Press comes first to set it. The 83 steps would
    // take the distance from 2.0 to below zero at 0.02525 a pixel, which the lower stop prevents.
    for (int y = 81; y < 164; ++y) m.Move(80, y, PanelPreviewModel::kRight, *doc, nullptr);
    EXPECT_FLOAT_EQ(m.distance, PanelPreviewModel::kMinDistance) << "zoom stops at 0.25";
    m.Press(80, 0);
    // 163 pixels at 0.725 degrees are about 118 degrees, more than the 45 available downwards and,
    // on the way back, more than the 90 upwards. Both ends of the range are reached.
    for (int y = 1; y < 164; ++y) m.Move(80, y, PanelPreviewModel::kLeft, *doc, nullptr);
    EXPECT_EQ(m.pitch, 0.0f) << "dragging down lowers the pitch to 0";
    for (int y = 162; y >= 0; --y) m.Move(80, y, PanelPreviewModel::kLeft, *doc, nullptr);
    EXPECT_EQ(m.pitch, 90.0f);
    m.Press(10, 10);
    m.Move(20, 10, PanelPreviewModel::kLeft, *doc, nullptr);
    // The vertical drags before this kept x at 80, so the yaw was still 0 and ten pixels give 7.25
    // degrees.
    EXPECT_NEAR(m.yaw, 10 * 0.725f, 1e-4);
    doc->prefs.invertMouseX = true;
    m.Move(30, 10, PanelPreviewModel::kLeft, *doc, nullptr);
    EXPECT_NEAR(m.yaw, 0.0f, 1e-4) << "inverted x";
    EXPECT_FALSE(m.dragged);

    doc->SetDisplayMode(1);
    // The square's centre is (82, 82), so this position is the offset (40, 0) used for the
    // expected vector below.
    m.Move(122, 82, PanelPreviewModel::kMiddle, *doc, nullptr);
    const PreviewVector v = PanelPreviewModel::LightDrag3D(40, 0, 164, 164);
    EXPECT_FLOAT_EQ(doc->ViewEngine().Light()[0], v.x);
    // The drag must reach the world's own light field as well as the view engine; updating one of
    // them would leave the two apart.
    EXPECT_FLOAT_EQ(doc->WorldForTest().fields.lightDirection[0], v.x);
    EXPECT_FLOAT_EQ(m.GLLight(*doc)[0], v.x) << "the GL light follows with a view mode above 0";
    EXPECT_TRUE(m.dragged);
    EXPECT_EQ(Hints(ViewHint::LightDragged), 1);
    // The hint that the light has changed waits for the release. The first release sends it and
    // clears the drag, so the second one sends nothing.
    m.LeftRelease(*doc, nullptr);
    EXPECT_EQ(Hints(ViewHint::LightChanged), 1);
    m.LeftRelease(*doc, nullptr);
    EXPECT_EQ(Hints(ViewHint::LightChanged), 1) << "only after a drag";
    m.Move(124, 82, PanelPreviewModel::kLeft | PanelPreviewModel::kRight, *doc, nullptr);
    m.DoubleClick();
    m.LeftRelease(*doc, nullptr);
    EXPECT_EQ(Hints(ViewHint::LightChanged), 1) << "a double click clears the drag";
}

// The buttons change roles compared with scheme 0, while the rates per pixel stay the same.
TEST_F(PanelPreviewMouseTest, SchemeOneAndThe2DPreview) {
    doc->prefs.leftviewPreference = 1;
    m.Press(80, 80);
    m.Move(80, 70, PanelPreviewModel::kMiddle, *doc, nullptr);
    // Moving up ten pixels moves the camera away, from 2.0 to 2.2525.
    EXPECT_NEAR(m.distance, 2.0f + 10 * 0.02525f, 1e-4) << "middle zooms";
    m.Move(80, 80, PanelPreviewModel::kRight, *doc, nullptr);
    EXPECT_NEAR(m.pitch, 45.0f - 10 * 0.725f, 1e-4) << "right orbits";
    doc->SetDisplayMode(0);
    // A copy is taken before the first drag move, because the engine's light changes with every
    // move and the start value is needed below.
    const std::array<float, 3> start = doc->ViewEngine().Light();
    m.Move(100, 80, PanelPreviewModel::kLeft, *doc, nullptr);
    m.Move(110, 80, PanelPreviewModel::kLeft, *doc, nullptr);
    EXPECT_TRUE(m.dragged) << "left drags the light";
    EXPECT_NE(doc->ViewEngine().Light(), start);
    // The engine's light has already moved, as the line above shows, so this value must have been
    // stored when the drag began. The second move must not overwrite it.
    EXPECT_EQ(m.GLLight(*doc), (std::array<float, 4>{start[0], start[1], start[2], 0.0f}))
        << "view mode 0 keeps the GL light of the drag's start";
    m.EndLightDrag(*doc);
    EXPECT_EQ(m.GLLight(*doc)[0], doc->ViewEngine().Light()[0]) << "after the drag, the world's light";

    doc->prefs.leftbar3d = false;
    // The flag is cleared by hand, so that the next check proves that a move without a button sets
    // it.
    m.dragged = false;
    m.Move(101, 80, 0, *doc, nullptr);
    EXPECT_TRUE(m.dragged) << "2D: every move inside sets the drag flag";
    doc->SetDisplayMode(2);
    const auto out = m.Move(120, 40, PanelPreviewModel::kLeft, *doc, nullptr);
    EXPECT_TRUE(out.previewAgain);
    // (120, 40) less the centre (82, 82) gives the offset (38, -42), and the 2D formula applies as
    // the 3D preview is off.
    const PreviewVector v = PanelPreviewModel::LightDrag2D(38, -42, 164, 164);
    EXPECT_FLOAT_EQ(doc->ViewEngine().Light()[1], v.y);
    EXPECT_FALSE(m.Move(120, 40, PanelPreviewModel::kLeft, *doc, nullptr).repaint) << "same position";
    // x = 200 is past the 164 pixel width, so the move is ignored even with the button held.
    EXPECT_FALSE(m.Move(200, 40, PanelPreviewModel::kLeft, *doc, nullptr).repaint) << "outside";
}

} // namespace
} // namespace Tellurix
