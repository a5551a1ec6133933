#pragma once
// The layout view without its window: the top-down camera and the cursor mathematics, the
// 20 ms tick (animation phase, zoom inertia, fly-to, held keys, the deferred resync and the
// tile selection), the mouse state machine that routes presses, drags and clicks to the
// handle manager (overview page) or the shape editor (layout pages), the typed keys, the
// command table, the tabs and pages, the per-page settings, its part of the document hints, and
// the show and hide steps over the document's explorer session (world copy, workers, camera).
// Together with its window it is the view the manager and the editor talk to: camera, cursor
// and press state live here; menus, the cursor shape, repaints and GL contexts are the
// window's (LayoutViewHost). Qt-free; tests drive it with a fake host.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/doc/ViewHint.h"
#include "app/frame/CommandRouter.h"
#include "layouteditor/model/DocumentLayoutExplorer.h"
#include "layouteditor/model/LayoutShapeEditor.h"
#include "layouteditor/model/OVM_RQManager.h"

class Device;

namespace Tellurix {

class CTellurixDoc;

enum class LayoutCursor : int32_t { Arrow, Cross, FourWay, NorthSouth, Program };

// What the model asks of its window.
class LayoutViewHost : public ContextMenuPresenter {
public:
    virtual void SetCursorShape(LayoutCursor cursor) = 0;
    virtual void Repaint() = 0;
    // The tab strip: "Overview" and one tab per layout name; `selected` is the tab shown.
    virtual void SyncTabs(const std::vector<std::string>& layoutNames, int selected) = 0;
    // The panels that fit the page and the check buttons' states (UpdatePanels).
    virtual void PanelsChanged() = 0;
    // Runs `work` with the canvas's GL context current; false (nothing run) while the canvas
    // has no context.
    virtual bool WithContext(const std::function<void()>& work) = 0;
    // Enters or leaves the application's idle drawing list.
    virtual void SetIdleDrawing(bool on) = 0;
    // The shape dialog, the shape list and the layout property panel; a host without those
    // windows (the tests' hosts) has none.
    virtual LayoutShapeDialog* GetShapeDialog() { return nullptr; }
    virtual void RefreshShapeList() {}
    virtual void SetShapeSelected(bool /*selected*/) {}
    // Shows or hides the shape dialog and the shape list that were open (show and hide).
    virtual void ShowEditorWindows(bool /*show*/) {}

protected:
    ~LayoutViewHost() override = default;
};

struct LayoutCamera {
    float x = 0.0f, y = 0.0f;     // the world point at the canvas centre
    float zoom = 5.0f;            // half the visible height in world units
    float tilt = 0.0f;            // degrees, 0..45
    float heading = 0.0f;         // degrees, 0..360
    float zoomVelocity = 0.0f;    // change of zoom per tick
};

struct LayoutPoint3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class LayoutViewModel : public LayoutEditorView {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr float kMinZoom = 0.00625f;
    static constexpr float kMaxZoom = 64.0f;
    static constexpr float kMaxTilt = 45.0f;
    static constexpr float kInertiaFloor = 2.725e-5f;
    static constexpr float kFlyToEnd = 2.725e-4f;
    static constexpr int kTickMs = 20;
    static constexpr int kResyncDelayMs = 500;
    static constexpr const char* kNewLayoutName = "Layout %d";

    // Mouse flags: buttons held and keys, as the manager and the editor take them (Shift 4,
    // Ctrl 8).
    static constexpr int kLeft = 1;
    static constexpr int kRight = 2;
    static constexpr int kShift = 4;
    static constexpr int kCtrl = 8;
    static constexpr int kMiddle = 16;
    // Keys held, as the window tracks them.
    enum Key : uint32_t {
        kKeyUp = 1, kKeyDown = 2, kKeyLeft = 4, kKeyRight = 8, kKeyPadPlus = 16, kKeyPadMinus = 32,
        kKeyShift = 64, kKeyCtrl = 128,
    };
    static constexpr uint32_t kMoveKeys = kKeyUp | kKeyDown | kKeyLeft | kKeyRight | kKeyPadPlus | kKeyPadMinus;

    LayoutViewModel(CTellurixDoc& doc, LayoutViewHost& host);
    ~LayoutViewModel() override;
    LayoutViewModel(const LayoutViewModel&) = delete;
    LayoutViewModel& operator=(const LayoutViewModel&) = delete;

