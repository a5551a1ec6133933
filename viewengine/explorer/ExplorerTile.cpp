/*
 * Grows the tile tree and keeps its same-level links mutual. Split has Subdivide make the children
 * and link them to each other, then joins those on the border to the children of neighbours
 * already split. Both use the two step tables, so a link and its reverse always come from the same
 * geometry.
 */
#include "viewengine/explorer/ExplorerTile.h"

#include <cmath>
#include <cstdio>

namespace Tellurix {

namespace {

// Column and row steps of the six directions, in Direction order.
constexpr int kStepX[6] = {0, -1, -1, 0, 1, 1};
// Entry d + 3 is the negative of entry d, which makes (d + 3) % 6 the opposite direction; a
// reordering must keep this.
constexpr int kStepY[6] = {-1, -1, 0, 1, 1, 0};

// The neighbour direction of a step of -1..1 on each axis; -1 for the two that are not kept.
int DirectionOf(int dx, int dy) {
    for (int d = 0; d < 6; ++d)
        if (kStepX[d] == dx && kStepY[d] == dy) return d;
    return -1;
}

} // namespace

ExplorerTile*& ExplorerTile::Link(int direction) {
    switch (direction) {
    case kSouth: return south;
    case kSouthWest: return southWest;
    case kWest: return west;
    case kNorth: return north;
    case kNorthEast: return northEast;
    default: return east;
    }
}

ExplorerTile* ExplorerTile::Link(int direction) const { return const_cast<ExplorerTile*>(this)->Link(direction); }

void ExplorerTile::Subdivide() {
    const float t = (x1 - x0) * 0.33333334f;
    const float u = (y1 - y0) * 0.33333334f;
    // Siblings take their common edge from the same array entry, so no rounding gap opens between
    // them.
    const float xs[4] = {x0, x0 + t, x1 - t, x1};
    const float ys[4] = {y0, y0 + u, y1 - u, y1};
    for (int k = 0; k < 9; ++k) {
        if (children[k]) continue;
        ExplorerTile* c = new ExplorerTile;
        c->parent = this;
        c->index = k;
        c->x0 = xs[k % 3];
        c->x1 = xs[k % 3 + 1];
        c->y0 = ys[k / 3];
        c->y1 = ys[k / 3 + 1];
        children[k] = c;
    }
    // Linking waits for a second pass because it needs all nine children to exist.
    for (int k = 0; k < 9; ++k) {
        for (int d = 0; d < 6; ++d) {
            const int col = k % 3 + kStepX[d], row = k / 3 + kStepY[d];
            if (col >= 0 && col < 3 && row >= 0 && row < 3) children[k]->Link(d) = children[row * 3 + col];
        }
    }
}

void ExplorerTile::Split() {
    Subdivide();
    // A child's step that leaves this tile lands in the neighbour one step away on each axis
    // (never north-west or south-east: the diagonal steps are south-west and north-east).
    for (int k = 0; k < 9; ++k) {
        for (int d = 0; d < 6; ++d) {
            const int col = k % 3 + kStepX[d], row = k / 3 + kStepY[d];
            const int px = col < 0 ? -1 : (col > 2 ? 1 : 0);
            const int py = row < 0 ? -1 : (row > 2 ? 1 : 0);
            if (px == 0 && py == 0) continue;
            const int via = DirectionOf(px, py);
            ExplorerTile* neighbour = via >= 0 ? Link(via) : nullptr;
            if (!neighbour || !neighbour->children[0]) continue;
            // Re-bases the step into the neighbour's own 3 x 3 grid: child 0 stepping west has col
            // -1 and row 0, so it meets child 2 of the west tile.
            ExplorerTile* facing = neighbour->children[(row - 3 * py) * 3 + (col - 3 * px)];
            children[k]->Link(d) = facing;
            // The neighbour may have split while this tile had no children, so the reverse link is
            // set here too.
            facing->Link((d + 3) % 6) = children[k];
        }
    }
}

bool ExplorerTile::NeedsRefinement(const float eye[3], float k) const {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float dist = std::sqrt((cx - eye[0]) * (cx - eye[0]) + (cy - eye[1]) * (cy - eye[1]) + eye[2] * eye[2]);
    // The 97s cancel, leaving side / (dist + 0.5) > 0.45 k. With k = 1 and side 1, a distance of 1
    // gives 0.67 and refines, while 2 gives 0.4 and does not.
    return (1.0f / (dist + 0.5f)) * ((y1 - y0) / 97.0f) > k * 0.45f / 97.0f;
}

void ExplorerTile::CopyFrom(const ExplorerTile& tile) {
    parent = tile.parent;
    for (int d = 0; d < 6; ++d) Link(d) = tile.Link(d);
    for (int k = 0; k < 9; ++k) children[k] = tile.children[k];
    index = tile.index;
    flags = tile.flags;
    patchMask = tile.patchMask;
    x0 = tile.x0;
    y0 = tile.y0;
    x1 = tile.x1;
    y1 = tile.y1;
    packet = tile.packet;
    debugColour = tile.debugColour;
    frameStamp = tile.frameStamp;
    mesh = tile.mesh;
    source = const_cast<ExplorerTile*>(&tile);
}

void ExplorerTile::DrawDebug(ExplorerDebugCanvas& canvas) const {
    canvas.Quad(x0, y0, x1, y1, debugColour);
    canvas.Outline(x0, y0, x1, y1);
    char label[48];
    std::snprintf(label, sizeof label, "%d : %d : %d", int(frameStamp), int(flags), patchMask);
    canvas.Label((x0 + x1) / 2, (y0 + y1) / 2, label);
}

} // namespace Tellurix
