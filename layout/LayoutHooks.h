#pragma once
// What the layout shapes ask of the program around them: the document (its selected device,
// the terrain height under a point) and the dialogs that edit a line's lofting curve and a
// vertex's exact position. The program fills both when it starts; without them (headless
// runs, tests) nothing is selected, every height is 0 and every dialog answers Cancel.
#include <string>
#include <vector>

#include "layout/shapes/LayoutCurve.h"

class Device;

namespace Tellurix {

class LayoutDocument {
public:
    // The device selected in the document, or null.
    virtual Device* GetSelectedLayoutDevice() = 0;
    // The normalised terrain height under the world point, 0 where none is known.
    virtual float GetTerrainHeightAt(float x, float y) = 0;
    // Switches to the layout view with the generator as the edited layout.
    virtual void EditLayoutShapes(Device* generator) = 0;
protected:
    virtual ~LayoutDocument() = default;
};

// The document the shapes talk to; null (the default) for none.
void SetLayoutDocument(LayoutDocument* document);
LayoutDocument* GetLayoutDocument();

// Through the registered document: null without one.
Device* LayoutSelectedDevice();
// Through the registered document: 0 without one.
float LayoutTerrainHeightAt(float x, float y);

// What the lofting-curve editor gets: the curve (edited in place on OK), the terrain profile
// drawn behind it, and its settings.
struct LoftingCurveRequest {
    LayoutCurve curve;
    std::vector<float> terrainProfile;   // 576 heights along the path
    bool showPresets = false;
    bool fixedEndPoints = false;
    bool worldUnitLabels = true;
    float xScale = 1.0f;                 // the path length: x = 1 is this many world units
    int verticalExtent = 1;
};

// What the precise vertex dialog edits.
struct PreciseVertexFields {
    float x = 0.0f, y = 0.0f, value = 0.0f;
    bool valueEdited = false;            // the user entered a value
};

// The dialogs, filled by the GUI part when the program starts; each answers true for OK.
struct LayoutDialogHooks {
    bool (*editLoftingCurve)(LoftingCurveRequest& request) = nullptr;
    bool (*editPreciseVertex)(PreciseVertexFields& fields) = nullptr;
    // The name dialog in its render-extent mode: `name` is offered and, on OK, the entered one.
    bool (*nameRenderExtent)(std::string& name) = nullptr;
};

void SetLayoutDialogHooks(const LayoutDialogHooks& hooks);
LayoutDialogHooks GetLayoutDialogHooks();

} // namespace Tellurix
