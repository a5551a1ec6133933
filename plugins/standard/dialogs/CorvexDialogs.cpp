#include "plugins/standard/dialogs/CorvexDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>

#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "gui/DeviceHelp.h"
#include "gui/FileFilters.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/dialogs/AdvancedPerlinDialog.h"
#include "plugins/standard/dialogs/BasicPerlinDialog.h"
#include "plugins/standard/dialogs/FileInputDialog.h"
#include "plugins/standard/dialogs/FileInputDrawing.h"
#include "plugins/standard/dialogs/FileOutputDialog.h"

namespace {

bool CorvexSaveFile(const std::string& current, const char* filter, std::string& chosen) {
    QString path = QFileDialog::getSaveFileName(nullptr, QString(), QString::fromStdString(current),
                                                QString::fromStdString(Tellurix::QtFileFilterString(filter ? filter : "")));
    if (path.isEmpty()) return false;
    chosen = path.toStdString();
    return true;
}

} // namespace

void OnSetInLayout(QDialog* dialog, Device* device) {
    dialog->QDialog::accept();
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->ShowDeviceInLayout(device);
}

void OnDeviceHelp(const Device* device) {
    if (device) Tellurix::ShowDeviceHelp(device->GetTag());
}

void RegisterCorvexDialogs() {
    // Drawing happens only inside a view's GL context.
    RegisterFileInputDrawing();
    // Headless programs load the library too: they keep the devices' headless answers.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    Corvex::SetDialogHook(FileOutput::kTag, &CFileoutDlg::RunHook);
    Corvex::SetDialogHook("FILI", &CFileInDlg::RunHook);
    Corvex::SetDialogHook("BPRL", &BasicPerlinDlg::RunHook);
    Corvex::SetDialogHook("APRL", &CAdvPerlinDlg::RunHook);
    OutputNames::SetSaveFileHook(&CorvexSaveFile);
}
