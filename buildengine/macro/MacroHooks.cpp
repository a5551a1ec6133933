#include "buildengine/macro/MacroHooks.h"

#include <atomic>
#include <mutex>

namespace Tellurix {

namespace {
// Read from build threads (IsWorldOpen) while the GUI thread may set it at start-up.
std::atomic<MacroDocument*> gDocument{nullptr};
std::mutex gHooksLock;
MacroDialogHooks gHooks;
} // namespace

void SetMacroDocument(MacroDocument* document) { gDocument.store(document, std::memory_order_release); }
MacroDocument* GetMacroDocument() { return gDocument.load(std::memory_order_acquire); }

void SetMacroDialogHooks(const MacroDialogHooks& hooks) {
    std::lock_guard<std::mutex> g(gHooksLock);
    gHooks = hooks;
}

MacroDialogHooks GetMacroDialogHooks() {
    std::lock_guard<std::mutex> g(gHooksLock);
    return gHooks;
}

} // namespace Tellurix
