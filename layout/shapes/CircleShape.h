#pragma once
// A rotated circle or ellipse ("CIRC") with its falloff band inside or outside the outline.
#include "layout/shapes/TurnedShape.h"

class CircleShape : public TurnedShape<float> {
public:
    static constexpr uint8_t kRecordVersion = 2;
    static constexpr int kOutlinePoints = 45;   // every 8 degrees
    // The smallest aspect kept: the render divides by it.
    static constexpr float kMinAspect = 0.01f;

    LayoutShape* Clone() const override;
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) const override;
    int32_t GetTypeId() const override { return kShapeCircle; }
    ShapeFootprint Footprint(const ShapeRenderContext& context) const override;
    bool RenderWindow(float* coverage, float* height, const CellWindow& window, const ShapeRenderContext& context,
                      const ShapeRenderCache* cache) const override;
    void DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const override;
    ShapeBounds GetBounds() const override;
    bool HitTest(const CursorRay& ray, float tolerance) const override;
    bool BeginCreate(FloatPoint point, int32_t modifiers) override;
    bool DragCreate(FloatPoint point, int32_t modifiers) override;
    bool EndCreate(FloatPoint point, int32_t modifiers) override;
    int32_t GetHandleCount() const override { return 3; }
    ShapeHandle GetHandle(int32_t index) const override;
    bool MoveHandle(const ShapeHandle& handle, int32_t modifiers) override;

    // The profiled coverage at a world point.
    float CoverageAt(float x, float y) const;
    // An aspect the shape can render: at least kMinAspect, 1 for one that is not a number.
    static float SafeAspect(float value);

    float radius = 0.1f;
    float aspect = 1.0f;

protected:
    float& TurnedExtent() override { return radius; }

private:
    struct Frame;   // the per-shape constants of CoverageAt
};
