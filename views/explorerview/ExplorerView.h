#pragma once
// The explorer view (view kind 5): a fly-through over the terrain the document's tile engine
// builds around the camera, with fog, a sky backdrop, the ground disc, water, the outline of
// the active extent and a heads-up display. The rules live in ExplorerViewModel; this widget
// draws, forwards events, and keeps an idle entry while it is shown and focused, so frames
// follow one another as fast as the display allows and stop when it loses the focus.
#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/doc/ViewHint.h"
#include "viewengine/mesh/MeshDrawState.h"
#include "views/gl/ViewGL.h"
#include "views/model/ExplorerViewModel.h"

class Bitmap;

namespace Tellurix {

class CTellurixDoc;
class ExplorerCore;

class CExplorerView : public ViewGLWidget, public DocumentObserver {
public:
    // Where swaps do not wait for the display (Xvfb), the idle loop asks no more often.
    static constexpr int kMinFrameMs = 16;

    // `idle` is the main frame's idle registry (null: frames only on paint events).
    CExplorerView(CTellurixDoc& doc, ExplorerIdleRegistry* idle, QWidget* parent = nullptr);
    ~CExplorerView() override;

    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) override;
    // The toolbar's commands, the jump dialog (32804) and the save (159).
    void OnCommand(int id);
    static bool HandlesCommand(int id);
    void OnSaveViewAsBitmap();
    // The client area drawn into a frame buffer and read back (bytes blue, green, red, 0).
    bool CaptureImage(Bitmap& image, std::string& why);

    // One frame with the view's context current.
    void DrawFrame();
    // The tiles' draw state from the document's shading mode (unlit while baking).
    void ApplyLightingMode();
    // The 28 ms timer's step (tests call it directly).
    void OnTimer();

    // A tile label of a debug frame, placed in client pixels for the display pass.
    struct PlacedLabel {
        int x, y;
        std::string text;
    };
    ExplorerViewModel& Model() { return model; }
    int FramesDrawn() const { return framesDrawn; }
    int TilesDrawnLastFrame() const { return tilesDrawn; }
    int contextSetUps = 0;
    int contextReleases = 0;

protected:
    void InitializeView() override;
    void PaintView() override;
    void resizeGL(int w, int h) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void SetUpContext();
    void RecreateIndexBuffer();
    void DrawSky(float r, float g, float b);
    void DrawDisplay();
    void OpenJumpDialog();
    void RequestFrame();

    CTellurixDoc& doc;
    ExplorerCore& core;
    ExplorerCoreEngine engine;
    ExplorerViewModel model;
    QTimer timer;
    QElapsedTimer sinceFrame;
    std::set<int> keysDown;
    std::set<int> keysTapped;   // pressed since the last tick
    std::vector<PlacedLabel> debugLabels;
    double captureRatio = 1.0;   // a capture draws at one pixel per client pixel
    int framesDrawn = 0;
    int tilesDrawn = 0;
    MeshDrawState drawState;
};

} // namespace Tellurix
