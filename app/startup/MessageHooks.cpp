#include "app/startup/MessageHooks.h"

#include <vector>

#include "app/doc/TellurixDoc.h"
#include "core/HostGlobalAccess.h"

namespace Tellurix {

bool IdleCallbackMap::Add(void* key, Callback fn) {
    return entries.emplace(key, std::move(fn)).second;
}

void IdleCallbackMap::Remove(void* key) { entries.erase(key); }

void IdleCallbackMap::CallAll() {
    // A callback may add or remove entries: walk the keys, looking each up again.
    std::vector<void*> keys;
    keys.reserve(entries.size());
    for (auto& [key, fn] : entries) keys.push_back(key);
    for (void* key : keys) {
        auto it = entries.find(key);
        if (it == entries.end() || !it->second) continue;
        Callback fn = it->second;
        fn(key);
    }
}

TabKeyAction TabKeyActionFor(bool shift, bool ctrl) {
    if (!ctrl) return TabKeyAction::MoveFocus;
    return shift ? TabKeyAction::NextView : TabKeyAction::PreviousView;
}

void MainThreadHooks::OnRunFunctionTimer() { app.ProcessRunFunctions(); }

void MainThreadHooks::OnPreviewStatus(int refresh, Device* device) {
    // A script's world is not the GUI thread's to read; the new project afterwards refreshes all.
    if (!doc || doc->ScriptHoldsWorld()) return;
    if (refresh == 1) {
        doc->UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
    } else if (device && device == doc->GetSelectedDevice()) {
        HintObject object;
        object.device = device;
        doc->UpdateAllViews(nullptr, ViewHint::DeviceChanged, &object);
    }
}

bool MainThreadHooks::OnIdle(bool frameworkWantsMore) {
    app.FlushLog();
    if (idleCallbacks.Empty()) return frameworkWantsMore;
    idleCallbacks.CallAll();
    return true;
}

void MainThreadHooks::Pump() {
    OnRunFunctionTimer();
    OnIdle(false);
}

} // namespace Tellurix