    OVM_RQManager& Manager() { return *manager; }
    LayoutShapeEditor& Editor() { return *editor; }
    const OVM_RQManager& Manager() const { return *manager; }
    const LayoutShapeEditor& Editor() const { return *editor; }
    CTellurixDoc& Doc() const { return doc; }

    // ---- start ----
    // The initial update, once: the tabs, the panels, the page's hint.
    void InitialUpdate();
    bool Initialised() const { return initialised; }

    // ---- camera and cursor mathematics ----
    void OnSize(int width, int height);
    int Width() const { return width; }
    int Height() const { return height; }
    float Aspect() const { return aspect; }
    FloatPoint ScreenToGround(float px, float py, float z) const;
    CursorRay GetCursorRay(float px, float py) const;
    // To the half-unit lattice within 0.021 x zoom per axis, when the page snaps.
    CursorRay SnapCursorRay(const CursorRay& ray) const;
    // The ground point with the terrain's elevation there.
    LayoutPoint3 GetCursorPoint3D(float px, float py) const;
    // Sets the heading with its snaps to 0, 90, 180 and 270, wrapped into 0..360.
    void SetHeading(float degrees);
    void SetTilt(float degrees) { camera.tilt = Clamp(degrees, 0.0f, kMaxTilt); }

    // ---- the tick ----
    // One 20 ms step (nothing while hidden). True when the camera or the phase moved.
    bool Tick(Clock::time_point now);
    bool Tick() { return Tick(clock()); }
    // Held keys, set by the window; cleared when its window stops being the active one.
    void SetKeys(uint32_t held) { keys = held; }
    uint32_t Keys() const { return keys; }
    // The breakup dialog's resync: the explorer resynchronises 500 ms after the last request.
    void RequestDeferredResync() { deferredResync = true; resyncStamp = clock(); }

    // ---- mouse (canvas pixels; `inside` whether the pixel lies in the canvas) ----
    void OnMouseMove(int px, int py, int flags);
    void OnLeftDown(int px, int py, int flags);
    void OnLeftUp(int px, int py, int flags, bool inside);
    void OnLeftDoubleClick(int px, int py, int flags);
    void OnRightDown(int px, int py, int flags);
    void OnRightUp(int px, int py, int flags);
    void OnMiddleDown(int px, int py);
    void OnMiddleUp();
    void OnMiddleDoubleClick();
    // Wheel units, positive away from the user.
    void OnWheel(int delta, int flags);
    LayoutCursor CursorFor() const;

    // ---- typed keys: space, "`", "f", "g"; true when used (the key is passed on either way) ----
    bool OnChar(char c);

    // ---- commands, tabs and pages ----
    const CommandTable& Commands() const { return commands; }
    int Page() const { return page; }
    void RefreshTabs(bool keepPage = false);
    void SelectLayoutAt(int index);
    void SelectLayout(Device* layout);
    // The tab strip's change: 0 the overview, n the layout n - 1.
    void OnTabChange(int tab);
    // Command 1037.
    void NewLayout();
    // The panels and the check buttons (the window's) after a page or setting change.
    void UpdatePanels() { host.PanelsChanged(); }
    void ShowPageHints();
    // The shape-editing page with the editor's tool Idle and its hints shown (the layout
    // properties panel's shape library).
    void ShapeEditingPage();

    // ---- the per-page settings of the current page (five of them in the preferences) ----
    int ShowGrid() const;
    bool SnapGrid() const;
    bool Ortho() const;
    bool ShowTiles() const;
    int ShowExtents() const;
    bool ShowTerrain() const { return showTerrain[page]; }

    // ---- the document ----
    // A hint; while the view is visible the canvas's context is current during it.
    void OnUpdate(ViewHint hint, const HintObject* object);
    void OnShow();
    void OnHide();
    // A deactivation: out of the idle drawing list.
    void OnDeactivate();
    bool Visible() const { return visible; }
    bool UpToDate() const { return upToDate; }
    // The canvas's context was set up (again): a hint 40 that found none is applied now.
    void OnContextReady();
    // The document's LayoutViewOperations.
    void ResetEditState();
    void MoveCameraTo(FloatPoint target, float zoom) { FlyTo(target, zoom); }

    // ---- per frame ----
    // The explorer's finished tiles into meshes, and the elevation under the camera centre.
    void PrepareFrame();
    // Counts a frame; fps once a second has passed.
    void CountFrame(Clock::time_point now);
    bool ExplorerBusy() const;

