/*
 * Keeps one document pointer and one set of dialog callbacks for the whole program, and answers
 * queries with null or 0 while no document is registered.
 */
#include "layout/LayoutHooks.h"

#include <atomic>
#include <mutex>

namespace Tellurix {

namespace {
std::atomic<LayoutDocument*> gDocument{nullptr};
std::mutex gHooksLock;
LayoutDialogHooks gHooks;
} // namespace

void SetLayoutDocument(LayoutDocument* document) { gDocument.store(document, std::memory_order_release); }
LayoutDocument* GetLayoutDocument() { return gDocument.load(std::memory_order_acquire); }

Device* LayoutSelectedDevice()
{
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces it
    // meanwhile.
    LayoutDocument* d = GetLayoutDocument();
    return d ? d->GetSelectedLayoutDevice() : nullptr;
}

float LayoutTerrainHeightAt(float x, float y)
{
    LayoutDocument* d = GetLayoutDocument();
    return d ? d->GetTerrainHeightAt(x, y) : 0.0f;
}

void SetLayoutDialogHooks(const LayoutDialogHooks& hooks)
{
    std::lock_guard<std::mutex> g(gHooksLock);
    gHooks = hooks;
}

LayoutDialogHooks GetLayoutDialogHooks()
{
    std::lock_guard<std::mutex> g(gHooksLock);
    return gHooks;
}

} // namespace Tellurix
