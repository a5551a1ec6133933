#pragma once
#include "core/device/DeviceFrame.h"
// The frame that every device type of the standard library follows: identity (tag, create
// function, the library's one destroy function), the record head check, seeds, and the
// binding of a type's own dialog.
//
// Dialogs are Qt code and live apart from the device code (the unit tests link the device
// code only). A type's EditParameters reaches its dialog through a hook registered under the
// type's tag; the dialog part of the plug-in registers its hooks when the library is loaded.
// While no hook is registered for a tag, the type falls back to the generic parameter dialog
// of the user-interface core (Device::EditParameters).
#include <cstdint>
#include <mutex>
#include <new>

#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/device/ParameterList.h"
#include "core/packet/PacketRef.h"

class BuildContext;

namespace Tellurix {
class BinaryReader;
class BinaryWriter;
}

namespace Corvex {

// The destroy function shared by every type of the library: deletes through the virtual
// destructor, so the library frees what it allocated. Null is ignored.
void DestroyDevice(Device* device);

// The create function of a type: null when the object cannot be allocated or constructed.
template <class T>
Device* CreateDevice() {
    return Tellurix::NewDeviceOrNull<T>();
}

// The low 16 bits of a millisecond tick (0 .. 65535): the default of a new device's seed and
// the seed drawn when RandomizeSeed is given 0.
int32_t SeedTick();

// RandomizeSeed for a type with an integer seed parameter: seed 0 draws SeedTick(); the value
// is stored without clamping, then the device is marked changed. True.
bool StoreSeed(Device& device, const char* seedParameter, int seed);

// Reads the record's 4-byte tag: false when it is not the device's own (nothing more is read).
bool ReadRecordTag(const Device& device, Tellurix::BinaryReader& in);
bool WriteRecordTag(const Device& device, Tellurix::BinaryWriter& out);

// The heightfield at a secondary input (a guide) for this build, null when the input is not
// connected or holds no heightfield. A field of another grid than the build's would be read
// past its end or at the wrong cells: it raises Tellurix::TXException naming the input.
HFieldRef RetrieveGuide(Device& device, int input, BuildContext& context);

// ---- dialogs ------------------------------------------------------------------------------

// Runs a type's own dialog modally on the device, which it edits live (each control change
// writes the parameters and notifies the application). Answers 1 when the dialog was closed
// with OK, anything else otherwise, and sets *changed when the dialog edited something.
using DialogHook = int (*)(Device* device, bool* changed);

// Registers (or, with null, removes) the dialog of the type with this 4-character tag.
// False for a tag that is not 4 characters or when the table is full.
bool SetDialogHook(const char* tag, DialogHook hook);
// The dialog registered for the tag, or null.
DialogHook FindDialogHook(const char* tag);

// One run of a type's own dialog, with the snapshot of the parameter list that a cancel puts
// back (the parameters only: members outside the list keep the dialog's edits).
class DialogSession {
public:
    enum End {
        NoDialog,         // no hook for the tag: nothing ran
        Accepted,         // closed with OK
        CancelledChanged, // closed otherwise after edits: the caller restores the snapshot
        CancelledClean,   // closed otherwise without edits
    };

    explicit DialogSession(Device& device) : device(device) {}

    // Takes the snapshot and runs the dialog registered for the device's tag.
    End Run();
    const ParameterList& Snapshot() const { return snapshot; }
    // Puts the snapshot back into the device (its owner stays the device).
    void Restore();

private:
    Device& device;
    ParameterList snapshot;
};

// A device whose dialog edits its parameters live on the GUI thread while a preview may be
// building it. The dialog holds the lock while it writes; a build reads what it needs under
// the lock once at its start (a snapshot) and never looks at the stored values again.
class LiveEditLock {
public:
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(lock); }

private:
    // Recursive: a dialog may ask for a preview that builds on the GUI thread while it holds it.
    mutable std::recursive_mutex lock;
};

// The library's edit convention: the type's own dialog on a snapshot; OK marks the device
// changed (true); any other end after edits restores the snapshot (under `editLock` when
// given) and notifies the application (false). Without a registered dialog: the generic
// dialog (Device's default).
bool EditWithDialog(Device& device, const LiveEditLock* editLock = nullptr);

// Output `output` accepts `types` from now on; an input linked to it that accepts some types
// but none of the new ones is unlinked (through the device's world when it has one).
void RetypeOutput(Device& device, int output, int types);

// Application notifications that dialog endings send; nothing without an application core.
void NotifyDeviceChanged(Device& device);
void RefreshPreviews();

} // namespace Corvex
