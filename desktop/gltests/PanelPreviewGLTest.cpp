// The side panel's preview drawing in the main frame over the Perlin Hills world, with a real
// context: a heightfield in 3D and 2D, a bitmap letterboxed, a mesh packet, a port packet by
// hint 50, the water box and the black area with nothing to show. Each picture is read back as
// the area shows it, after the events the program posted, never repainted by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "desktop/panel/LeftSideNew.h"
#include "desktop/panel/PanelPreviewArea.h"
#include "desktop/tests/MainFrameFixture.h"
#include "desktop/QtUIServices.h"
#include "app/doc/ViewHint.h"
#include "core/CoreAllocator.h"
#include "core/device/Device.h"
#include "core/packet/BMPacket.h"
#include "core/packet/MeshPacket.h"
#include "core/world/DeviceWorld.h"
#include "gui/widgettests/ShownGLFrame.h"
#include "views/gl/ViewGL.h"
#include "viewengine/mesh/GLMeshCache.h"

namespace Tellurix {
namespace {

// A device whose preview packet the test chooses.
class FixedPacketDevice : public Device {
public:
    PacketRef packet;
    // The same packet answers for any index. Changing it tells nobody, so a test calls
    // PreviewDevice again afterwards.
    PacketRef GetPreviewPacket(int) override { return packet; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "fixed"; }
    const char* GetTypeName() const override { return "Fixed"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
};

class PanelPreviewGLTest : public desktoptest::MainFrameFixture<QtUIServices> {
protected:
    void SetUp() override {
        if (!DisplayAvailable()) GTEST_SKIP() << "needs a display: run under xvfb-run";
        MainFrameFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // line the code below would go on with a half-made fixture.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CanMakeGLContext());
        ASSERT_TRUE(doc->OpenDocument(apptest::BinFolder() + "Examples/Perlin Hills.trd"));
        // The tests read the devices' preview packets, so the world is built before any of them
        // starts.
        doc->GetPreviewEngine()->BuildAll();
        QApplication::processEvents();
        // Points into the frame's side panel, so it is valid only as long as the frame lives.
        area = &frame->findChild<LeftSideNew*>("LeftSidePanel")->Preview();
        ASSERT_NE(area->GLView(), nullptr);
        // The context is made once the widget is shown, which may take some turns of the event
        // loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return area->GLView()->ContextReady(); }, 3000));
    }
    void BeforeShow() override { frame->resize(1000, 760); }

    Device* DeviceNamed(const char* name) {
        // Compares the text and not the pointers. The first device of that name wins, and an
        // unknown name gives null.
        for (Device* d : doc->WorldForTest().Devices())
            if (std::string(d->GetName()) == name) return d;
        return nullptr;
    }
    QImage Shot(const char* name) {
        // Several short rounds, since handling one event can post another, such as the paint that
        // follows an update.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(10);
        }
        QImage image = widgettest::ShownGLFrame(*area->GLView());
        image.save(QString::fromStdString(desktoptest::ShotFolder() + name), "PNG");
        return image;
    }
    // The tolerance is per channel and inclusive; 0 asks for the exact colour.
    static bool Near(QColor c, int r, int g, int b, int tolerance = 12) {
        return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
               std::abs(c.blue() - b) <= tolerance;
    }
    int CountNear(const QImage& image, int r, int g, int b, int tolerance = 12) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += Near(image.pixelColor(x, y), r, g, b, tolerance);
        return n;
    }

