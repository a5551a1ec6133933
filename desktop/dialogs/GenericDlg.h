#pragma once
// The generic parameter dialog (resource 104): the preset group, the origin group, one row per
// parameter (label 4127 + 3i, control 4128 + 3i, value box 4129 + 3i), OK, Cancel, Help and
// for macros "Enter Macro..". The rows, values and rules are the model's; this window holds the
// widgets and forwards their events.
#include <QDialog>

#include <vector>

#include "app/params/GenericDialogModel.h"

class QAbstractButton;
class QBoxLayout;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace Tellurix {

class GenericDlg : public QDialog {
public:
    // What the dialog asks for once it has closed.
    enum class After { Nothing, ShowInLayout, EnterMacro };

    GenericDlg(Device& device, QWidget* parent = nullptr);

    GenericDialogModel& Model() { return model; }
    After AfterClose() const { return after; }

    // Runs the dialog modally: TX_IDOK or TX_IDCANCEL, and whether anything changed; then
    // what the closing button asked for (the layout view, the macro's world).
    static int Run(Device* device, bool* changed, QWidget* parent);

private:
    struct RowWidgets {
        QLabel* label = nullptr;
        QWidget* control = nullptr;
        QLineEdit* valueBox = nullptr;
    };

    void BuildPresets(QBoxLayout* top);
    void BuildOrigin(QBoxLayout* top);
    void BuildRows(QBoxLayout* top);
    void BuildButtons(QBoxLayout* top);

    void ShowRow(int row, int keepSlider = -1);
    // After a change of `row`: its own value box, then the rows made with 0x8 or every row.
    void ShowAfter(int row, GenericDialogModel::Show show, int keepSlider = -1);
    void ShowAllRows();
    void ShowPresets();
    void ShowOrigin();
    void ApplyColourClick(int row);

    GenericDialogModel model;
    After after = After::Nothing;
    std::vector<RowWidgets> rows;
    QGroupBox* presetGroup = nullptr;
    QComboBox* presetCombo = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QLineEdit* originEdits[2] = {};
    QSpinBox* spins[2] = {};
    int spinValues[2] = {};
    QPushButton* centreButton = nullptr;
    QPushButton* setButton = nullptr;
    QAbstractButton* worldRadio = nullptr;
    QAbstractButton* localRadio = nullptr;
};

} // namespace Tellurix
