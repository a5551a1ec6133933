// The views' GL foundation under a real (software) context: shared resources loaded once per
// share group and again with "Duplicate sharelist", a worker context's texture drawn in a
// view, text in both fonts whose ink stays inside the measured width, a context of the
// wrong profile refused with a message, and meshes of the mesh cache built on a worker's
// context and drawn in a view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QTest>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "app/prefs/PreferencesSheet.h"
#include "app/sysinfo/SystemInformation.h"
#include "core/CoreAllocator.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "core/packet/MeshPacket.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "viewengine/mesh/GLMeshCache.h"
#include "viewengine/text/FontRenderer.h"
#include "views/gl/GLMeshBackendQt.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {
namespace {

// Only the presence of a variable counts, so one set to an empty value still passes. SetUp asks
// before it makes the QApplication, because on the usual display platforms that constructor ends
// the whole process when it finds no display, where a skip is wanted.
bool ViewGLDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

// One application serves all the tests of the process: it is made by the first call and never
// deleted. QApplication keeps references to argc and argv for its whole life, which is why both
// are static.
QApplication& ViewGLApplication() {
    static int argc = 1;
    static char name[] = "txviews_gl_tests";
    static char* argv[] = {name, nullptr};
    // The order matters: Qt makes the global share context inside the QApplication constructor,
    // from the attribute and the default format as they stand then. Set afterwards, they would
    // leave the views and the worker context with nothing in common to share.
    static QApplication* app = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QSurfaceFormat::setDefaultFormat(ViewSurfaceFormat(true));
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Looks up the context current on the calling thread, so the same call serves a view's painting
// and a worker. The functions belong to that context and are fetched anew where needed, not kept
// across contexts.
QOpenGLFunctions_2_1* ViewGLFunctions() {
    return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(QOpenGLContext::currentContext());
}

// Black, then its drawing step in a pixel projection (y down).
class ViewGLTestView : public ViewGLWidget {
public:
    // The size is in logical pixels. Grabbed images are in device pixels, which is why the tests
    // take their limits from the image's own width and height.
    explicit ViewGLTestView(bool swapSync = false) : ViewGLWidget(swapSync) { resize(320, 120); }
    // Empty until a test sets it, and then the view paints plain black. The tests' lambdas capture
    // locals by reference, so a later change to a local shows in the next grab, and no paint may
    // happen once those locals are gone.
    std::function<void(QOpenGLFunctions_2_1*)> draw;
    // Counts the calls of InitializeView, which shows whether a refused context was kept from the
    // view's own set-up.
    int setUps = 0;

protected:
    void InitializeView() override { ++setUps; }
    // Sets its whole starting state on each paint, since matrices, colour and depth test stay in
    // the context from one frame to the next. glOrtho multiplies the current matrix, hence the
    // identity before it. With width() and height() as limits, one unit is one logical pixel and y
    // = 0 is the top edge.
    void PaintView() override {
        QOpenGLFunctions_2_1* gl = ViewGLFunctions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glDisable(GL_DEPTH_TEST);
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadIdentity();
        gl->glOrtho(0, width(), height(), 0, -1, 1);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glLoadIdentity();
        gl->glColor4f(1, 1, 1, 1);
        if (draw) draw(gl);
    }
};

// The host is new for each test, but the application, the font renderer, the view resources and
// the mesh cache live as long as the process. A test may therefore find resources loaded by an
// earlier one, and checks of the load count are relative to a value read in the same test.
class ViewGLTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but googletest still calls TearDown. The host
    // gets its log stream and folder before it is installed, so whatever reads through the global
    // access finds both in place.
    void SetUp() override {
        if (!ViewGLDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run";
        ViewGLApplication();
        host.appImpl.SetLogStream(std::tmpfile());
        // The trailing slash is part of the folder: file names such as "resources/detail.bmp" are
        // appended to it directly.
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, std::string(TX_BIN_DIR "/"));
        SetGlobalAccess(&host);
    }
    // Runs after the test's local views are destroyed and before the fixture's members are, so the
    // global pointer never outlives the host it points to.
    void TearDown() override { SetGlobalAccess(nullptr); }
    // Shown, drawn once, and its frame buffer.
    QImage Drawn(ViewGLTestView& view) {
        // The context is set up on the way to the first frame, so options, format and program
        // folder must be set before this call. grabFramebuffer renders a frame itself and reads it
        // back. A failed exposure is recorded but does not stop the caller, so the tests check
        // ContextReady themselves.
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        return view.grabFramebuffer();
    }
    // Runs `work` on a worker thread with a worker context of its own current (made after the
    // views' contexts, as in the program), then glFinish; false with the reason otherwise.
    ::testing::AssertionResult OnWorkerContext(const std::function<void(QOpenGLFunctions_2_1*)>& work) {
        std::string why;
        bool workerReady = false;
        // Declared before the thread so that it is destroyed after it: locals go in reverse order,
        // and the worker context must be destroyed on the GUI thread once its worker is done.
        std::unique_ptr<WorkerGLContext> context;
        // The WorkerGLContext constructor needs the thread, so the thread is made first and its
        // function captures the still empty pointer by reference. The pointer is filled below,
        // before start(), and the function does not run earlier.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            workerReady = context->MakeCurrent(&why);
            if (!workerReady) return;
            work(ViewGLFunctions());
            // Waits until the driver has carried out all the commands, so the objects are complete
            // when another context of the share group uses them. The context is then released on
            // the thread that made it current, which leaves it free to be destroyed elsewhere.
            ViewGLFunctions()->glFinish();
            context->DoneCurrent();
        }));
        context = std::make_unique<WorkerGLContext>(worker.get());
        if (!context->IsCreated()) return ::testing::AssertionFailure() << "no worker context";
        // Without a common share group, an object name made on the worker would mean nothing in a
        // view, or would name another object there.
        if (context->Context()->shareGroup() != QOpenGLContext::globalShareContext()->shareGroup())
            return ::testing::AssertionFailure() << "the worker context shares nothing";
        worker->start();
        // The results may be read only after a successful wait: it orders the worker's writes to
        // workerReady, why and the caller's captured variables before the reads here. It gives up
        // after 20000 ms.
        if (!worker->wait(20000)) return ::testing::AssertionFailure() << "the worker hangs";
        if (!workerReady) return ::testing::AssertionFailure() << why;
        return ::testing::AssertionSuccess();
    }
    std::string ScreensFolder() {
        const std::string folder = std::string(TX_BIN_DIR "/../screens/");
        std::filesystem::create_directories(folder);
        return folder;
    }
    HostGlobalAccess host;
};

