#pragma once
// The spatial index a line network may hold over its path segments. Nodes own their four
// children and their item storage; FreeNode frees a whole subtree.
#include <cstdint>
#include <memory>
#include <vector>

struct ShapeQuadtreeNode {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    ShapeQuadtreeNode* children[4] = {};
    std::vector<int32_t>* items = nullptr;   // segment indices, or null
};

class ShapeQuadtree {
public:
    ShapeQuadtree() = default;
    ShapeQuadtree(const ShapeQuadtree&) = delete;
    ShapeQuadtree& operator=(const ShapeQuadtree&) = delete;
    ~ShapeQuadtree() { FreeNode(root); }

    // Frees the node's four children (recursively), its item storage and the node; null does
    // nothing.
    static void FreeNode(ShapeQuadtreeNode* node);

    ShapeQuadtreeNode* root = nullptr;
};

// What the shared reference of a line network points at: a quadtree or none.
struct ShapeSpatialIndex {
    std::unique_ptr<ShapeQuadtree> tree;
};
using ShapeSpatialIndexRef = std::shared_ptr<ShapeSpatialIndex>;
