#include "plugins/basic/devices/DeferredParameter.h"

#include "core/CoreInterfaces.h"
#include "core/GlobalAccess.h"
#include "core/device/Device.h"

namespace Brisel {

void DeferredParameterWrite::Post(Device& owner, ParameterValue value) {
    pending.store(value.raw, std::memory_order_release);
    GlobalAccess* access = Tellurix::GetGlobalAccess();
    Tellurix::AppCore* app = access ? access->app : nullptr;
    if (!app) return;
    if (queued.exchange(true, std::memory_order_acq_rel)) return;   // the queued one takes it
    app->PostRunFunction(&owner, Tellurix::MakeRunFunction([this, &owner] { Apply(owner); }));
}

ParameterValue DeferredParameterWrite::Pending() const {
    ParameterValue v;
    v.raw = pending.load(std::memory_order_acquire);
    return v;
}

void DeferredParameterWrite::Apply(Device& owner) {
    // Cleared before the value is read: a build posting meanwhile queues a fresh function.
    queued.store(false, std::memory_order_release);
    if (Parameter* p = owner.Parameters().Find(name)) p->value.raw = pending.load(std::memory_order_acquire);
}

} // namespace Brisel
