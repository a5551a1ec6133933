/*
 * Shows three radio buttons and stores the index of the clicked one directly in the device's
 * "Method" parameter, then notifies that the device changed. There is no separate apply step, so
 * OK and Cancel differ only in the answer RunHook() returns.
 */
#include "plugins/standard/dialogs/ChooserDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/Chooser.h"

namespace {
struct ChooserRadio {
    int id;
    const char* text;
};
// The position in this array is the stored "Method" value, and the id is only the control's: the
// third entry stores 2. Reordering the rows would change what existing values mean.
constexpr ChooserRadio kChooserRadios[] = {
    {1012, "Choose between [A,B] based on C (High values of C choose input B)"},
    {1013, "Choose between [A,B] based on C (High values of C choose input A)"},
    {1014, "Add B to A where indicated by C"},
};
} // namespace

CChooser::CChooser(Chooser* d, QWidget* parent) : QDialog(parent), device(d) {
    setWindowTitle("Chooser");
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox("Method:");
    auto* groupLayout = new QVBoxLayout(group);
    radios = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        auto* r = Tellurix::WithControlId(new QRadioButton(kChooserRadios[i].text), kChooserRadios[i].id);
        radios->addButton(r, i);
        groupLayout->addWidget(r);
    }
    top->addWidget(group);
    auto* help = Tellurix::AddOkCancelButtons(this, top)->addButton("Help", QDialogButtonBox::HelpRole);
    Tellurix::WithControlId(help, 1016);
    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(Chooser::kTag); });

    // A stored value outside 0 to 2 has no button, so button() returns null and no radio is
    // checked.
    if (QAbstractButton* r = radios->button(device->GetIntParameter("Method"))) r->setChecked(true);
    connect(radios, &QButtonGroup::idClicked, this, [this](int method) {
        device->GetIntParameter("Method") = method;
        changed = true;
        Corvex::NotifyDeviceChanged(*device);
    });
}

// Returns 0 without touching *changed when the device is not a Chooser. After a click followed by
// Cancel, the answer is 0 but *changed is true.
int CChooser::RunHook(Device* d, bool* changed) {
    auto* chooser = dynamic_cast<Chooser*>(d);
    if (!chooser) return 0;
    CChooser dlg(chooser, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = dlg.Changed();
    return answer;
}
