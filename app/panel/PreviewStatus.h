#pragma once
// The text the side panel's preview area keeps over black.
class TXPacket;

namespace Tellurix {

// "No Output" without a packet, "Cannot Preview Datatype" for a type the preview does not
// draw; empty for heightfields, bitmaps, terrain combinations and meshes.
const char* PreviewStatusText(const TXPacket* packet);

} // namespace Tellurix
