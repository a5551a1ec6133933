/*
 * Holds the choices of a shape import or export and turns them into box texts and a transform. For
 * an import, ChooseFile probes the file and hands bounds and units to io; for an export, the
 * constructor measures the drawing instead. UpdateSizes then formats from io without changing it,
 * so it can run after each input. Accept comes last, since it writes the flip into the scale that
 * GetImportTransform is meant to read afterwards.
 */
#include "layouteditor/model/LayoutIODialogState.h"

#include <cstdio>
#include <mutex>

#include "core/GlobalAccess.h"
#include "core/platform/Numbers.h"
#include "core/world/RenderExtent.h"
#include "core/world/WorldSettings.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutUnitText.h"

namespace Tellurix {

LayoutIODialogState::LayoutIODialogState(LayoutGenerator* l, const WorldSettings* w, bool import,
                                         const RenderExtent* extent)
    : layout(l), world(w) {
    io.import = import;
    io.defaultElevation = true;
    io.centre = true;
    if (extent) {
        io.extentX0 = extent->x0;
        io.extentY0 = extent->y0;
        io.extentX1 = extent->x1;
        io.extentY1 = extent->y1;
    }
    if (!import && layout) {
        // The size the export's page will have: the drawing, without the falloff band.
        std::lock_guard<std::recursive_mutex> g(layout->Lock());
        ShapeFileDrawingBounds(*layout, io.x0, io.y0, io.x1, io.y1);
    }
    // Goes through SetUnits rather than relying on the member's default, so that io is set up for
    // metres as well.
    SetUnits(LayoutIOState::UNITS_METRES);
}

float LayoutIODialogState::Base() const { return world ? world->elevationBase : 0.0f; }
float LayoutIODialogState::Span() const { return world ? world->elevationRange : 1.0f; }
float LayoutIODialogState::KmPerWorldUnit() const {
    AppCore* app = GetAppCore();
    const float m = app ? app->GetKmPerWorldUnit() : 8.0f;
    // Zero, a negative value or a missing app all give 8, so the unit scale never works with a
    // factor of zero or less.
    return m > 0.0f ? m : 8.0f;
}

void LayoutIODialogState::ChooseFile(const std::string& chosen) {
    path = chosen;
    if (!io.import) {
        typeName = ShapeFileTypeName(GetShapeFileType(path));
        if (GetShapeFileType(path) == SHAPE_FILE_DXF) typeName = ShapeFileTypeName(SHAPE_FILE_UNKNOWN);
        // An export is accepted on its name alone; the file is not opened here.
        valid = true;
        return;
    }
    ShapeFileContext context;
    context.layout = layout;
    bool probed;
    if (layout) {
        // The context points at the layout, so its lock is held for the whole probe; without a
        // layout there is nothing to lock.
        std::lock_guard<std::recursive_mutex> g(layout->Lock());
        probed = ProbeShapeFile(context, path);
    } else {
        probed = ProbeShapeFile(context, path);
    }
    // Cleared before the outcomes split, so a failed probe does not keep the previous file's note.
    note.clear();
    if (!probed) {
        typeName = kUnknownType;
        valid = false;
        return;
    }
    if (context.shapesFound == 0) {
        // A drawing without anything to import: its bounds would be the probe's start.
        typeName = ShapeFileTypeName(context.fileType ? context.fileType : GetShapeFileType(path));
        note = context.NothingFoundText();
        const std::string skipped = context.SkippedText();
        if (!skipped.empty()) note += " (" + skipped + ")";
        valid = false;
        return;
    }
    valid = true;
    note = context.SkippedText();
    // Reached only with shapes found; the earlier returns leave io with the values it had.
    io.TakeProbe(context);
    typeName = ShapeFileTypeName(context.fileType ? context.fileType : GetShapeFileType(path));
    // A file that names no unit leaves the user's choice standing. One of 0.0254 metres matches
    // neither fixed unit and becomes custom factor 0.0254.
    if (context.unitMetres > 0.0) {
        // The unit the drawing names for itself is proposed.
        if (context.unitMetres == 1.0) {
            SetUnits(LayoutIOState::UNITS_METRES);
        } else if (context.unitMetres == 1000.0) {
            SetUnits(LayoutIOState::UNITS_KILOMETRES);
        } else {
            // Set before SetUnits, which gets only the choice and the world scale and so has to
            // find the factor in io.
            io.customFactor = static_cast<float>(context.unitMetres);
            SetUnits(LayoutIOState::UNITS_CUSTOM);
        }
        note += (note.empty() ? "" : "\n") + std::string("File units: ") + context.unitName + ".";
    }
}

std::string LayoutIODialogState::CustomFactorText() const { return Numbers::Format("%g", io.customFactor); }

// Each change of unit passes through here, which keeps the marked choice and io in step.
void LayoutIODialogState::SetUnits(int32_t choice) {
    units = choice;
    io.SetUnits(choice, KmPerWorldUnit());
}

bool LayoutIODialogState::TypeCustomFactor(const std::string& text) {
    double f = 0.0;
    // The negated comparisons also turn away NaN, and the upper bound keeps the cast to float
    // finite. A rejected text leaves factor and choice untouched.
    if (Numbers::ReadNumber(text.c_str(), f) != Numbers::WholeRead::Ok || !(f > 0.0) || !(f <= 3.4e38)) return false;
    io.customFactor = static_cast<float>(f);
    SetUnits(LayoutIOState::UNITS_CUSTOM);
    return true;
}

void LayoutIODialogState::TypeTarget(int which, const std::string& text) {
    if (io.defaultElevation) return;
    // As the user types: a text that is no distance (yet) leaves the target as it was.
    float v = 0.0f;
    if (Units::ReadAppDistance(text, 2, v)) (which == 0 ? io.targetMin : io.targetMax) = v;
}

LayoutIODialogState::Sizes LayoutIODialogState::UpdateSizes() const {
    Sizes s;
    if (!valid) return s;
    // The flip is applied to the shown heights only, while io.scaleY keeps its sign until Accept.
    // A height of 200 at scale 0.5 shows as -100 when flipped.
    const float f = io.flipY ? -1.0f : 1.0f;
    const float w = io.x1 - io.x0, h = io.y1 - io.y0;
    if (io.import) {
        s.sourceWidth = Numbers::Format("%.3f", w);
        s.sourceHeight = Numbers::Format("%.3f", h);
        s.width = AppDistanceText(w * io.scaleX, 0);
        s.height = AppDistanceText(h * io.scaleY * f, 0);
        if (io.defaultElevation) {
            // Elevations use the x scale, so a flip does not turn them over. With default
            // elevation off these texts stay empty and the typed targets remain in their boxes.
            s.targetMin = AppDistanceText(io.fileMin * io.scaleX, 0);
            s.targetMax = AppDistanceText(io.fileMax * io.scaleX, 0);
        }
        if (io.hasPage) {
            const float pw = io.pageX1 - io.pageX0, ph = io.pageY1 - io.pageY0;
            s.pageWidth = Numbers::Format("%.3f", pw);
            s.pageHeight = Numbers::Format("%.3f", ph);
            s.pageWorldWidth = AppDistanceText(pw * io.scaleX, 0);
            s.pageWorldHeight = AppDistanceText(ph * io.scaleY * f, 0);
        }
        if (!io.IsElevationInRange(Base(), Span())) s.warning = kRangeWarning;
        // The note follows the range warning on its own line, or stands alone when the elevations
        // fit.
        if (!note.empty()) s.warning += (s.warning.empty() ? "" : "\n") + note;
    } else {
        // The roles swap for an export: the source is the drawing in world distance, and the
        // scaled result is a plain number in file units.
        s.sourceWidth = AppDistanceText(w, 0);
        s.sourceHeight = AppDistanceText(h, 0);
        s.width = Numbers::Format("%.3f", w * io.scaleX);
        s.height = Numbers::Format("%.3f", h * io.scaleY * f);
    }
    return s;
}

const char* LayoutIODialogState::Accept() {
    // Tested before valid, which is also false while nothing is chosen; the other order would hide
    // the message about the missing filename.
    if (path.empty()) return io.import ? kNoFileImport : kNoFile;
    if (!valid) return kNotValid;
    // Each successful call with flip set negates again, so it belongs once at the end, after the
    // last UpdateSizes.
    if (io.flipY) io.scaleY = -io.scaleY;
    return nullptr;
}

void LayoutIODialogState::GetImportTransform(float (&scale)[3], float (&offset)[3]) const {
    // The world's base and span go in with their fallbacks of 0 and 1, so a dialog without a world
    // still gets a transform.
    io.GetImportTransform(Base(), Span(), scale, offset);
}

} // namespace Tellurix
