/*
 * Edits a name and a value in a modal dialog, with the conversions between value, slider position
 * and text left to AutomationScalarDialogState. Edit() copies the caller's values into a state,
 * the constructor fills the widgets from it, and Accepted() reads the widgets back once the user
 * has pressed OK.
 */
#include "desktop/dialogs/AutomationScalarDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "desktop/dialogs/Utf8BytesValidator.h"
#include "gui/DialogButtons.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

CAutomationScalarDlg::CAutomationScalarDlg(const AutomationScalarDialogState& initial, QWidget* parent)
    : QDialog(parent), state(initial) {
    setObjectName("id183");
    setWindowTitle("Automation Scalar");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Variable Name", this);
    auto* groupLayout = new QVBoxLayout(group);
    nameEdit = new QLineEdit(group);
    nameEdit->setObjectName("id1021");
    nameEdit->setValidator(new Utf8BytesValidator(kAutomationScalarNameMaxBytes, nameEdit));
    // QLineEdit checks typed text against its validator but not text given to setText, so a name
    // that is too long has to be cut here.
    nameEdit->setText(QString::fromStdString(CutUtf8(state.name, kAutomationScalarNameMaxBytes)));
    groupLayout->addWidget(nameEdit);
    groupLayout->addWidget(new QLabel("Default value, used when no automation script is running:", group));
    auto* row = new QHBoxLayout;
    slider = new QSlider(Qt::Horizontal, group);
    slider->setObjectName("id1024");
    slider->setRange(0, kAutomationScalarSliderMax);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setValue(AutomationScalarDialogState::SliderPosition(state.value));
    valueText = ShowReadOnly(new QLineEdit(group));
    valueText->setObjectName("id1022");
    valueText->setMaximumWidth(70);
    // The slider was set before its signal is connected below, so the first text has to be written
    // by hand.
    valueText->setText(QString::fromStdString(AutomationScalarDialogState::ValueText(state.value)));
    row->addWidget(slider, 1);
    row->addWidget(valueText);
    groupLayout->addLayout(row);
    layout->addWidget(group);
    connect(slider, &QSlider::valueChanged, this, [this](int position) {
        valueText->setText(QString::fromStdString(
            AutomationScalarDialogState::ValueText(AutomationScalarDialogState::ValueAt(position))));
    });

    AddOkCancelButtons(this, layout)->button(QDialogButtonBox::Ok)->setDefault(true);
}

AutomationScalarDialogState CAutomationScalarDlg::Accepted() const {
    AutomationScalarDialogState result = state;
    // The value comes from the slider position and not from the text beside it, which is only for
    // display and is never parsed.
    result.Accept(nameEdit->text().toStdString(), slider->value());
    return result;
}

// Both arguments are input and output; on Cancel they keep the values they came with.
bool CAutomationScalarDlg::Edit(std::string& name, float& value) {
    AutomationScalarDialogState initial;
    initial.name = name;
    initial.value = value;
    CAutomationScalarDlg dialog(initial, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
    const AutomationScalarDialogState result = dialog.Accepted();
    name = result.name;
    value = result.value;
    return true;
}

} // namespace Tellurix