TEST_F(ViewGLTest, ResourcesLoadOncePerShareGroupAndAgainWithDuplicateSharelist) {
    ViewGLTestView first, second, third;
    Drawn(first);
    ASSERT_TRUE(first.ContextReady()) << first.ContextFailure();
    // At least one, not exactly one: earlier tests in the same process may have loaded the
    // resources already. The later checks compare with this value.
    const int loads = ViewResources().loads;
    EXPECT_GE(loads, 1);
    EXPECT_EQ(LFontRenderer::Global().FontCount(), 2u);
    EXPECT_EQ(LFontRenderer::Global().GetActiveFont(), 1u);
    EXPECT_NE(LFontRenderer::Global().ActiveFont()->texture, 0u);
    EXPECT_NE(ViewResources().detailTexture, 0u);
    EXPECT_GT(ViewResources().maxTextureSize, 0);

    Drawn(second);
    ASSERT_TRUE(second.ContextReady());
    EXPECT_EQ(ViewResources().loads, loads);   // shares everything, loads nothing
    EXPECT_EQ(second.context()->shareGroup(), first.context()->shareGroup());

    third.contextOptions.duplicateSharelist = true;
    Drawn(third);
    ASSERT_TRUE(third.ContextReady());
    EXPECT_EQ(ViewResources().loads, loads + 1);
    // Still two after the second load: the fonts are replaced, not added to make four.
    EXPECT_EQ(LFontRenderer::Global().FontCount(), 2u);
}

