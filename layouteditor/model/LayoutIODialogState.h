#pragma once
// The shape import and export dialog without its window: the chosen file and its probe, the
// type name, the unit choice and custom factor, flip, centre and the elevation mapping, the
// texts of the size and elevation boxes and the warning, and the OK check. The transform the
// caller stores into its ShapeFileContext comes from GetImportTransform.
#include <cstdint>
#include <string>

#include "layout/files/LayoutIOState.h"

class LayoutGenerator;
struct WorldSettings;

namespace Tellurix {
struct RenderExtent;

class LayoutIODialogState {
public:
    static constexpr const char* kImportCaption = "Layout Shape Import";
    static constexpr const char* kExportCaption = "Layout Shape Export";
    static constexpr const char* kImportOk = "Import!";
    static constexpr const char* kExportOk = "Export!";
    static constexpr const char* kImportFilter =
        "All Vector Files (*.svg;*.dxf)|*.svg;*.dxf|Scalable Vector Graphic (*.svg)|*.svg|DXF (*.dxf)|*.dxf||";
    static constexpr const char* kExportFilter =
        "All Vector Files (*.svg;*.ai)|*.svg;*.ai|Scalable Vector Graphic (*.svg)|*.svg|"
        "Adobe Illustrator File (*.ai)|*.ai||";
    static constexpr const char* kUnknownType = "UNKNWN";
    static constexpr const char* kNoFile = "You must select a filename before you can export Layout Shapes.";
    static constexpr const char* kNoFileImport = "You must select a filename before you can import Layout Shapes.";
    static constexpr const char* kNotValid = "You must select a valid file before being allowed to proceed.";
    static constexpr const char* kRangeWarning =
        "WARNING: Imported elevations exceed the world vertical range and will be clipped. Adjust the vertical "
        "boundaries in the Project Settings!";

    // The layout imported into or exported from, the settings of its world (base, span) and
    // the world's active extent, where Centre puts the drawing (null: (0, 0)-(1, 1)).
    LayoutIODialogState(LayoutGenerator* layout, const WorldSettings* world, bool import,
                        const RenderExtent* extent = nullptr);

    bool Import() const { return io.import; }
    const char* Caption() const { return io.import ? kImportCaption : kExportCaption; }
    const char* OkText() const { return io.import ? kImportOk : kExportOk; }
    const char* Filter() const { return io.import ? kImportFilter : kExportFilter; }

    // A file chosen in the file dialog: probed for an import, typed by its name for an export.
    void ChooseFile(const std::string& chosen);
    // 1015 metres, 1017 kilometres, 1012 custom.
    void SetUnits(int32_t choice);
    int32_t Units() const { return units; }
    // The factor of the custom choice, as the box shows it.
    std::string CustomFactorText() const;
    // The custom factor's text, typed while its box has the focus: when it reads whole as a
    // positive number, the custom scale applies (the custom choice then marked). False else.
    bool TypeCustomFactor(const std::string& text);
    void SetFlip(bool on) { io.flipY = on; }
    void SetCentre(bool on) { io.centre = on; }
    void SetDefaultElevation(bool on) { io.defaultElevation = on; }
    // The target minimum (which 0) or maximum (1), typed while default elevation is off.
    void TypeTarget(int which, const std::string& text);

    // The texts of the boxes, as UpdateSizes leaves them; empty while no usable file is chosen
    // (the boxes are then left as they are).
    struct Sizes {
        std::string sourceWidth, sourceHeight;   // 1024, 1025
        std::string width, height;               // 1022, 1023
        std::string targetMin, targetMax;        // 1029, 1030 (import with default elevation)
        std::string warning;                     // 1007
        // The page of an SVG import (its viewport): in the file's units and in the world;
        // empty without one.
        std::string pageWidth, pageHeight, pageWorldWidth, pageWorldHeight;
    };
    Sizes UpdateSizes() const;

    // OK: the message that keeps the dialog open, or null; on null the scale's y is negated
    // when flip is set and the dialog may close.
    const char* Accept();

    // The scale and offset for the caller's ShapeFileContext, after OK.
    void GetImportTransform(float (&scale)[3], float (&offset)[3]) const;

    const std::string& Path() const { return path; }
    bool Valid() const { return valid; }
    const std::string& TypeName() const { return typeName; }
    // What the probe says beside the sizes: "no polylines found" for a file without anything
    // to import (then not valid), else what the file holds that is not read; "" when nothing.
    const std::string& Note() const { return note; }
    const LayoutIOState& Values() const { return io; }

private:
    float Base() const;
    float Span() const;
    float KmPerWorldUnit() const;

    LayoutGenerator* layout;
    const WorldSettings* world;
    LayoutIOState io;
    std::string path;
    std::string typeName;
    std::string note;
    bool valid = false;
    int32_t units = LayoutIOState::UNITS_METRES;
};

} // namespace Tellurix
