/*
 * Edits the band, falloff, falloff type and inversion of a BandSelector in two modal dialogs,
 * writing each change to the device at once. The base class builds the controls; each subclass
 * constructor loads the model, shows the stored values, connects the signals and last clears busy,
 * which keeps slider moves made by the code from acting as user edits. The height dialog stores
 * only the values an edit sets, so typed numbers keep their precision. The slope dialog reads all
 * its sliders back on an edit, and also once on opening. A stored edit ends in Report.
 */
#include "plugins/standard/dialogs/SelectorDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/Units.h"
#include "core/GlobalAccess.h"
#include "core/device/ParameterList.h"
#include "core/platform/Numbers.h"
#include "core/world/DeviceWorld.h"
#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/Selectors.h"
#include "gui/ReadOnlyBox.h"
#include "gui/TypedEdit.h"

using Corvex::SelectorDialogModel;

namespace {

QString SelectorElevationText(float v) {
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) return QString::fromUtf8(app->FormatElevation(v, 1).c_str());
    return QString::number(v, 'f', 3);
}

// A typed height or plain number; a refused text is told to the user (false).
bool SelectorParse(const QString& text, bool elevation, float& v) {
    const std::string t = text.toStdString();
    // The range is not checked here; the callers pass the parsed value through Clamped01.
    if (elevation ? Tellurix::Units::ReadAppElevation(t, v) : Tellurix::Units::ReadInUnit(t, "", v)) return true;
    Tellurix::Units::ShowRefusal(elevation ? Tellurix::Units::kElevationRefused
                                           : Tellurix::Units::RangeRefused("a number", "0", "1"));
    return false;
}

// A value of 1.4 becomes 1 and -0.2 becomes 0. NaN needs its own case because std::clamp would
// return it unchanged.
float Clamped01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

QSlider* SelectorSlider(Qt::Orientation o, int id, int maximum) {
    auto* s = Tellurix::WithControlId(new QSlider(o), id);
    s->setRange(0, maximum);
    s->setSingleStep(1);
    s->setPageStep(1);
    if (o == Qt::Vertical) {
        // Position 0 at the top: the top stands for 1. Up, Page Up and the wheel move the
        // handle up, towards the lower positions.
        s->setInvertedAppearance(true);
        s->setInvertedControls(true);
        s->setMinimumHeight(180);
    }
    return s;
}

// The parameter list's snapshot differs from the device's parameters.
bool SelectorParametersDiffer(BandSelector& d, ParameterList& before) {
    // One lock covers the whole comparison, so the values belong to a single state of the device.
    // Floats are compared exactly, so even a small rounding step counts as a difference.
    auto hold = d.editLock.Lock();
    for (const char* name : {"Minimum", "Maximum", "Falloff"})
        if (const Parameter* p = before.Find(name))
            if (p->value.f != d.GetFloatParameter(name)) return true;
    if (const Parameter* p = before.Find("Falloff type"))
        if (p->value.i != d.GetIntParameter("Falloff type")) return true;
    if (const Parameter* p = before.Find("Invert Selection"))
        if (p->value.b != d.GetBoolParameter("Invert Selection")) return true;
    return false;
}

} // namespace

