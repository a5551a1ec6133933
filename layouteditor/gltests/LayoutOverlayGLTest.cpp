// The layout view's overlays drawn by the view itself under xvfb: a layout page with shapes in
// every style, a selected polygon with its handles and a welded vertex, a shape being created,
// a rubber band and a value gauge; the overview with three render extents and in device-edit
// mode with a device origin and the file input's rectangle from Corvex64's drawing. The frames
// are saved as PNG files and a few pixels probed against the colour rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "desktop/tests/DesktopTestApp.h"
#include "app/tests/AppTestSupport.h"
#include "core/device/LayoutUIClient.h"
#include "core/world/RenderExtent.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutView.h"
#include "layouteditor/model/LayoutOverlayStyle.h"
#include "layouteditor/modeltests/LayoutModelTestSupport.h"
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
        DeviceWorld& w = doc->WorldForTest();
        w.fields.settings.elevationRange = 1.0f;
        w.fields.settings.allowNonSquare = 1;
        w.fields.showWater = false;
        w.fields.extents = {RenderExtent("Main", -6, -4, -1, 1, 512), RenderExtent("Locked", 1, -4, 5, -1, 512),
                     RenderExtent("Hovered", 1, 1, 5, 4, 512)};
        w.fields.extents[1].flags |= RenderExtent::kFlagLocked;
        w.fields.activeExtent = 0;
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
        if (doc) doc->SetSelectedDeviceForTest(nullptr);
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
    // The shapes' colours over the bare background: the page's extent outline off.
    doc->prefs.layoutShowExtents[1] = 0;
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
    doc->WorldForTest().AddDevice(hills);
    Device* input = Make("FILI");
    ASSERT_TRUE(input);
    input->SetName("Heights");
    input->originX = 0.5f;
    input->originY = -3.5f;
    input->GetFloatParameter("Width") = 3.0f;
    input->GetFloatParameter("Height") = 2.0f;
    doc->WorldForTest().AddDevice(input);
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

// The Tiled File Input from Quorvane64, its tileset chosen in its dialog as a user does: its
// rectangle on the overview in device edit, with the inner tile lines of its 3 x 2 grid.
TEST_F(LayoutOverlayGLTest, OverviewShowsATiledInputWithItsTileGrid) {
    const std::string folder = scratch.path + "tiles/";
    std::filesystem::create_directories(folder);
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 3; ++tx) {
            QImage tile(5, 5, QImage::Format_Grayscale16);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x) tile.setPixel(x, y, qRgb(40 * (x + tx), 40 * (y + ty), 0));
            const std::string name = folder + "g_" + std::to_string(tx) + "_" + std::to_string(ty) + ".png";
            ASSERT_TRUE(tile.save(QString::fromStdString(name), "PNG"));
        }
    Device* input = Make("TFLI");
    ASSERT_TRUE(input);
    input->SetName("Tiles");
    doc->WorldForTest().AddDevice(input);
    auto choose = [](const std::string& file) {
        widgettest::DriveModalDialog([file](QDialog* d) {
            auto* chooser = qobject_cast<QFileDialog*>(d);
            ASSERT_NE(chooser, nullptr);
            chooser->selectFile(QString::fromStdString(file));
            QMetaObject::invokeMethod(chooser, "accept");
        });
    };
    widgettest::DriveModalDialog([&](QDialog* dialog) {
        ASSERT_EQ(dialog->windowTitle(), "Tiled File Input");
        widgettest::DriveModalDialog([&](QDialog* pick) {
            choose(folder + "g_0_0.png");
            widgettest::DialogControl<QPushButton>(pick, 1001)->click();
            choose(folder + "g_2_1.png");
            widgettest::DialogControl<QPushButton>(pick, 1002)->click();
            pick->accept();
        });
        widgettest::DialogControl<QPushButton>(dialog, 1011)->click();
        EXPECT_EQ(widgettest::DialogControl<QLineEdit>(dialog, 1040)->text(), "Validated!");
        EXPECT_EQ(widgettest::DialogControl<QLabel>(dialog, 1012)->text(), "3 by 2 (6 total)");
        dialog->accept();
    });
    ASSERT_TRUE(input->EditParameters());
    // Placed by its corners, as drags of the handles place it (from (0, 0)-(1, 1): the first
    // move flips it past its opposite corner).
    LayoutUIClient* client = input->GetLayoutUIClient();
    ASSERT_TRUE(client);
    client->MoveHandle(3, LayoutUIClient::kEventMoveTo, -0.5f, 3.5f, 0);
    client->MoveHandle(1, LayoutUIClient::kEventMoveTo, -5.5f, 1.5f, 0);
    client->MoveHandle(3, LayoutUIClient::kEventMoveTo, -0.5f, 3.5f, 0);
    const LayoutHandle body = client->GetHandle(0);
    EXPECT_EQ(body.x0, -5.5f);
    EXPECT_EQ(body.y0, 1.5f);
    EXPECT_EQ(body.x1, -0.5f);
    EXPECT_EQ(body.y1, 3.5f);

    LayoutViewModel& m = Model();
    m.OnTabChange(0);
    OVM_RQManager& manager = m.Manager();
    manager.showAllDevices = true;
    manager.SetMode(HandleMode::DeviceEdit);
    const QImage frame = Frame("layout-overview-tiled-input.png");
    EXPECT_EQ(view->FrameList().ItemsOf(LayoutItemKind::ClientDraw).size(), 1u);
    // A tile line within two pixels of where it belongs, in (0.7, 0.7, 0.4); none mid-tile.
    auto near = [&](float x, float y, int r, int g, int b) {
        const QPoint p = Pixel(x, y);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QRgb c = frame.pixel(p.x() + dx, p.y() + dy);
                if (std::abs(qRed(c) - r) < 12 && std::abs(qGreen(c) - g) < 12 && std::abs(qBlue(c) - b) < 12)
                    return true;
            }
        return false;
    };
    auto lineNear = [&](float x, float y) { return near(x, y, 178, 178, 102); };
    EXPECT_TRUE(near(-3.0f, 3.5f, 153, 153, 153)) << "the outline";
    const float third = 5.0f / 3.0f;
    EXPECT_TRUE(lineNear(-5.5f + third, 2.0f)) << "first vertical line";
    EXPECT_TRUE(lineNear(-5.5f + 2.0f * third, 3.0f)) << "second vertical line";
    EXPECT_TRUE(lineNear(-1.5f, 2.5f)) << "the horizontal line";
    EXPECT_FALSE(lineNear(-5.5f + 0.5f * third, 2.0f)) << "inside a tile";
    EXPECT_FALSE(lineNear(-2.5f, 4.2f)) << "outside the rectangle";
}

} // namespace
} // namespace Tellurix
