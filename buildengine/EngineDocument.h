#pragma once
// A document without a window that owns the build and preview engines of its world: what
// headless runs and tests use where the program's document would run the build status
// dialog. BuildWorld runs a normal build to its end on the calling thread and then runs the
// functions the build posted (the "Build Ending" step). Without views nothing asks for
// previews: the preview engine builds only when called.
#include <string>

#include "buildengine/BuildEngine.h"
#include "buildengine/PreviewEngine.h"
#include "buildengine/automation/AutomationDocument.h"
#include "buildengine/automation/AutomationEngine.h"
#include "core/HeadlessDocument.h"

namespace Tellurix {

class EngineDocument : public HeadlessDocument, public AutomationDocument {
public:
    // `world` (not owned) may be set later through SetWorld.
    explicit EngineDocument(DeviceWorld* world = nullptr);
    ~EngineDocument() override;

    void SetWorld(DeviceWorld* w);
    // Nothing while a build runs. Otherwise builds the world (target null) or what the target
    // needs, waits for the end, logs a failure with its cause and runs the posted functions.
    void BuildWorld(Device* target, bool stayOnView) override;

    // ---- AutomationDocument ----
    // Loads into the world set with SetWorld (false without one).
    bool LoadWorld(std::istream& in, const std::string& folder) override;
    DeviceWorld* GetMainWorld() override { return world; }
    BuildEngine* GetBuildEngine() override { return &engine; }
    PreviewEngine* GetPreviewEngine() override { return &previews; }
    // No views: no previews.
    void RequestPreviewRebuild() override { HeadlessDocument::RequestPreviewRebuild(); }
    bool AllowDeviceThreading() override { return allowDeviceThreading; }
    AutomationEngine* GetAutomationEngine() override { return &automation; }

    bool allowDeviceThreading = true;   // "Allow Device Threading"
    int buildThreadMax = 0;             // "Build_thread_max"; 0: the number of processors
    BuildEngine engine;
    PreviewEngine previews;
    AutomationEngine automation;        // its document is this one
    std::string lastBuildFailure;       // what the last BuildWorld reported ("" after success)
};

} // namespace Tellurix
