// The 3D view under a real (software) context: a device's heightfield meshed by the worker
// and drawn in orbit mode, the full-detail snapshot drawn to its last row, the 32-bit save,
// and the view in the main frame moved into a secondary window and back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "desktop/MainFrame.h"
#include "desktop/ViewWindow.h"
#include "app/doc/DocumentEdit.h"
#include "desktop/tests/MainFrameFixture.h"
#include "desktop/viewframes/OpenGLFrame.h"
#include "core/device/Device.h"
#include "core/packet/HField.h"
#include "gui/widgettests/ShownGLFrame.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "views/view3d/OpenGLView.h"

namespace Tellurix {
namespace {

// Draws a synthetic terrain in the 3D view and judges the result by its pixels. HillDevice hands
// out one preview packet, the fixture fills it with HillField and selects the device in the
// document, and the tests then switch to view kind 2. Meshing takes time, so a test waits in
// MeshShown, which turns the event loop through Pump, before it reads a picture. Pictures are
// compared by counts of pixels against a share of the image, which leaves room for small rendering
// differences.
class HillDevice : public Device {
public:
    HillDevice() { SetIdentity("TH3D", &Create, &Destroy); }
    static Device* Create() { return new HillDevice(); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "3D view test"; }
    const char* GetTypeName() const override { return "3D view test"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
    PacketRef GetPreviewPacket(int) override { return field; }
    PacketRef field;
};

// Rolling hills of several wave lengths, over the unit square with an elevation range of 0.3.
HFieldRef HillField(int size) {
    WorldArea a;
    a.SetSize(size, size);
    a.elevationRange = 0.3f;
    HFieldRef f = HField::CreateWithArea(a);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Dividing by size - 1 puts the last sample exactly on 1, so size must be at least 2.
            // The heights stay within 0.5 plus or minus 0.35, that is 0.15 to 0.85; the corner (0,
            // 0) gets 0.5.
            const float u = float(x) / float(size - 1), v = float(y) / float(size - 1);
            f->At(x, y) = 0.5f + 0.25f * std::sin(u * 9.0f) * std::cos(v * 7.0f) + 0.1f * std::sin((u + v) * 23.0f);
        }
    return f;
}

// Runs the event loop in short turns until the condition holds or the time is up. The condition is
// asked once more at the end, so one that came true during the last turn still counts as success.
bool Pump(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return done();
}

bool IsClearGrey(const QColor& c) {
    return std::abs(c.red() - 223) <= 2 && std::abs(c.green() - 223) <= 2 && std::abs(c.blue() - 223) <= 2;
}

// Pixels of the centre rectangle (half the size) that are not the clear colour.
int TerrainPixels(const QImage& image) {
    // For a 400 x 300 image this visits x 100 to 299 and y 75 to 224, a quarter of all pixels,
    // which keeps the borders out of the count.
    int count = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
            if (!IsClearGrey(image.pixelColor(x, y))) ++count;
    return count;
}

class OpenGLViewGLTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    void SetUp() override {
        // The skip leaves SetUp only; GoogleTest still calls TearDown, which therefore checks for
        // a document first.
        if (!DisplayAvailable()) GTEST_SKIP() << "needs a display: run under xvfb-run";
        MainFrameFixture::SetUp();
        // 129 samples a side make 128 the last row, the number the snapshot test expects.
        device.field = HillField(129);
        doc->SetSelectedDeviceForTest(&device);
    }
    void BeforeFrame() override { RegisterOpenGLFrame(); }
    void BeforeShow() override { frame->resize(1000, 760); }
    // The device is a member of the fixture and not the document's, so it is deselected before the
    // frame goes.
    void BeforeFrameGoes() override {
        doc->SetSelectedDeviceForTest(nullptr);
    }
    void TearDown() override {
        if (!doc) return;
        MainFrameFixture::TearDown();
        device.field = nullptr;
        ClearMainFrameViews();
    }
    OpenGLView* View() { return frame ? frame->findChild<OpenGLView*>("OpenGLView") : nullptr; }
    // Both conditions are needed: a mesh may already be there while the view is still busy.
    bool MeshShown(OpenGLView* view) {
        return Pump([view] { return view->CurrentMesh() != 0 && !view->Busy(); });
    }
    HillDevice device;
};

TEST_F(OpenGLViewGLTest, TheTerrainIsDrawnSnapshottedAndSaved) {
    ASSERT_TRUE(frame->SwitchView(2));
    OpenGLView* view = View();
    ASSERT_TRUE(view);
    ASSERT_TRUE(MeshShown(view));
    QTest::qWait(100);
    // grabFramebuffer renders the view again and returns that picture.
    const QImage drawn = view->grabFramebuffer();
    drawn.save(QString::fromStdString(widgettest::ShotFolder() + "opengl-view-orbit.png"));
    ASSERT_TRUE(view->ContextReady()) << view->ContextFailure();
    // The centre rectangle is a quarter of the image, so a sixteenth of the image means that over
    // a quarter of the rectangle must be terrain.
    EXPECT_GT(TerrainPixels(drawn), drawn.width() * drawn.height() / 16);
    // The toolbar's tooltips come from the prompt table.
    auto* frame3D = frame->findChild<OpenGLFrame*>("OpenGLFrame");
    ASSERT_TRUE(frame3D);
    EXPECT_EQ(CClientFrame::ToolTipFor(frame3D->findChild<QWidget*>("id32840")), "Full-detail Snapshot");

    // The snapshot draws every row in slices and ends by itself.
    view->OnCommand(32840);
    // Asked before any event is processed, so the snapshot must still be running when OnCommand
    // returns.
    EXPECT_TRUE(view->SnapshotActive());
    EXPECT_TRUE(view->CommandChecked(32840));
    ASSERT_TRUE(Pump([view] { return !view->SnapshotActive(); }));
    EXPECT_EQ(view->snapshotLastRow, 128);
}

// The colours of a saved 32-bit view image (rows bottom-up), top row first.
QImage ReadViewImage(const std::string& path, int w, int h) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    QImage image(w, h, QImage::Format_RGB32);
    // Checked before any pixel is indexed. A file that is missing or too short gives a null image,
    // which the caller must test for.
    if (b.size() < 54u + size_t(w) * size_t(h) * 4u) return {};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The file starts with the bottom row, so image row 0 reads file row h - 1. In a 2 x 2
            // image the pixel x = 1, y = 0 lies at 54 + (1 * 2 + 1) * 4 = 66.
            const uint8_t* p = &b[54 + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
            // The bytes are stored blue, green, red, alpha; the alpha is not carried over.
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    return image;
}

TEST_F(OpenGLViewGLTest, TheSnapshotIsLitAndSavedAtItsFullDetail) {
    doc->prefs.sizeLimit3d = 8;   // the scene's mesh is coarse; the snapshot is not
    doc->SetDisplayMode(2);   // the one stored shading mode
    ASSERT_TRUE(frame->SwitchView(2));
    OpenGLView* view = View();
    ASSERT_TRUE(view);
    ASSERT_TRUE(MeshShown(view));
    auto snapshot = [&](float lx, float ly, float lz, const char* name) {
        // The direction is stored at unit length: (1, 0, 0.25) has length 1.031 and becomes about
        // (0.970, 0, 0.243). A zero vector would divide by zero.
        const float n = std::sqrt(lx * lx + ly * ly + lz * lz);
        {
            // The block ends the edit before the snapshot command is sent.
            DocumentEdit edit(*doc);
            float* light = edit.World().fields.lightDirection.data();
            light[0] = lx / n;
            light[1] = ly / n;
            light[2] = lz / n;
            edit.Hint(ViewHint::LightChanged);
        }
        view->OnCommand(32840);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // returns an image.
        EXPECT_TRUE(Pump([view] { return !view->SnapshotActive(); }));
        QTest::qWait(100);
        QImage shown = widgettest::ShownGLFrame(*view);
        shown.save(QString::fromStdString(widgettest::ShotFolder() + name));
        return shown;
    };
    const QImage overhead = snapshot(0, 0, 1, "opengl-view-snapshot-overhead.png");
    const QImage low = snapshot(1, 0, 0.25f, "opengl-view-snapshot-low-light.png");
    const int all = low.width() * low.height();
    // Only the light differs between the two pictures, so more than a twentieth of the pixels
    // changing shows that it reaches the snapshot.
    EXPECT_GT(widgettest::DifferingPixels(overhead, low, 24), all / 20) << "the light shades the snapshot";

    const std::string path = scratch.path + "snapshot.bmp";
    std::string why;
    ASSERT_TRUE(view->SaveViewImage(path, &why)) << why;
    const QImage saved = ReadViewImage(path, view->width(), view->height());
    ASSERT_FALSE(saved.isNull());
    saved.save(QString::fromStdString(widgettest::ShotFolder() + "opengl-view-snapshot-saved.png"));
    EXPECT_LT(widgettest::DifferingPixels(saved, low, 24), all / 50) << "the file holds the snapshot shown";
    QTest::qWait(100);
    // Read again after the save, which must not have put the coarse scene back in the view.
    EXPECT_LT(widgettest::DifferingPixels(widgettest::ShownGLFrame(*view), low, 24), all / 50) << "the snapshot stays shown";
}

TEST_F(OpenGLViewGLTest, ASaveIsA32BitBmpWithAlphaOnTheTerrain) {
    // A 640 x 480 view of its own, in the same document.
    OpenGLView view(*doc);
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(MeshShown(&view));
    const std::string path = scratch.path + "3D View.bmp";
    std::string why;
    ASSERT_TRUE(view.SaveViewImage(path, &why)) << why;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    // Fatal on a mismatch, since the bytes are indexed below. The expected size is 54 + 1,228,800
    // = 1,228,854.
    ASSERT_EQ(b.size(), 54u + 640u * 480u * 4u);
    // Byte 28 of a BMP file begins the bits-per-pixel field.
    EXPECT_EQ(b[28], 32);
    // The first pixel in the file is the bottom left corner, where no terrain is expected; alpha
    // is its fourth byte.
    const uint8_t cornerAlpha = b[54 + 3];
    // Row 240, column 320 is pixel 153,920, so its bytes start at 615,734.
    const size_t centre = 54 + (size_t(240) * 640 + 320) * 4;
    EXPECT_EQ(cornerAlpha, 0);
    EXPECT_EQ(b[centre + 3], 255);
    QProcess identify;
    identify.start("identify", {"-format", "%w %h %m %z", QString::fromStdString(path)});
    // A program that could not be started also makes waitForFinished return false, and so ends in
    // the skip below.
    if (identify.waitForFinished(10000) && identify.exitStatus() == QProcess::NormalExit && identify.exitCode() == 0) {
        const QString out = QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
        EXPECT_TRUE(out.startsWith("640 480 BMP")) << out.toStdString();
        QProcess depth;
        depth.start("identify", {"-verbose", QString::fromStdString(path)});
        depth.waitForFinished(10000);
        EXPECT_TRUE(QString::fromUtf8(depth.readAllStandardOutput()).contains("Alpha")) << "no alpha channel read";
    } else {
        // The byte checks above have already run, and a failure among them still fails the test.
        GTEST_SKIP() << "ImageMagick's identify is not available";
    }
}

TEST_F(OpenGLViewGLTest, TheViewMovedIntoASecondaryWindowAndBackStillDraws) {
    ASSERT_TRUE(frame->SwitchView(2));
    OpenGLView* view = View();
    ASSERT_TRUE(view);
    ASSERT_TRUE(MeshShown(view));
    CViewWindow* window = frame->OpenViewWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(window->ShowKind(2));
    QTest::qWait(100);
    QImage image = view->grabFramebuffer();
    EXPECT_GT(TerrainPixels(image), 0);
    // Holds whether or not the context survived the move: 1 set-up with 0 releases, or 2 with 1.
    EXPECT_EQ(view->contextSetUps, view->contextReleases + 1);
    // Contexts of one share group can use each other's textures and buffers, which a view that
    // changes windows relies on.
    EXPECT_EQ(view->context()->shareGroup(), QOpenGLContext::globalShareContext()->shareGroup());

    window->close();
    // Lets the events of the closing window run before the frame asks for the view again.
    QApplication::processEvents();
    ASSERT_TRUE(frame->SwitchView(2));
    QTest::qWait(100);
    image = view->grabFramebuffer();
    EXPECT_GT(TerrainPixels(image), 0);
    EXPECT_EQ(view->contextSetUps, view->contextReleases + 1);
}

} // namespace
} // namespace Tellurix
