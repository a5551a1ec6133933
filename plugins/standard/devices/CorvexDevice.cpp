/*
 * Gives device types shared helpers for seeds, record tags, guide inputs, output types and their
 * own dialogs. Dialog hooks sit in one mutex-guarded table keyed by 4-character tag, filled
 * through SetDialogHook and read through FindDialogHook. EditWithDialog drives a DialogSession,
 * whose Run looks up the hook, copies the parameters and calls the dialog. The result then decides
 * whether the device is marked changed, rolled back through Restore, or left alone. Run has to
 * come before Restore, because it takes the snapshot that Restore writes back.
 */
#include "plugins/standard/devices/CorvexDevice.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/GlobalAccess.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/DeviceWorld.h"

namespace Corvex {

void DestroyDevice(Device* device) { delete device; }

int32_t SeedTick() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    // The mask wraps the tick every 65536 ms: 70000 becomes 4464.
    return static_cast<int32_t>(ms & 0xFFFF);
}

bool StoreSeed(Device& device, const char* seedParameter, int seed) {
    // The clock is read only for seed 0; any other seed passes 0 as the last argument.
    return Tellurix::StoreSeedParameter(device, seedParameter, seed, seed == 0 ? SeedTick() : 0);
}

bool ReadRecordTag(const Device& device, Tellurix::BinaryReader& in) { return Tellurix::ReadDeviceTag(device, in); }

bool WriteRecordTag(const Device& device, Tellurix::BinaryWriter& out) { return Tellurix::WriteDeviceTag(device, out); }

HFieldRef RetrieveGuide(Device& device, int input, BuildContext& context) {
    HFieldRef field = CastToHField(device.RetrieveInput(input, context));
    if (!field) return field;
    if (field->Width() != context.area.width || field->Height() != context.area.height || !field->HasCells()) {
        char text[200];
        // snprintf cuts the text to the buffer, so long device or input names shorten the message
        // instead of overrunning it.
        std::snprintf(text, sizeof text, "%s: the %s grid (%d x %d) does not match the build's (%d x %d)",
                      device.GetName(), device.GetInputName(input), static_cast<int>(field->Width()),
                      static_cast<int>(field->Height()), static_cast<int>(context.area.width),
                      static_cast<int>(context.area.height));
        throw Tellurix::TXException(text);
    }
    return field;
}

// ---- dialog hooks ---------------------------------------------------------------------------

namespace {

struct HookEntry {
    char tag[4];
    DialogHook hook;
};

// One slot per device type of the library is enough; a few spare for hidden types.
constexpr size_t kHookSlots = 32;

struct HookTable {
    std::mutex lock;
    std::array<HookEntry, kHookSlots> entries{};
    size_t count = 0;
};

// The function-local static is built on first call, so hooks can be registered during static
// initialization of other files.
HookTable& Hooks() {
    static HookTable table;
    return table;
}

bool IsTag(const char* tag) { return tag && std::strlen(tag) == 4; }

} // namespace

bool SetDialogHook(const char* tag, DialogHook hook) {
    if (!IsTag(tag)) return false;
    HookTable& t = Hooks();
    std::lock_guard<std::mutex> guard(t.lock);
    for (size_t i = 0; i < t.count; ++i) {
        if (std::memcmp(t.entries[i].tag, tag, 4) != 0) continue;
        if (hook) {
            t.entries[i].hook = hook;
        } else {
            // The last entry fills the gap, so the used slots stay contiguous but their order may
            // change: removing slot 0 of 3 moves slot 2 there and leaves a count of 2.
            t.entries[i] = t.entries[t.count - 1];
            --t.count;
        }
        return true;
    }
    if (!hook) return true;
    // Tested only after the search, so a full table still lets a registered tag replace its hook.
    if (t.count == t.entries.size()) return false;
    std::memcpy(t.entries[t.count].tag, tag, 4);
    t.entries[t.count].hook = hook;
    ++t.count;
    return true;
}

// The lock is released on return, before the caller runs the hook, so an open dialog doesn't block
// the table.
DialogHook FindDialogHook(const char* tag) {
    if (!IsTag(tag)) return nullptr;
    HookTable& t = Hooks();
    std::lock_guard<std::mutex> guard(t.lock);
    for (size_t i = 0; i < t.count; ++i)
        if (std::memcmp(t.entries[i].tag, tag, 4) == 0) return t.entries[i].hook;
    return nullptr;
}

// ---- dialog sessions ------------------------------------------------------------------------

DialogSession::End DialogSession::Run() {
    DialogHook hook = FindDialogHook(device.GetTag());
    if (!hook) return NoDialog;
    snapshot = device.Parameters();
    bool changed = false;
    int result = hook(&device, &changed);
    if (result == 1) return Accepted;
    return changed ? CancelledChanged : CancelledClean;
}

void DialogSession::Restore() {
    ParameterList& list = device.Parameters();
    list = snapshot;
    // Set after the assignment, so the list points at this device whatever owner the copy carried.
    list.owner = &device;
}

bool EditWithDialog(Device& device, const LiveEditLock* editLock) {
    DialogSession session(device);
    switch (session.Run()) {
    case DialogSession::NoDialog:
        // The qualified call bypasses virtual dispatch; a plain call would re-enter an override
        // that itself calls EditWithDialog, without end.
        return device.Device::EditParameters();
    case DialogSession::Accepted:
        device.Changed();
        return true;
    case DialogSession::CancelledChanged:
        if (editLock) {
            // Held for the restore only; this hold ends with the block, before the application is
            // notified.
            auto hold = editLock->Lock();
            session.Restore();
        } else {
            session.Restore();
        }
        NotifyDeviceChanged(device);
        return false;
    case DialogSession::CancelledClean:
        break;
    }
    return false;
}

void RetypeOutput(Device& device, int output, int types) {
    device.SetOutputType(output, types);
    auto* port = dynamic_cast<OutputPort*>(device.GetPort(output, PK_OUTPUT));
    if (!port) return;
    // Copy: disconnecting changes the fan-out list.
    const std::vector<Port*> fed = port->FanOut();
    for (Port* p : fed) {
        // With accepted types 4 and new types 3 the masks share no bit, so the link goes; an input
        // whose mask is 0 is passed over.
        if (p && p->acceptedTypes != 0 && !(p->acceptedTypes & types)) {
            if (DeviceWorld* world = device.GetWorldForCoreWrite())
                world->DisconnectPort(&device, output, PK_OUTPUT);
            else
                port->Disconnect(nullptr);
            // Neither call above names p, only the output side, so one misfit input is enough to
            // end the loop.
            return;
        }
    }
}

void NotifyDeviceChanged(Device& device) {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->OnDeviceChanged(&device);
}

void RefreshPreviews() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->RefreshPreviews();
}

} // namespace Corvex
