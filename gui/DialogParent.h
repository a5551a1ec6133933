#pragma once
// The owner of a dialog opened from code that has no window of its own (hooks of Qt-free
// code): the modal dialog on top, else the active window, else none.
class QWidget;

namespace Tellurix {

QWidget* CurrentDialogParent();

} // namespace Tellurix
