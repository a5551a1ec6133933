#pragma once
// A shape placed by its centre, sized by one extent and turned by an angle (boxes and circles):
// the transforms start from the saved centre, extent and angle.
#include <memory>

#include "layout/shapes/LayoutShape.h"

template <class Extent>
class TurnedShape : public LayoutShape {
public:
    struct SavedState : ShapeSavedState {
        Extent extent{};
        float angle = 0.0f;
    };

    std::unique_ptr<ShapeSavedState> SaveState() const override;
    bool Translate(const ShapeSavedState* state, FloatPoint offset) override;
    bool Scale(const ShapeSavedState* state, float factor, FloatPoint pivot, bool aboutPivot) override;
    bool Rotate(const ShapeSavedState* state, float degrees, FloatPoint pivot, bool aboutPivot) override;
    void FreeState(std::unique_ptr<ShapeSavedState> state) override { state.reset(); }

    // A world point in the shape's frame: about its centre, turned back by its angle.
    FloatPoint ToLocal(FloatPoint world) const;

    float angle = 0.0f;

protected:
    // The extent the transforms save and scale (the box's size, the circle's radius).
    virtual Extent& TurnedExtent() = 0;
    // A handle of the shape's own (no vertex), drawn in style 1 only.
    ShapeHandle AuxiliaryHandle(int32_t index) const;
};

extern template class TurnedShape<FloatPoint>;
extern template class TurnedShape<float>;
