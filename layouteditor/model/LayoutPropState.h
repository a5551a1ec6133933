#pragma once
// The layout view's property panel without its window: the edited layout's own settings
// (quality, breakup, inversion, plain mask, background), the shape library that picks the type
// to create, the brush taken from and given to the selected shape, and the file commands that
// replace, extend or export the layout. Every handler reads the edited layout afresh and does
// nothing without one; the changes to the layout take its generator's lock.
#include <array>
#include <cstdint>
#include <string>

#include "layouteditor/model/LayoutFileCommands.h"
#include "layouteditor/model/LayoutGeneralState.h"

class LayoutGenerator;

namespace Tellurix {

class LayoutViewModel;

class LayoutPropState {
public:
    static constexpr const char* kQuality = "Quality";
    static constexpr const char* kBreakup = "Breakup Enable";
    static constexpr const char* kBackground = "Background Value";
    // The hidden background slider runs 0..32; the value is the position / 32.
    static constexpr int kBackgroundSteps = 32;
    static constexpr const char* kGiveTip = "Give to Selected";
    static constexpr const char* kTakeTip = "Acquire from Selected";
    static constexpr const char* kBrushTip = "Brush Properties";
    static constexpr const char* kShapeTip = "Shape Properties";

    // One entry of the shape library: its text, its picture and the shape type it creates.
    struct LibraryItem {
        const char* text;
        int image;
        int32_t type;
    };
    static const std::array<LibraryItem, 4>& Library();

    // The file menu's choices.
    enum FileChoice : int { kReplace = 1, kAdd = 2, kExport = 3 };
    static constexpr const char* kFileMenu[3] = {"Replace Layout from file...", "Add Layout from file...",
                                                 "Export Layout to file..."};

    explicit LayoutPropState(LayoutViewModel& view) : view(view) {}

    // The edited layout, or null.
    LayoutGenerator* Layout() const;

    // What Refresh shows.
    struct Settings {
        int quality = 0;
        bool breakup = false;
        bool invert = false;
        bool plainMask = false;
        int backgroundPosition = 0;
    };
    Settings Read() const;

    // 1047: "Quality" and every shape's Update, then the layout updated.
    bool SetQuality(int index);
    // 1063, 1038, 1039: the flag toggled, then the layout updated.
    bool ToggleBreakup();
    bool ToggleInvert();
    bool TogglePlainMask();
    // 1024: "Background Value" = position / 32, then the layout updated.
    bool SetBackground(int position);

    // 1080: the shape-editing page, the tool Creating with the type, the selection emptied.
    void ChooseShape(int32_t type);

    // 1016: the brush takes the first selected shape's properties and curve.
    bool TakeBrush();
    // 1017: the first selected shape takes the brush's curve and properties.
    bool GiveBrush();

    // Replace (or add to) the layout from the file under the transform; the view then flies
    // to the layout's bounds. A failed read leaves the layout as it was and says why.
    bool Import(const std::string& path, const ShapeTransform& transform, bool replace);
    bool Export(const std::string& path, const ShapeTransform& transform);
    // The centre of the bounds, zoom = their width (the current one when negative), at least
    // the view's minimum.
    static FlyTarget BoundsTarget(const ShapeBounds& bounds, float currentZoom);

private:
    // One edit opened before the change, the change under the layout's lock, then the layout
    // updated (Device::Changed, the explorer synchronised with clearing, the previews rebuilt,
    // hint 31); false without a layout.
    template <class Change>
    bool EditLayout(Change&& change, const void* mergeKey = nullptr);

    LayoutViewModel& view;
};

} // namespace Tellurix
