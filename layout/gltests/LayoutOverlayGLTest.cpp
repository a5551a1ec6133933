// The layout view's overlays drawn by the view itself under xvfb: a layout page with shapes in
// every style, a selected polygon with its handles and a welded vertex, a shape being created,
// a rubber band and a value gauge; the overview with three render extents and in device-edit
// mode with a device origin and the file input's rectangle from Corvex64's drawing. The frames
// are saved as PNG files and a few pixels probed against the colour rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/desktop/tests/DesktopTestApp.h"
#include "app/tests/AppTestSupport.h"
#include "core/world/RenderExtent.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "layout/LayoutGenerator.h"
#include "layout/gui/LayoutView.h"
#include "layout/model/LayoutOverlayStyle.h"
#include "layout/modeltests/LayoutModelTestSupport.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineBasedShape.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {
namespace {

using layouttest::Ray;

class LayoutOverlayGLTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
        desktoptest::TestApplication();
        DocFixture::SetUp();
        doc->startupFinished = true;
        DeviceWorld& w = doc->mainWorld;
        w.settings.elevationRange = 1.0f;
        w.settings.allowNonSquare = 1;
        w.showWater = false;
        w.extents = {RenderExtent("Main", -6, -4, -1, 1, 512), RenderExtent("Locked", 1, -4, 5, -1, 512),
                     RenderExtent("Hovered", 1, 1, 5, 4, 512)};
        w.extents[1].flags |= RenderExtent::kFlagLocked;
        w.activeExtent = 0;
        layout = static_cast<LayoutGenerator*>(LayoutGenerator::Create());
        layout->SetName("Shapes");
        w.AddDevice(layout);
        view = std::make_unique<CLayoutView>(*doc, LayoutViewServices{});
        view->resize(900, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        LayoutViewModel& m = view->Model();
        m.camera = LayoutCamera{};
        m.RefreshTabs();
    }
    void TearDown() override {
        view.reset();
        if (doc) doc->selectedDevice = nullptr;
        DocFixture::TearDown();
    }
    LayoutViewModel& Model() { return view->Model(); }
    LayoutShapeEditor& Editor() { return view->Model().Editor(); }

    // The canvas pixel of a ground point (the camera at the origin, no tilt or heading).
    QPoint Pixel(float x, float y) const {
        const LayoutViewModel& m = view->Model();
        const float perUnit = float(m.Height()) / (2.0f * m.camera.zoom);
        return QPoint(int(std::floor(float(m.Width()) / 2.0f + x * perUnit)),
                      int(std::floor(float(m.Height()) / 2.0f - y * perUnit)));
    }
    // The frame as the canvas draws it, saved under the name.
    QImage Frame(const char* name) {
        EXPECT_TRUE(view->Canvas()->ContextReady()) << view->Canvas()->ContextFailure();
        const QImage image = view->Canvas()->grabFramebuffer();
        EXPECT_TRUE(image.save(QString::fromStdString(widgettest::ShotFolder() + name), "PNG")) << name;
        return image;
    }
    // The cursor as the view's last mouse message left it.
    void CursorAt(float x, float y, float elevation) {
        Model().cursor.ray = Ray(x, y);
        Model().cursor.point = {x, y, elevation};
    }
    // `alpha` of the colour over the background, per channel.
    static bool Blended(QRgb got, QRgb background, uint32_t argb, int tolerance = 3) {
        const float a = float(argb >> 24) / 255.0f;
        const int channels[3][2] = {{qRed(got), qRed(background)}, {qGreen(got), qGreen(background)},
                                    {qBlue(got), qBlue(background)}};
        const int src[3] = {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)};
        for (int k = 0; k < 3; ++k) {
            const float want = a * float(src[k]) + (1.0f - a) * float(channels[k][1]);
            if (std::fabs(float(channels[k][0]) - want) > float(tolerance)) return false;
        }
        return true;
    }
    BoxShape* Box(float x, float y, float w, float h) {
        auto* b = static_cast<BoxShape*>(layout->CreateShape(kShapeBox));
        b->SetPosition(x, y);
        b->size = {w, h};
        layout->AddShape(b);
        return b;
    }
    LineBasedShape* Polygon(std::initializer_list<FloatPoint> points) {
        auto* p = static_cast<LineBasedShape*>(layout->CreateShape(kShapePolygon));
        for (FloatPoint v : points) p->AppendVertex(v, 0);
        p->Update();
        layout->AddShape(p);
        return p;
    }

    LayoutGenerator* layout = nullptr;
    std::unique_ptr<CLayoutView> view;
};

