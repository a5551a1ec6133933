#include "plugins/tiled/dialogs/TiledDialogs.h"

#include <QApplication>

#include "gui/FolderDialog.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/tiled/devices/CoverageMaker.h"
#include "plugins/tiled/devices/TiledFileInput.h"
#include "plugins/tiled/dialogs/CoverageDialog.h"
#include "plugins/tiled/dialogs/TiledInputDialog.h"
#include "plugins/tiled/dialogs/TiledInputDrawing.h"

namespace {

// The Text Output replaces its file without asking.
bool TextSaveFile(const std::string& current, const char* filter, std::string& chosen) {
    return Tellurix::ChooseSaveFile(current, filter, chosen, false);
}

} // namespace

void RegisterQuorvaneDialogs() {
    // Drawing happens only inside a view's GL context.
    RegisterTiledInputDrawing();
    // Headless programs load the library too: they keep the devices' headless answers.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    OutputNames::SetSaveFileHook(&TextSaveFile);
    Corvex::SetDialogHook(TiledFileInput::kTag, &TiledInputDlg::RunHook);
    Corvex::SetDialogHook(CoverageMaker::kTag, &DialogCoverage2::RunHook);
}
