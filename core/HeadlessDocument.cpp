/*
 * Stands in for the program's document and dialogs when there is no window. Text conversions go to
 * Units with default settings built for each call, so no user preference affects them. The
 * recording document turns notifications into text lines under a mutex, and a test reads them back
 * through Calls. The scripted dialogs take the front entry of a queue filled beforehand and fall
 * back to a default once it is empty.
 */
#include "core/HeadlessDocument.h"

#include <cstdio>

#include "core/GlobalAccess.h"
#include "core/Units.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

float HeadlessDocument::ParseDistance(const char* text, int mode) {
    return Units::ParseDistance(text, mode, UnitSettings{});
}
float HeadlessDocument::ParseElevation(const char* text) {
    return Units::ParseElevation(text, UnitSettings{});
}
bool HeadlessDocument::ReadDistance(const char* text, int mode, float& out) {
    return Units::ReadDistance(text, mode, UnitSettings{}, out);
}
bool HeadlessDocument::ReadElevation(const char* text, float& out) {
    return Units::ReadElevation(text, UnitSettings{}, out);
}
std::string HeadlessDocument::FormatDistance(float v, int type) {
    return Units::FormatDistance(v, type, UnitSettings{});
}
std::string HeadlessDocument::FormatElevation(float v, int type) {
    return Units::FormatElevation(v, type, UnitSettings{});
}

PageableStore* HeadlessDocument::GetPagingStore() {
    // A world without result set 0 also falls through to pagingStore, which may itself be null.
    if (world)
        if (BuildResultSet* set = world->GetResultSet(0)) return set;
    return pagingStore;
}

static std::string Ptr(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

void RecordingDocument::Record(const std::string& line) {
    std::lock_guard<std::mutex> g(mutex);
    calls.push_back(line);
}
void RecordingDocument::ShowDeviceInLayout(Device* d) { Record("ShowDeviceInLayout " + Ptr(d)); }
void RecordingDocument::RequestPreviewRebuild() { Record("RequestPreviewRebuild"); }
void RecordingDocument::UpdateAllViews(int hint, Device* d) {
    // A null device is left out here, so hint 31 alone gives "UpdateAllViews 31"; the other lines
    // that carry a device print its pointer even when it is null.
    Record("UpdateAllViews " + std::to_string(hint) + (d ? " " + Ptr(d) : std::string()));
}
void RecordingDocument::BuildWorld(Device* target, bool stay) {
    Record("BuildWorld " + Ptr(target) + (stay ? " stay" : ""));
}
void RecordingDocument::OnDeviceChanged(Device* d) { Record("OnDeviceChanged " + Ptr(d)); }
void RecordingDocument::PostRunFunctionMessage() { Record("PostRunFunctionMessage"); }
std::vector<std::string> RecordingDocument::Calls() {
    std::lock_guard<std::mutex> g(mutex);
    // The copy is made before the guard unlocks, so the caller holds a snapshot that later records
    // do not change.
    return calls;
}
void RecordingDocument::ClearCalls() {
    std::lock_guard<std::mutex> g(mutex);
    calls.clear();
}

int HeadlessUI::RunGenericDialog(Device*, bool* changed) {
    if (changed) *changed = false;
    return TX_IDCANCEL;
}

int HeadlessUI::ShowMessageBox(const char* text, const char* title, unsigned flags) {
    int answer = DefaultMessageBoxAnswer(flags);
    // Null pointers are replaced first because a std::string cannot be built from null. A null
    // title with the text "Full" gives "Message: Full".
    std::string line = std::string(title && *title ? title : "Message") + ": " + (text ? text : "");
    // Without a record or an application core there is no log to write to, so the line goes to
    // standard output.
    if (GlobalAccess* ga = GetGlobalAccess(); ga && ga->app) ga->app->Log(0, line.c_str());
    else std::printf("%s\n", line.c_str());
    return answer;
}

int ScriptedUI::RunGenericDialog(Device* device, bool* changed) {
    if (dialogAnswers.empty()) return HeadlessUI::RunGenericDialog(device, changed);
    DialogAnswer a = dialogAnswers.front();
    dialogAnswers.pop_front();
    if (changed) *changed = a.changed;
    return a.result;
}

bool ScriptedUI::RunNameDialog(std::string& name) {
    // An empty queue counts as Cancel, and name keeps what the caller passed in.
    if (names.empty()) return false;
    name = names.front();
    names.pop_front();
    return true;
}

int ScriptedUI::ShowMessageBox(const char* text, const char* title, unsigned flags) {
    // Recorded before an answer is chosen, so boxes answered by default are listed too. A missing
    // title stays empty here: null and "Full" give "|Full".
    boxTexts.push_back(std::string(title ? title : "") + "|" + (text ? text : ""));
    if (boxAnswers.empty()) return DefaultMessageBoxAnswer(flags);
    int a = boxAnswers.front();
    boxAnswers.pop_front();
    return a;
}

} // namespace Tellurix