TEST_F(LayoutOverlayGLTest, LayoutPageShowsEveryStyleAndTheEditingAids) {
    LayoutViewModel& m = Model();
    m.SelectLayoutAt(0);
    ASSERT_EQ(m.Page(), 1);
    BoxShape* normal = Box(-4.5f, 2.5f, 2.0f, 1.5f);
    BoxShape* hovered = Box(-1.5f, 2.5f, 2.0f, 1.5f);
    BoxShape* locked = Box(1.5f, 2.5f, 2.0f, 1.5f);
    locked->locked = 1;
    BoxShape* disabled = Box(4.5f, 2.5f, 2.0f, 1.5f);
    disabled->enabled = 0;
    BoxShape* subtractive = Box(-4.5f, -0.5f, 2.0f, 1.5f);
    subtractive->op = SHAPE_OP_SUBTRACT;
    BoxShape* selected = Box(3.0f, -1.0f, 2.0f, 1.5f);
    LineBasedShape* polygon = Polygon({{-2, -3.5f}, {1, -3.5f}, {1, -1}, {-1.5f, -0.5f}});
    LineBasedShape* partner = Polygon({{1, -1}, {2.5f, -4}, {1.5f, -4.25f}});
    layout->AddWeld({polygon, partner, 2, 0});
    polygon->vertices[1].key = 1;
    polygon->vertices[1].value = 0.6f;
    Editor().SelectOnly(selected);
    Editor().ToggleSelection(polygon, false);
    Editor().OnHover(Ray(-1.5f, 2.5f));
    ASSERT_EQ(Editor().Hovered(), hovered);
    ASSERT_LT(Editor().HoveredVertex(), 0);
    CursorAt(-1.2f, 2.2f, 0.4f);
    m.animationPhase = 0.125f;
    const QImage styles = Frame("layout-overlay-styles.png");

    // A selected shape's fill over the background, against the rule: (165, 233, 165, 159).
    const QRgb background = styles.pixel(Pixel(-5.75f, -3.25f));
    const QRgb fill = styles.pixel(Pixel(2.75f, -0.75f));
    const ShapeDrawStyle s = MakeShapeDrawStyle(*selected, kStyleSelected, 0.0f, false, 5.0f, 1.0f);
    EXPECT_EQ(s.fillColour, PackArgb(165, 233, 165, 159));
    EXPECT_TRUE(Blended(fill, background, s.fillColour)) << std::hex << fill << " over " << background;
    // The hovered one pulses: at t = 0.125 its fill is (133, 201, 102, 127).
    const QRgb pulsing = styles.pixel(Pixel(-1.75f, 2.75f));
    EXPECT_TRUE(Blended(pulsing, background, PackArgb(133, 201, 102, 127))) << std::hex << pulsing;
    // The normal and the locked ones keep their colours.
    EXPECT_TRUE(Blended(styles.pixel(Pixel(-4.75f, 2.75f)), background, PackArgb(102, 170, 102, 96)));
    EXPECT_TRUE(Blended(styles.pixel(Pixel(1.25f, 2.75f)), background, PackArgb(64, 64, 128, 95)));
    (void)normal;

    // Creating: the others dimmed, the new circle drawn selected.
    Editor().ChooseShapeType(kShapeCircle);
    m.pressRay = Ray(-4.0f, -3.0f);
    Editor().OnButtonDown(0);
    ASSERT_NE(Editor().ShapeUnderCreation(), nullptr);
    Editor().OnDrag(Ray(-3.25f, -2.5f), 0);
    CursorAt(-3.25f, -2.5f, 0.0f);
    Frame("layout-overlay-creating.png");
    Editor().OnContextMenu();   // finishes the circle
    m.SelectLayoutAt(0);

    // A rubber band from an empty spot.
    m.pressRay = Ray(-6.0f, 0.75f);
    Editor().OnHover(Ray(-6.0f, 0.75f));
    ASSERT_EQ(Editor().Hovered(), nullptr);
    Editor().OnDragStart(Ray(-6.0f, 0.75f), 0);
    Editor().OnDrag(Ray(-0.25f, -2.25f), 0);
    ASSERT_EQ(Editor().Tool(), EditorTool::RubberBand);
    CursorAt(-0.25f, -2.25f, 0.0f);
    const QImage band = Frame("layout-overlay-rubber-band.png");
    Editor().OnDragEnd(Ray(-0.25f, -2.25f), 0);

    // The value gauge of an armed vertex with its own value.
    Editor().SelectOnly(polygon);
    Editor().OnHover(Ray(1, -3.5f));
    ASSERT_GE(Editor().HoveredVertex(), 0);
    ASSERT_TRUE(Editor().ArmValueDrag());
    CursorAt(1, -3.5f, 0.6f);
    m.animationPhase = 0.25f;
    const QImage gauge = Frame("layout-overlay-value-gauge.png");
    // The gauge's box stands beside the vertex, 0.75 x 5 high about it: above the bar only its
    // background (64, 64, 64, 192) lies over the clear colour.
    const QRgb box = gauge.pixel(Pixel(2.2f, -1.8f));
    EXPECT_TRUE(Blended(box, background, PackArgb(64, 64, 64, 192))) << std::hex << box;
    (void)band;
}

