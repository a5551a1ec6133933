#pragma once
// A rotated rectangle ("ABOX") with its falloff band inside or outside the outline.
#include "layout/shapes/TurnedShape.h"

class BoxShape : public TurnedShape<FloatPoint> {
public:
    static constexpr uint8_t kRecordVersion = 2;

    LayoutShape* Clone() const override;
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) const override;
    int32_t GetTypeId() const override { return kShapeBox; }
    ShapeFootprint Footprint(const ShapeRenderContext& context) const override;
    bool RenderWindow(float* coverage, float* height, const CellWindow& window, const ShapeRenderContext& context,
                      const ShapeRenderCache* cache) const override;
    void DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const override;
    ShapeBounds GetBounds() const override;
    bool HitTest(const CursorRay& ray, float tolerance) const override;
    void SetFalloff(float value) override;
    bool BeginCreate(FloatPoint point, int32_t modifiers) override;
    bool DragCreate(FloatPoint point, int32_t modifiers) override;
    bool EndCreate(FloatPoint point, int32_t modifiers) override;
    int32_t GetHandleCount() const override { return 5; }
    ShapeHandle GetHandle(int32_t index) const override;
    bool MoveHandle(const ShapeHandle& handle, int32_t modifiers) override;

    // The profiled coverage at a world point; 0 outside the outer rectangle, where the profile
    // is not applied.
    float CoverageAt(float x, float y) const;
    // Corner k (0..3) in the world: (-w/2, -h/2), (w/2, -h/2), (w/2, h/2), (-w/2, h/2).
    FloatPoint Corner(int k) const;
    FloatPoint ToWorld(FloatPoint local) const;

    FloatPoint size{1.0f, 1.0f};

protected:
    FloatPoint& TurnedExtent() override { return size; }

private:
    struct Frame;   // the per-shape constants of CoverageAt
};
