#include "plugins/standard/dialogs/FileInputDrawing.h"

#include "plugins/standard/dialogs/LayoutRectDrawing.h"

void DrawFileInputRect(const FileInputLayout::Rect& r) {
    DrawLayoutRectBox(r);
    // Not restored: the view draws the handles' marker crosses at this width.
    glLineWidth(3.0f);
}

void RegisterFileInputDrawing() { FileInputLayout::SetDrawHook(&DrawFileInputRect); }