TEST_F(LayoutOverlayGLTest, OverviewShowsExtentsAndDeviceHandles) {
    LayoutViewModel& m = Model();
    m.OnTabChange(0);
    ASSERT_EQ(m.Page(), 0);
    OVM_RQManager& manager = m.Manager();
    manager.SetMode(HandleMode::RenderExtents);
    manager.PickHandle(Ray(2.25f, 2.25f));
    ASSERT_GE(manager.Current(), 0);
    CursorAt(2.25f, 2.25f, 0.0f);
    const QImage extents = Frame("layout-overlay-render-extents.png");
    const QRgb background = extents.pixel(Pixel(-0.25f, 4.25f));
    // The top faces: alpha 0.075 of (0.8, 0.8, 0.6) under the cursor, of 0.4 for the locked one.
    EXPECT_TRUE(Blended(extents.pixel(Pixel(3.25f, 1.75f)), background, PackArgbF(0.8f, 0.8f, 0.6f, 0.075f), 2))
        << std::hex << extents.pixel(Pixel(3.25f, 1.75f)) << " over " << background;
    EXPECT_TRUE(Blended(extents.pixel(Pixel(3.25f, -3.25f)), background, PackArgbF(0.4f, 0.4f, 0.4f, 0.075f), 2))
        << std::hex << extents.pixel(Pixel(3.25f, -3.25f));

    // Device edit: a device origin and the file input's rectangle.
    Device* hills = Make("BPRL");
    ASSERT_TRUE(hills);
    ASSERT_TRUE(hills->HasCoordinateInput());
    hills->SetName("Hills");
    hills->originX = -3.0f;
    hills->originY = 2.0f;
    doc->mainWorld.AddDevice(hills);
    Device* input = Make("FILI");
    ASSERT_TRUE(input);
    input->SetName("Heights");
    input->originX = 0.5f;
    input->originY = -3.5f;
    input->GetFloatParameter("Width") = 3.0f;
    input->GetFloatParameter("Height") = 2.0f;
    doc->mainWorld.AddDevice(input);
    manager.showAllDevices = true;
    manager.SetMode(HandleMode::DeviceEdit);
    ASSERT_EQ(manager.Clients().size(), 3u);
    const QImage edit = Frame("layout-overlay-device-edit.png");
    // The file input's outline in its grey, and its corner markers at the width 3 it left.
    const QPoint edge = Pixel(2.25f, -3.5f);
    bool grey = false;
    for (int dy = -2; dy <= 2 && !grey; ++dy) {
        const QRgb c = edit.pixel(edge.x(), edge.y() + dy);
        grey = std::abs(qRed(c) - qGreen(c)) < 8 && std::abs(qGreen(c) - qBlue(c)) < 8 && qRed(c) > 100;
    }
    EXPECT_TRUE(grey) << "the file input's outline";
    const auto& list = view->FrameList();
    EXPECT_EQ(list.ItemsOf(LayoutItemKind::ClientDraw).size(), 1u);
    EXPECT_EQ(list.ItemsOf(LayoutItemKind::RestoreState).size(), 1u);
    bool named = false;
    for (const LayoutDrawBatch* t : list.ItemsOf(LayoutItemKind::WorldText)) named |= t->text == "Hills";
    EXPECT_TRUE(named);
}

} // namespace
} // namespace Tellurix
