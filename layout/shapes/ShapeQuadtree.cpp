/*
 * Frees quadtree subtrees depth first, since each node holds the only links downwards.
 */
#include "layout/shapes/ShapeQuadtree.h"

void ShapeQuadtree::FreeNode(ShapeQuadtreeNode* node)
{
    if (!node)
        return;
    for (ShapeQuadtreeNode*& child : node->children) {
        FreeNode(child);
        child = nullptr;
    }
    delete node->items;
    delete node;
}
