/*
 * Builds the draw list for everything the layout view shows besides the terrain itself. Fill
 * empties the list and then adds the layers from back to front: debug boxes, water, extent box,
 * grid, the active page's overlay, tile grid, scale bar and texts. World geometry goes through one
 * translation by the camera position, so the helpers work in world coordinates. The list's depth,
 * line width, stipple and lighting are shared state, which each helper either restores or leaves
 * for Fill to reset. Data of the explorer core is read under the core's own locks.
 */
#include "layouteditor/model/LayoutFrameDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "app/doc/TellurixDoc.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutViewModel.h"

namespace Tellurix {

namespace {

constexpr float kRadians = 3.14159265358979323846f / 180.0f;

// Takes formats with a single int; text beyond 95 characters is cut off.
std::string Printf(const char* format, int a) {
    char text[96];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// The corners run around the rectangle, so the same four vertices serve as a filled quad or as a
// closed line loop.
void Rect(LayoutDrawList& list, LayoutPrimitive p, float x0, float y0, float x1, float y1, float z, uint32_t argb) {
    list.Begin(p);
    list.Vertex(x0, y0, z, argb);
    list.Vertex(x1, y0, z, argb);
    list.Vertex(x1, y1, z, argb);
    list.Vertex(x0, y1, z, argb);
}

} // namespace

// Draws a box of height h over the rectangle: edges in two passes, then fading walls, then the
// lid. Depth state, line width and stipple are saved first and put back at the end.
void DrawExtentBox(LayoutDrawList& list, const LayoutRect& r, float h, float red, float green, float blue) {
    const uint32_t half = PackArgbF(red, green, blue, 0.5f), clear = PackArgbF(red, green, blue, 0.0f);
    const LayoutDepthState saved = list.depth;
    const float saveWidth = list.lineWidth;
    const bool saveStipple = list.stipple;
    const float xs[4] = {r.x0, r.x1, r.x1, r.x0}, ys[4] = {r.y0, r.y0, r.y1, r.y1};
    // Behind the terrain stippled and thin, in front of it solid and wider.
    const auto outline = [&] {
        Rect(list, LayoutPrimitive::LineLoop, r.x0, r.y0, r.x1, r.y1, 0.005f, half);
        list.Begin(LayoutPrimitive::Lines);
        for (int k = 0; k < 4; ++k) {
            list.Vertex(xs[k], ys[k], h, half);
            list.Vertex(xs[k], ys[k], 0.0f, half);
        }
    };
    // Greater lets through only what lies behind the depth already drawn, LessEqual only the rest,
    // so the two passes split each edge between them. Neither writes depth, or the first would
    // disturb the test of the second.
    list.lineWidth = 1.0f;
    list.stipple = true;
    list.depth = {true, LayoutDepthFunc::Greater, false};
    outline();
    list.lineWidth = 2.0f;
    list.stipple = false;
    list.depth = {true, LayoutDepthFunc::LessEqual, false};
    outline();
    // The walls go from alpha 0 at the ground to 0.5 at height h.
    list.Begin(LayoutPrimitive::Quads);
    for (int k = 0; k < 4; ++k) {
        // The modulo joins the last corner back to the first, closing the fourth wall.
        const int n = (k + 1) % 4;
        list.Vertex(xs[k], ys[k], 0.0f, clear);
        list.Vertex(xs[n], ys[n], 0.0f, clear);
        list.Vertex(xs[n], ys[n], h, half);
        list.Vertex(xs[k], ys[k], h, half);
    }
    // The lid is nearly clear, at alpha 0.075, so the terrain shows through; its opaque outline
    // marks the top.
    Rect(list, LayoutPrimitive::Quads, r.x0, r.y0, r.x1, r.y1, h, PackArgbF(red, green, blue, 0.075f));
    Rect(list, LayoutPrimitive::LineLoop, r.x0, r.y0, r.x1, r.y1, h, PackArgbF(red, green, blue, 1.0f));
    list.depth = saved;
    list.lineWidth = saveWidth;
    list.stipple = saveStipple;
}

float LayoutFrameDrawing::HeightScale() const {
    return model.Doc().World().GetActiveArea().elevationRange;
}

// Rebuilds the whole list for one frame. Later layers are painted over earlier ones, so the order
// of the calls matters.
void LayoutFrameDrawing::Fill(LayoutDrawList& list) const {
    list.Clear();
    CTellurixDoc& doc = model.Doc();
    // The list has already been cleared, so a frame asked for while a script holds the world draws
    // nothing from here and reads no world data.
    if (doc.ScriptHoldsWorld()) return;
    const LayoutCamera& cam = model.camera;
    list.depth = {};
    list.blend = true;
    list.lit = false;
    list.lineWidth = 1.0f;
    list.stipple = false;
    // Puts the camera's ground position at the origin; from here on vertices are given in world
    // coordinates.
    list.Translate(-cam.x, -cam.y, 0.0f);
    if (model.ShowTerrain() && (model.tileTreeDebug || model.statsOverlay)) DrawTileDebugBoxes(list);
    if (doc.World().fields.showWater) DrawWater(list);
    if (model.ShowExtents()) {
        LayoutRect r;
        const RenderExtent& e = doc.World().GetActiveExtent();
        r = {e.x0, e.y0, e.x1, e.y1};
        DrawExtentBox(list, r, HeightScale() + 0.125f, 0.8f, 0.8f, 0.8f);
    }
    // Back to the default depth state for the flat layers, whatever was drawn before them.
    list.depth = {};
    if (model.ShowGrid() != 0) DrawGrid(list, 0.0f);
    DrawPageOverlay(list);
    // The editor or manager draws with its own settings, so these are set again to keep them from
    // carrying over into the tile grid and scale bar.
    list.depth = {};
    list.lineWidth = 1.0f;
    list.stipple = false;
    if (model.ShowExtents() && model.ShowTiles()) DrawTileGrid(list);
    DrawScaleBar(list);
    DrawOverlayTexts(list);
}

// Covers the canvas with one level quad: the four canvas corners, pushed out by a pixel, are
// projected onto the water plane and their bounding box is filled. With a turned camera the box
// reaches past the canvas, which does no harm.
void LayoutFrameDrawing::DrawWater(LayoutDrawList& list) const {
    CTellurixDoc& doc = model.Doc();
    // The water level is a fraction of the elevation range: level 0.5 in a range of 2 gives z =
    // 1.0001, the last part lifting the surface slightly.
    const float z = HeightScale() * doc.World().fields.waterLevel + 0.0001f;
    const float w = float(model.Width()), h = float(model.Height());
    const float px[4] = {-1.0f, w + 1.0f, w + 1.0f, -1.0f}, py[4] = {h + 1.0f, h + 1.0f, -1.0f, -1.0f};
    // Inverted start values, so the first projected corner replaces all four.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int k = 0; k < 4; ++k) {
        const FloatPoint g = model.ScreenToGround(px[k], py[k], z);
        x0 = std::min(x0, g.x);
        y0 = std::min(y0, g.y);
        x1 = std::max(x1, g.x);
        y1 = std::max(y1, g.y);
    }
    // Blended over the terrain drawn so far, with depth test and writes as the tiles have them.
    const LayoutDepthState saved = list.depth;
    list.depth = {true, LayoutDepthFunc::LessEqual, true};
    list.lit = true;
    Rect(list, LayoutPrimitive::Quads, x0, y0, x1, y1, z, PackArgbF(0.15f, 0.3f, 0.5f, 0.7f));
    // Lighting is not saved like the depth state; it returns to the off that Fill set.
    list.lit = false;
    list.depth = saved;
}

// Draws the origin's cross, then half-unit and unit lines over the ground the camera can see. Mode
// 2 adds the lattice around the cursor.
void LayoutFrameDrawing::DrawGrid(LayoutDrawList& list, float z) const {
    const LayoutCamera& cam = model.camera;
    list.lineWidth = 1.0f;
    // The origin's cross.
    const float c = std::min(cam.zoom, 8.0f) * 0.05125f;
    const uint32_t crossColour = PackArgb(187, 187, 122, 255);
    list.Begin(LayoutPrimitive::Lines);
    // Each arm grows with the zoom value up to 8, where it stops at 8 * 0.05125 = 0.41 units.
    list.Vertex(-c, 0.0f, z, crossColour);
    list.Vertex(c, 0.0f, z, crossColour);
    list.Vertex(0.0f, -c, z, crossColour);
    list.Vertex(0.0f, c, z, crossColour);

    // The footprint of the canvas on the ground, rounded out to whole units.
    const float t = cam.tilt * kRadians, hd = cam.heading * kRadians;
    const float ax = cam.zoom * model.Aspect();
    // Tilting stretches the footprint by 1 / cos, and the near side gains tan * height so that
    // raised ground is covered too. With zoom 4, tilt 60 degrees and a range of 1, it runs from
    // about -9.73 to 8. The tilt has to stay below 90 degrees, where cos reaches zero.
    const float lo = -cam.zoom / std::cos(t) - std::tan(t) * HeightScale(), hi = cam.zoom / std::cos(t);
    const float cx[4] = {-ax, ax, ax, -ax}, cy[4] = {lo, lo, hi, hi};
    float mx0 = 1e30f, my0 = 1e30f, mx1 = -1e30f, my1 = -1e30f;
    // Turns each corner by the heading, moves it to the camera and gathers an axis-aligned box, as
    // the grid lines follow the world axes and not the view.
    for (int k = 0; k < 4; ++k) {
        const float x = cam.x + cx[k] * std::cos(hd) - cy[k] * std::sin(hd);
        const float y = cam.y + cx[k] * std::sin(hd) + cy[k] * std::cos(hd);
        mx0 = std::min(mx0, x);
        my0 = std::min(my0, y);
        mx1 = std::max(mx1, x);
        my1 = std::max(my1, y);
    }
    // Rounding outwards keeps the lines on whole world units while the camera moves: 1.3 to 4.2
    // becomes 1 to 5, so nx is 4.
    const float X0 = std::floor(mx0), Y0 = std::floor(my0), X1 = std::ceil(mx1), Y1 = std::ceil(my1);
    const int nx = int(X1 - X0), ny = int(Y1 - Y0);
    const uint32_t halfColour = PackArgb(143, 143, 143, 109), unitColour = PackArgb(255, 255, 255, 109);
    list.Begin(LayoutPrimitive::Lines);
    // Half-unit lines lie between the unit lines, so there is one fewer of them: for ny = 4, four
    // here and five in the inclusive loop below. The brighter unit lines come last and stay on
    // top.
    for (int j = 0; j < ny; ++j) {
        list.Vertex(X0, Y0 + float(j) + 0.5f, z, halfColour);
        list.Vertex(X1, Y0 + float(j) + 0.5f, z, halfColour);
    }
    for (int k = 0; k < nx; ++k) {
        list.Vertex(X0 + float(k) + 0.5f, Y0, z, halfColour);
        list.Vertex(X0 + float(k) + 0.5f, Y1, z, halfColour);
    }
    list.Begin(LayoutPrimitive::Lines);
    for (int j = 0; j <= ny; ++j) {
        list.Vertex(X0, Y0 + float(j), z, unitColour);
        list.Vertex(X1, Y0 + float(j), z, unitColour);
    }
    for (int k = 0; k <= nx; ++k) {
        list.Vertex(X0 + float(k), Y0, z, unitColour);
        list.Vertex(X0 + float(k), Y1, z, unitColour);
    }
    if (model.ShowGrid() == 2) DrawCursorLattice(list, z);
}

// Draws a patch of 11 by 11 nodes, half a unit apart, around the cursor. Each node sends a
// one-unit line along x and y and an upright that fades to nothing.
void LayoutFrameDrawing::DrawCursorLattice(LayoutDrawList& list, float z) const {
    const float cx = model.cursor.ray.x, cy = model.cursor.ray.y;
    // trunc rounds towards zero: a cursor at 1.7 gives nodes from -1 to 4, one at -1.7 gives -3 to
    // 2.
    const float ix = std::trunc(cx), iy = std::trunc(cy);
    // Fades with distance from the cursor: 0.375 at the cursor, 0.175 one unit away, and zero from
    // 1.875 units on.
    const auto alpha = [&](float u, float v) {
        return std::max(0.0f, 0.75f - 0.4f * std::hypot(u - cx, v - cy)) * 0.5f;
    };
    const auto colour = [](float a) { return PackArgbF(0.64f, 0.64f, 0.64f, a); };
    // Half the height that Fill gives the extent box.
    const float top = (HeightScale() + 0.125f) / 2.0f;
    const LayoutDepthState saved = list.depth;
    list.depth = {};
    list.Begin(LayoutPrimitive::Lines);
    for (float y = iy - 2.0f; y <= iy + 3.0f; y += 0.5f) {
        for (float x = ix - 2.0f; x <= ix + 3.0f; x += 0.5f) {
            list.Vertex(x, y, z, colour(alpha(x, y)));
            list.Vertex(x + 1.0f, y, z, colour(alpha(x + 1.0f, y)));
            list.Vertex(x, y, z, colour(alpha(x, y)));
            list.Vertex(x, y + 1.0f, z, colour(alpha(x, y + 1.0f)));
            list.Vertex(x, y, z, colour(alpha(x, y)));
            list.Vertex(x, y, top, colour(0.0f));
        }
    }
    list.depth = saved;
}

// Splits the extent rectangle evenly into the build's tiles, draws the dividing lines, then tints
// and labels each tile.
void LayoutFrameDrawing::DrawTileGrid(LayoutDrawList& list) const {
    const RenderExtent& e = model.Doc().World().GetActiveExtent();
    const TiledBuildData& tiles = e.tiledData;
    const int nx = tiles.tilesX, ny = tiles.tilesY;
    // Also keeps the tile sizes below from dividing by zero.
    if (nx <= 0 || ny <= 0) return;
    const LayoutRect r = model.extentRect;
    const float tw = (r.x1 - r.x0) / float(nx), th = (r.y1 - r.y0) / float(ny);
    const uint32_t lineColour = PackArgbF(0.12f, 0.12f, 0.4f, 0.475f);
    list.lineWidth = 1.0f;
    list.Begin(LayoutPrimitive::Lines);
    for (int k = 0; k <= nx; ++k) {
        list.Vertex(r.x0 + float(k) * tw, r.y0, 0.0f, lineColour);
        list.Vertex(r.x0 + float(k) * tw, r.y1, 0.0f, lineColour);
    }
    for (int j = 0; j <= ny; ++j) {
        list.Vertex(r.x0, r.y0 + float(j) * th, 0.0f, lineColour);
        list.Vertex(r.x1, r.y0 + float(j) * th, 0.0f, lineColour);
    }
    const bool selectedOnly = tiles.options & TiledCommonData::kOptionSelectedOnly;
    for (int j = 0; j < ny; ++j) {
        for (int k = 0; k < nx; ++k) {
            // Without the selected-only option every tile counts as enabled and is tinted green;
            // with it, unselected tiles turn red.
            const bool enabled = !selectedOnly || tiles.selection.IsSelected(k, j);
            const float x0 = r.x0 + float(k) * tw, y0 = r.y0 + float(j) * th;
            Rect(list, LayoutPrimitive::Quads, x0, y0, x0 + tw, y0 + th, 0.0f,
                 enabled ? PackArgbF(0.14f, 0.7f, 0.29f, 0.2f) : PackArgbF(0.7f, 0.14f, 0.29f, 0.2f));
            char label[32];
            // Labels count from the build's start numbers: column 0, row 2 with both starts at 1
            // reads "1,3".
            std::snprintf(label, sizeof label, "%d,%d", k + tiles.startNumberX, j + tiles.startNumberY);
            list.WorldText(x0 + tw / 2.0f, y0 + th / 2.0f, 0.0f, label, tw * 0.009375f, lineColour, 0.5f, 0.5f);
        }
    }
}

// Draws two arms from a point 8 pixels inside the canvas corner. Every length is a fraction of the
// zoom, so the bar scales with the view; at zoom 4 each arm is 2 units long.
void LayoutFrameDrawing::DrawScaleBar(LayoutDrawList& list) const {
    const LayoutCamera& cam = model.camera;
    const FloatPoint at = model.ScreenToGround(8.0f, float(model.Height()) - 8.0f, 0.0f);
    const float L = cam.zoom / 2.0f, s = cam.zoom * 0.00525f, b = cam.zoom * 0.0125f;
    list.PushMatrix();
    // Moving before rotating turns the bar about its own corner; the other way round it would
    // swing about the world origin.
    list.Translate(at.x, at.y, 0.0f);
    list.Rotate(cam.heading, 0.0f, 0.0f, 1.0f);
    list.lineWidth = 3.0f;
    const uint32_t shadow = PackArgbF(0.2f, 0.2f, 0.2f, 0.6f), arm = PackArgbF(0.8f, 0.8f, 0.8f, 0.6f);
    list.Begin(LayoutPrimitive::Lines);
    list.Vertex(0.0f, -s, 0.0f, shadow);
    list.Vertex(L, -s, 0.0f, shadow);
    list.Vertex(-s, 0.0f, 0.0f, shadow);
    list.Vertex(-s, L, 0.0f, shadow);
    list.Begin(LayoutPrimitive::Lines);
    list.Vertex(0.0f, 0.0f, 0.0f, arm);
    list.Vertex(L, 0.0f, 0.0f, arm);
    list.Vertex(0.0f, 0.0f, 0.0f, arm);
    list.Vertex(0.0f, L, 0.0f, arm);
    list.lineWidth = 2.0f;
    const uint32_t tick = PackArgbF(1.0f, 1.0f, 1.0f, 0.6f);
    list.Begin(LayoutPrimitive::Lines);
    // Five ticks mark the quarters of each arm, both ends included: for L = 2 at 0, 0.5, 1, 1.5
    // and 2.
    for (int k = 0; k <= 4; ++k) {
        const float p = L * float(k) / 4.0f;
        list.Vertex(p, -b, 0.0f, tick);
        list.Vertex(p, b, 0.0f, tick);
        list.Vertex(-b, p, 0.0f, tick);
        list.Vertex(b, p, 0.0f, tick);
    }
    list.lineWidth = 1.0f;
    const std::string label = model.Doc().FormatDistance(L, 0);
    const uint32_t labelColour = PackArgbF(1.0f, 1.0f, 0.95f, 1.0f);
    list.WorldText(L - 4.0f * b, b, 0.0f, label, cam.zoom * 0.00375f, labelColour);
    list.WorldText(-b, L + b / 2.0f, 0.0f, label, cam.zoom * 0.00375f, labelColour);
    list.PopMatrix();
}

// Writes the status lines at fixed pixel positions. The queue lock and the tile lock are each held
// just long enough to copy sizes, and never together, so no lock order arises here.
void LayoutFrameDrawing::DrawOverlayTexts(LayoutDrawList& list) const {
    CTellurixDoc& doc = model.Doc();
    ExplorerCore& core = doc.explorer.core;
    const uint32_t faint = PackArgb(255, 255, 255, 128), white = PackArgb(255, 255, 255);
    if (model.ExplorerBusy()) {
        size_t queued = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(core.queueLock);
            queued = core.buildQueue.size();
        }
        list.PixelText(4, 20, Printf(kRefining, int(queued)), faint);
    }
    const int page = model.Page();
    if (page == 1) {
        // Compared by address alone: the note appears when the layout in the editor is not the
        // device selected in the document.
        if (model.Editor().Layout() != static_cast<const void*>(doc.GetSelectedDevice()))
            list.PixelText(256, 4, kNotCurrentLayout, PackArgb(255, 255, 200, 160));
    } else {
        const HandleMode mode = model.Manager().Mode();
        if (mode == HandleMode::RenderExtents) list.PixelText(4, 4, kExtentsMode, faint);
        else if (mode == HandleMode::DeviceEdit) list.PixelText(4, 4, kDeviceEditMode, faint);
    }
    // The scale readout shows only while the zoom is moving. Its alpha follows the square root of
    // the speed up to 200: a speed of 0.01 gives 100, and 0.04 or more gives 200.
    const float v = std::fabs(model.camera.zoomVelocity);
    if (v > 2e-5f) {
        const float a = v > 0.04f ? 200.0f : std::min(200.0f, 200.0f * std::sqrt(v / 0.04f));
        list.PixelText(4, 36, doc.FormatDistance(model.cellSize, 0) + kPerPixel,
                       PackArgb(255, 255, 255, uint32_t(std::lround(a))));
    }
    if (model.statsOverlay) {
        char text[96];
        std::snprintf(text, sizeof text, "Zoom: %f", double(model.camera.zoom));
        list.PixelText(4, 36, text, white);
        if (page == 1) {
            if (LayoutGenerator* l = model.Editor().Layout())
                list.PixelText(4, 52, Printf("%d shapes", int(l->Shapes().size())), white);
        }
        list.PixelText(4, 20, Printf("fps: %d", model.fps), white);
        // The shift turns bytes into whole mebibytes, rounding down.
        list.PixelText(4, 84, Printf("vidmem: %d MB", int(core.videoBytes >> 20)), white);
        size_t drawn = 0, finished = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(core.tileLock);
            drawn = core.drawList.size();
            finished = core.finishedQueue.size();
        }
        list.PixelText(4, 110, Printf("vislist: %d tiles", int(drawn)), white);
        list.PixelText(4, 126, Printf("turnover: %d tiles", int(finished)), white);
        if (model.frozen) list.PixelText(4, 62, kFrozen, white);
    }
}