// The resources of a share group are its program folder's: a view made after the program folder
// changed (the window tests start the program over and over in one process) loads them from the
// new folder, whichever folder the first view of the process had.
TEST_F(ViewGLTest, AnotherProgramFolderLoadsTheSharedResourcesAgain) {
    const std::string empty = (std::filesystem::temp_directory_path() / "txviews_gl_bare").string() + "/";
    std::filesystem::remove_all(empty);
    std::filesystem::create_directories(empty + "resources");
    // The folder holds an empty "resources" directory, so neither font nor the detail texture can
    // be read. The context must be ready all the same, with no fonts and texture 0.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, empty);
    ViewGLTestView bare;
    Drawn(bare);
    ASSERT_TRUE(bare.ContextReady()) << bare.ContextFailure();
    EXPECT_EQ(LFontRenderer::Global().FontCount(), 0u);
    EXPECT_EQ(ViewResources().detailTexture, 0u);

    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, std::string(TX_BIN_DIR) + "/");
    ViewGLTestView shipped;
    Drawn(shipped);
    ASSERT_TRUE(shipped.ContextReady());
    // The same share group and no "Duplicate sharelist": the changed folder alone brought about
    // this load.
    EXPECT_EQ(shipped.context()->shareGroup(), bare.context()->shareGroup());
    EXPECT_EQ(LFontRenderer::Global().FontCount(), 2u);
    EXPECT_NE(ViewResources().detailTexture, 0u);
    const int loads = ViewResources().loads;
    ViewGLTestView same;
    Drawn(same);
    EXPECT_EQ(ViewResources().loads, loads);   // the same folder: nothing loaded again
    std::filesystem::remove_all(empty);
}

TEST_F(ViewGLTest, AWorkerContextsTextureIsDrawnInAView) {
    ViewGLTestView view;
    Drawn(view);   // the views' contexts exist first, as in the program
    ASSERT_TRUE(view.ContextReady());
    GLuint texture = 0;
    ASSERT_TRUE(OnWorkerContext([&](QOpenGLFunctions_2_1* gl) {
        const uint8_t texels[2 * 2 * 3] = {230, 40, 20, 230, 40, 20, 230, 40, 20, 230, 40, 20};
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        // The default minification filter expects mipmaps. With level 0 alone the texture would be
        // incomplete, and the quad would be drawn as if texturing were off.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The rows are 2 × 3 = 6 bytes with no padding. The default alignment of 4 would place the
        // second row at byte 8 and read up to byte 14 of a 12-byte array.
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }));
    ASSERT_NE(texture, 0u);

    view.draw = [&](QOpenGLFunctions_2_1* gl) {
        gl->glDisable(GL_CULL_FACE);   // wound clockwise in this y-down projection
        gl->glEnable(GL_TEXTURE_2D);
        // Takes the texel colour as it is, with no influence from the current colour, so the
        // centre pixel can be compared exactly. All four texels are alike, so it does not matter
        // which one is sampled there.
        gl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glBegin(GL_QUADS);
        gl->glTexCoord2f(0, 0), gl->glVertex2f(0, 0);
        gl->glTexCoord2f(1, 0), gl->glVertex2f(float(view.width()), 0);
        gl->glTexCoord2f(1, 1), gl->glVertex2f(float(view.width()), float(view.height()));
        gl->glTexCoord2f(0, 1), gl->glVertex2f(0, float(view.height()));
        gl->glEnd();
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glDisable(GL_TEXTURE_2D);
    };
    view.update();
    const QImage image = view.grabFramebuffer();
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_EQ(centre, QColor(230, 40, 20)) << centre.name().toStdString();
}

