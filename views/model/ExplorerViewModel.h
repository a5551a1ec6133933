#pragma once
// The explorer view (view kind 5) without its window: its part of the document's hints, the
// show, hide and destroy steps over the document's explorer session, the idle entry, the 28 ms timer's decisions,
// the build-load and frames-per-second counters, the projection figures, the commands and
// keys, the jump dialog's values, the draw list as the frame draws it and the display's
// layout. The widget forwards its events here and draws what the model answers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/doc/ViewHint.h"
#include "viewengine/explorer/ExplorerCamera.h"

class Bitmap;

namespace Tellurix {

class CTellurixDoc;
class ExplorerCore;

// What the view asks of the tile engine besides the document's explorer session (which keeps
// the world copy, the workers and the meshes): the document's ExplorerCore in the program
// (ExplorerCoreEngine), a fake in tests.
class ExplorerViewEngine {
public:
    virtual ~ExplorerViewEngine() = default;
    virtual int GetWorkerCount() = 0;
    virtual bool IsWorkerWaiting(int index) = 0;
    virtual void UpdateTiles(const float eye[3], const float angles[2], float viewDistance, int detailMax,
                             float aspect) = 0;
    virtual bool Bake() = 0;
    // The built terrain's elevation under a world point (0 where nothing is built).
    virtual float ElevationAt(float x, float y) = 0;
};

class ExplorerCoreEngine : public ExplorerViewEngine {
public:
    explicit ExplorerCoreEngine(ExplorerCore& core) : core(core) {}
    int GetWorkerCount() override;
    bool IsWorkerWaiting(int index) override;
    void UpdateTiles(const float eye[3], const float angles[2], float viewDistance, int detailMax,
                     float aspect) override;
    bool Bake() override;
    float ElevationAt(float x, float y) override;

private:
    ExplorerCore& core;
};

// The application's idle callbacks as the view sees them: one entry per key.
class ExplorerIdleRegistry {
public:
    virtual ~ExplorerIdleRegistry() = default;
    virtual void Add(void* key, std::function<void()> callback) = 0;
    virtual void Remove(void* key) = 0;
};

// One entry of the draw list as the frame draws it: the tile's origin, its vertices (a buffer
// name or a memory block) and the index ranges (count, byte offset into the shared indices).
struct ExplorerTileDraw {
    struct Range {
        int32_t count = 0;
        int32_t offset = 0;
    };
    float x0 = 0.0f, y0 = 0.0f;
    uint32_t buffer = 0;
    const void* memory = nullptr;
    std::vector<Range> ranges;
    // The skirts under the sides of what `ranges` draws (the outer ring for a whole tile, each
    // drawn patch's four sides otherwise): drawn after the grid, they hide the cracks where
    // the tile meets surfaces of another level.
    std::vector<Range> skirts;
};
struct ExplorerDrawPlan {
    uint32_t indexBuffer = 0;          // buffer mode: the shared index buffer
    const void* indexMemory = nullptr; // memory mode: the shared index array
    float originX = 0.0f, originY = 0.0f;   // what the draws' origins are relative to
    std::vector<ExplorerTileDraw> tiles;   // last draw-list entry first
};
// The draw list from its last entry to its first, each drawn tile stamped with the frame.
// Nothing while there is no shared index buffer; a tile with the has-mesh flag but no vertex
// buffer (buffer mode) or no block (memory mode) is skipped. Each draw's origin is the tile's
// origin less (originX, originY): the explorer translates by its camera once and passes 0, the
// layout view passes its camera centre.
ExplorerDrawPlan PlanExplorerTileDraws(ExplorerCore& core, uint32_t frame, float originX = 0.0f,
                                       float originY = 0.0f);

// The heads-up display in client pixels (y down): texts at their baseline starts, and the
// compass drawn from its figures.
struct ExplorerDisplay {
    struct Text {
        int x = 0, y = 0;
        uint8_t r = 255, g = 255, b = 255;
        std::string text;
    };
    std::vector<Text> texts;
    // Bar from left to right (rows 2 .. 16), needle at needleX from row 2 to row 10.
    int centre = 0, left = 0, right = 0, needleX = 0;
};
// J + trunc(m N / 360), m the heading's whole degrees brought into -180 .. 180, N = 2 trunc(W/6).
int ExplorerCompassNeedle(float heading, int clientWidth);

// The jump dialog's two texts: the camera's position in the world's distance format, read
// back with mode -1 (plain numbers in kilometres in a metric world, else world units).
struct ExplorerJumpState {
    std::string x, y;
    static ExplorerJumpState Open(CTellurixDoc& doc, const ExplorerCamera& camera);
    // The parsed position (each text cut to 255 characters).
    // Both texts read whole as distances; else the user is told why and nothing is read (false).
    bool Read(CTellurixDoc& doc, float& outX, float& outY) const;
};

class ExplorerViewModel {
public:
    static constexpr int kTimerMs = 28;
    static constexpr int kCmdViewport = 32792;
    static constexpr int kCmdJump = 32804;
    static constexpr int kCmdLayoutNavigation = 32825;
    static constexpr int kCmdFlying = 32796;
    static constexpr int kCmdWalking = 32798;
    static constexpr int kCmdDriving = 32802;
    static constexpr int kCmdHovercraft = 32826;
    static constexpr int kCmdSaveViewImage = 159;
    static constexpr double kNear = 0.005125, kFar = 40.0, kFieldOfView = 45.0;
    static constexpr float kFogStart = 3.0f, kFogEnd = 24.0f;
    static constexpr const char* kDefaultSaveName = "Explorer View.bmp";
    static constexpr const char* kSaveTitle = "Error in view export";
    // The most camera steps one tick makes up for (one second's worth).
    static constexpr int kMaxStepsPerTick = 36;

