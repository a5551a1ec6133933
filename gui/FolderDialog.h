#pragma once
// The folder browser of the desktop: a modal choice of an existing folder. Tests install a
// chooser of their own that answers without a window. And the outputs' save-file dialog.
#include <functional>
#include <string>

class QWidget;

namespace Tellurix {

// True and the chosen folder (ending with '/') on OK.
bool ChooseFolder(QWidget* parent, const std::string& title, const std::string& start, std::string& chosen);

using FolderChooser = std::function<bool(const std::string& title, const std::string& start, std::string& chosen)>;
// Null restores the system's dialog.
void SetFolderChooser(FolderChooser chooser);

// The save-file dialog of the output devices: true and the chosen path on OK. `filter` is a
// stored filter text ("description|pattern|...||").
bool ChooseSaveFile(const std::string& current, const char* filter, std::string& chosen, bool askToReplace = true);

} // namespace Tellurix
