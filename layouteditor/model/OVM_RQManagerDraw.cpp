// The handle manager's part of the layout view's overview frame: the mode's overlay and the
// render-extent client's drawing, into the frame's draw list.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"
#include "core/world/RenderExtent.h"
#include "layout/draw/LayoutDrawList.h"
#include "layouteditor/model/LayoutFrameDrawing.h"
#include "layouteditor/model/LayoutOverlayStyle.h"
#include "layouteditor/model/OVM_RQManager.h"

namespace Tellurix {

namespace {

// Text size per unit of overlay scale. With the scale capped at 8, labels stop growing at 0.03.
constexpr float kLabelTextScale = 0.00375f;
constexpr uint32_t kElevationText = PackArgb(230, 230, 230, 255);
constexpr uint32_t kMarker = PackArgb(255, 255, 255, 200);
constexpr uint32_t kOriginName = PackArgb(255, 255, 255, 180);
constexpr uint32_t kCurrentCross = PackArgb(255, 255, 255, 255);
constexpr uint32_t kOtherCross = PackArgb(175, 175, 175, 200);

} // namespace

// Works from the client and handle snapshot that RebuildHandles left, so nothing here changes the
// mode, the handles or the document. Each branch leaves the line width at 1 for whatever is drawn
// next.
void OVM_RQManager::DrawOverlay(LayoutDrawList& list, const LayoutOverlayCursor& cursor, float heading) const {
    // Crosses and labels grow with the zoom value up to 8 and then keep their world size. At zoom
    // 20 the Navigate cross is still 8 * 0.05 = 0.4.
    const float scale = std::min(view.GetZoom(), 8.0f);
    list.lineWidth = 1.0f;
    list.stipple = false;
    switch (mode) {
    case HandleMode::Navigate: {
        list.PushMatrix();
        list.Translate(cursor.x, cursor.y, 0.0f);
        // Translating before rotating turns the label about the cursor, so its small offset
        // follows the heading too. The cross comes after PopMatrix because it is given in
        // unrotated world coordinates.
        list.Rotate(heading, 0.0f, 0.0f, 1.0f);
        list.WorldText(0.0f, scale * 0.04f, 0.0f, doc.FormatDistance(cursor.elevation, 1), scale * kLabelTextScale,
                       kElevationText, 0.5f, 0.0f);
        list.PopMatrix();
        AddCross(list, cursor.x, cursor.y, 0.0f, scale * 0.05f, kElevationText);
        break;
    }
    case HandleMode::DeviceEdit:
        for (const ClientEntry& entry : clients) {
            if (entry.kind == ClientEntry::Client && entry.client) {
                LayoutUIClient& client = *entry.client;
                // State 0 with handle -1 tells the client that none of its handles is current, so
                // hovering does not alter a device client's drawing here.
                list.ClientDraw(client, {0, scale, -1});
                if (client.DrawsHandleMarkers()) {
                    // At the width the client's drawing leaves: the crosses set none.
                    list.lineWidth = kLayoutKeepLineWidth;
                    for (const HandleEntry& h : handles)
                        if (h.client == &client && h.handle.kind == LayoutHandle::Point &&
                            (h.handle.flags & LayoutHandle::kFlagMarker))
                            AddCross(list, h.handle.x, h.handle.y, 0.0f, scale * 0.04f, kMarker);
                    list.lineWidth = 1.0f;
                }
                // Must follow the crosses, which rely on the line width the client left behind.
                list.RestoreState();
            } else if (entry.kind == ClientEntry::Origin && entry.device) {
                // The position comes from the handle snapshot, so name and cross sit where the
                // handle is picked. An entry without an origin handle is skipped.
                const auto origin = std::find_if(handles.begin(), handles.end(), [&](const HandleEntry& h) {
                    return h.isOrigin && h.device == entry.device;
                });
                if (origin == handles.end()) continue;
                const float x = origin->handle.x, y = origin->handle.y;
                // The name centred under the point, its top at the point.
                list.WorldText(x, y, 0.0f, entry.device->GetName(), scale * kLabelTextScale, kOriginName, 0.5f, 1.0f);
                list.lineWidth = 4.0f;
                AddCross(list, x, y, 0.0f, scale * 0.1f, kMarker);
                list.lineWidth = 1.0f;
            }
        }
        break;
    case HandleMode::RenderExtents:
    case HandleMode::DefineViewport: {
        LayoutDrawState state{0, scale, -1};
        // current indexes the whole snapshot, while handle.index is the number within this client,
        // which is what DrawExtents expects. The range check covers -1 and an index beyond a
        // shorter list.
        if (current >= 0 && size_t(current) < handles.size() && handles[size_t(current)].client == this)
            state = {1, scale, handles[size_t(current)].handle.index};
        DrawExtents(list, state);
        break;
    }
    }
}

void OVM_RQManager::DrawExtents(LayoutDrawList& list, const LayoutDrawState& state) const {
    const DeviceWorld& world = World();
    const float top = world.GetActiveArea().elevationRange + 0.125f;
    // Five handles belong to each extent, so handle 7 gives extent 1. Without a current handle the
    // -1 matches no extent in the loop.
    const int currentExtent = state.state == 1 ? state.handle / 5 : -1;
    list.lineWidth = 1.0f;
    for (int i = 0; i < world.ExtentCount(); ++i) {
        const RenderExtent& e = world.fields.extents[size_t(i)];
        const ExtentColours colours = RenderExtentColours(i == world.fields.activeExtent, i == currentExtent,
                                                          (e.flags & RenderExtent::kFlagLocked) != 0);
        // The corners are put in order first, since the label below relies on x0 <= x1 and on y1
        // being the top edge.
        const LayoutRect r{std::min(e.x0, e.x1), std::min(e.y0, e.y1), std::max(e.x0, e.x1), std::max(e.y0, e.y1)};
        DrawExtentBox(list, r, top, colours.box.r, colours.box.g, colours.box.b);
        // The name on the top edge, inside the box, over everything.
        const LayoutDepthState before = list.depth;
        list.depth = LayoutDepthState{};
        // The name may fill its array without a terminator, so the length is bounded by the
        // array's size.
        const std::string name(e.name, strnlen(e.name, sizeof e.name));
        const float textScale = state.scale * kLabelTextScale;
        const OverlayTextSize size = MeasureOverlayText(name, textScale);
        // Limiting the width keeps the label's x inside the box. For a box from 0 to 2 and a name
        // 3 wide, w is 2 and the x passed is 0, the left edge, not -0.5.
        const float w = std::min(size.width, r.x1 - r.x0);
        list.WorldText((r.x0 + r.x1) / 2.0f - w / 2.0f, r.y1 - size.height, top, name, textScale,
                       colours.label.WithAlpha(0.8f).Argb());
        list.depth = before;
    }
    const LayoutDepthState before = list.depth;
    list.depth = LayoutDepthState{};
    // A second pass after all the boxes, so no later box is drawn over a cross. It asks this
    // client's own GetHandle rather than the snapshot, and h is therefore the same numbering as
    // state.handle.
    const int count = GetHandleCount();
    for (int h = 0; h < count; ++h) {
        const LayoutHandle handle = GetHandle(h);
        if (handle.kind != LayoutHandle::Point || !(handle.flags & LayoutHandle::kFlagMarker)) continue;
        const bool isCurrent = state.state == 1 && h == state.handle;
        AddCross(list, handle.x, handle.y, 0.005f, state.scale * (isCurrent ? 0.03f : 0.025f),
                 isCurrent ? kCurrentCross : kOtherCross);
    }
    list.depth = before;
}

} // namespace Tellurix
