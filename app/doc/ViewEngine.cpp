#include "app/doc/TellurixDoc.h"

namespace Tellurix {

void CTellurixDoc::SetColorRows(int32_t terrainRow, int32_t maskRow) {
    {
        // Builds read the row under the lock (PinBuildState).
        std::lock_guard<std::mutex> g(rampLock);
        colorRow = terrainRow;
    }
    maskColorRow = maskRow;
}

DisplaySettings CTellurixDoc::InternalViewEngine::Settings() const {
    DisplaySettings s;
    s.viewMode = displayMode;
    for (int i = 0; i < 3; ++i) s.light[i] = light[i];
    if (!doc) return s;
    std::shared_ptr<const ColorRampSet> ramps = doc->GetColorRamps();
    s.ramp = ramps ? ramps->Row(doc->colorRow) : nullptr;
    s.rampHolder = std::move(ramps);
    s.waterLevel = doc->mainWorld.waterLevel;
    s.water = doc->mainWorld.showWater;
    return s;
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderHeightfield(PacketRef heightfield) const {
    return Tellurix::RenderHeightfield(std::move(heightfield), Settings());
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderColorTable(PacketRef heightfield, bool withWater) const {
    return Tellurix::RenderColorTable(std::move(heightfield), Settings(), withWater);
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderShaded(PacketRef heightfield) const {
    return Tellurix::RenderShaded(std::move(heightfield), Settings());
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderShadedColor(PacketRef heightfield) const {
    return Tellurix::RenderShadedColor(std::move(heightfield), Settings());
}

std::unique_ptr<Bitmap> CTellurixDoc::InternalViewEngine::RenderTerrainCombo(PacketRef combination) const {
    return Tellurix::RenderTerrainCombo(std::move(combination), Settings());
}

} // namespace Tellurix