SelectorDialogBase::SelectorDialogBase(BandSelector* d, const char* caption, const char* groupTitle, bool readOnlyEdits,
                                       QWidget* parent)
    : QDialog(parent), device(d) {
    setWindowTitle(caption);
    auto* top = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    top->addLayout(body);
    upperSlider = SelectorSlider(Qt::Vertical, 1024, SelectorDialogModel::kSteps);
    lowerSlider = SelectorSlider(Qt::Vertical, 1026, SelectorDialogModel::kSteps);
    body->addWidget(upperSlider);
    body->addWidget(lowerSlider);

    auto* right = new QVBoxLayout;
    auto* edits = new QGridLayout;
    maximumEdit = Tellurix::WithControlId(new QLineEdit, 1022);
    minimumEdit = Tellurix::WithControlId(new QLineEdit, 1021);
    edits->addWidget(new QLabel("Maximum:"), 0, 0);
    edits->addWidget(maximumEdit, 0, 1);
    edits->addWidget(new QLabel("Minimum:"), 1, 0);
    edits->addWidget(minimumEdit, 1, 1);
    right->addLayout(edits);
    link = Tellurix::WithControlId(new QCheckBox("Link sliders"), 1063);
    right->addWidget(link);

    auto* group = new QGroupBox(groupTitle);
    auto* groupLayout = new QGridLayout(group);
    falloffSlider = SelectorSlider(Qt::Horizontal, 1025, SelectorDialogModel::kFalloffSteps);
    falloffEdit = Tellurix::WithControlId(new QLineEdit, 1023);
    falloffEdit->setMaximumWidth(70);
    groupLayout->addWidget(falloffSlider, 0, 0, 1, 2);
    groupLayout->addWidget(falloffEdit, 0, 2);
    if (readOnlyEdits) groupLayout->addWidget(new QLabel("Falloff Type:"), 1, 0);
    // The button ids 0 and 1 are also the values stored in "Falloff type", so an id can be written
    // to the parameter directly.
    falloffType = new QButtonGroup(this);
    auto* linear = Tellurix::WithControlId(new QRadioButton("Linear"), 1012);
    auto* exponential = Tellurix::WithControlId(new QRadioButton("Exponential"), 1013);
    falloffType->addButton(linear, 0);
    falloffType->addButton(exponential, 1);
    groupLayout->addWidget(linear, 2, 0);
    groupLayout->addWidget(exponential, 2, 1);
    right->addWidget(group);
    invert = Tellurix::WithControlId(new QCheckBox("Invert Selection"), 1038);
    right->addWidget(invert);
    right->addStretch(1);
    body->addLayout(right);

    // With this option the fields are displays only, and the dialog that uses it connects no
    // typing handler to them.
    if (readOnlyEdits)
        for (QLineEdit* e : {maximumEdit, minimumEdit, falloffEdit}) Tellurix::ShowReadOnly(e);

    auto* help = Tellurix::AddOkCancelButtons(this, top)->addButton("Help", QDialogButtonBox::HelpRole);
    Tellurix::WithControlId(help, 3);
    connect(help, &QPushButton::clicked, this, [this] { Tellurix::ShowDeviceHelp(device->GetTag()); });
}

void SelectorDialogBase::PlaceSliders() {
    // Without the blockers each setValue would emit valueChanged and start another drag from a
    // move the code made itself.
    QSignalBlocker a(upperSlider), b(lowerSlider);
    upperSlider->setValue(model.upper);
    lowerSlider->setValue(model.lower);
}

// The caller sets the model's upper and lower positions first, because PlaceSliders copies them to
// the handles. Both constructors call this before connecting signals, so nothing is written back
// while the controls are filled.
void SelectorDialogBase::ShowStoredControls() {
    model.ShowFalloff(Param("Falloff"));
    PlaceSliders();
    falloffSlider->setValue(SelectorDialogModel::FalloffPosition(Param("Falloff")));
    {
        auto hold = device->editLock.Lock();
        // Any nonzero stored type selects "Exponential", as there are only two buttons.
        if (QAbstractButton* r = falloffType->button(device->GetIntParameter("Falloff type") ? 1 : 0)) r->setChecked(true);
        invert->setChecked(device->GetBoolParameter("Invert Selection") != 0);
    }
}

float SelectorDialogBase::Param(const char* name) {
    auto hold = device->editLock.Lock();
    return device->GetFloatParameter(name);
}

void SelectorDialogBase::SetParam(const char* name, float v) {
    auto hold = device->editLock.Lock();
    // The accessor returns a reference, so the assignment itself writes to the device and has to
    // happen while the lock is held.
    device->GetFloatParameter(name) = v;
}

// Callers release the edit lock before calling this, so the notification does not run inside their
// locked section.
void SelectorDialogBase::Report() {
    changed = true;
    Corvex::NotifyDeviceChanged(*device);
}

// ---- height selector ----

