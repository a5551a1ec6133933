#pragma once
// The one way a command, view or dialog changes the document's world (and the colour row
// stored with it). Opened before the change and ended after it, an edit starts from the
// present state (what the last edit, load, undo or redo left); its end compares the world
// with it (the records of devices whose edit stamp moved, the world's own fields), and when
// anything changed it moves the world's change stamp on (which makes the world modified),
// records one undo step holding the state before and after, hands the view engine the world's
// light, and then sends the hints it was given, in their order. An edit that changed nothing
// marks, records and sends nothing. A drag is one edit, ended when it ends. Loading, saving and applying undo
// steps are the document's own and do not come through here.
// An edit opened while another is open is a step of that one: it marks the world and sends
// its hints when it ends, and the outermost edit records the one undo step for all of them.
#include <cstdint>
#include <string>
#include <vector>

#include "app/doc/TellurixDoc.h"
#include "app/doc/ViewHint.h"
#include "core/device/DeviceEditScope.h"

class Device;

namespace Tellurix {

class DocumentEdit {
public:
    // An edit of the world or the document's stored settings.
    explicit DocumentEdit(CTellurixDoc& doc);
    // An edit of one device's values through its dialog (the device may sit inside a macro).
    DocumentEdit(CTellurixDoc& doc, const Device* device);
    // Ends the edit unless it was ended or dropped.
    ~DocumentEdit();
    DocumentEdit(const DocumentEdit&) = delete;
    DocumentEdit& operator=(const DocumentEdit&) = delete;

    // Edits ended one after the other under the same key, with no other edit, undo or redo
    // between them, make one undo step: a window's live changes while the user works in it.
    DocumentEdit& MergeUnder(const void* key);
    // Whether the device's dialog reported a change: what counts where no record tells.
    DocumentEdit& Reported(bool changed);
    // Sent when the edit ends, after the world was marked and recorded.
    DocumentEdit& Hint(ViewHint hint, Device* device = nullptr, DocumentObserver* sender = nullptr);
    // At its end the previews rebuild and PreviewsRestarted is sent (after the other hints).
    DocumentEdit& RestartPreviews();
    // An edit of the graph (devices, links, routes): at its end the previews rebuild, then
    // PreviewsRestarted and GraphEdited are sent.
    DocumentEdit& Graph();
    // The main world, to change while the edit is open.
    DeviceWorld& World();
    // The world of the graph editor's active tab (the main world or a macro's).
    DeviceWorld* ActiveWorld();
    // The world holding the device (the main world or a macro's), or null when it has none.
    DeviceWorld* WorldOf(const Device* device);
    // The device to change, from the world holding it; null when it is in none.
    Device* Writable(const Device* device);
    // Marks the device and what it feeds not built (while an edit of the device's values is
    // open, only when its record changed).
    DocumentEdit& DeviceChanged(const Device* device);
    // Ends the edit without its hints: a change made after all is still recorded.
    void Drop();
    // Ends the edit now; true when it was one (the world is marked).
    bool End();

private:
    struct PendingHint {
        ViewHint hint;
        Device* device;
        DocumentObserver* sender;
    };
    void Open();
    void SendHints();
    CTellurixDoc& doc;
    Device* device = nullptr;
    // The device's change reports count only when its record changed.
    DeviceEditScope deviceScope{device};
    bool outermost = false;
    bool reported = true;
    bool open = true;
    bool restartPreviews = false;
    bool graphEdited = false;
    const void* mergeKey = nullptr;
    CTellurixDoc::DocState before;
    CTellurixDoc::EditPlace place;   // where the outermost edit was opened
    std::vector<PendingHint> hints;
};

} // namespace Tellurix
