#pragma once
// The one way a command, view or dialog changes a world. Opened before the change and ended
// after it, an edit moves the world's change stamp on (which is what makes the world
// modified), records one undo step and then sends the hints it was given, in their order.
// Loading, saving and applying undo steps are the document's own and do not come through here.
// An edit opened while another is open is a step of that one: it marks the world and sends its
// hints when it ends, and the outermost edit records the one undo step for all of them.
#include <cstdint>
#include <vector>

#include "app/doc/ViewHint.h"

class Device;

namespace Tellurix {

class CTellurixDoc;

class DocumentEdit {
public:
    // An edit of the world as a whole: its end records a snapshot of the main world.
    explicit DocumentEdit(CTellurixDoc& doc);
    // An edit of one device's values: its record (or, inside a macro, the record of the main
    // world's device that holds it) is taken now, and an end that finds it as it was marks,
    // records and sends nothing.
    DocumentEdit(CTellurixDoc& doc, Device* device);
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
    // Nothing was changed after all: the edit ends without a mark, a record or hints.
    void Drop();
    // Ends the edit now; true when it was one (the world is marked).
    bool End();

private:
    struct PendingHint {
        ViewHint hint;
        Device* device;
        DocumentObserver* sender;
    };
    CTellurixDoc& doc;
    Device* device = nullptr;
    Device* holder = nullptr;   // the main world's device whose record is compared
    bool deviceEdit = false;
    bool reported = true;
    bool open = true;
    bool restartPreviews = false;
    const void* mergeKey = nullptr;
    std::vector<uint8_t> before;
    std::vector<PendingHint> hints;
};

} // namespace Tellurix
