#pragma once
// The file input's rectangle in the layout view, drawn with OpenGL.
#include "plugins/standard/devices/FileInputHandles.h"

// In the current context, world units: the grey outline at height 0.005 and the translucent
// fill at height 0, then line width 3 left set for the markers the view draws next.
void DrawFileInputRect(const FileInputLayout::Rect& r);

// Makes FileInUIClient::Draw use DrawFileInputRect.
void RegisterFileInputDrawing();