SelHeightDlg::SelHeightDlg(BandSelector* d, QWidget* parent)
    : SelectorDialogBase(d, "Height Selector", "Falloff Adjustment", false, parent) {
    model.Open(Param("Minimum"), Param("Maximum"));
    ShowStoredControls();
    ShowTexts();
    falloffEdit->setText(QString::asprintf("%1.3f", Param("Falloff")));

    connect(upperSlider, &QSlider::valueChanged, this, [this] { OnVertical(true); });
    connect(lowerSlider, &QSlider::valueChanged, this, [this] { OnVertical(false); });
    connect(falloffSlider, &QSlider::valueChanged, this, [this](int p) {
        if (busy) return;
        const float f = model.FalloffAt(p);
        SetParam("Falloff", f);
        falloffEdit->setText(QString::asprintf("%1.3f", f));
        Report();
    });
    // idClicked and clicked come from user clicks only, so checking a button from code does not
    // get here.
    connect(falloffType, &QButtonGroup::idClicked, this, [this](int type) {
        {
            auto hold = device->editLock.Lock();
            device->GetIntParameter("Falloff type") = type;
        }
        Report();
    });
    connect(invert, &QCheckBox::clicked, this, [this](bool on) {
        {
            auto hold = device->editLock.Lock();
            device->GetBoolParameter("Invert Selection") = on ? 1 : 0;
        }
        Report();
    });
    Tellurix::OnTyped(maximumEdit, this, [this] { OnTypedBound(true); });
    Tellurix::OnTyped(minimumEdit, this, [this] { OnTypedBound(false); });
    Tellurix::OnTyped(falloffEdit, this, [this] { OnTypedFalloff(); });
    busy = false;
}

void SelHeightDlg::ShowTexts() {
    maximumEdit->setText(SelectorElevationText(Param("Maximum")));
    minimumEdit->setText(SelectorElevationText(Param("Minimum")));
}

// The model turns the new position and the link state into positions for both sliders, and its
// answer tells which bounds to store. A bound it does not flag is not written and keeps its exact
// value, even one that lies between two slider positions.
void SelHeightDlg::OnVertical(bool movedUpper) {
    if (busy) return;
    busy = true;
    const SelectorDialogModel::Move m =
        model.Drag(movedUpper, (movedUpper ? upperSlider : lowerSlider)->value(), link->isChecked());
    PlaceSliders();
    if (m.setMinimum) SetParam("Minimum", model.Minimum());
    if (m.setMaximum) SetParam("Maximum", model.Maximum());
    ShowTexts();
    busy = false;
    Report();
}

void SelHeightDlg::OnTypedBound(bool maximum) {
    if (busy) return;
    // Set before parsing, so that a call arriving while a refusal is being shown returns at once.
    busy = true;
    float typed = 0.0f;
    if (!SelectorParse((maximum ? maximumEdit : minimumEdit)->text(), true, typed)) {
        // A refused entry changes no parameter; both fields go back to the stored values.
        ShowTexts();
        busy = false;
        return;
    }
    const float v = Clamped01(typed);
    SetParam(maximum ? "Maximum" : "Minimum", v);
    // The model is loaded again from both stored bounds, so the next drag starts from the typed
    // value.
    model.Open(Param("Minimum"), Param("Maximum"));
    PlaceSliders();
    busy = false;
    Report();
}

void SelHeightDlg::OnTypedFalloff() {
    if (busy) return;
    busy = true;
    float typed = 0.0f;
    if (!SelectorParse(falloffEdit->text(), false, typed)) {
        falloffEdit->setText(QString::asprintf("%1.3f", Param("Falloff")));
        busy = false;
        return;
    }
    const float v = Clamped01(typed);
    SetParam("Falloff", v);
    model.ShowFalloff(v);
    // This can emit valueChanged, whose handler would replace the typed number with the value of
    // the nearest slider position. The busy flag stops that, so the parameter keeps what was
    // typed.
    falloffSlider->setValue(SelectorDialogModel::FalloffPosition(v));
    busy = false;
    Report();
}

