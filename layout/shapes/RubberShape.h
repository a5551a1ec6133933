#pragma once
// The "Rubber Sheet" type ("RUBR"): a record and a view marker; its Render writes zero coverage
// and zero height. Its creating flag, float field and control points are carried only.
#include <vector>

#include "layout/shapes/LayoutShape.h"

class RubberShape : public LayoutShape {
public:
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr float kMarkerRadius = 3.0f;

    LayoutShape* Clone() const override;
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) const override;
    int32_t GetTypeId() const override { return kShapeRubber; }
    // Zero in both fields and true, without the cull test (its bounds are inverted when it has
    // no control points, so they would never meet the cull rectangle).
    bool Render(HField& coverage, HField& height, const ShapeRenderContext& context) const override;
    // Zero everywhere: no cell needs a window.
    ShapeFootprint Footprint(const ShapeRenderContext& context) const override;
    bool RenderWindow(float* coverage, float* height, const CellWindow& window, const ShapeRenderContext& context,
                      const ShapeRenderCache* cache) const override;
    void DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const override;
    ShapeBounds GetBounds() const override;
    bool HitTest(const CursorRay&, float) const override { return false; }
    bool BeginCreate(FloatPoint point, int32_t modifiers) override;
    bool EndCreate(FloatPoint point, int32_t modifiers) override;
    int32_t GetHandleCount() const override { return 0; }
    ShapeHandle GetHandle(int32_t) const override { return {}; }
    bool MoveHandle(const ShapeHandle&, int32_t) override { return false; }
    std::unique_ptr<ShapeSavedState> SaveState() const override { return nullptr; }
    bool Translate(const ShapeSavedState*, FloatPoint) override { return false; }
    bool Scale(const ShapeSavedState*, float, FloatPoint, bool) override { return false; }
    bool Rotate(const ShapeSavedState*, float, FloatPoint, bool) override { return false; }
    void FreeState(std::unique_ptr<ShapeSavedState>) override {}

    uint8_t creating = 0;
    float sheetValue = 1.0f;
    std::vector<Float3> controlPoints;
};