TEST_F(ViewGLTest, TextInEachFontInksOnlyTheMeasuredSpan) {
    const std::string text = "Tellurix: Perlin Hills 0123 yjg";
    ViewGLTestView view;
    const float x = 12.0f, y[2] = {14.0f, 60.0f};
    view.draw = [&](QOpenGLFunctions_2_1*) {
        for (unsigned font = 0; font < 2; ++font) {
            LFontRenderer::Global().SetActiveFont(font);
            LFontRenderer::Global().DrawString(x, y[font], text, 1.0f, false);
        }
        // The renderer is shared by all the views, and the first test expects font 1 to be active,
        // so each change is undone.
        LFontRenderer::Global().SetActiveFont(1);
    };
    const QImage image = Drawn(view);
    ASSERT_TRUE(view.ContextReady());
    ASSERT_TRUE(image.save(QString::fromStdString(ScreensFolder() + "font_renderer.png"), "PNG"));
    for (unsigned font = 0; font < 2; ++font) {
        LFontRenderer::Global().SetActiveFont(font);
        const int width = LFontRenderer::Global().GetStringWidth(text);
        const int height = LFontRenderer::Global().GetHeight();
        // Starts as an empty box. Without ink, left = image width and right = -1 would pass the
        // two side checks, so the ink count and the minimum span below are what catch a blank
        // line.
        int inked = 0, left = image.width(), right = -1, top = image.height(), bottom = -1;
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px) {
                if (qGray(image.pixel(px, py)) < 60) continue;
                // Keeps to this font's own line, plus two rows on either side so that ink just
                // outside the measured height is still seen. For font 0 the band starts at row 12,
                // and ink in row 12 or 13 fails the check against 14.
                if (py < int(y[font]) - 2 || py > int(y[font]) + height + 2) continue;
                ++inked;
                left = std::min(left, px), right = std::max(right, px);
                top = std::min(top, py), bottom = std::max(bottom, py);
            }
        EXPECT_GT(inked, 100) << "font " << font;
        EXPECT_GE(left, int(x)) << "font " << font;
        EXPECT_LT(right, int(x) + width) << "font " << font;
        EXPECT_GE(top, int(y[font])) << "font " << font;
        EXPECT_LT(bottom, int(y[font]) + height) << "font " << font;
        EXPECT_GT(right - left, width / 2) << "font " << font;
        std::printf("font %u: width %d, ink %d..%d, rows %d..%d\n", font, width, left, right, top, bottom);
    }
    LFontRenderer::Global().SetActiveFont(1);
}

TEST_F(ViewGLTest, AContextOfTheCoreProfileIsRefusedWithAMessage) {
    ViewGLTestView view;
    QSurfaceFormat core = ViewSurfaceFormat(false);
    core.setVersion(3, 3);
    core.setProfile(QSurfaceFormat::CoreProfile);
    // Must come before show(), since the widget makes its context from the format it has then.
    view.setFormat(core);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.grabFramebuffer();
    QApplication::processEvents();
    EXPECT_FALSE(view.ContextReady());
    EXPECT_EQ(view.setUps, 0);
    auto* message = view.findChild<QLabel*>("ViewGLFailure");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().startsWith("This view needs OpenGL 2.1")) << message->text().toStdString();
    std::printf("refused: %s\n", view.ContextFailure().c_str());
    EXPECT_TRUE(view.grab().save(QString::fromStdString(ScreensFolder() + "gl_refused.png"), "PNG"));
}

