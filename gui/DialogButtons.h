#pragma once
// The OK / Cancel buttons of the program's dialogs.
class QDialog;
class QDialogButtonBox;
class QLayout;

namespace Tellurix {

// Adds to `layout` a button box of "OK" (control id 1) and "Cancel" (2) that accepts and
// rejects `dialog`; answers the box, for further buttons.
QDialogButtonBox* AddOkCancelButtons(QDialog* dialog, QLayout* layout);

} // namespace Tellurix