int SelHeightDlg::RunHook(Device* d, bool* changed) {
    auto* selector = dynamic_cast<BandSelector*>(d);
    // For a device of another type the answer is 0 and the caller's flag is left untouched.
    if (!selector) return 0;
    SelHeightDlg dlg(selector, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = dlg.Changed();
    return answer;
}

// ---- slope selector ----

SelSlopeDlg::SelSlopeDlg(BandSelector* d, QWidget* parent)
    : SelectorDialogBase(d, "Slope Selector", "Falloff Control", true, parent) {
    // Each slider from its own bound, without ordering.
    model.upper = SelectorDialogModel::Position(Param("Maximum"));
    model.lower = SelectorDialogModel::Position(Param("Minimum"));
    model.Show(Param("Minimum"), Param("Maximum"));
    ShowStoredControls();
    // The sliders must already show the stored values, since this writes their positions back to
    // the device. The signals are connected afterwards, so opening the dialog does not set the
    // changed flag.
    ReadBack();

    connect(upperSlider, &QSlider::valueChanged, this, [this] { OnVertical(true); });
    connect(lowerSlider, &QSlider::valueChanged, this, [this] { OnVertical(false); });
    connect(falloffSlider, &QSlider::valueChanged, this, [this] {
        if (busy) return;
        ReadBack();
        Report();
    });
    connect(falloffType, &QButtonGroup::idClicked, this, [this] {
        ReadBack();
        Report();
    });
    connect(invert, &QCheckBox::clicked, this, [this](bool on) {
        {
            auto hold = device->editLock.Lock();
            device->GetBoolParameter("Invert Selection") = on ? 1 : 0;
        }
        ReadBack();
        Report();
    });
    busy = false;
}

// Without a world the scale is 1.
float SelSlopeDlg::HeightScale() const {
    const DeviceWorld* world = device->GetWorld();
    return world ? world->fields.settings.elevationRange : 1.0f;
}

// The sliders are the source here and the parameters follow them, so stored values end up on the
// slider grid. "Invert Selection" is not included; its own handler stores it.
void SelSlopeDlg::ReadBack() {
    model.upper = upperSlider->value();
    model.lower = lowerSlider->value();
    const float minimum = model.Minimum(), maximum = model.Maximum();
    const float falloff = model.FalloffAt(falloffSlider->value());
    {
        // All four values are written under one lock, so code that takes the same lock never sees
        // a new minimum beside an old maximum.
        auto hold = device->editLock.Lock();
        device->GetFloatParameter("Minimum") = minimum;
        device->GetFloatParameter("Maximum") = maximum;
        device->GetFloatParameter("Falloff") = falloff;
        // checkedId is -1 when no button is checked; that is stored as 0, the linear type.
        device->GetIntParameter("Falloff type") = std::max(0, falloffType->checkedId());
    }
    const float scale = HeightScale();
    minimumEdit->setText(QString::fromStdString(SelectorDialogModel::SlopeText(minimum, scale)));
    maximumEdit->setText(QString::fromStdString(SelectorDialogModel::SlopeText(maximum, scale)));
    // Only the display is rounded: a falloff of 0.3456 shows as 0.35 here and as 0.346 in the
    // height dialog.
    falloffEdit->setText(QString::asprintf("%1.2f", falloff));
}

void SelSlopeDlg::OnVertical(bool movedUpper) {
    if (busy) return;
    busy = true;
    // Linked sliders take the same position: with handles at 10 and 30, moving the second to 35
    // puts both at 35. The distance between them is not kept.
    if (link->isChecked()) {
        const int p = (movedUpper ? upperSlider : lowerSlider)->value();
        QSignalBlocker a(upperSlider), b(lowerSlider);
        upperSlider->setValue(p);
        lowerSlider->setValue(p);
    }
    ReadBack();
    busy = false;
    Report();
}

int SelSlopeDlg::RunHook(Device* d, bool* changed) {
    auto* selector = dynamic_cast<BandSelector*>(d);
    if (!selector) return 0;
    // The read-back on opening rounds the values to the slider grid: any difference from
    // the opening values counts as a change, so that Cancel puts them back exactly.
    ParameterList before = selector->Parameters();
    // The snapshot has to be taken before this line, because the constructor already writes to the
    // parameters.
    SelSlopeDlg dlg(selector, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    // The dialog's own flag covers user edits; the comparison adds the rounding done on opening,
    // even if nothing was touched.
    if (changed) *changed = dlg.Changed() || SelectorParametersDiffer(*selector, before);
    return answer;
}
