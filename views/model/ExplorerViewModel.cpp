/*
 * Turns keys, mouse input and document hints into camera state, camera state into tile requests,
 * and the engine's draw list into a plan for the renderer. Tick steps the camera and asks for
 * tiles; BeginFrame and EndFrame bracket a drawn frame, and the frame counts from EndFrame feed
 * Tick's frame rate and the pacing of its selection. Showing, hiding and focus changes set two
 * flags from which UpdateIdleEntry derives the idle registration. The document's session carries
 * the camera from one showing to the next. World data is read only while no script holds the
 * world.
 */
#include "views/model/ExplorerViewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/doc/TellurixDoc.h"
#include "core/Units.h"
#include "core/HostGlobalAccess.h"
#include "core/image/Bitmap.h"
#include "core/platform/MessageBoxCodes.h"
#include "viewengine/display/ViewImageWriter.h"
#include "viewengine/explorer/ExplorerCore.h"

namespace Tellurix {

// ---- the engine over the document's core ----

int ExplorerCoreEngine::GetWorkerCount() { return core.GetWorkerCount(); }
bool ExplorerCoreEngine::IsWorkerWaiting(int index) {
    // An index out of range counts as waiting, so AnyWorkerBusy does not take a worker that is not
    // there for a busy one.
    if (index < 0 || index >= ExplorerCore::kMaxWorkers) return true;
    // Relaxed order is enough for a flag that is only reported; nothing here reads a worker's data
    // on the strength of it.
    return core.workers[size_t(index)].waiting.load(std::memory_order_relaxed) != 0;
}
void ExplorerCoreEngine::UpdateTiles(const float eye[3], const float angles[2], float distance, int detailMax,
                                     float aspect) {
    core.UpdateExplorerViewTiles(eye, angles, distance, detailMax, aspect);
}
bool ExplorerCoreEngine::Bake() { return core.settings.bake; }
float ExplorerCoreEngine::ElevationAt(float x, float y) {
    const float p[3] = {x, y, 0.0f};
    return core.GetElevationAt(p);
}

// ---- the draw list ----

ExplorerDrawPlan PlanExplorerTileDraws(ExplorerCore& core, uint32_t frame, float originX, float originY) {
    // A plan uses one kind of storage throughout: buffer handles if the core has an index buffer,
    // otherwise meshes in memory. Without either the plan comes back with no tiles.
    ExplorerDrawPlan plan;
    plan.indexBuffer = core.IndexBuffer();
    plan.indexMemory = core.IndexMemory();
    plan.originX = originX;
    plan.originY = originY;
    if (!plan.indexBuffer && !plan.indexMemory) return plan;
    const bool buffers = plan.indexBuffer != 0;
    // Held for the whole walk, because the draw list and the tiles' flags, meshes and patch masks
    // must not change between the tests and the copies.
    std::lock_guard<std::recursive_mutex> hold(core.tileLock);
    plan.tiles.reserve(core.drawList.size());
    // Walks the list from its end, so the last entry of the draw list is drawn first.
    for (auto it = core.drawList.rbegin(); it != core.drawList.rend(); ++it) {
        ExplorerTile* tile = *it;
        if (!tile || !(tile->flags & ExplorerTile::kHasMesh)) continue;
        // A tile whose mesh is not in the plan's kind of storage is left out of this frame.
        if (buffers ? tile->mesh.buffer == 0 : tile->mesh.memory == nullptr) continue;
        // Only tiles that go into the plan are stamped; those skipped above keep their older
        // stamp.
        tile->frameStamp = frame;
        ExplorerTileDraw draw;
        // Positions are relative to the given origin: a tile at 1000.5 with origin 1000 is placed
        // at 0.5.
        draw.x0 = tile->x0 - originX;
        draw.y0 = tile->y0 - originY;
        draw.buffer = buffers ? tile->mesh.buffer : 0;
        draw.memory = buffers ? nullptr : tile->mesh.memory;
        // A whole tile needs one index range and one skirt around its edge; a partial tile gets a
        // range and a skirt for each patch.
        if (tile->patchMask == ExplorerTile::kWholeTile) {
            draw.ranges.push_back({core.wholeTileIndexCount, 0});
            draw.skirts.push_back({ExplorerCore::kRingSkirtIndices, core.RingOffset()});
        } else {
            for (int k = 0; k < 9; ++k) {
                // Bit k stands for patch k of nine. A mask of 17 (bits 0 and 4) gives two ranges
                // and two skirts.
                if (!(tile->patchMask & (1 << k))) continue;
                draw.ranges.push_back({core.patchIndexCount, core.PatchOffset(k)});
                draw.skirts.push_back({ExplorerCore::kPatchSkirtIndices, core.SkirtOffset(k)});
            }
        }
        plan.tiles.push_back(std::move(draw));
    }
    return plan;
}

// ---- display ----

int ExplorerCompassNeedle(float heading, int w) {
    // A heading that is not finite is shown as 0, since converting it to int would be undefined.
    const float h = std::isfinite(heading) ? heading : 0.0f;
    int m = int(std::fmod(std::trunc(h), 360.0f));
    // Folds the angle into -180 to 180, so the needle takes the shorter side. With w = 600 a
    // heading of 270 becomes -90, n is 200, and the needle stands at 300 - 50 = 250, right on the
    // W that Display draws.
    if (m > 180) m -= 360;
    if (m < -180) m += 360;
    const int n = 2 * (w / 6);
    return w / 2 + m * n / 360;
}

const char* ExplorerViewModel::ModeName(int mode) {
    static const char* const names[] = {"(Flying Mode)", "(Walking Mode)", "(Driving Mode)", "(Hovercraft Mode)",
                                        "(Layout Navigation Mode)"};
    // A mode outside 0 to 4 gets the nearest name instead of reading past the table. The order of
    // the names must follow the mode values.
    return names[std::clamp(mode, 0, 4)];
}

ExplorerDisplay ExplorerViewModel::Display() const {
    ExplorerDisplay d;
    auto text = [&d](int x, int y, uint8_t r, uint8_t g, uint8_t b, std::string s) {
        d.texts.push_back({x, y, r, g, b, std::move(s)});
    };
    char line[128];
    text(0, 14, 255, 255, 255, ModeName(camera.mode));
    std::snprintf(line, sizeof line, "Build Load: %d%%", buildLoad);
    text(0, 26, 224, 224, 224, line);
    if (debugDisplay) {
        std::snprintf(line, sizeof line, "Speed     : %.fkph", double(framesPerSecond) * camera.speed * 3600.0);
        text(0, 38, 224, 224, 224, line);
        std::snprintf(line, sizeof line, "Frames/s  : %d", framesPerSecond);
        text(0, 50, 224, 224, 224, line);
        std::snprintf(line, sizeof line, "X1 = %1.5f, W = %1.5f", viewport[0], viewport[2] - viewport[0]);
        text(0, 98, 224, 224, 224, line);
        std::snprintf(line, sizeof line, "Y1 = %1.5f, H = %1.5f", viewport[1], viewport[3] - viewport[1]);
        text(0, 110, 224, 224, 224, line);
    }
    const int w = width;
    d.centre = w / 2;
    // Uses the same w / 6 rounding as ExplorerCompassNeedle, so that scale, letters and needle
    // agree. A width of 600 gives a scale from 200 to 400, with W at 250 and E at 350.
    d.left = d.centre - w / 6;
    d.right = d.centre + w / 6;
    d.needleX = ExplorerCompassNeedle(camera.heading, w);
    const int n = 2 * (w / 6);
    const std::pair<int, const char*> letters[] = {{d.centre, "N"}, {d.centre + n / 4, "E"}, {d.centre - n / 4, "W"}};
    for (const auto& [x, letter] : letters) {
        // The dark copy, one pixel to the right and below, has to come first so that the light
        // letter lies over it as over a shadow.
        text(x - 5, 15, 48, 48, 48, letter);
        text(x - 6, 14, 222, 222, 222, letter);
    }
    return d;
}

// ---- the jump dialog ----

ExplorerJumpState ExplorerJumpState::Open(CTellurixDoc& doc, const ExplorerCamera& camera) {
    return {doc.FormatDistance(camera.x, 0), doc.FormatDistance(camera.y, 0)};
}

// Writes the results only after both texts were read, so a refused entry leaves outX and outY as
// they were. If x is refused, y is not read, and the message appears once.
bool ExplorerJumpState::Read(CTellurixDoc& doc, float& outX, float& outY) const {
    float readX = 0.0f, readY = 0.0f;
    if (!doc.ReadDistance(x.c_str(), -1, readX) || !doc.ReadDistance(y.c_str(), -1, readY)) {
        Units::ShowRefusal(Units::kDistanceRefused);
        return false;
    }
    outX = readX;
    outY = readY;
    return true;
}

// ---- the model ----

ExplorerViewModel::ExplorerViewModel(CTellurixDoc& doc, ExplorerViewEngine& engine, ExplorerIdleRegistry* idle)
    : doc(doc), engine(engine), idle(idle) {
    // The callback refers to the engine itself, which must therefore outlive the camera's use of
    // it.
    camera.elevationAt = [&engine](float x, float y) { return engine.ElevationAt(x, y); };
    // Kept as a member so that the wait can be replaced; OnDestroy hands it to the session for
    // stopping the workers.
    sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    const float* shared = doc.explorer.session.Camera();
    // A plain copy of the session's four values. OnShow later replaces it, either with the
    // extent's view or with an eye set back from the stored point.
    camera.x = shared[0];
    camera.y = shared[1];
    camera.z = shared[2];
    camera.heading = shared[3];
}

ExplorerViewModel::~ExplorerViewModel() {
    // The registered callback captures this, so the entry must not outlive the model.
    if (idleRegistered && idle) idle->Remove(this);
}

ExplorerViewModel::HintResult ExplorerViewModel::OnUpdate(ViewHint hint, bool visible) {
    HintResult r;
    // Before initialisation hints are dropped and the view is asked for nothing. Afterwards the
    // returned flags are requests to the view, while camera.moved makes the next Tick select tiles
    // anew.
    if (!initialised) return r;
    const int code = int(hint);
    if (code == int(ViewHint::PreferencesRead)) {
        r.recreateIndexBuffer = true;
        return r;
    }
    switch (code) {
    case int(ViewHint::WorldLoaded):
        // The session forgot the camera: the new world is looked at from above its own extent.
        if (visible && !doc.ScriptHoldsWorld()) {
            const RenderExtent& e = doc.World().GetActiveExtent();
            viewport[0] = e.x0, viewport[1] = e.y0, viewport[2] = e.x1, viewport[3] = e.y1;
            // The viewport must be filled in first, as the command centres the camera on it.
            Command(kCmdViewport);
        }
        // A loaded world also marks the camera as moved, even when the view is hidden or a script
        // holds the world.
        [[fallthrough]];
    case int(ViewHint::DevicesAdded):
    case int(ViewHint::GraphEdited):
    case int(ViewHint::UndoApplied):
        camera.moved = true;
        break;
    case int(ViewHint::SelectionChanged):
    case int(ViewHint::PreviewLockChanged):
        if (visible) camera.moved = true;
        break;
    case int(ViewHint::LightChanged):
        // Without baking a light change asks for nothing here.
        if (visible && engine.Bake()) r.invalidate = true;
        break;
    case int(ViewHint::ColorTableChanged):
        if (visible) {
            camera.moved = true;
            r.invalidate = r.updateNow = true;
        }
        break;
    default: break;
    }
    return r;
}

void ExplorerViewModel::OnShow(bool hasFocus) {
    if (!doc.ScriptHoldsWorld()) {
        const RenderExtent& e = doc.World().GetActiveExtent();
        viewport[0] = e.x0, viewport[1] = e.y0, viewport[2] = e.x1, viewport[3] = e.y1;
    }
    // A camera no view has stored yet (the document's start values, far above the world):
    // the view looks at the active extent instead.
    ExplorerSession& session = doc.explorer.session;
    const float* c = session.Camera();
    if (!session.CameraStored()) {
        Command(kCmdViewport);
    } else {
        // The stored point is the ground looked at: the eye stands back from it at its pitch.
        camera.z = c[2];
        // Height and heading are set before LookAt, so that it works from the stored values and
        // not from those of the last showing.
        camera.heading = c[3];
        camera.LookAt(c[0], c[1]);
    }
    // Makes the next Tick select tiles even if no key is pressed.
    camera.moved = true;
    frozen = false;
    shown = true;
    focused = hasFocus;
    // The next Tick then starts a fresh step clock, and the time spent hidden is not stepped
    // through.
    stepClockSet = false;
    UpdateIdleEntry();
    session.Show(ExplorerSession::kExplorerView);
    camera.tracked = false;
}

void ExplorerViewModel::OnHide() {
    doc.explorer.session.Hide(ExplorerSession::kExplorerView);
    shown = false;
    focused = false;
    UpdateIdleEntry();
    StoreCamera();
    camera.tracked = false;
}

void ExplorerViewModel::OnDestroy() {
    // The flags are cleared and the idle entry removed first, so no further frame is requested
    // while the workers are being stopped.
    shown = false;
    focused = false;
    UpdateIdleEntry();
    doc.explorer.session.Hide(ExplorerSession::kExplorerView);
    doc.explorer.session.StopWorkers(sleep);
}

void ExplorerViewModel::PrepareFrame() { doc.explorer.session.BeforeFrame(); }

void ExplorerViewModel::SetFocused(bool on) {
    focused = on;
    stepClockSet = false;   // the time without focus is not made up
    UpdateIdleEntry();
}

void ExplorerViewModel::UpdateIdleEntry() {
    const bool want = shown && focused;
    // Acts only on a change, so repeated calls neither add nor remove the entry twice. Without a
    // registry the flag stays unset.
    if (want == idleRegistered || !idle) return;
    idleRegistered = want;
    if (want) {
        idle->Add(this, [this] {
            if (IdleWantsFrame() && requestFrame) requestFrame();
        });
    } else {
        idle->Remove(this);
    }
}

void ExplorerViewModel::StoreCamera() {
    // The layout view centres on the stored point: the ground the view looks at, not the eye.
    float at[2];
    camera.LookPoint(at);
    // x and y belong to the ground point but the height is the eye's; OnShow goes back from the
    // one to the other with LookAt.
    doc.explorer.session.StoreCamera(at[0], at[1], camera.z, camera.heading);
}

// Returns whether the camera moved. Without focus nothing is stepped, and a pending moved flag
// stays set for the next focused tick.
bool ExplorerViewModel::Tick(const ExplorerCameraKeys& keys, std::chrono::steady_clock::time_point now) {
    if (!focused) return false;
    if (!doc.ScriptHoldsWorld()) {
        const WorldArea area = doc.World().GetActiveArea();
        camera.baseElevation = area.elevationBase;
        camera.waterOn = doc.World().fields.showWater;
        // The level is a fraction of the elevation range: level 0.25 over a range of 2 gives 0.5.
        camera.waterFloor = doc.World().fields.waterLevel * area.elevationRange;
    }
    // The camera's motion is defined per 28 ms step: a tick takes as many steps as whole
    // periods have passed, so that slow frames do not slow the camera down.
    int steps = 1;
    const auto period = std::chrono::milliseconds(kTimerMs);
    if (stepClockSet) {
        // Whole periods only: after 70 ms two steps are taken, lastStep advances by 56 ms and the
        // other 14 ms count towards the next tick. After 20 ms no step is taken and lastStep stays
        // put.
        steps = int((now - lastStep) / period);
        if (steps > kMaxStepsPerTick) {
            // Beyond the cap the backlog is dropped by moving lastStep to now; otherwise the
            // following ticks would go on catching up.
            steps = kMaxStepsPerTick;
            lastStep = now;
        } else {
            lastStep += steps * period;
        }
    } else {
        stepClockSet = true;
        lastStep = now;
    }
    for (int i = 0; i < steps; ++i) camera.StepCamera(keys);
    if (!sampleTaken) {
        sampleTaken = true;
        lastSample = now;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastSample).count();
    // The rate is taken over the real time elapsed, not over an assumed second: 45 frames in 1500
    // ms give 30. The 64-bit product keeps the multiplication from overflowing.
    if (elapsed > 1000) {
        framesPerSecond = int(int64_t(framesThisSecond) * 1000 / elapsed);
        framesThisSecond = 0;
        lastSample = now;
    }
    const bool moved = camera.moved;
    // A moving camera selects on each tick. A still one selects only while the frame count is not
    // a multiple of 4, so at counts 1, 2 and 3 but not at 4. When frozen, the camera goes on
    // moving over the tiles already chosen.
    if (!frozen && (moved || framesThisSecond % 4 != 0)) UpdateSelection();
    camera.moved = false;
    return moved;
}

void ExplorerViewModel::UpdateSelection() {
    if (doc.ScriptHoldsWorld()) return;
    viewDistance = camera.ViewDistance();
    const float eye[3] = {camera.x, camera.y, camera.z};
    const float angles[2] = {camera.heading, camera.pitch};
    engine.UpdateTiles(eye, angles, viewDistance, doc.prefs.layoutDetailMax, aspect);
}

ExplorerViewModel::FrameFigures ExplorerViewModel::BeginFrame() {
    FrameFigures f;
    f.worldShown = !doc.ScriptHoldsWorld();
    if (f.worldShown) {
        const WorldArea area = doc.World().GetActiveArea();
        f.heightScale = area.elevationRange;
        camera.baseElevation = area.elevationBase;
        f.water = doc.World().fields.showWater;
        f.waterHeight = doc.World().fields.waterLevel * area.elevationRange;
    }
    viewDistance = camera.ViewDistance();
    f.viewDistance = viewDistance;
    // Above the highest terrain the near plane is half the distance down to it: z = 6 over a range
    // of 2 gives 2. Lower down it is a quarter of the camera's clearance.
    f.zNear = camera.z < f.heightScale ? camera.clearance * 0.25 : (camera.z - f.heightScale) * 0.5;
    // Catches an eye exactly at the top height, where the difference is 0. Written as a negation,
    // the test also catches a NaN.
    if (!(f.zNear > 0.0)) f.zNear = camera.clearance * 0.25;
    // The far plane is the slant distance over view distance and height, so 30 and 40 give 50, and
    // it is never less than 18.
    f.zFar = std::max(std::sqrt(double(viewDistance) * viewDistance + double(camera.z) * camera.z), 18.0);
    return f;
}

bool ExplorerViewModel::AnyWorkerBusy() {
    for (int i = 0; i < engine.GetWorkerCount(); ++i)
        if (!engine.IsWorkerWaiting(i)) return true;
    return false;
}

void ExplorerViewModel::EndFrame() {
    if (AnyWorkerBusy()) ++busyFrames;
    ++loadFrames;
    ++framesThisSecond;
    // The load is the share of frames that found a worker busy, renewed every 40 frames: 10 busy
    // ones give 25%. Both counters restart together, or the share would be off.
    if (loadFrames > 39) {
        buildLoad = busyFrames * 100 / loadFrames;
        busyFrames = loadFrames = 0;
    }
}

// ---- input ----

bool ExplorerViewModel::HandlesCommand(int id) const {
    // Must list the same ids as the switch in Command, which ignores an unknown id.
    switch (id) {
    case kCmdViewport:
    case kCmdLayoutNavigation:
    case kCmdFlying:
    case kCmdWalking:
    case kCmdDriving:
    case kCmdHovercraft: return true;
    default: return false;
    }
}

void ExplorerViewModel::Command(int id) {
    switch (id) {
    case kCmdViewport: {
        constexpr double kPi = 3.14159265358979323846;
        camera.heading = 0.0f;
        camera.pitch = 42.0f;
        camera.x = (viewport[0] + viewport[2]) / 2;
        // With heading 0 the eye is set back along y by 2 * tan(42 degrees), about 1.80, which
        // matches the height of 2 set below. For a viewport from 0 to 10 that gives y of about
        // 3.20.
        camera.y = float((viewport[1] + viewport[3]) / 2 - 2.0 * std::tan(42.0 * kPi / 180.0));
        camera.z = 2.0f;
        camera.speed = 0.0f;
        camera.SetMode(ExplorerCamera::kLayoutNavigation);
        camera.moved = true;
        break;
    }
    case kCmdLayoutNavigation:
        camera.SetMode(ExplorerCamera::kLayoutNavigation);
        // The other modes may leave a pitch outside the range 0 to 75 used for layout navigation.
        camera.pitch = std::clamp(camera.pitch, 0.0f, 75.0f);
        break;
    case kCmdFlying: camera.SetMode(ExplorerCamera::kFlying); break;
    case kCmdWalking: camera.SetMode(ExplorerCamera::kWalking); break;
    case kCmdDriving: camera.SetMode(ExplorerCamera::kDriving); break;
    case kCmdHovercraft: camera.SetMode(ExplorerCamera::kHovercraft); break;
    default: break;
    }
}

bool ExplorerViewModel::Character(char c) {
    // Returns true for a character that was used up here, so the caller can pass on the rest.
    switch (c) {
    case ' ': camera.Space(); return true;
    case '`': debugDisplay = !debugDisplay; return true;
    case 'f': frozen = !frozen; return true;
    default: return false;
    }
}

void ExplorerViewModel::MousePress(bool left, bool right, int px, int py) {
    if (right) {
        rightMoved = false;
        camera.PressRightButton();
    }
    if (left) camera.PressLeftButton(px, py, width, height);
}

void ExplorerViewModel::MouseMove(bool left, bool right, int px, int py) {
    // Compared with the last position before DragCamera is given the new one. A move event at an
    // unchanged position does not count, but without a tracked position the first one does.
    if (right && (camera.tracked ? (px != camera.lastX || py != camera.lastY) : true)) rightMoved = true;
    camera.DragCamera(left, right, px, py, width, height);
}

// True for a right click without a drag and without the left button held. MousePress resets
// rightMoved, so each press is judged by itself.
bool ExplorerViewModel::RightRelease(bool leftHeld) { return !rightMoved && !leftHeld; }

void ExplorerViewModel::JumpTo(float x, float y) {
    camera.x = x;
    camera.y = y;
    camera.moved = true;
    // Selects tiles at once instead of waiting for the next Tick, and does so even when frozen.
    // The eye's height is left unchanged.
    UpdateSelection();
}

// ---- saving ----

bool ExplorerViewModel::SaveImage(const Bitmap& image, const std::string& path, std::string* why) {
    return WriteViewImageBMP(image, path, 32, why, ViewImageAlpha::Zero);
}

bool ExplorerViewModel::SaveViewAsBitmap(const std::function<bool(Bitmap& image, std::string& why)>& capture) {
    UIServices* ui = GetUIServices();
    std::string path;
    // Cancelling the file dialog returns false without a message; a message appears only when
    // capturing or writing fails.
    if (!ui->ChooseSaveFile(".bmp", kDefaultSaveName, "Windows Bitmap(*.bmp)|*.bmp||", true, path)) return false;
    Bitmap image;
    std::string why;
    // Nothing is written if the capture fails, so the reason shown below comes from whichever step
    // failed first.
    if (capture(image, why) && SaveImage(image, path, &why)) return true;
    const std::string text = "Could not save the view image to " + path + ":\n" + why;
    ui->ShowMessageBox(text.c_str(), kSaveTitle, TX_MB_OK);
    return false;
}

void ExplorerViewModel::Resize(int w, int h) {
    width = w;
    height = h;
    // A height of zero keeps the previous aspect and avoids a division by zero.
    if (h > 0) aspect = float(w) / float(h);
}

} // namespace Tellurix
