#pragma once
// The document and dialogs of a run without a window, and recording variants for tests.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/DocumentInterface.h"

class DeviceWorld;

namespace Tellurix {

class HeadlessDocument : public DocumentInterface {
public:
    float ParseDistance(const char* text, int mode) override;
    float ParseElevation(const char* text) override;
    bool ReadDistance(const char* text, int mode, float& out) override;
    bool ReadElevation(const char* text, float& out) override;
    std::string FormatDistance(float worldUnits, int type) override;
    std::string FormatElevation(float normalised, int type) override;
    // The engine's answer when one is set, else `buildFinished`.
    bool IsBuildEngineFinished() override { return buildEngine ? buildEngine->IsFinished() : buildFinished; }
    void ShowDeviceInLayout(Device*) override {}
    void RequestPreviewRebuild() override {}
    void UpdateAllViews(int, Device*) override {}
    void BuildWorld(Device*, bool) override {}
    void OnDeviceChanged(Device*) override {}
    const uint32_t* GetColorRampRow() override { return nullptr; }
    // Result set 0 of `world` when one is set, else `pagingStore`.
    PageableStore* GetPagingStore() override;
    void PostRunFunctionMessage() override {}
    Device* GetPreviewLockedDevice() override { return previewLocked; }
    int GetPreviewSize() override { return previewSize; }

    bool buildFinished = true;
    BuildEngineStatus* buildEngine = nullptr;   // the document's build engine, not owned
    Device* previewLocked = nullptr;            // not owned
    int previewSize = 128;
    PageableStore* pagingStore = nullptr;
    DeviceWorld* world = nullptr;   // the document's world, not owned
};

// Records every forwarded call as a line of text ("OnDeviceChanged", "UpdateAllViews 31" ...).
class RecordingDocument : public HeadlessDocument {
public:
    void ShowDeviceInLayout(Device* d) override;
    void RequestPreviewRebuild() override;
    void UpdateAllViews(int hint, Device* d) override;
    void BuildWorld(Device* target, bool stayOnView) override;
    void OnDeviceChanged(Device* d) override;
    void PostRunFunctionMessage() override;
    std::vector<std::string> Calls();
    void ClearCalls();
private:
    void Record(const std::string& line);
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Message boxes are logged and answered with their default button; dialogs change nothing.
class HeadlessUI : public UIServices {
public:
    int RunGenericDialog(Device*, bool* changed) override;
    bool RunNameDialog(std::string&) override { return false; }
    int ShowMessageBox(const char* text, const char* title, unsigned flags) override;
    CurvesInterface* CreateCurveDialog() override { return nullptr; }
};

// Scripted answers for tests: each call takes the next queued answer, else the default.
class ScriptedUI : public HeadlessUI {
public:
    struct DialogAnswer { int result; bool changed; };
    int RunGenericDialog(Device* device, bool* changed) override;
    bool RunNameDialog(std::string& name) override;
    int ShowMessageBox(const char* text, const char* title, unsigned flags) override;

    std::deque<DialogAnswer> dialogAnswers;
    std::deque<std::string> names;          // answers of the name dialog (OK with this text)
    std::deque<int> boxAnswers;
    std::vector<std::string> boxTexts;      // every message box shown: "title|text"
};

} // namespace Tellurix
