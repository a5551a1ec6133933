/*
 * Decides how a packet is to be previewed and turns pointer movement into camera and light
 * changes, leaving conversion and drawing to the caller. SetPacket sets the flags and the area
 * size that FitView, SetupPerspective and PaintKind read afterwards, so it runs first for a new
 * packet. Move measures each step from the point kept by Press or by the previous Move. Light
 * drags go through ApplyLight as edits of the world, and LeftRelease notifies the views only if
 * something was dragged.
 */
#include "app/panel/PreviewModel.h"

#include <algorithm>
#include <cmath>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/packet/MeshPacket.h"
#include "core/packet/TerrainComboPacket.h"

namespace Tellurix {

namespace {
constexpr float kDegrees = 3.14159265358979f / 180.0f;
constexpr float kOrbitStep = 0.725f;
constexpr float kZoomStep = 0.02525f;

// Sum of the two sides, not their product: an area of 2 by 3 gives 5.
float AreaSize(const WorldArea& a) { return (a.x1 - a.x0) + (a.y1 - a.y0); }
} // namespace

PreviewPlan PanelPreviewModel::SetPacket(const TXPacket* packet, const PreviewSettings& s) {
    PreviewPlan plan;
    if (!packet) {
        // Without a packet only the status changes; flags and area size keep the last packet's
        // values.
        status = "No Output";
        return plan;
    }
    const bool hinted = s.displayHint && packet->displayHint != 0;
    // A starting value only: the bitmap, combination and mesh cases below overwrite one or both
    // flags.
    flat = unlit = hinted;
    status.clear();
    switch (packet->GetType()) {
    case PACKET_HEIGHTFIELD: {
        const auto& area = static_cast<const TXAreaPacket*>(packet)->area;
        areaCentred = true;
        twoDOnly = false;
        areaSize = AreaSize(area);
        if (s.preview3d) {
            plan.build = PreviewBuild::HeightfieldMesh;
            // Only the width is compared: 1024 with a limit of 512 resamples to 512, while a width
            // of 512 leaves resample at 0.
            if (area.width > s.sizeLimit) plan.resample = s.sizeLimit;
        } else {
            // Grey needs a hint above 0, whereas the flags above take any nonzero hint, so a
            // negative one sets them but still gets the coloured image path.
            plan.build = (s.displayHint && packet->displayHint > 0) ? PreviewBuild::HeightfieldGrey
                                                                    : PreviewBuild::HeightfieldImage;
        }
        break;
    }
    case PACKET_BITMAP:
        areaCentred = twoDOnly = flat = unlit = true;
        plan.build = PreviewBuild::BitmapImage;
        break;
    case PACKET_TERRAIN_COMBO: {
        const auto* combo = static_cast<const TerrainComboPacket*>(packet);
        if (combo->heightfield.Get()) areaSize = AreaSize(combo->heightfield->area);
        if (s.preview3d) {
            twoDOnly = flat = false;
            // Only bit 2 of the hint turns lighting off here: hints 2 and 3 are unlit, hint 1 is
            // lit.
            unlit = s.displayHint && (packet->displayHint & 2) != 0;
            plan.build = PreviewBuild::ComboMesh;
        } else {
            areaCentred = twoDOnly = unlit = true;
            flat = false;
            plan.build = PreviewBuild::ComboImage;
            plan.viewModeZero = s.displayHint && packet->displayHint > 0;
        }
        break;
    }
    case PACKET_MESH: {
        const auto& b = static_cast<const MeshPacket*>(packet)->mesh.bounds;
        areaCentred = twoDOnly = flat = false;
        // A side whose bounds are inverted or equal counts as 0, and a mesh with no extent at all
        // falls back to 1, which keeps the far plane beyond the camera distance.
        areaSize = (b.maxX > b.minX ? b.maxX - b.minX : 0.0f) + (b.maxY > b.minY ? b.maxY - b.minY : 0.0f);
        if (areaSize <= 0.0f) areaSize = 1.0f;
        plan.build = PreviewBuild::MeshPacket;
        plan.fitAfter = true;
        break;
    }
    default:
        areaCentred = false;
        status = "Cannot Preview Datatype";
        break;
    }
    return plan;
}

void PanelPreviewModel::FitView(const WorldArea& active) {
    // 17.5 is half the 35 degree field of view, so the larger side just fills it, with 0.1 to
    // spare: a side of 1 gives 0.5 / 0.315 + 0.1, about 1.69.
    const float s = areaCentred ? 0.5f * std::max(active.x1 - active.x0, active.y1 - active.y0) : 0.5f;
    distance = s / std::tan(17.5f * kDegrees) + 0.1f;
}

void PanelPreviewModel::ResetView() {
    yaw = 0.0f;
    pitch = 45.0f;
    distance = 1.5f;
}

PreviewPerspective PanelPreviewModel::SetupPerspective() const {
    PreviewPerspective p;
    p.zFar = std::fabs(distance) + areaSize;
    // A fixed 1:500 ratio bounds the loss of depth precision: distance 2 and area size 1 give far
    // 3 and near 0.006.
    p.zNear = p.zFar / 500.0;
    return p;
}

PreviewPaint PanelPreviewModel::PaintKind(bool hasBitmap, bool hasMesh, bool preview3d, bool scriptHoldsWorld) const {
    if (scriptHoldsWorld) return PreviewPaint::Black;
    if (twoDOnly || !preview3d) return hasBitmap ? PreviewPaint::Flat : PreviewPaint::Black;
    return hasMesh ? PreviewPaint::GL : PreviewPaint::Black;
}

PreviewRect PanelPreviewModel::Letterbox(int w, int h, int bw, int bh) {
    PreviewRect r{0, 0, w, h};
    // Also keeps the divisions below from meeting a zero size.
    if (bw <= 0 || bh <= 0) return r;
    if (bw > bh) {
        // A 200 by 100 bitmap in a 164 by 164 area gets height 82 at y 41. The product is taken in
        // long long so that it cannot overflow an int.
        r.height = static_cast<int>(static_cast<long long>(h) * bh / bw);
        r.y = (h - r.height) / 2;
    } else if (bh > bw) {
        r.width = static_cast<int>(static_cast<long long>(w) * bw / bh);
        r.x = (w - r.width) / 2;
    }
    return r;
}

PreviewVector PanelPreviewModel::LightDrag3D(float px, float py, float w, float h) {
    // The tilt follows the larger offset in pixels, 1.25 degrees each, whatever the area's size:
    // past 72 pixels it exceeds 90 degrees and z turns negative.
    const float angle = std::max(std::fabs(px), std::fabs(py)) * 1.25f * kDegrees;
    const float sa = std::sin(angle);
    PreviewVector v{-3.0f * px / w * sa, 3.0f * py / h * sa, std::cos(angle)};
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (n > 0.0f) v = {v.x / n, v.y / n, v.z / n};
    return v;
}

PreviewVector PanelPreviewModel::LightDrag2D(float px, float py, float w, float h) {
    // With z held at 1 before normalising, the light never sinks to the horizon: at the right edge
    // of a 164 wide area e is -1.5, giving x about -0.83 and z about 0.55.
    const float d = 3.0f * py / h, e = -3.0f * px / w;
    const float n = std::sqrt(e * e + d * d + 1.0f);
    return {e / n, d / n, 1.0f / n};
}

// The light is the world's: each step of a drag is an edit, and the steps of one drag make
// one undo step (merged under the world's light until the drag ends).
void PanelPreviewModel::ApplyLight(const PreviewVector& v, CTellurixDoc& doc, DocumentObserver* sender) {
    DocumentEdit edit(doc);
    // The light's address is the merge key; EndLightDrag must pass the same one to close the
    // series.
    edit.MergeUnder(doc.World().fields.lightDirection.data());
    float* light = edit.World().fields.lightDirection.data();
    light[0] = v.x;
    light[1] = v.y;
    light[2] = v.z;
    edit.Hint(ViewHint::LightDragged, nullptr, sender);
}

void PanelPreviewModel::EndLightDrag(CTellurixDoc& doc) {
    dragStartLight.reset();
    doc.EndMergedEdits(doc.World().fields.lightDirection.data());
}

std::array<float, 4> PanelPreviewModel::GLLight(const CTellurixDoc& doc) const {
    const std::array<float, 3> l = dragStartLight ? *dragStartLight : doc.ViewEngine().Light();
    // A fourth component of 0 makes OpenGL read the vector as a direction, not a position.
    return {l[0], l[1], l[2], 0.0f};
}

void PanelPreviewModel::Press(int x, int y) {
    if (x < 0 || y < 0 || x >= areaWidth || y >= areaHeight) return;
    lastX = x;
    lastY = y;
}

PanelPreviewModel::MouseOutcome PanelPreviewModel::Move(int x, int y, int buttons, CTellurixDoc& doc,
                                                        DocumentObserver* sender) {
    MouseOutcome out;
    if (x == lastX && y == lastY) return out;
    const bool inside = x >= 0 && y >= 0 && x < areaWidth && y < areaHeight;
    if (inside) {
        const float dx = static_cast<float>(x - lastX), dy = static_cast<float>(y - lastY);
        const float px = x - areaWidth / 2.0f, py = y - areaHeight / 2.0f;
        const float w = static_cast<float>(areaWidth), h = static_cast<float>(areaHeight);
        const bool left = buttons & kLeft, right = buttons & kRight;
        // The middle button stands in for left and right held together.
        const bool both = (buttons & kMiddle) || (left && right);
        if (doc.prefs.leftbar3d) {
            enum { kNone, kOrbit, kZoom, kLight } action = kNone;
            if (doc.prefs.leftviewPreference == 0)
                action = both ? kLight : left ? kOrbit : right ? kZoom : kNone;
            else
                action = both ? kZoom : left ? kLight : right ? kOrbit : kNone;
            const float xStep = dx * kOrbitStep * (doc.prefs.invertMouseX ? -1.0f : 1.0f);
            if (action == kOrbit) {
                yaw += xStep;
                pitch -= dy * kOrbitStep * (doc.prefs.invertMouseY ? -1.0f : 1.0f);
                pitch = std::clamp(pitch, 0.0f, 90.0f);
                out.repaint = true;
            } else if (action == kZoom) {
                yaw += xStep;
                // Dragging down moves closer, 10 pixels by about 0.25, and the lower bound stops
                // the camera from passing through the target.
                distance = std::max(distance - dy * kZoomStep, kMinDistance);
                out.repaint = true;
            } else if (action == kLight) {
                // Must come before ApplyLight, which changes the world's light; later steps keep
                // the first value until EndLightDrag clears it.
                if (doc.DisplayMode() == 0 && !dragStartLight) dragStartLight = doc.ViewEngine().Light();
                ApplyLight(LightDrag3D(px, py, w, h), doc, sender);
                dragged = true;
                out.repaint = true;
            }
        } else {
            if (left) {
                ApplyLight(LightDrag2D(px, py, w, h), doc, sender);
                out.previewAgain = doc.DisplayMode() > 0;
                out.repaint = true;
            }
            dragged = true;
        }
    }
    // Kept up to date outside the area too, so that coming back in does not make the camera jump
    // by the whole distance travelled.
    lastX = x;
    lastY = y;
    return out;
}

void PanelPreviewModel::LeftRelease(CTellurixDoc& doc, DocumentObserver* sender) {
    // A plain click, or a release after DoubleClick cleared the flag, notifies nobody.
    if (!dragged) return;
    dragged = false;
    doc.UpdateAllViews(sender, ViewHint::LightChanged);
}

} // namespace Tellurix
