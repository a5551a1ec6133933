// The document's view engine: the display settings copied for one conversion.
#include "app/doc/TellurixDoc.h"

namespace Tellurix {

// Works without a document too: the light comes from the engine's own atomics, and the other
// fields then keep their defaults.
DisplaySettings CTellurixDoc::InternalViewEngine::Settings(bool withWater) const {
    DisplaySettings s;
    for (int i = 0; i < 3; ++i) s.light[i] = light[i].load(std::memory_order_relaxed);
    if (!doc) return s;
    s.viewMode = doc->DisplayMode();
    {
        // SetColorRows writes the row under this same lock. Holding it across the block also makes
        // the ramp row and rampOwner come from one and the same set.
        std::lock_guard<std::mutex> g(doc->rampLock);
        if (doc->colorRamps) {
            const ColorRampSet& set = *doc->colorRamps;
            // With 5 rows, a stored row of 7 becomes 4 and -1 becomes 0. The inner max keeps the
            // upper bound at 0 for an empty set, because std::clamp needs low <= high.
            s.ramp = set.Row(std::clamp(doc->GetColorRow(), 0, std::max(set.Rows() - 1, 0)));
            s.rampOwner = doc->colorRamps;
        }
    }
    if (withWater) {
        s.waterLevel = doc->mainWorld.fields.waterLevel;
        s.showWater = doc->mainWorld.fields.showWater != 0;
    }
    return s;
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderHeightfield(PacketRef heightfield) const {
    return Tellurix::RenderHeightfield(std::move(heightfield), Settings(true));
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderColorTable(PacketRef heightfield,
                                                                           bool withWater) const {
    // The flag is used twice: Settings leaves the water fields at their defaults when it is false,
    // and the converter is told separately.
    return Tellurix::RenderColorTable(std::move(heightfield), Settings(withWater), withWater);
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderShaded(PacketRef heightfield) const {
    return Tellurix::RenderShaded(std::move(heightfield), Settings(true));
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderShadedColor(PacketRef heightfield) const {
    return Tellurix::RenderShadedColor(std::move(heightfield), Settings(true));
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderTerrainCombo(PacketRef combo) const {
    return Tellurix::RenderTerrainCombo(std::move(combo), Settings(true));
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderTerrainCombo(PacketRef combo, int32_t viewMode) const {
    DisplaySettings s = Settings(true);
    // Replaces the mode in the local copy only, so the document's display mode stays as it is.
    s.viewMode = viewMode;
    return Tellurix::RenderTerrainCombo(std::move(combo), s);
}

// Takes nothing from Settings, so neither the document nor its ramp lock is touched; the grey
// conversion below works the same way.
std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderBitmapPacket(PacketRef bitmap) {
    return Tellurix::RenderBitmapPacket(std::move(bitmap));
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderHeightfieldGrey(PacketRef heightfield) {
    return Tellurix::RenderHeightfieldGrey(std::move(heightfield));
}

void CTellurixDoc::SetColorRows(int32_t terrain, int32_t mask) {
    {
        // The lock covers the terrain row because Settings reads it together with the ramps;
        // Settings does not use the mask row.
        std::lock_guard<std::mutex> g(rampLock);
        colorRow = terrain;
    }
    maskColorRow = mask;
}

} // namespace Tellurix