// A 3 x 2 detail texture (rows of 9 bytes, padded to 12 in the file), a damaged regular font
// and no bold font: the texture reads back whole and the program goes on without text.
TEST_F(ViewGLTest, AnOddWidthDetailTextureAndBadFontsAtLoad) {
    const std::string program = (std::filesystem::temp_directory_path() / "txviews_gl_program").string() + "/";
    std::filesystem::remove_all(program);
    std::filesystem::create_directories(program + "resources");
    const uint8_t grey[2][3] = {{10, 100, 200}, {40, 160, 250}};   // rows bottom-up in the file
    std::string bmp = "BM";
    // Appends the low n bytes of v, lowest first, as the BMP format stores its numbers: put(78, 4)
    // gives 78, 0, 0, 0.
    auto put = [&bmp](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bmp += char(uint8_t(v >> (8 * i)));
    };
    // The two headers take 14 + 40 = 54 bytes and the pixels 2 rows × 12 = 24, so the file size is
    // 78 and the pixels start at 54. Then come the width 3, the height 2, one plane and 24 bits a
    // pixel.
    put(54 + 24, 4), put(0, 4), put(54, 4), put(40, 4), put(3, 4), put(2, 4), put(1, 2), put(24, 2);
    put(0, 4), put(24, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    for (const auto& row : grey) {
        // The channels differ so that one channel taken alone can be told from the mean: 100 is
        // stored as 100, 103, 97, which sums to 300 and gives 100 again. The extremes 7 and 253
        // still fit a byte.
        for (uint8_t g : row) bmp += {char(g), char(g + 3), char(g - 3)};   // mean g
        bmp += std::string(3, '\0');
    }
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a view reads it.
    std::ofstream(program + "resources/detail.bmp", std::ios::binary) << bmp;
    std::ofstream(program + "resources/tahoma10.fnt", std::ios::binary) << "not a font";
    FILE* log = std::tmpfile();
    host.appImpl.SetLogStream(log);
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, program);

    ViewGLTestView view;
    view.contextOptions.duplicateSharelist = true;   // loads even when an earlier view did
    std::vector<uint8_t> texels(6, 0);
    view.draw = [&](QOpenGLFunctions_2_1* gl) {
        // The texture is bound on unit 1 and unit 0 is made active again afterwards, because
        // fixed-function texture calls act on the active unit and the text call follows.
        gl->glActiveTexture(GL_TEXTURE1);
        gl->glBindTexture(GL_TEXTURE_2D, ViewResources().detailTexture);
        // Packs the rows tightly: 2 rows of 3 bytes fill the 6-byte vector. With the default
        // alignment of 4 the second row would start at byte 4 and end past it.
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glActiveTexture(GL_TEXTURE0);
        LFontRenderer::Global().DrawString(4, 4, "no font, no text", 1.0f, false);
    };
    const QImage image = Drawn(view);
    ASSERT_TRUE(view.ContextReady());
    EXPECT_NE(ViewResources().detailTexture, 0u);
    // The bitmap's rows as loaded, top row first (the file's last).
    EXPECT_EQ(texels, (std::vector<uint8_t>{40, 160, 250, 10, 100, 200}));
    EXPECT_EQ(LFontRenderer::Global().FontCount(), 0u);
    // Measuring throws without a font, even for an empty string, while the DrawString call in the
    // paint above must return quietly.
    EXPECT_THROW(LFontRenderer::Global().GetStringWidth(""), FontRendererError);
    EXPECT_EQ(qGray(image.pixel(10, 8)), 0);   // nothing drawn

    // A C stream that was written must be flushed or repositioned before it is read. The loop then
    // collects blocks of up to 512 bytes until fread returns 0.
    std::fflush(log);
    std::rewind(log);
    std::string logged;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, log)) logged.append(buffer, n);
    // The two fonts fail for different reasons: this file opens but has the wrong content, the
    // bold one does not exist. Each message must carry the full path and its own cause.
    EXPECT_NE(logged.find(program + "resources/tahoma10.fnt not loaded: " + LFontRenderer::kWrongFormat),
              std::string::npos) << logged;
    EXPECT_NE(logged.find(program + "resources/arial10b.fnt not loaded: " + LFontRenderer::kOpenFailed),
              std::string::npos) << logged;
    EXPECT_NE(logged.find(LFontRenderer::kIndexOutOfRange), std::string::npos) << logged;

    // The program's own resources again, for the views made after this one.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, std::string(TX_BIN_DIR "/"));
    ViewGLTestView again;
    again.contextOptions.duplicateSharelist = true;
    Drawn(again);
    EXPECT_EQ(LFontRenderer::Global().FontCount(), 2u);
    std::filesystem::remove_all(program);
}