// Fills the tile with its debug colour, read as red, green and blue from the high byte down with
// alpha forced to 255. The white outline is inset by 2.5 percent a side, so a tile from 0 to 4 is
// outlined from 0.1 to 3.9.
void LayoutFrameDrawing::DebugBox(LayoutDrawList& list, const ExplorerTile& tile) const {
    const uint32_t c = tile.debugColour;
    Rect(list, LayoutPrimitive::Quads, tile.x0, tile.y0, tile.x1, tile.y1, 0.0f,
         PackArgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255));
    const float iw = (tile.x1 - tile.x0) * 0.025f, ih = (tile.y1 - tile.y0) * 0.025f;
    const float x0 = tile.x0 + iw, y0 = tile.y0 + ih, x1 = tile.x1 - iw, y1 = tile.y1 - ih;
    Rect(list, LayoutPrimitive::LineLoop, x0, y0, x1, y1, 0.0f, PackArgb(255, 255, 255));
    char text[64];
    std::snprintf(text, sizeof text, "%d : %d : %d", int(tile.frameStamp), int(tile.patchMask), int(tile.index));
    list.WorldText(x0, y0, 0.0f, text, (x1 - x0) * 0.00375f, PackArgb(255, 255, 255));
}

// A parent is drawn before its children, so the finer tiles cover it. Null children end the
// recursion.
void LayoutFrameDrawing::DebugTree(LayoutDrawList& list, const ExplorerTile* tile) const {
    if (!tile) return;
    DebugBox(list, *tile);
    for (const ExplorerTile* child : tile->children) DebugTree(list, child);
}