    // ---- LayoutEditorView ----
    FloatPoint GetCamera() const override { return {camera.x, camera.y}; }
    void SetCamera(FloatPoint target) override { camera.x = target.x; camera.y = target.y; }
    float GetZoom() const override { return camera.zoom; }
    void FlyTo(FloatPoint target, float zoom) override;
    void StopFlyTo() override { flyTo.active = false; }
    FloatPoint GetPressPoint() const override { return {pressRay.x, pressRay.y}; }
    FloatPoint GetCursorMovement() const override { return cursor.movement; }
    IntPoint GetCursorPixel() const override { return cursor.pixel; }
    LayoutRect GetExtentRect() const override { return extentRect; }
    void SetExtentRect(const LayoutRect& rect) override { extentRect = rect; }
    int ShowMenu(const ContextMenu& menu, int x, int y, bool centred) override {
        return host.ShowMenu(menu, x, y, centred);
    }
    float GetHeading() const override { return camera.heading; }
    float GetAnimationPhase() const override { return animationPhase; }
    IntPoint GetPressPixel() const override { return pressPixel; }
    void UpdateTiles() override;
    bool IsSuspended() const override { return suspended; }
    void SetMenuOpen(bool open) override { suspended = open; }
    void RefreshCursor() override { host.SetCursorShape(CursorFor()); }
    LayoutShapeDialog* GetShapeDialog() override { return host.GetShapeDialog(); }
    void RefreshShapeList() override { host.RefreshShapeList(); }
    void SetShapeSelected(bool selected) override { host.SetShapeSelected(selected); }

    // ---- state the editor, the panels and the breakup dialog read and write directly ----
    LayoutCamera camera;
    struct Cursor {
        LayoutPoint3 point;                 // ground point with the elevation there
        CursorRay ray;                      // snapped
        FloatPoint movement{0.0f, 0.0f};    // of the snapped point since the previous message
        IntPoint pixel{0, 0};               // the last mouse pixel
    } cursor;
    IntPoint pressPixel{0, 0};              // the last left press, and its snapped ray
    CursorRay pressRay;
    IntPoint rightPressPixel{0, 0};         // the last right press, and its ray (not snapped)
    CursorRay rightPressRay;
    bool leftDown = false, rightDown = false, dragging = false, rightDragged = false, rotating = false,
         rightPanned = false;
    struct FlyToState {
        bool active = false;
        int step = 0;
        float x = 0.0f, y = 0.0f, zoom = 0.0f;
    } flyTo;
    LayoutRect extentRect;
    float centreElevation = 0.0f;
    float cellSize = 0.0f;                  // of the explorer's root tile, in world units
    int frames = 0, fps = 0;
    Clock::time_point secondStart{};
    bool statsOverlay = false, frozen = false, tileTreeDebug = false;
    bool deferredResync = false;
    Clock::time_point resyncStamp{};
    bool suspended = false;
    float animationPhase = 0.0f;
    // Where time comes from (tests step it).
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };

private:
    static float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
    void SetPage(int p);
    void AddCommands();
    // Rebuilds the handle snapshot.
    void Rebuild() { manager->RebuildHandles(); }
    void OverviewPage();
    // The tab strip from the editor's layouts, with that tab selected.
    void SyncTabStrip(int selected);
    void ClampZoom();
    // The first move with the left button held; `keys` the Shift and Ctrl flags.
    void StartDrag(int keys);
    void UpdateCursor(int px, int py);
    void ApplyHint(ViewHint hint, const HintObject* object);
    void RemakeIndexBuffer();
    void CopyActiveExtent();
    // The device the explorer shows: the preview-locked one, else the selected one.
    void ShowPreviewedDevice();

    CTellurixDoc& doc;
    LayoutViewHost& host;
    std::unique_ptr<DocumentLayoutExplorer> explorer;
    std::unique_ptr<OVM_RQManager> manager;
    std::unique_ptr<LayoutShapeEditor> editor;
    CommandTable commands;
    int width = 1, height = 1;
    float aspect = 1.0f;
    int page = 0;
    bool showTerrain[2] = {true, true};
    uint32_t keys = 0;
    bool visible = false;
    bool upToDate = false;
    // The editor's selection by place while an undo or redo is applied.
    LayoutShapeEditor::SelectionPlace keptSelection;
    bool initialised = false;
    bool indexBufferPending = false;
};

} // namespace Tellurix
