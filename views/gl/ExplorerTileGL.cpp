/*
 * Draws a prepared list of terrain tiles with fixed-function vertex arrays. The tiles share one
 * set of indices, so from tile to tile only the translation, the vertex source and the index
 * ranges change. Whether the plan has an index buffer decides for the whole pass if data comes
 * from buffer objects or from memory. The caller's context must be current, with the modelview
 * matrix selected.
 */
#include "views/gl/ExplorerTileGL.h"

#include <QOpenGLFunctions_2_1>

#include "viewengine/explorer/ExplorerCore.h"

namespace Tellurix {

void DrawExplorerTilePlan(QOpenGLFunctions_2_1* gl, const ExplorerDrawPlan& plan, bool detailTexCoords) {
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    gl->glEnableClientState(GL_COLOR_ARRAY);
    gl->glEnableClientState(GL_NORMAL_ARRAY);
    if (detailTexCoords) gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    constexpr int kStride = int(sizeof(ExplorerVertex));
    for (const ExplorerTileDraw& tile : plan.tiles) {
        gl->glPushMatrix();
        gl->glTranslatef(tile.x0, tile.y0, 0);
        if (detailTexCoords) {
            // Loading the identity first keeps one tile's shift from adding to the last one's; the
            // modelview mode must be back before the matrix is popped.
            gl->glMatrixMode(GL_TEXTURE);
            gl->glLoadIdentity();
            gl->glTranslatef(tile.x0 + plan.originX, tile.y0 + plan.originY, 0);
            gl->glMatrixMode(GL_MODELVIEW);
        }
        // Null is right for the buffer case: with buffers bound, the pointers below count as byte
        // offsets from the buffer's start.
        const char* vertices = nullptr;
        const char* indices = nullptr;
        if (plan.indexBuffer) {
            gl->glBindBuffer(GL_ARRAY_BUFFER, tile.buffer);
            gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, plan.indexBuffer);
        } else {
            vertices = static_cast<const char*>(tile.memory);
            indices = static_cast<const char*>(plan.indexMemory);
        }
        gl->glVertexPointer(3, GL_FLOAT, kStride, vertices);
        // A vertex is three position floats (bytes 0 to 11), three normal floats (12 to 23), then
        // four colour bytes at 24.
        gl->glNormalPointer(GL_FLOAT, kStride, vertices + 12);
        gl->glColorPointer(4, GL_UNSIGNED_BYTE, kStride, vertices + 24);
        if (detailTexCoords) gl->glTexCoordPointer(2, GL_FLOAT, kStride, vertices);
        for (const std::vector<ExplorerTileDraw::Range>* list : {&tile.ranges, &tile.skirts})
            for (const ExplorerTileDraw::Range& r : *list)
                gl->glDrawElements(GL_TRIANGLES, r.count, GL_UNSIGNED_SHORT, indices + r.offset);
        gl->glPopMatrix();
    }
    if (plan.indexBuffer) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    if (detailTexCoords) {
        gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl->glMatrixMode(GL_TEXTURE);
        gl->glLoadIdentity();
        gl->glMatrixMode(GL_MODELVIEW);
    }
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glDisableClientState(GL_COLOR_ARRAY);
    gl->glDisableClientState(GL_NORMAL_ARRAY);
}

} // namespace Tellurix
