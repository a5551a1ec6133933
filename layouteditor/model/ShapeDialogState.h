#pragma once
// The state behind the shape dialogs of the layout view, without windows: the shape properties
// dialog (values, texts, slider positions, the property-mask enabling, the green texts of
// values equal to the reference, the logarithmic falloff slider), the rows of the shape list
// and the precise vertex dialog's texts. Windows forward their controls here by control id.
// Qt-free; GUI thread only.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "layout/LayoutHooks.h"
#include "layouteditor/model/LayoutShapeEditor.h"
#include "layout/shapes/LayoutCurve.h"
#include "layout/shapes/LayoutShape.h"

class LayoutGenerator;

namespace Tellurix {

// Where the shape dialog's changes go: the shape editor of the layout view.
class ShapeDialogTarget {
public:
    // The view edits a layout.
    virtual bool HasCurrentLayout() const = 0;
    virtual void ApplyProperties(const ShapeProperties& properties, const LayoutCurve& curve) = 0;
    // Names the first selected shape; false without a selection.
    virtual bool RenameFirstSelected(const std::string& name) = 0;
    virtual void RefreshShapeList() = 0;
protected:
    virtual ~ShapeDialogTarget() = default;
};

// The target over the view's editor and the view.
class EditorShapeDialogTarget : public ShapeDialogTarget {
public:
    EditorShapeDialogTarget(LayoutShapeEditor& editor, LayoutEditorView& view) : editor(editor), view(view) {}
    bool HasCurrentLayout() const override { return editor.Layout() != nullptr; }
    void ApplyProperties(const ShapeProperties& p, const LayoutCurve& c) override { editor.ApplyPropertiesToSelection(p, c); }
    bool RenameFirstSelected(const std::string& name) override { return editor.RenameFirstSelected(name); }
    void RefreshShapeList() override { view.RefreshShapeList(); }
private:
    LayoutShapeEditor& editor;
    LayoutEditorView& view;
};

class ShapeDialogState {
public:
    // Control ids.
    enum : int {
        kName = 1033,
        kStrengthSlider = 1024, kStrengthEdit = 1022,
        kOpacitySlider = 1030, kOpacityEdit = 1031,
        kFalloffSlider = 1025, kFalloffEdit = 1023,
        kOpMaximum = 1018, kOpSubtract = 1019, kOpAdd = 1032, kOpReplace = 1034,
        kFalloffType1 = 1020, kFalloffType0 = 1021,
        kCurve0 = 1012, kCurveCustom = 1016, kEditCurve = 1017,
        kFadeSlider = 1028, kFadeEdit = 1029,
        kBreakupSlider = 1026, kBreakupEdit = 1027,
        kCompact = 1063,
    };
    static constexpr int kStrengthMax = 50, kOpacityMax = 50, kFalloffMax = 64, kBreakupMax = 16, kFadeMax = 16;
    static constexpr int kCompactHeight = 272;
    static constexpr float kMaxFalloff = 32.0f;
    static constexpr const char* kEmptyText = "--";

    // The slider mapping of the falloff, both ways (position 0..64, falloff 0..10 over it).
    static float FalloffFromPosition(int position);
    static int PositionFromFalloff(float falloff);

    // The dialog's creation: empty, expanded.
    ShapeDialogState();

    void SetTarget(ShapeDialogTarget* t) { target = t; }
    // The editor's content; `plainMask` is the edited layout's flag (strength in type 3).
    void Fill(const ShapeDialogContent& content, bool plainMask);
    // Every property control disabled, the texts "--", inactive.
    void FillEmpty();
    // The window's close: inactive and not shown.
    void Close() { active = shown = false; }

    bool IsActive() const { return active; }
    bool shown = false;
    bool IsEnabled(int id) const { return enabled.count(id) != 0; }
    bool IsChecked(int id) const;
    // The slider's position, within its range.
    int SliderPosition(int id) const;
    static int SliderMaximum(int id);
    std::string Text(int id) const;
    // The edit box shows a value equal to its reference (drawn in RGB 20, 150, 0).
    bool MatchesReference(int id) const;
    static constexpr uint32_t kReferenceColour = 0x149600;

    // ---- changes; each ends in an apply while active ----
    void OnSlider(int id, int position);
    // Leaving an edit box with its text.
    void OnEditLeft(int id, const std::string& text);
    // The op, falloff type and curve buttons.
    void OnButton(int id);
    // The custom curve edited: falloff curve 4 and the curve replaced.
    void OnCurveEdited(const LayoutCurve& edited);
    // The curve the editor opens on and its x scale (the falloff).
    const LayoutCurve& Curve() const { return curve; }
    float CurveScale() const { return current.falloff; }
    // 1063: the new window height.
    int ToggleCompact(int fullHeight);
    bool IsExpanded() const { return expanded; }

    const ShapeProperties& Current() const { return current; }
    const ShapeProperties& Reference() const { return reference; }
    bool SingleShape() const { return single; }

private:
    void Apply();
    void SetEnabled(int id, bool on) {
        if (on) enabled.insert(id); else enabled.erase(id);
    }
    void SetSlider(int id, float position);
    void WriteStrengthText();
    void WriteFalloffText();

    ShapeDialogTarget* target = nullptr;
    bool single = false;
    bool active = false;
    bool plain = false;
    uint32_t mask = SP_ALL;
    ShapeProperties reference, current;
    LayoutCurve curve;
    bool expanded = true;
    std::set<int> enabled;
    std::map<int, int> sliders;
    std::map<int, std::string> texts;
};

// What the shape list reaches: the edited layout, the editor's selection, the view's camera.
class ShapeListTarget {
public:
    virtual LayoutGenerator* EditedLayout() const = 0;
    virtual void SelectOnly(LayoutShape* shape) = 0;
    // Centres the view on the shape's position, keeping the zoom.
    virtual void CentreOn(const LayoutShape& shape) = 0;
protected:
    virtual ~ShapeListTarget() = default;
};

class EditorShapeListTarget : public ShapeListTarget {
public:
    EditorShapeListTarget(LayoutShapeEditor& editor, LayoutViewWindow& view) : editor(editor), view(view) {}
    LayoutGenerator* EditedLayout() const override { return editor.Layout(); }
    void SelectOnly(LayoutShape* shape) override { editor.SelectOnly(shape); }
    void CentreOn(const LayoutShape& shape) override { view.FlyTo(shape.GetPosition(), -1.0f); }
private:
    LayoutShapeEditor& editor;
    LayoutViewWindow& view;
};

// One row of the shape list: the shape's name and the shape.
struct ShapeListEntry {
    std::string name;
    LayoutShape* shape = nullptr;
};
// The rows for the edited layout, in layout order; none without a layout.
std::vector<ShapeListEntry> ShapeListEntries(const LayoutGenerator* layout);
// The shape is still one of the layout's (a row may outlive its shape until the next refresh).
bool LayoutHoldsShape(const LayoutGenerator* layout, const LayoutShape* shape);

// The precise vertex dialog: texts through the application core's units.
class PreciseVertexState {
public:
    enum : int { kX = 1021, kY = 1023, kValue = 1022 };
    explicit PreciseVertexState(const PreciseVertexFields& fields) : fields(fields) {}
    std::string Text(int id) const;
    // A typed coordinate or value read whole; false (the user told why, the field kept) otherwise.
    bool OnEditLeft(int id, const std::string& text);
    const PreciseVertexFields& Fields() const { return fields; }
private:
    PreciseVertexFields fields;
};

} // namespace Tellurix