    ExplorerViewModel(CTellurixDoc& doc, ExplorerViewEngine& engine, ExplorerIdleRegistry* idle = nullptr);
    ~ExplorerViewModel();
    ExplorerViewModel(const ExplorerViewModel&) = delete;
    ExplorerViewModel& operator=(const ExplorerViewModel&) = delete;

    // ---- document hints ----
    struct HintResult {
        bool invalidate = false;
        bool updateNow = false;      // draw at once
        bool recreateIndexBuffer = false;   // hint 40: the shared index buffer made anew
    };
    // The visible view's handler runs with its context current (the widget's part). The world
    // copy, the tiles and the meshes are the explorer session's, which took the hint first.
    HintResult OnUpdate(ViewHint hint, bool visible);

    // ---- showing, hiding, focus ----
    void OnShow(bool hasFocus);
    void OnHide();
    // Stops the workers and waits for them in 150 ms steps (`sleep`).
    void OnDestroy();
    // Before a frame's finished tiles are made into meshes (the context current).
    void PrepareFrame();
    void SetFocused(bool on);
    bool Focused() const { return focused; }
    bool Shown() const { return shown; }
    bool IdleEntry() const { return idleRegistered; }
    // What one idle pass draws: a frame only while focused.
    bool IdleWantsFrame() const { return shown && focused; }
    // The idle entry's drawing step (the widget's update()).
    std::function<void()> requestFrame;

    // ---- the 28 ms timer ----
    // Nothing without focus; else the camera's steps (one per 28 ms passed since the last
    // step, the first tick after focus one), the frames-per-second sample once a
    // second, and the selection when the camera moved or the second's frame count is not a
    // multiple of 4 (unless frozen). True when the camera moved.
    bool Tick(const ExplorerCameraKeys& keys, std::chrono::steady_clock::time_point now);

    // ---- a frame ----
    struct FrameFigures {
        float viewDistance = 0.0f;
        double zNear = kNear, zFar = kFar;
        float heightScale = 0.0f;   // v: the active area's elevation range
        bool worldShown = true;     // false while a script holds the world: sky and ground only
        bool water = false;
        float waterHeight = 0.0f;
    };
    // Step 1 and 2's figures (the view distance kept for the selection).
    FrameFigures BeginFrame();
    // Step 12: the build load over the last 40 frames.
    void EndFrame();
    ExplorerDisplay Display() const;
    // The mode's name as the display shows it.
    static const char* ModeName(int mode);

    // ---- input ----
    bool HandlesCommand(int id) const;
    // The camera commands (not the jump dialog or the save, which are the widget's).
    void Command(int id);
    // Space, "`" and "f"; false for other characters.
    bool Character(char c);
    void MousePress(bool left, bool right, int px, int py);
    void MouseMove(bool left, bool right, int px, int py);
    // True when the right button went up with no move since its press, the left one up.
    bool RightRelease(bool leftHeld);
    void Wheel(int notches) { camera.Wheel(notches); }
    // The jump dialog's OK: the camera there, the selection at once.
    void JumpTo(float x, float y);

    // ---- saving ----
    // Command 159's dialog, then SaveImage; failures are told in a message box. False when
    // nothing was written. `capture` reads the client area back (false: no image).
    bool SaveViewAsBitmap(const std::function<bool(Bitmap& image, std::string& why)>& capture);
    static bool SaveImage(const Bitmap& image, const std::string& path, std::string* why);

    // ---- size ----
    void Resize(int w, int h);

    CTellurixDoc& doc;
    ExplorerViewEngine& engine;
    ExplorerIdleRegistry* idle;
    ExplorerCamera camera;
    float viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};   // x1, y1, x2, y2
    int width = 0, height = 0;
    float aspect = 1.0f;
    float viewDistance = 0.0f;
    bool debugDisplay = false;
    bool frozen = false;
    bool initialised = false;
    // Counters.
    int framesThisSecond = 0;
    int framesPerSecond = 0;
    int loadFrames = 0;
    int busyFrames = 0;
    int buildLoad = 0;
    std::function<void(std::chrono::milliseconds)> sleep;

private:
    void UpdateIdleEntry();
    void UpdateSelection();
    void StoreCamera();
    bool AnyWorkerBusy();
    bool focused = false;
    bool shown = false;
    bool idleRegistered = false;
    bool rightMoved = false;
    bool sampleTaken = false;
    std::chrono::steady_clock::time_point lastSample;
    bool stepClockSet = false;
    std::chrono::steady_clock::time_point lastStep;   // the time the last camera step stands for
};

} // namespace Tellurix
