#pragma once
// The dialogs that define a macro's interface: the port set-up of MacroIn / MacroOut with the
// port settings, and the parameter set-up of MacroParam with the type, range and label
// dialogs. Each is a thin window over its state in buildengine/macro/MacroSetup.h; every control
// that has an id carries it as its object name ("id4127").
#include <QDialog>

#include <string>
#include <vector>

#include "buildengine/macro/MacroSetup.h"
#include "gui/ControlId.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QWidget;
class Device;

namespace Tellurix {

class CPortSettingDlg : public QDialog {
public:
    CPortSettingDlg(const PortSettingState& state, QWidget* parent = nullptr);
    const PortSettingState& State() const { return state; }

private:
    PortSettingState state;
};

class PortSetupDlg : public QDialog {
public:
    // mode 0: the outputs of a MacroIn, 1: the inputs of a MacroOut, given as rows.
    PortSetupDlg(Device* device, int mode, std::vector<MacroPortRow> rows, QWidget* parent = nullptr);
    // The rows as OK left them.
    const std::vector<MacroPortRow>& Rows() const { return result; }
    int Mode() const { return mode; }
    void accept() override;

private:
    struct RowControls {
        QLineEdit* name;
        QPushButton* settings;
        QPushButton* remove;
    };
    void AddRowControls(int r);
    void OnAddPort();
    void OnSettings(int r);
    void OnDelete(int r, bool pressed);

    PortSetupState state;
    int mode;
    QGridLayout* grid = nullptr;
    QPushButton* addButton = nullptr;
    std::vector<RowControls> controls;
    std::vector<MacroPortRow> result;
};

class NewParamDlg : public QDialog {
public:
    explicit NewParamDlg(QWidget* parent = nullptr);
    // The parameter type of the checked button.
    int32_t Type() const;

private:
    std::vector<QRadioButton*> buttons;
};

class GiveParmNameDlg : public QDialog {
public:
    explicit GiveParmNameDlg(const QString& text, QWidget* parent = nullptr);
    QString Text() const;

private:
    QLineEdit* edit;
};

class EditParamDlg : public QDialog {
public:
    // Edits `parameter` and `description` in place on OK.
    EditParamDlg(Parameter& parameter, std::string& description, QWidget* parent = nullptr);
    void accept() override;

private:
    void RefillList();
    void OnAdd();
    void OnEdit();

    Parameter& parameter;
    std::string& description;
    EditParamState state;
    QLineEdit* minimum;
    QLineEdit* maximum;
    QListWidget* list;
    QPlainTextEdit* help;
};

class ParamSetupDlg : public QDialog {
public:
    ParamSetupDlg(MacroParam* device, const std::vector<MacroParameterRow>& rows, QWidget* parent = nullptr);
    const std::vector<MacroParameterRow>& Rows() const { return result; }
    const ParamSetupState& State() const { return state; }
    void accept() override;

private:
    struct RowControls {
        QLineEdit* name = nullptr;
        QWidget* value = nullptr;      // slider, check box, list or swatch; null for none
        QLineEdit* valueBox = nullptr; // integer and float rows
        QPushButton* config = nullptr;
        QPushButton* remove = nullptr;
    };
    void AddRowControls(int r);
    // Shows the row's working copy in its controls.
    void ShowValue(int r);
    void OnSlide(int r, int action);
    void OnValueRead(int r);
    void OnSwatch(int r);
    void OnConfig(int r);
    void OnDelete(int r, bool pressed);
    void OnAddParameter();

    MacroParam* device;
    ParamSetupState state;
    QGridLayout* grid = nullptr;
    QPushButton* addButton = nullptr;
    std::vector<RowControls> controls;
    std::vector<MacroParameterRow> result;
};

// Fills the port and parameter hooks of the macro devices with these dialogs.
void FillMacroSetupDialogHooks(MacroDialogHooks& hooks);

} // namespace Tellurix
