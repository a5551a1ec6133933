#include "plugins/standard/dialogs/CorvexDialogs.h"

#include <QApplication>
#include <QFileDialog>

#include "gui/FileFilters.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/dialogs/ChooserDialog.h"
#include "plugins/standard/dialogs/ClampDialog.h"
#include "plugins/standard/dialogs/CombinerDialog.h"
#include "plugins/standard/dialogs/FileInputDialog.h"
#include "plugins/standard/dialogs/FileInputDrawing.h"
#include "plugins/standard/dialogs/FileOutputDialog.h"
#include "plugins/standard/dialogs/MathTransformDialog.h"
#include "plugins/standard/dialogs/SelectorDialogs.h"

namespace {

bool CorvexSaveFile(const std::string& current, const char* filter, std::string& chosen) {
    QString path = QFileDialog::getSaveFileName(nullptr, QString(), QString::fromStdString(current),
                                                QString::fromStdString(Tellurix::QtFileFilterString(filter ? filter : "")));
    if (path.isEmpty()) return false;
    chosen = path.toStdString();
    return true;
}

} // namespace

void RegisterCorvexDialogs() {
    // Drawing happens only inside a view's GL context.
    RegisterFileInputDrawing();
    // Headless programs load the library too: they keep the devices' headless answers.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    Corvex::SetDialogHook(FileOutput::kTag, &CFileoutDlg::RunHook);
    Corvex::SetDialogHook("FILI", &CFileInDlg::RunHook);
    OutputNames::SetSaveFileHook(&CorvexSaveFile);
    Corvex::SetDialogHook("CHOS", &CChooser::RunHook);
    Corvex::SetDialogHook("CLMP", &CClampDialog::RunHook);
    Corvex::SetDialogHook("MTRN", &TransformDlg::RunHook);
    Corvex::SetDialogHook("HSEL", &SelHeightDlg::RunHook);
    Corvex::SetDialogHook("SSEL", &SelSlopeDlg::RunHook);
    Corvex::SetDialogHook("COMB", &CCombineDlg::RunHook);
}