// A heightfield mesh and a mesh-packet mesh made on a worker's context, drawn in a view from
// above: both cover their extents; the view's set-up published its OpenGL figures.
TEST_F(ViewGLTest, MeshesBuiltOnAWorkerAreDrawnInAView) {
    ViewGLTestView view;
    // 440 × 200 pixels over 2.4 × 1.1 units is about 183 by 182 pixels a unit, so the unit squares
    // appear nearly square.
    view.resize(440, 200);
    Drawn(view);
    ASSERT_TRUE(view.ContextReady());
    EXPECT_EQ(VertexBuffersAvailable(), ViewResources().vertexBuffers);
    EXPECT_EQ(GetViewOpenGLFigures().maxTextureSide, ViewResources().maxTextureSize);
    EXPECT_EQ(GetViewOpenGLFigures().vertexBuffers, ViewResources().vertexBuffers);
    EXPECT_GT(ViewResources().maxTextureSize, 0);
    GLMeshCache& cache = GLMeshCache::Instance();
    EXPECT_EQ(cache.Backend(), &ViewGLMeshBackend());
    std::printf("vertex buffers %d, largest texture %d\n", int(ViewResources().vertexBuffers),
                ViewResources().maxTextureSize);

    // Hills over the unit square, coloured from deep blue through green to white.
    constexpr int side = 65;
    WorldArea area;
    area.SetExtents(0, 0, 1, 1);
    area.SetSize(side, side);
    area.elevationRange = 0.15f;
    HFieldRef hills = HField::CreateWithArea(area);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            hills->At(x, y) = 0.5f + 0.45f * std::sin(x * 0.2f) * std::cos(y * 0.15f);
    // The settings hold only a pointer to these entries, so the vector has to live until the
    // worker has built the mesh.
    std::vector<uint32_t> ramp(DisplaySettings::kRampEntries);
    for (int i = 0; i < DisplaySettings::kRampEntries; ++i) {
        const int t = i * 255 / (DisplaySettings::kRampEntries - 1);
        // Each of the three fields stays within a byte, so none carries into its neighbour: at t =
        // 255 they are 255, 251 and 73. The middle one is never below 60, so no entry is black,
        // the colour that counts as not drawn below.
        ramp[size_t(i)] = (uint32_t(t > 160 ? t : 40) << 16) | (uint32_t(60 + t * 3 / 4) << 8) | uint32_t(200 - t / 2);
    }
    DisplaySettings settings;
    settings.ramp = ramp.data();
    // A dome of 12 × 12 quads over the unit square.
    constexpr int n = 13;
    MeshPacketRef dome = MeshPacket::Create();
    TerrainMesh& m = dome->mesh;
    m.vertexCount = n * n;
    m.vertices = static_cast<Vector3*>(CoreAllocate(m.vertexCount * sizeof(Vector3)));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = float(x) / (n - 1) - 0.5f, v = float(y) / (n - 1) - 0.5f;
            // Highest at the centre, 0.3, and down to 0.3 - 0.25 - 0.25 = -0.2 at the corners, so
            // the cells slope in both directions.
            m.vertices[y * n + x] = {float(x) / (n - 1), float(y) / (n - 1), 0.3f - u * u - v * v};
        }
    m.faceCount = (n - 1) * (n - 1);
    m.faces = static_cast<MeshFace*>(CoreAllocate(m.faceCount * sizeof(MeshFace)));
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const int32_t a = y * n + x;
            // The corners run counter-clockwise seen from above, the side the view looks at: the
            // first cell is 0, 1, 14, 13.
            m.faces[y * (n - 1) + x] = {{a, a + 1, a + n + 1, a + n}};
        }
    m.quads = 1;
    // Needs the finished vertices, so it follows the loops that fill them.
    m.UpdateBounds();

    uint32_t hillsId = 0, domeId = 0;
    // Both calls make OpenGL objects, so they run with the worker's context current. The ids are
    // read only after OnWorkerContext has waited for the thread.
    ASSERT_TRUE(OnWorkerContext([&](QOpenGLFunctions_2_1*) {
        hillsId = cache.AddHeightfield(hills, false, settings);
        domeId = cache.AddMeshPacket(dome);
    }));
    ASSERT_NE(hillsId, 0u);
    ASSERT_NE(domeId, 0u);
    const GLMesh& hillsMesh = cache.Find(hillsId);
    const GLMesh& domeMesh = cache.Find(domeId);
    EXPECT_EQ(hillsMesh.UsesBuffers(), ViewResources().vertexBuffers);
    EXPECT_NE(hillsMesh.texture, 0u);
    // 64 × 64 cells of two triangles take 24576 indices, and 24 × 64 adds 1536, which makes 26112.
    EXPECT_EQ(hillsMesh.indexCount, 6u * 64 * 64 + 24 * 64);
    EXPECT_EQ(domeMesh.flags, 3u);
    EXPECT_EQ(domeMesh.indexCount, 4u * 144);

    // Seen from above: the hills at x 0.1 .. 1.1, the dome at 1.3 .. 2.3 of 0 .. 2.4 × -0.05 .. 1.05.
    const float left[2] = {0.1f, 1.3f};
    bool wireframe = true;
    view.draw = [&](QOpenGLFunctions_2_1* gl) {
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadIdentity();
        gl->glOrtho(0, 2.4, -0.05, 1.05, -10, 10);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glLoadIdentity();
        const GLfloat light[] = {0.4f, 0.3f, 1.0f, 0.0f};
        // OpenGL transforms a light position by the model-view matrix of the moment, so it is set
        // under the identity, before the meshes are moved. With the last component 0 it is a
        // direction, the same for both meshes.
        gl->glLightfv(GL_LIGHT0, GL_POSITION, light);
        gl->glEnable(GL_LIGHTING);
        for (int k = 0; k < 2; ++k) {
            // Starts from the identity for each mesh, so the second offset is not added to the
            // first.
            gl->glLoadIdentity();
            gl->glTranslatef(left[k], 0, 0);
            cache.Find(k ? domeId : hillsId).Draw(ViewGLMeshBackend(), wireframe);
        }
        gl->glDisable(GL_LIGHTING);
        gl->glEnable(GL_COLOR_MATERIAL);
    };
    view.update();
    const QImage image = view.grabFramebuffer();
    ASSERT_TRUE(image.save(QString::fromStdString(widgettest::ShotFolder() + "gl_mesh_cache.png"), "PNG"));
    // These two invert the orthographic projection, from units to image pixels: for a 440 × 200
    // image x = 1.2 is column 220, y = 1.05 is row 0 and y = 0 is row 190.
    auto column = [&](float x) { return int(x / 2.4f * float(image.width())); };
    auto row = [&](float y) { return int((1.05f - y) / 1.1f * float(image.height())); };
    for (int k = 0; k < 2; ++k) {
        int drawn = 0, total = 0;
        // Three pixels are left out on each side, so rounding at the mesh's outline does not
        // count. The loop header counts every pixel visited in total, drawn or not.
        for (int py = row(1.0f) + 3; py < row(0.0f) - 3; ++py)
            for (int px = column(left[k]) + 3; px < column(left[k] + 1.0f) - 3; ++px, ++total)
                drawn += image.pixelColor(px, py) != QColor(0, 0, 0);
        EXPECT_GT(drawn, total * 95 / 100) << (k ? "dome" : "hills") << ": " << drawn << " of " << total;
    }
    for (int py = 0; py < image.height(); ++py)   // between the two: the clear colour
        EXPECT_EQ(image.pixelColor(column(1.2f), py), QColor(0, 0, 0)) << py;

    // The overlay: the pixels that differ from the picture without it are the dome's lines,
    // all eleven inner ones across a row and down a column of its cells, on the slopes too.
    wireframe = false;
    view.update();
    const QImage plain = view.grabFramebuffer();
    for (int c = 0; c < 12; ++c) {
        // The middle of a cell, so that the scan crosses the grid lines and does not run along
        // one: c = 0 gives about 0.042, between the lines at 0 and 0.083.
        const float middle = (float(c) + 0.5f) / 12.0f;
        int across = 0, down = 0;
        bool inLine = false;
        for (int px = column(left[1]) + 3; px < column(left[1] + 1.0f) - 3; ++px) {
            const bool line = image.pixel(px, row(middle)) != plain.pixel(px, row(middle));
            // Counts where a run of differing pixels begins, so a line two pixels wide counts
            // once. Twelve cells have thirteen lines, and the margin of three pixels leaves out
            // the two outer ones: eleven remain.
            across += line && !inLine;
            inLine = line;
        }
        inLine = false;
        for (int py = row(1.0f) + 3; py < row(0.0f) - 3; ++py) {
            const bool line = image.pixel(column(left[1] + middle), py) != plain.pixel(column(left[1] + middle), py);
            down += line && !inLine;
            inLine = line;
        }
        EXPECT_EQ(across, 11) << "lines across cell row " << c;
        EXPECT_EQ(down, 11) << "lines down cell column " << c;
    }
    // No overlay on the heightfield mesh.
    for (int py = row(1.0f); py < row(0.0f); ++py)
        for (int px = column(left[0]); px < column(left[0] + 1.0f); ++px)
            ASSERT_EQ(image.pixel(px, py), plain.pixel(px, py)) << px << ", " << py;

    // Removing a mesh frees its OpenGL objects, which needs a context of the share group current.
    // The cache outlives the test, so the meshes would otherwise stay in it.
    view.makeCurrent();
    EXPECT_TRUE(cache.Remove(hillsId));
    EXPECT_TRUE(cache.Remove(domeId));
    view.doneCurrent();
}

} // namespace
} // namespace Tellurix
