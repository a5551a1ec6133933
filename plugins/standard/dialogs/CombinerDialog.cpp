/*
 * Shows a modal dialog that edits a Combiner's method and strength in place. The constructor loads
 * both values under the device's edit lock and then connects the controls; from there a slider
 * move or a radio click goes through ReadBack into the device, marks the dialog as changed and
 * notifies. RunHook wraps this and passes on the answer and the changed flag.
 */
#include "plugins/standard/dialogs/CombinerDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DialogButtons.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/Combiner.h"
#include "plugins/standard/filters/FilterDialogModels.h"
#include "gui/ReadOnlyBox.h"

using Corvex::CombinerDialogModel;

CCombineDlg::CCombineDlg(Combiner* d, QWidget* parent) : QDialog(parent), device(d) {
    setWindowTitle("Terrain Combiner");
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel("THIS DEVICE IS OBSOLETE!\nYou should replace it in your network with the new Combiner device"));
    auto* group = new QGroupBox("Operation");
    auto* groupLayout = new QGridLayout(group);
    methods = new QButtonGroup(this);
    const char* const texts[] = {"Add (Averaged)", "Subtraction (Averaged)", "Multiplication",    "Exponentiation",
                                 "Root",           "Arctangent",             "Max (Fuzzy Union)", "Min (Fuzzy Intersect)"};
    // The position in texts is the button's group id and the value of "Method", so the order must
    // stay. The grid fills downwards in two columns of four: i = 5, Arctangent, lands in row 1,
    // column 1.
    for (int i = 0; i < 8; ++i) {
        auto* r = Tellurix::WithControlId(new QRadioButton(texts[i]), 1012 + i);
        methods->addButton(r, i);
        groupLayout->addWidget(r, i % 4, i / 4);
    }
    top->addWidget(group);
    top->addWidget(new QLabel("Strength:"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("A"));
    strength = Tellurix::WithControlId(new QSlider(Qt::Horizontal), 1024);
    strength->setRange(0, 100);
    strength->setSingleStep(1);
    strength->setPageStep(1);
    strength->setTickPosition(QSlider::TicksBelow);
    strength->setTickInterval(10);
    row->addWidget(strength, 1);
    row->addWidget(new QLabel("B"));
    strengthText = Tellurix::WithControlId(new QLineEdit, 1021);
    Tellurix::ShowReadOnly(strengthText);
    strengthText->setMaximumWidth(60);
    row->addWidget(strengthText);
    top->addLayout(row);
    Tellurix::AddOkCancelButtons(this, top);

    {
        auto hold = device->editLock.Lock();
        strength->setValue(model.Open(device->GetFloatParameter("Strength")));
        // A stored method without a matching button gives null here, and no radio button is
        // checked.
        if (QAbstractButton* r = methods->button(device->GetIntParameter("Method"))) r->setChecked(true);
    }
    strengthText->setText(QString::fromStdString(CombinerDialogModel::StrengthText(strength->value())));
    strength->setEnabled(CombinerDialogModel::StrengthEditable(*device));
    // Connected after the values are loaded, because valueChanged also fires for setValue and
    // would otherwise write back and mark the dialog as changed on opening.
    connect(strength, &QSlider::valueChanged, this, [this] {
        ReadBack();
        changed = true;
        Corvex::NotifyDeviceChanged(*device);
    });
    connect(methods, &QButtonGroup::idClicked, this, [this] {
        ReadBack();
        changed = true;
        Corvex::NotifyDeviceChanged(*device);
    });
}

// Writes both values whichever control moved, and takes the text from the same slider position, so
// box and slider agree.
void CCombineDlg::ReadBack() {
    model.Write(*device, methods->checkedId(), strength->value());
    strengthText->setText(QString::fromStdString(CombinerDialogModel::StrengthText(strength->value())));
}

void CCombineDlg::accept() {
    // Only a dialog that edited something writes: opening and OK alone keep the values exact.
    if (changed) ReadBack();
    QDialog::accept();
}

int CCombineDlg::RunHook(Device* d, bool* changed) {
    auto* combiner = dynamic_cast<Combiner*>(d);
    if (!combiner) return 0;
    CCombineDlg dlg(combiner, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    // The flag records that a control was used, not that the values differ: moving the slider away
    // and back still counts. Cancel undoes nothing, so an answer of 0 can come with true here.
    if (changed) *changed = dlg.Changed();
    return answer;
}
