#pragma once
// The replay of a layout draw list on the current GL context, for the layout view's frame and
// for the shapes and overlays drawn into it: batches with their line width, stipple, depth
// state, blending and lighting; texts through the views' font renderer (world texts y up,
// pixel texts in an overlay projection of the viewport); model-view transforms. The
// framebuffer's alpha is left alone and face culling is off while it replays; the model-view
// matrix comes back as it was, with any push the list left open popped.
class QOpenGLFunctions_2_1;
class LayoutDrawList;

namespace Tellurix {

void ReplayLayoutDrawList(QOpenGLFunctions_2_1* gl, const LayoutDrawList& list);

} // namespace Tellurix
