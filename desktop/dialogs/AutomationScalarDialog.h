#pragma once
// The automation scalar dialog (resource 183): the variable name (1021, at most 255 bytes), the
// default value on a slider of 64 steps (1024) and its text (1022, display only).
#include <QDialog>

#include "app/frame/AutomationScalarDialogState.h"

class QLineEdit;
class QSlider;

namespace Tellurix {

class CAutomationScalarDlg : public QDialog {
public:
    explicit CAutomationScalarDlg(const AutomationScalarDialogState& state, QWidget* parent = nullptr);

    // What OK stores: the name edit's text and the slider position / 63.
    AutomationScalarDialogState Accepted() const;

    // The automation scalar's edit hook: true and the new values on OK.
    static bool Edit(std::string& name, float& value);

private:
    AutomationScalarDialogState state;
    QLineEdit* nameEdit = nullptr;
    QSlider* slider = nullptr;
    QLineEdit* valueText = nullptr;
};

} // namespace Tellurix
