/*
 * Moves, scales and turns a centred shape from a saved snapshot instead of its current values, so
 * repeated calls with one snapshot replace each other and never add up. The transforms check the
 * snapshot's type before they write anything.
 */
#include "layout/shapes/TurnedShape.h"

namespace {

FloatPoint ScaledExtent(FloatPoint extent, float factor) { return {extent.x * factor, extent.y * factor}; }
float ScaledExtent(float extent, float factor) { return extent * factor; }

} // namespace

template <class Extent>
std::unique_ptr<ShapeSavedState> TurnedShape<Extent>::SaveState() const
{
    auto s = std::make_unique<SavedState>();
    s->shape = const_cast<TurnedShape*>(this);
    s->position = position;
    // TurnedExtent has no const form, so const is cast away for what is only a read.
    s->extent = const_cast<TurnedShape*>(this)->TurnedExtent();
    s->angle = angle;
    return s;
}

template <class Extent>
bool TurnedShape<Extent>::Translate(const ShapeSavedState* state, FloatPoint offset)
{
    // A null state, or one saved with the other extent type, fails this cast and leaves the shape
    // unchanged.
    const auto* s = dynamic_cast<const SavedState*>(state);
    if (!s)
        return false;
    TranslateFrom(*s, offset);
    return true;
}

template <class Extent>
bool TurnedShape<Extent>::Scale(const ShapeSavedState* state, float factor, FloatPoint pivot, bool aboutPivot)
{
    const auto* s = dynamic_cast<const SavedState*>(state);
    if (!s)
        return false;
    TurnedExtent() = ScaledExtent(s->extent, factor);
    ScalePositionFrom(*s, factor, pivot, aboutPivot);
    return true;
}

template <class Extent>
bool TurnedShape<Extent>::Rotate(const ShapeSavedState* state, float degrees, FloatPoint pivot, bool aboutPivot)
{
    const auto* s = dynamic_cast<const SavedState*>(state);
    if (!s)
        return false;
    angle = s->angle + degrees;
    RotatePositionFrom(*s, degrees, pivot, aboutPivot);
    return true;
}

template <class Extent>
FloatPoint TurnedShape<Extent>::ToLocal(FloatPoint p) const
{
    return RotatePoint({p.x - position.x, p.y - position.y}, -angle);
}

template <class Extent>
ShapeHandle TurnedShape<Extent>::AuxiliaryHandle(int32_t index) const
{
    ShapeHandle h;
    h.shape = const_cast<TurnedShape*>(this);
    h.index = index;
    h.flags = SH_AUXILIARY;
    h.vertex = -1;
    return h;
}

// The member bodies are visible only here and the header declares these instantiations extern, so
// a new extent type needs a line in both places.
template class TurnedShape<FloatPoint>;
template class TurnedShape<float>;
