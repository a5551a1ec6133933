/*
 * Ties device tags to the functions that run their dialogs, so a device is opened through its tag
 * rather than its dialog class. Registration has two parts: the drawing hook goes in for any
 * program, while the dialog hooks go in only when the application object is a QApplication, since
 * Qt widgets cannot exist without one. The other functions are small helpers for the dialogs
 * themselves.
 */
#include "plugins/standard/dialogs/CorvexDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QSpinBox>

#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/FolderDialog.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/dialogs/AdvancedPerlinDialog.h"
#include "plugins/standard/dialogs/BasicPerlinDialog.h"
#include "plugins/standard/dialogs/ChooserDialog.h"
#include "plugins/standard/dialogs/ClampDialog.h"
#include "plugins/standard/dialogs/ColorizerDialog.h"
#include "plugins/standard/dialogs/CombinerDialog.h"
#include "plugins/standard/dialogs/Erosion2Dialog.h"
#include "plugins/standard/dialogs/FileInputDialog.h"
#include "plugins/standard/dialogs/FileInputDrawing.h"
#include "plugins/standard/dialogs/FileOutputDialog.h"
#include "plugins/standard/dialogs/LegacyErosionDialog.h"
#include "plugins/standard/dialogs/MathTransformDialog.h"
#include "plugins/standard/dialogs/ParamBankDialog.h"
#include "plugins/standard/dialogs/SelectorDialogs.h"

namespace {

// Adapter with the plain signature the save-file hook takes; the chooser's answer and the chosen
// path pass through unchanged.
bool CorvexSaveFile(const std::string& current, const char* filter, std::string& chosen) {
    return Tellurix::ChooseSaveFile(current, filter, chosen);
}

} // namespace

void OnSetInLayout(QDialog* dialog, Device* device) {
    // The qualified call bypasses virtual dispatch, so an accept() override in the dialog's class
    // does not run on this path.
    dialog->QDialog::accept();
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->ShowDeviceInLayout(device);
}

QSpinBox* OriginStepper(int id) {
    auto* s = Tellurix::WithControlId(new QSpinBox, id);
    // The range is symmetric around the starting value 0, leaving equal room for steps either way.
    s->setRange(-1000000, 1000000);
    // Equal minimum and maximum fix the width: five characters in the current font plus 32 pixels.
    s->setMinimumWidth(s->fontMetrics().horizontalAdvance(QStringLiteral("-8888")) + 32);
    s->setMaximumWidth(s->minimumWidth());
    return s;
}

void OnDeviceHelp(const Device* device) {
    // A null device is ignored.
    if (device) Tellurix::ShowDeviceHelp(device->GetTag());
}

void RegisterCorvexDialogs() {
    // Drawing happens only inside a view's GL context.
    RegisterFileInputDrawing();
    // Headless programs load the library too: they keep the devices' headless answers.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    Corvex::SetDialogHook(FileOutput::kTag, &CFileoutDlg::RunHook);
    Corvex::SetDialogHook("FILI", &CFileInDlg::RunHook);
    Corvex::SetDialogHook("ERD2", &CErosionDlg2::RunHook);
    Corvex::SetDialogHook("EROD", &CErosionDlg::RunHook);
    Corvex::SetDialogHook("BPRL", &BasicPerlinDlg::RunHook);
    Corvex::SetDialogHook("APRL", &CAdvPerlinDlg::RunHook);
    // This hook has no tag: one function serves every caller.
    OutputNames::SetSaveFileHook(&CorvexSaveFile);
    Corvex::SetDialogHook("CHOS", &CChooser::RunHook);
    Corvex::SetDialogHook("CLMP", &CClampDialog::RunHook);
    Corvex::SetDialogHook("MTRN", &TransformDlg::RunHook);
    Corvex::SetDialogHook("HSEL", &SelHeightDlg::RunHook);
    Corvex::SetDialogHook("SSEL", &SelSlopeDlg::RunHook);
    Corvex::SetDialogHook("COMB", &CCombineDlg::RunHook);
    Corvex::SetDialogHook("P_BA", &CParamBankDlg::RunHook);
    Corvex::SetDialogHook("COG2", &ColorizeDlg2::RunHook);
}
