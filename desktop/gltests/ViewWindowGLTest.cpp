// A GL view moved into a secondary window and back: whether its context survives the move (it
// does while every context shares with the global one) or is made anew, each context is set
// up once in initializeGL, released on its end, and the view still draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QTest>

#include <cstdio>

#include "desktop/MainFrame.h"
#include "desktop/ViewWindow.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/startup/TellurixApp.h"
#include "app/tests/AppTestSupport.h"

namespace Tellurix {
namespace {

// Clears to one colour; counts its set-ups and the releases on its context's end.
class CountingGLView : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    using QOpenGLWidget::QOpenGLWidget;
    int setUps = 0;
    int releases = 0;

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        ++setUps;
        // Per-context state goes with its context, released while it is current.
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            makeCurrent();
            ++releases;
            doneCurrent();
        });
    }
    void paintGL() override {
        glClearColor(0.2f, 0.6f, 0.4f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

class ViewWindowGLTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        if (!DisplayAvailable()) GTEST_SKIP() << "needs a display: run under xvfb-run";
        desktoptest::TestApplication();
        AppFixture::SetUp();
        RegisterMainFrameView(2, [this](CTellurixDoc&, QWidget* parent) {
            view = new CountingGLView(parent);
            view->setObjectName("CountingGLView");
            return view;
        });
        doc = new CTellurixDoc();
        SetDocument(doc);
        frame = new CMainFrame(*doc, hooks, [] { return nullptr; }, {});
        doc->SetFrame(frame);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    }
    void TearDown() override {
        delete frame.data();
        delete doc;
        doc = nullptr;
        ClearMainFrameViews();
        AppFixture::TearDown();
    }
    // The centre pixel of the view's frame buffer, after it has drawn.
    QColor DrawnColour() {
        QApplication::processEvents();
        const QImage image = view->grabFramebuffer();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    CTellurixDoc* doc = nullptr;
    MainThreadHooks hooks{host.appImpl, doc};
    QPointer<CMainFrame> frame;
    QPointer<CountingGLView> view;
};

TEST_F(ViewWindowGLTest, AMovedGLViewIsSetUpAgainAndStillDraws) {
    ASSERT_TRUE(frame->SwitchView(2));
    ASSERT_TRUE(view);
    const QColor expected(51, 153, 102);
    auto near = [&](const QColor& c) {
        return std::abs(c.red() - expected.red()) <= 2 && std::abs(c.green() - expected.green()) <= 2 &&
               std::abs(c.blue() - expected.blue()) <= 2;
    };
    EXPECT_TRUE(near(DrawnColour())) << DrawnColour().name().toStdString();
    EXPECT_EQ(view->setUps, 1);

    CViewWindow* window = frame->OpenViewWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(window->ShowKind(2));
    EXPECT_TRUE(window->isAncestorOf(view));
    EXPECT_TRUE(near(DrawnColour())) << DrawnColour().name().toStdString();
    // One live set-up: every context made was set up, every one that ended was released.
    EXPECT_EQ(view->setUps, view->releases + 1);
    EXPECT_EQ(view->context()->shareGroup(), QOpenGLContext::globalShareContext()->shareGroup());

    window->close();
    QApplication::processEvents();
    ASSERT_TRUE(view);
    ASSERT_TRUE(frame->SwitchView(2));
    EXPECT_TRUE(near(DrawnColour())) << DrawnColour().name().toStdString();
    EXPECT_EQ(view->setUps, view->releases + 1);
    std::printf("GL view set-ups over two moves: %d\n", view->setUps);
}

} // namespace
} // namespace Tellurix
