#pragma once
// What the core services forward to the open document and to its dialogs. The program's
// document implements these; headless runs and tests use HeadlessDocument / HeadlessUI.
#include <cstdint>
#include <memory>
#include <string>

class Device;

namespace Tellurix {

class CurvesInterface;   // core/CurvesInterface.h

// A store of packets that can write some of them to page files on request (result set 0).
class PageableStore {
public:
    // Pages out packets until at least `bytes` were released; answers the bytes released.
    virtual uint64_t PageOutBytes(uint64_t bytes) = 0;
protected:
    virtual ~PageableStore() = default;
};

// What the core asks of the document's build engine.
class BuildEngineStatus {
public:
    // True when no build is running (idle, stopped or failed, and no worker left).
    virtual bool IsFinished() = 0;
protected:
    virtual ~BuildEngineStatus() = default;
};

class DocumentInterface {
public:
    virtual ~DocumentInterface() = default;
    virtual float ParseDistance(const char* text, int mode) = 0;
    virtual float ParseElevation(const char* text) = 0;
    // The whole text as a distance or height, or false for a text that is none (Units.h).
    virtual bool ReadDistance(const char* text, int mode, float& out) = 0;
    virtual bool ReadElevation(const char* text, float& out) = 0;
    virtual std::string FormatDistance(float worldUnits, int type) = 0;
    virtual std::string FormatElevation(float normalised, int type) = 0;
    virtual bool IsBuildEngineFinished() = 0;
    virtual void ShowDeviceInLayout(Device* device) = 0;
    virtual void RequestPreviewRebuild() = 0;
    // Sends a view hint (with an optional device) to every view of the document.
    virtual void UpdateAllViews(int hint, Device* device) = 0;
    virtual void BuildWorld(Device* target, bool stayOnView) = 0;
    virtual void OnDeviceChanged(Device* device) = 0;
    // The colour ramp row the user chose (4096 entries), or null. While a build holds a pin
    // (PinBuildState), the row of the ramps current when the pin was taken; it stays valid
    // as long as the pin is held.
    virtual const uint32_t* GetColorRampRow() = 0;
    // Taken on the thread that starts a build and held until its last worker has ended: the
    // document's state that the build's devices read stays as it was at the start. Pins
    // taken while one is held share it. Null when the document has nothing to keep.
    virtual std::shared_ptr<const void> PinBuildState() { return nullptr; }
    // Result set 0 of the document's world, or null when there is none.
    virtual PageableStore* GetPagingStore() = 0;
    // Asks the GUI thread to process the run-function queue soon.
    virtual void PostRunFunctionMessage() = 0;
    // The device the user locked the preview on; null when the preview follows the changes.
    virtual Device* GetPreviewLockedDevice() { return nullptr; }
    // The preference "Preview_Size": preview cells along the longer side of the active extent.
    virtual int GetPreviewSize() { return 128; }
};

// The dialogs the user-interface core opens.
class UIServices {
public:
    virtual ~UIServices() = default;
    // The generic parameter dialog: answers the dialog result (TX_IDOK when confirmed) and
    // whether any parameter changed while it was open.
    virtual int RunGenericDialog(Device* device, bool* changed) = 0;
    // The name dialog: `name` holds the current name and receives the edited one.
    virtual bool RunNameDialog(std::string& name) = 0;
    virtual int ShowMessageBox(const char* text, const char* title, unsigned flags) = 0;
    virtual CurvesInterface* CreateCurveDialog() = 0;
    // The open and save file dialogs: true and the chosen path on OK. `filter` is a stored
    // filter text ("description|pattern;pattern|...||"), `defaultExtension` (".trd") is added
    // to a name typed without one, `fileName` is the initial name or folder. Without a window
    // they answer Cancel.
    virtual bool ChooseOpenFile(const char* /*defaultExtension*/, const char* /*fileName*/, const char* /*filter*/,
                                bool /*mustExist*/, std::string& /*chosen*/) {
        return false;
    }
    virtual bool ChooseSaveFile(const char* /*defaultExtension*/, const char* /*fileName*/, const char* /*filter*/,
                                bool /*promptOverwrite*/, std::string& /*chosen*/) {
        return false;
    }
};

} // namespace Tellurix
