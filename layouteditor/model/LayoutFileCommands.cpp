/*
 * Moves layout shapes between a layout and vector files, and tells the user what was lost or
 * altered on the way. An import fills a temporary generator first, reports on it, and only then
 * hands its shapes over one by one, so a failed read cannot touch the layout. An export writes
 * straight from the layout under its lock. Both pass the transform through a ShapeFileContext,
 * which also brings back the error text and the counts the messages are built from.
 */
#include "layouteditor/model/LayoutFileCommands.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/platform/Numbers.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layout/shapes/LayoutShape.h"

namespace Tellurix {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Without a user-interface core the text is dropped, and the commands still return their result.
void Say(const std::string& text) {
    if (CommonUICore* ui = GetUICore()) ui->MessageBox(text.c_str());
}

void Apply(ShapeFileContext& context, const ShapeTransform& t) {
    context.scaleX = t.scale[0];
    context.scaleY = t.scale[1];
    context.scaleZ = t.scale[2];
    context.offsetX = t.offset[0];
    context.offsetY = t.offset[1];
    context.offsetZ = t.offset[2];
}

// Only a forward slash separates: "maps/base.svg" gives "base.svg", and a path without one is
// returned whole.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Tests each imported hole against the shapes just read and, when given, those of the target. At
// most eight holes are described; the rest are only counted.
std::string HolesOverOtherShapes(const ShapeFileContext& context, const LayoutGenerator& read, const LayoutGenerator* target) {
    constexpr size_t kNamed = 8;
    std::vector<std::string> lines;
    size_t more = 0;
    for (const ImportedHole& h : context.holeShapes) {
        std::vector<std::string> over;
        auto look = [&](const LayoutShape* s) {
            // A hole is not reported against itself, against other subtracting shapes, or against
            // the shapes it was cut from.
            if (s == h.hole || s->op == SHAPE_OP_SUBTRACT || std::find(h.own.begin(), h.own.end(), s) != h.own.end()) return;
            if (HoleLowers(*h.hole, *s)) over.push_back("\"" + std::string(s->name) + "\"");
        };
        for (const LayoutShape* s : read.shapes) look(s);
        if (target) {
            // Only the target is locked here, and just while its shapes are walked.
            Guard g(target->Lock());
            for (const LayoutShape* s : target->shapes) look(s);
        }
        // Holes that lower nothing else must drop out before the limit is tested, or they would be
        // counted in `more`.
        if (over.empty()) continue;
        if (lines.size() == kNamed) {
            ++more;
            continue;
        }
        std::string line = "the hole of " + h.element + " lies over " + over[0];
        // At most four shapes are named per hole: with six, four names are followed by " and 2
        // more".
        for (size_t k = 1; k < over.size() && k < 4; ++k) line += ", " + over[k];
        if (over.size() > 4) line += Numbers::Format(" and %d more", static_cast<int>(over.size() - 4));
        lines.push_back(line);
    }
    if (lines.empty()) return std::string();
    // The opening count covers unnamed holes too: ten holes give "10 holes", eight descriptions
    // and "; and 2 more".
    const size_t n = lines.size() + more;
    std::string text = Numbers::Format(" %d %s, which lower%s other shapes too: ", static_cast<int>(n),
                                       n == 1 ? "hole is read as a subtracting polygon" : "holes are read as subtracting polygons",
                                       n == 1 ? "s" : "");
    for (size_t k = 0; k < lines.size(); ++k) text += (k ? "; " : "") + lines[k];
    if (more) text += Numbers::Format("; and %d more", static_cast<int>(more));
    return text + ".";
}

bool ImportLayoutShapes(LayoutGenerator& layout, const std::string& path, const ShapeTransform& transform,
                        bool replace) {
    LayoutGenerator read;
    ShapeFileContext context;
    context.layout = &read;
    Apply(context, transform);
    ResetImportCounter();
    bool ok = false;
    {
        Guard g(read.Lock());
        switch (GetShapeFileType(path)) {
        case SHAPE_FILE_SVG: ok = ImportSvgFile(context, path); break;
        case SHAPE_FILE_DXF: ok = ReadDxfFile(context, path, false); break;
        default: context.error = "shapes are read from SVG and DXF files only"; break;
        }
    }
    const std::string skipped = context.SkippedText();
    if (!ok || read.shapes.empty()) {
        // The reader's own error is used only when the read failed. A read that succeeded without
        // shapes gets a wording by file type, with whatever was skipped added in brackets.
        std::string why = !ok && !context.error.empty() ? context.error
                          : GetShapeFileType(path) == SHAPE_FILE_DXF ? "no polylines found"
                                                                      : "the file holds no shapes";
        if (ok && !skipped.empty()) why += " (" + skipped + ")";
        Say(Numbers::Format("Could not read layout shapes from %s: %s. The layout is unchanged.",
                            FileName(path).c_str(), why.c_str()));
        return false;
    }
    // What the file holds beyond the shapes read is said, never dropped in silence; so are
    // holes where this layout cannot keep them: blending over an input or a background, every
    // shape raises towards its height, a subtracting one too.
    std::string notes = skipped.empty() ? std::string() : " " + skipped + ".";
    if (context.holes > 0 && (layout.CountConnectedInputs() > 0 || layout.GetFloatParameter("Background Value") > 0.0001f))
        notes += Numbers::Format(" %d %s, which this layout fills: it blends over its input or background.",
                                 static_cast<int>(context.holes),
                                 context.holes == 1 ? "hole is read as a subtracting polygon"
                                                    : "holes are read as subtracting polygons");
    // Must run before the move below, while `read` still holds its shapes. When replacing, the
    // layout's own shapes are about to go, so they are left out of the test.
    notes += HolesOverOtherShapes(context, read, replace ? nullptr : &layout);
    // Shown before the two locks below are taken, so the layout is not held while the message is
    // up.
    if (!notes.empty())
        Say(Numbers::Format("Read %d layout %s from %s.%s", static_cast<int>(read.shapes.size()),
                            read.shapes.size() == 1 ? "shape" : "shapes", FileName(path).c_str(), notes.c_str()));
    Guard g(read.Lock());
    Guard h(layout.Lock());
    // The old shapes are cleared only at this point, after every failure exit has been passed.
    if (replace) layout.ClearShapes();
    // Takes the front shape until the list is empty, which relies on RemoveShape unlinking the
    // shape without deleting it.
    while (!read.shapes.empty()) {
        LayoutShape* shape = read.shapes.front();
        read.RemoveShape(shape);
        // `read` is destroyed on return, so owner and storage must point into the target layout
        // before the shape joins it.
        shape->owner = &layout;
        shape->storage = layout.FindStorage(shape);
        layout.AddShape(shape);
    }
    return true;
}

// The extension runs from the last dot, so "plan.v2.svg" counts as ".svg"; a name without a dot
// has an empty one and is refused.
bool ExportLayoutShapes(LayoutGenerator& layout, const std::string& path, const ShapeTransform& transform) {
    const size_t dot = path.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    ShapeFileContext context;
    context.layout = &layout;
    Apply(context, transform);
    bool ok;
    {
        Guard g(layout.Lock());
        if (extension.compare(0, 4, ".svg") == 0)
            ok = ExportSvgFile(context, path);
        else if (extension.compare(0, 3, ".ai") == 0)
            ok = ExportEpsFile(context, path);
        else {
            Say(Numbers::Format("Layout shapes are exported to .svg and .ai files only: nothing was written to %s.",
                                FileName(path).c_str()));
            return false;
        }
    }
    // The result is reported once the layout's lock is released. A successful write stays silent
    // unless something could not be written.
    if (!ok)
        Say(Numbers::Format("Could not write %s: %s", FileName(path).c_str(),
                            context.error.empty() ? "the file cannot be written" : context.error.c_str()));
    else if (const std::string dropped = NotWrittenText(context); !dropped.empty())
        // What the file cannot give back is said, never dropped in silence.
        Say(Numbers::Format("Wrote %d layout %s to %s. %s.", static_cast<int>(context.shapesFound),
                            context.shapesFound == 1 ? "shape" : "shapes", FileName(path).c_str(), dropped.c_str()));
    return ok;
}

} // namespace Tellurix
