#pragma once
// The dialogs of a run with a window: Qt message boxes and file dialogs, owned by the main
// window once it exists, the name dialog, the generic parameter dialog and the curve editor.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "core/HeadlessDocument.h"

namespace Tellurix {

// The buttons of a box with these TX_MB_* flags, left to right, with the TX_ID* answer of
// each; the icon; which button is the default.
struct MessageBoxLayout {
    struct Button {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<Button> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    size_t defaultIndex = 0;
};
MessageBoxLayout MessageBoxLayoutFor(unsigned flags);

class QtUIServices : public HeadlessUI {
public:
    int ShowMessageBox(const char* text, const char* title, unsigned flags) override;
    bool ChooseOpenFile(const char* defaultExtension, const char* fileName, const char* filter, bool mustExist,
                        std::string& chosen) override;
    bool ChooseSaveFile(const char* defaultExtension, const char* fileName, const char* filter, bool promptOverwrite,
                        std::string& chosen) override;
    // The device-name dialog; true and the new name on OK.
    bool RunNameDialog(std::string& name) override;
    // The generic parameter dialog, modal: TX_IDOK or TX_IDCANCEL and whether it changed.
    int RunGenericDialog(Device* device, bool* changed) override;
    // A new curve editor (CommonCurveDialog), released through its interface; null when it
    // cannot be allocated.
    CurvesInterface* CreateCurveDialog() override;

    // The window that owns the boxes and dialogs (the main window once it exists).
    void SetOwner(QWidget* owner) { this->owner = owner; }
    QWidget* Owner() const { return owner; }
    // The parent of a box or dialog shown now: the modal dialog on top while one is open
    // (a box under the main window would drop that dialog behind it), else the owner.
    QWidget* Parent() const;

private:
    QPointer<QWidget> owner;
    QString lastFolder;   // of the last file chosen in a file dialog
};

} // namespace Tellurix
