#include "plugins/tiled/dialogs/TiledDialogs.h"

#include <QApplication>

#include "gui/FolderDialog.h"
#include "plugins/standard/devices/FileOutput.h"

namespace {

// The Text Output replaces its file without asking.
bool TextSaveFile(const std::string& current, const char* filter, std::string& chosen) {
    return Tellurix::ChooseSaveFile(current, filter, chosen, false);
}

} // namespace

void RegisterQuorvaneDialogs() {
    // Headless programs load the library too: they keep the devices' headless answers.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    OutputNames::SetSaveFileHook(&TextSaveFile);
}
