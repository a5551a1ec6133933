#pragma once
// One node of the explorer's tile tree: a square of the world split 3 x 3 into children,
// linked to its same-level neighbours in six directions (north-west and south-east are not
// kept), with the packet a worker built over it and the mesh the GUI thread made of that.
// The tree's structure is made and freed on the GUI thread only; the state fields are
// guarded by the core's tile lock.
#include <cstdint>
#include <string>

#include "core/packet/PacketRef.h"

namespace Tellurix {

// A tile's vertex data: a GL buffer name or a block of packet-core memory.
struct ExplorerMesh {
    uint32_t buffer = 0;
    void* memory = nullptr;
};

// What a tile's debug form is drawn on: the explorer view's OpenGL, a recorder in tests.
// World coordinates at height 0; colours 0x00RRGGBB.
class ExplorerDebugCanvas {
public:
    virtual ~ExplorerDebugCanvas() = default;
    virtual void Quad(float x0, float y0, float x1, float y1, uint32_t colour) = 0;
    virtual void Outline(float x0, float y0, float x1, float y1) = 0;
    // A text centred on the point.
    virtual void Label(float x, float y, const std::string& text) = 0;
};

struct ExplorerTile {
    // State flags.
    static constexpr uint32_t kDirty = 1;
    static constexpr uint32_t kBuilding = 2;
    static constexpr uint32_t kHasPacket = 4;
    static constexpr uint32_t kHasMesh = 8;
    static constexpr uint32_t kSeamFixed = 0x20;
    static constexpr int32_t kWholeTile = 511;   // patch mask of all nine patches
    // Samples per side of a tile's own grid (x0 .. x1); a cell is a 96th of the side.
    static constexpr int kGridSamples = 97;

    // The six kept neighbour directions, in field order; the opposite of d is (d + 3) % 6.
    enum Direction { kSouth, kSouthWest, kWest, kNorth, kNorthEast, kEast };

    ExplorerTile() = default;
    ExplorerTile(const ExplorerTile&) = delete;
    ExplorerTile& operator=(const ExplorerTile&) = delete;

    ExplorerTile* parent = nullptr;
    ExplorerTile* south = nullptr;
    ExplorerTile* southWest = nullptr;
    ExplorerTile* west = nullptr;
    ExplorerTile* north = nullptr;
    ExplorerTile* northEast = nullptr;
    ExplorerTile* east = nullptr;
    // Child k covers column k mod 3 (0 = lowest x) and row k div 3 (0 = lowest y).
    ExplorerTile* children[9] = {};
    int32_t index = 4;
    uint32_t flags = 0;
    int32_t patchMask = 0;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    PacketRef packet;
    uint32_t debugColour = 0;
    uint32_t frameStamp = 0;
    ExplorerMesh mesh;
    // The low-side neighbours whose data the seam-fixed mesh blends (kSeam* bits; GUI thread).
    static constexpr uint8_t kSeamWest = 1, kSeamSouth = 2, kSeamSouthWest = 4;
    uint8_t seamSides = 0;
    // In a worker's local copy: the tree tile it was copied from.
    ExplorerTile* source = nullptr;

    ExplorerTile*& Link(int direction);
    ExplorerTile* Link(int direction) const;

    // Creates the missing children (edges at thirds, single precision) and links siblings.
    void Subdivide();
    // Subdivide, then links the children with those of every neighbour that has children.
    void Split();
    // Whether the perspective camera at `eye` (x, y, height) needs this tile finer.
    bool NeedsRefinement(const float eye[3], float k) const;
    // Whether the closed rectangle meets the box (touching counts).
    bool Meets(float minX, float maxX, float minY, float maxY) const {
        return !(x0 > maxX || minX > x1 || y0 > maxY || minY > y1);
    }
    bool Contains(float x, float y) const { return !(x < x0 || x > x1 || y < y0 || y > y1); }
    // The tile as a flat quad in its debug colour, its outline, and the label "%d : %d : %d"
    // of its frame stamp, flags and patch mask.
    void DrawDebug(ExplorerDebugCanvas& canvas) const;
    // Every field of the tile, the packet shared; `source` names the tile.
    void CopyFrom(const ExplorerTile& tile);
};

} // namespace Tellurix