    // Counts pixels whose neighbouring channels differ by more than 6, so slight rounding still
    // passes as grey: (100, 106, 100) is not counted, (100, 107, 100) is.
    static int Coloured(const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += std::abs(c.red() - c.green()) > 6 || std::abs(c.green() - c.blue()) > 6;
            }
        return n;
    }
    void ClickMode(const char* id) {
        auto* button = frame->findChild<QPushButton*>(id);
        // A missing button fails the test but returns only from this helper; the calling test runs
        // on.
        ASSERT_TRUE(button) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    PanelPreviewArea* area = nullptr;
};

TEST_F(PanelPreviewGLTest, EachPreviewIsDrawnAtOnceAndShadedGreyShowsNoColour) {
    Device* hills = DeviceNamed("Hills");
    Device* light = DeviceNamed("Light Map");
    ASSERT_TRUE(hills && light);
    ASSERT_TRUE(light->GetPreviewPacket(1));
    // The water must be off for the grey check: its colour, about (38, 77, 127), has channel gaps
    // of 39 and 50 and would count as coloured.
    doc->WorldForTest().fields.showWater = false;
    doc->prefs.leftbar3d = true;
    // id1059 selects mode 2, shaded colour, and id1058 mode 1, shaded grey. The area starts from a
    // known mode here.
    ClickMode("id1059");
    area->PreviewDevice(hills);
    const QImage first = Shot("panel-preview-hills.png");
    const int all = first.width() * first.height();
    area->PreviewDevice(light);
    const QImage second = Shot("panel-preview-light-map.png");
    EXPECT_GT(widgettest::DifferingPixels(first, second, 8), all / 10) << "the Light Map replaces the Hills in the area";

    area->PreviewDevice(hills);
    // Going back to the first device must give the first picture again, to within one pixel in a
    // hundred.
    EXPECT_LT(widgettest::DifferingPixels(first, Shot("panel-preview-hills-again.png"), 8), all / 100);
    ClickMode("id1058");
    const QImage grey = Shot("panel-preview-mode-1.png");
    ClickMode("id1059");
    const QImage colour = Shot("panel-preview-mode-2.png");
    // Guards the next check: a wholly black picture would have no coloured pixel either.
    EXPECT_LT(CountNear(grey, 0, 0, 0, 2), all * 9 / 10) << "the terrain is drawn in mode 1";
    EXPECT_EQ(Coloured(grey), 0) << "shaded grey draws no colour texture";
    // The fixture's colour table is grey: the texture darkens the lit terrain in mode 2.
    EXPECT_GT(widgettest::DifferingPixels(grey, colour, 8), all / 4) << "shaded colour draws the texture";
}

TEST_F(PanelPreviewGLTest, HeightfieldIn3DAnd2DAndThePortPacket) {
    Device* hills = DeviceNamed("Hills");
    ASSERT_NE(hills, nullptr);
    ASSERT_TRUE(hills->GetPreviewPacket(1)) << "the preview build made the heightfield";
    doc->WorldForTest().fields.showWater = false;
    doc->prefs.leftbar3d = true;
    area->PreviewDevice(nullptr);
    QImage image = Shot("panel-preview-none.png");
    // A pixel close to the corner, clear of the text, with no tolerance at all.
    EXPECT_TRUE(Near(image.pixelColor(3, 3), 0, 0, 0, 0)) << "black around the status text";
    EXPECT_EQ(area->StatusText(), "No Output");

    area->PreviewDevice(hills);
    // Asked before any event is processed, so PreviewDevice itself must have made the mesh.
    EXPECT_NE(area->MeshId(), 0u);
    EXPECT_EQ(area->StatusText(), "");
    image = Shot("panel-preview-3d.png");
    // Used in both directions: too much black means no terrain, and none at all means the
    // background is not black.
    const int black = CountNear(image, 0, 0, 0, 2);
    EXPECT_LT(black, image.width() * image.height() * 9 / 10) << "the terrain is drawn";
    EXPECT_GT(black, 0) << "on black";

    // While a script holds the world: black only, at the next paint the window system asks for.
    doc->SetScriptHoldsWorld(true);
    // update only schedules a paint; the event rounds in Shot deliver it.
    area->GLView()->update();
    image = Shot("panel-preview-script.png");
    EXPECT_EQ(CountNear(image, 0, 0, 0, 2), image.width() * image.height());
    // Must be released before the water check, which would otherwise see black only.
    doc->SetScriptHoldsWorld(false);

    // The water box over the low terrain.
    doc->WorldForTest().fields.showWater = true;
    doc->WorldForTest().fields.waterLevel = 0.6f;
    // The fields are written directly, so the views learn of the change through this hint.
    doc->UpdateAllViews(nullptr, ViewHint::WaterChanged);
    image = Shot("panel-preview-water.png");
    // A tolerance of 40 accepts red up to 78, green 37 to 117 and blue 87 to 167, wide enough for
    // blending yet out of reach of the black background.
    EXPECT_GT(CountNear(image, 38, 77, 127, 40), 200) << "the water colour shows";
    doc->WorldForTest().fields.showWater = false;
    doc->UpdateAllViews(nullptr, ViewHint::WaterChanged);

    // 2D: a flat image, no mesh drawn.
    doc->prefs.leftbar3d = false;
    // Previewed again so that the changed preference is applied to the same device.
    area->PreviewDevice(hills);
    EXPECT_TRUE(area->HasBitmap());
    image = Shot("panel-preview-2d.png");
    EXPECT_EQ(CountNear(image, 0, 0, 0, 2), 0) << "the square image covers the area";
    doc->prefs.leftbar3d = true;

    // Hint 50: the port packet of the device under the pointer.
    area->PreviewDevice(nullptr);
    // The area was emptied just before, so a mesh found below can only come from this hint.
    HintObject port;
    port.device = hills;
    port.portIndex = 0;
    port.portKind = PK_OUTPUT;
    doc->UpdateAllViews(nullptr, ViewHint::ShowPortPacket, &port);
    QApplication::processEvents();
    EXPECT_NE(area->MeshId(), 0u) << "the port's packet is meshed";
    Shot("panel-preview-port.png");

    // Leaving removes the mesh, with its context current.
    const size_t meshes = GLMeshCache::Instance().Count();
    // The count was taken while the port's mesh was in the cache, so exactly one entry must go.
    area->PreviewDevice(nullptr);
    EXPECT_EQ(area->MeshId(), 0u);
    EXPECT_EQ(GLMeshCache::Instance().Count(), meshes - 1);
}

TEST_F(PanelPreviewGLTest, BitmapLetterboxedAndMeshPacket) {
    FixedPacketDevice device;
    WorldArea a;
    // Two units wide and one high, matching the 64 x 32 cells, so the picture keeps a 2:1 shape
    // and leaves bars above and below.
    a.SetExtents(0.0f, 0.0f, 2.0f, 1.0f);
    a.SetSize(64, 32);
    BMPacketRef bm = BMPacket::CreateWithArea(a);
    // In bytes the colour is about (229, 51, 25), the value looked for in the middle of the
    // picture.
    for (int i = 0; i < 64 * 32; ++i) bm->cells[i] = {0.9f, 0.2f, 0.1f};
    device.packet = bm;
    doc->prefs.leftbar3d = true;
    area->PreviewDevice(&device);
    EXPECT_TRUE(area->HasBitmap());
    EXPECT_EQ(area->MeshId(), 0u);
    QImage image = Shot("panel-preview-bitmap.png");
    // The bars are light grey, 224 in each channel, unlike the black behind a mesh.
    EXPECT_TRUE(Near(image.pixelColor(80, 5), 0xE0, 0xE0, 0xE0, 2)) << "letterbox above";
    EXPECT_TRUE(Near(image.pixelColor(80, image.height() - 5), 0xE0, 0xE0, 0xE0, 2)) << "letterbox below";
    EXPECT_TRUE(Near(image.pixelColor(80, image.height() / 2), 229, 51, 25, 6)) << "the bitmap between";

    MeshPacketRef mesh = MeshPacket::Create();
    TerrainMesh& m = mesh->mesh;
    // A unit square whose far edge is raised to 0.2, split into two triangles along the diagonal
    // from vertex 0 to vertex 2.
    const Vector3 v[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.2f}, {0, 1, 0.2f}};
    m.vertices = static_cast<Vector3*>(CoreAllocate(sizeof v));
    std::copy(v, v + 4, m.vertices);
    m.vertexCount = 4;
    m.faces = static_cast<MeshFace*>(CoreAllocate(2 * sizeof(MeshFace)));
    m.faces[0] = {{0, 1, 2, 0}};
    m.faces[1] = {{0, 2, 3, 0}};
    m.faceCount = 2;
    // Comes after the vertices and their count are in place, as the bounds are taken from them.
    m.UpdateBounds();
    device.packet = mesh;
    area->PreviewDevice(&device);
    EXPECT_NE(area->MeshId(), 0u);
    // Either may be true alone; only both together would mean the area still shows a flat picture.
    EXPECT_FALSE(area->HasBitmap() && area->Model().twoDOnly);
    // Half a unit seen under half of a 35 degree angle: 0.5 / tan(17.5°) is about 1.586, and with
    // the margin of 0.1 the distance is about 1.686.
    EXPECT_NEAR(area->Model().distance, 0.5 / std::tan(17.5 * 3.14159265358979 / 180.0) + 0.1, 1e-3)
        << "fitted after a mesh";
    image = Shot("panel-preview-mesh.png");
    EXPECT_LT(CountNear(image, 0, 0, 0, 2), image.width() * image.height() * 99 / 100) << "the mesh is drawn";
    device.packet = PacketRef();
    // The same device with an empty packet must clear the mesh just as a null device does.
    area->PreviewDevice(&device);
    EXPECT_EQ(area->MeshId(), 0u);
}

} // namespace
} // namespace Tellurix
