/*
 * Finds the owner at call time; null when no window is active.
 */
#include "gui/DialogParent.h"

#include <QApplication>

namespace Tellurix {

QWidget* CurrentDialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

} // namespace Tellurix
