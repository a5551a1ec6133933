#pragma once
// The name dialog (resource 166): a prompt (1049) and one edit (1021) of at most 22 bytes of
// UTF-8, for a device, a group or a saved render extent.
#include <QDialog>

#include "app/frame/NameDialogState.h"

class QLabel;
class QLineEdit;

namespace Tellurix {

class CSetName : public QDialog {
public:
    explicit CSetName(const NameDialogState& state, QWidget* parent = nullptr);

    // The edited name, cut to its field (what OK stores).
    std::string Name() const;
    QLineEdit* Edit() const { return edit; }

    // Opens the dialog modally; true and the new name on OK.
    static bool Run(NameDialogState& state, QWidget* parent);

private:
    NameDialogState state;
    QLabel* prompt = nullptr;
    QLineEdit* edit = nullptr;
};

} // namespace Tellurix
