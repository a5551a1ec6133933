/*
 * Asks the user for a folder or a save file. Folder requests go to an installed chooser when there
 * is one, else to Qt's dialog; save requests always use Qt's. The caller's result is written only
 * on success, so cancelling leaves it as it was.
 */
#include "gui/FolderDialog.h"

#include <QFileDialog>

#include "core/platform/Paths.h"
#include "gui/FileFilters.h"

namespace Tellurix {

namespace {
FolderChooser& InstalledChooser() {
    static FolderChooser chooser;
    return chooser;
}
} // namespace

// An empty chooser brings Qt's dialog back.
void SetFolderChooser(FolderChooser chooser) { InstalledChooser() = std::move(chooser); }

bool ChooseFolder(QWidget* parent, const std::string& title, const std::string& start, std::string& chosen) {
    std::string folder;
    if (const FolderChooser& chooser = InstalledChooser()) {
        if (!chooser(title, start, folder)) return false;
    } else {
        const QString picked = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                                 QString::fromStdString(start));
        if (picked.isEmpty()) return false;
        folder = picked.toStdString();
    }
    // A chooser may answer true yet leave the folder empty; that counts as cancelled.
    if (folder.empty()) return false;
    chosen = Paths::EnsureTrailingSeparator(folder);
    return true;
}

bool ChooseSaveFile(const std::string& current, const char* filter, std::string& chosen, bool askToReplace) {
    // Qt asks before replacing an existing file unless the caller turns that off.
    QString path = QFileDialog::getSaveFileName(nullptr, QString(), QString::fromStdString(current),
                                                QString::fromStdString(QtFileFilterString(filter ? filter : "")),
                                                nullptr, askToReplace ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return false;
    chosen = path.toStdString();
    return true;
}

} // namespace Tellurix