void LayoutFrameDrawing::DrawTileDebugBoxes(LayoutDrawList& list) const {
    ExplorerCore& core = model.Doc().explorer.core;
    const LayoutDepthState saved = list.depth;
    list.depth = {};
    // Held until the function returns, since both the tile tree and the draw list are walked
    // through raw pointers.
    std::lock_guard<std::recursive_mutex> hold(core.tileLock);
    if (model.tileTreeDebug) DebugTree(list, core.GetRoot());
    if (model.statsOverlay)
        for (const ExplorerTile* tile : core.drawList)
            if (tile && (tile->flags & ExplorerTile::kHasMesh)) DebugBox(list, *tile);
    list.depth = saved;
}

// Page 1 belongs to the shape editor, any other page to the manager, which also needs the heading.
// The position comes from the cursor's ray, but the elevation from its point.
void LayoutFrameDrawing::DrawPageOverlay(LayoutDrawList& list) const {
    LayoutOverlayCursor cursor;
    cursor.x = model.cursor.ray.x;
    cursor.y = model.cursor.ray.y;
    cursor.elevation = model.cursor.point.z;
    cursor.rightDragged = model.rightDragged;
    if (model.Page() == 1) model.Editor().Render(list, cursor);
    else model.Manager().DrawOverlay(list, cursor, model.camera.heading);
}

} // namespace Tellurix
