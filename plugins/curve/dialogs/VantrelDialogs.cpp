#include "plugins/curve/dialogs/VantrelDialogs.h"

#include <QApplication>

#include "plugins/curve/devices/HeightCurve.h"
#include "plugins/curve/dialogs/HeightCurveDialog.h"

void RegisterVantrelDialogs() {
    // Headless programs load the library too: they keep the device's headless answer.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    HeightCurve::SetDialogHook(&CHeightDialog::RunHook);
}
