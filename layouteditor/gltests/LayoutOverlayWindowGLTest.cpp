// The layout view's overlays reached with the mouse in the main frame as the program builds it,
// under xvfb (the canvas forwards the mouse only where it has GL): a shape under the pointer is
// drawn hovered with its name label, a click selects it and shows its handles, and a drag
// moves it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>
#include <cstring>

#include "desktop/DesktopMain.h"
#include "desktop/tests/MainFrameFixture.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutView.h"
#include "layouteditor/model/LayoutFrameDrawing.h"
#include "layouteditor/model/LayoutOverlayStyle.h"
#include "layout/shapes/BoxShape.h"

namespace Tellurix {
namespace {

class LayoutOverlayWindowGLTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
        MainFrameFixture::SetUp();
    }
    void TearDown() override {
        if (doc) MainFrameFixture::TearDown();
    }
    void BeforeFrame() override { RegisterLayoutView(); }
    void BeforeFrameGoes() override { ClearMainFrameViews(); }
    CLayoutView* Layout() { return dynamic_cast<CLayoutView*>(frame->GetViewWindow(4)); }
    // The canvas pixel of a ground point (no tilt or heading).
    QPoint Pixel(float x, float y) {
        const LayoutViewModel& m = Layout()->Model();
        const float perUnit = float(m.Height()) / (2.0f * m.camera.zoom);
        return QPoint(int(float(m.Width()) / 2.0f + (x - m.camera.x) * perUnit),
                      int(float(m.Height()) / 2.0f - (y - m.camera.y) * perUnit));
    }
    LayoutDrawList Frame() {
        LayoutDrawList list;
        LayoutFrameDrawing(Layout()->Model()).Fill(list);
        return list;
    }
    static bool HasFill(const LayoutDrawList& list, uint32_t argb) {
        for (const LayoutDrawBatch& b : list.batches)
            if (b.kind == LayoutItemKind::Batch && b.primitive == LayoutPrimitive::Quads && !b.vertices.empty() &&
                b.vertices[0].argb == argb)
                return true;
        return false;
    }
    static bool HasText(const LayoutDrawList& list, const std::string& text) {
        for (const LayoutDrawBatch* b : list.ItemsOf(LayoutItemKind::WorldText))
            if (b->text == text) return true;
        return false;
    }
};

TEST_F(LayoutOverlayWindowGLTest, HoverClickAndDragOnABox) {
    auto* layout = static_cast<LayoutGenerator*>(LayoutGenerator::Create());
    layout->SetName("Shapes");
    doc->AddDevice(&doc->WorldForTest(), layout, IntPoint{100, 100});
    auto* box = static_cast<BoxShape*>(layout->CreateShape(kShapeBox));
    box->SetPosition(1.0f, 1.0f);
    box->size = {1.5f, 1.0f};
    layout->AddShape(box);
    doc->SetSelectedDevice(layout);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QTest::keyClick(frame, Qt::Key_F6);
    ASSERT_NE(Layout(), nullptr);
    CLayoutView& view = *Layout();
    view.Model().SelectLayout(layout);
    ASSERT_EQ(view.Model().Page(), 1);
    view.Model().camera.x = view.Model().camera.y = 0.0f;
    view.Model().camera.zoom = 2.0f;
    QWidget* canvas = view.Canvas();
    ASSERT_NE(canvas, nullptr);
    const std::string name(box->name, strnlen(box->name, LayoutShape::kNameSize));

    // The pointer over the box: drawn hovered, with its label.
    QTest::mouseMove(canvas, Pixel(0.5f, 1.0f));
    QTest::mouseMove(canvas, Pixel(0.6f, 1.1f));
    ASSERT_EQ(view.Model().Editor().Hovered(), box);
    const float phase = view.Model().animationPhase;
    LayoutDrawList list = Frame();
    EXPECT_TRUE(HasFill(list, MakeShapeDrawStyle(*box, kStyleHovered, phase, false, 2.0f, 0.0f).fillColour));
    EXPECT_TRUE(HasText(list, name));

    // A click selects it: style 1 and its handles.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, Pixel(0.6f, 1.1f));
    ASSERT_EQ(view.Model().Editor().Selection().size(), 1u);
    list = Frame();
    EXPECT_TRUE(HasFill(list, MakeShapeDrawStyle(*box, kStyleSelected, 0.0f, false, 2.0f, 0.0f).fillColour));
    EXPECT_TRUE(HasFill(list, PackArgb(96, 96, 96)));   // a corner handle's square

    // A drag on it moves it by the drag.
    const QPoint from = Pixel(0.6f, 1.1f), to = Pixel(1.6f, 0.1f);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    for (int k = 1; k <= 4; ++k) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from + (to - from) * k / 4), canvas->mapToGlobal(QPointF(from + (to - from) * k / 4)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_NEAR(box->GetPosition().x, 2.0f, 0.05f);
    EXPECT_NEAR(box->GetPosition().y, 0.0f, 0.05f);
    doc->SetSelectedDeviceForTest(nullptr);
}

} // namespace
} // namespace Tellurix
