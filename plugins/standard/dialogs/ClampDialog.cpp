/*
 * Edits a clamp range with two sliders, two text boxes and a painted strip, and writes each edit
 * to the device at once. The model holds the range as percentages for the sliders and the strip,
 * while the device holds the actual bounds that the texts show. Each handler updates model and
 * device, redraws the controls and ends in Report(), which marks the change and notifies. The busy
 * flag keeps slider and text handlers from running again while controls are being set by code.
 */
#include "plugins/standard/dialogs/ClampDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/Units.h"
#include "core/GlobalAccess.h"
#include "core/device/Port.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"
#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "gui/TypedEdit.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/Clamp.h"

namespace {

constexpr const char* kNoClampInput = "To use this function, the clamp device must have an input connected.";

// Uses the application's elevation format when there is an application core; otherwise it falls
// back to the plain number with three decimals, so 0.5 reads "0.500".
QString ElevationText(float v) {
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) {
        return QString::fromUtf8(app->FormatElevation(v, Corvex::ClampDialogModel::kElevationTextType).c_str());
    }
    return QString::number(v, 'f', 3);
}


// The range strip between the sliders: grey, the input's extents green, the range light.
class ClampStrip : public QWidget {
public:
    // Keeps only a pointer and asks the dialog for its values at each paint, so a change needs
    // just an update() call and no copying.
    explicit ClampStrip(CClampDialog* dialog) : dialog(dialog) {
        setFixedWidth(24);
        setMinimumHeight(160);
    }

protected:
    // The order of painting matters: the range is drawn over the extents, so green stays visible
    // only where the input reaches outside the chosen range. BandRows() returns the rows through
    // first and last, and the height of last - first leaves the row at last out.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect r = rect().adjusted(1, 1, -1, -1);
        painter.fillRect(r, QColor(0x7F, 0x7F, 0x7F));
        int first = 0, last = 0;
        // lowest and highest mean something only after FindExtents() has succeeded, so the green
        // band is skipped until then.
        if (dialog->ExtentsFound()) {
            Corvex::ClampDialogModel::BandRows(r.top(), r.height(), Corvex::ClampDialogModel::ExtentPercent(dialog->Lowest()),
                                               Corvex::ClampDialogModel::ExtentPercent(dialog->Highest()), first, last);
            painter.fillRect(QRect(r.left(), first, r.width(), last - first), QColor(0x3F, 0xAF, 0x3F));
        }
        Corvex::ClampDialogModel::BandRows(r.top(), r.height(), dialog->Model().from, dialog->Model().to, first, last);
        painter.fillRect(QRect(r.left(), first, r.width(), last - first), QColor(0xDD, 0xDD, 0xDD));
    }

private:
    CClampDialog* dialog;
};

// Both sliders run from 0 to 100 upside down, so 75 percent sits at position 25, a quarter of the
// way from the top. Code here must go through the model to convert and not use value() as a
// percentage.
QSlider* ClampSlider(int id) {
    auto* s = Tellurix::WithControlId(new QSlider(Qt::Vertical), id);
    // Position 0 at the top: the position is 100 minus the percentage.
    s->setInvertedAppearance(true);
    s->setRange(0, 100);
    s->setSingleStep(1);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBothSides);
    s->setTickInterval(10);
    return s;
}

} // namespace

CClampDialog::CClampDialog(Clamp* d, QWidget* parent) : QDialog(parent), device(d) {
    setWindowTitle("Clamp Heights");
    auto* top = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    top->addLayout(body);

    fromSlider = ClampSlider(1024);
    toSlider = ClampSlider(1026);
    strip = Tellurix::WithControlId(new ClampStrip(this), 1088);
    body->addWidget(fromSlider);
    body->addWidget(strip);
    body->addWidget(toSlider);

    auto* right = new QVBoxLayout;
    auto* edits = new QGridLayout;
    fromEdit = Tellurix::WithControlId(new QLineEdit, 1021);
    toEdit = Tellurix::WithControlId(new QLineEdit, 1022);
    edits->addWidget(new QLabel("From:"), 0, 0);
    edits->addWidget(fromEdit, 0, 1);
    edits->addWidget(new QLabel("To:"), 1, 0);
    edits->addWidget(toEdit, 1, 1);
    right->addLayout(edits);

    auto* styleBox = new QGroupBox("Clamp Style");
    auto* styleLayout = new QVBoxLayout(styleBox);
    styles = new QButtonGroup(this);
    const char* const styleTexts[] = {"Clamp", "Clip", "Expand"};
    for (int i = 0; i < 3; ++i) {
        // Two numberings meet here: the control ids are 1012 to 1014, while the button ids 0 to 2
        // are what "Type" stores. "Expand" thus has control id 1014 and stores 2.
        auto* r = Tellurix::WithControlId(new QRadioButton(styleTexts[i]), 1012 + i);
        styles->addButton(r, i);
        styleLayout->addWidget(r);
    }
    right->addWidget(styleBox);
    normalize = Tellurix::WithControlId(new QCheckBox("Normalize\nInput"), 1063);
    right->addWidget(normalize);
    auto* find = Tellurix::WithControlId(new QPushButton("Find Extents"), 1016);
    findButton = find;
    right->addWidget(find);
    right->addStretch(1);
    body->addLayout(right);

    auto* help = Tellurix::AddOkCancelButtons(this, top)->addButton("Help", QDialogButtonBox::HelpRole);
    Tellurix::WithControlId(help, 9);
    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(Clamp::kTag); });

    // The model must be opened first, because PlaceSliders() reads its percentages;
    // ShowRangeTexts() reads the device itself.
    model.Open(device->GetFloatParameter("Range1"), device->GetFloatParameter("Range2"));
    PlaceSliders();
    ShowRangeTexts();
    if (QAbstractButton* r = styles->button(device->GetIntParameter("Type"))) r->setChecked(true);
    normalize->setChecked(device->GetBoolParameter("Normalize") != 0);
    const int range1 = device->Parameters().IndexOf("Range1");
    const int range2 = device->Parameters().IndexOf("Range2");
    // A bound fed through its parameter port is not set by hand, so its slider is disabled. Find
    // Extents writes both bounds, so one connected port is enough to disable it.
    if (device->IsPortConnected(range1, PK_PARAMETER)) {
        fromSlider->setEnabled(false);
        find->setEnabled(false);
    }
    if (device->IsPortConnected(range2, PK_PARAMETER)) {
        toSlider->setEnabled(false);
        find->setEnabled(false);
    }
    // Tried once on opening so that the strip can show the input's extents from the start. Failure
    // is silent here; the button tries again and reports it.
    extentsFound = device->FindExtents(lowest, highest);

    connect(fromSlider, &QSlider::valueChanged, this, [this] { OnSlider(); });
    connect(toSlider, &QSlider::valueChanged, this, [this] { OnSlider(); });
    connect(styles, &QButtonGroup::idClicked, this, [this] {
        ApplyStyle();
        Report();
    });
    connect(normalize, &QCheckBox::clicked, this, [this] {
        ApplyStyle();
        Report();
    });
    Tellurix::OnTyped(fromEdit, this, [this] { OnTyped(true); });
    Tellurix::OnTyped(toEdit, this, [this] { OnTyped(false); });
    connect(find, &QPushButton::clicked, this, &CClampDialog::OnFindExtents);
    // The controls are filled and connected, so from here the slider and text handlers act on
    // edits instead of returning early.
    busy = false;
}

// Moves both sliders to the model's range without setting off OnSlider(). The former busy value is
// put back, not cleared, because OnSlider(), OnTyped() and OnFindExtents() call this while they
// hold the flag themselves.
void CClampDialog::PlaceSliders() {
    const bool wasBusy = busy;
    busy = true;
    {
        QSignalBlocker a(fromSlider), b(toSlider);
        fromSlider->setValue(Corvex::ClampDialogModel::SliderPosition(model.from));
        toSlider->setValue(Corvex::ClampDialogModel::SliderPosition(model.to));
    }
    busy = wasBusy;
    strip->update();
}

// Shows the bounds as stored in the device, not the model's percentages, so callers must write the
// device first.
void CClampDialog::ShowRangeTexts() {
    fromEdit->setText(ElevationText(device->GetFloatParameter("Range1")));
    toEdit->setText(ElevationText(device->GetFloatParameter("Range2")));
}

// checkedId() is -1 when no radio is checked, and then the stored "Type" stays as it was. Only the
// device is written; the callers report afterwards.
void CClampDialog::ApplyStyle() {
    const int style = styles->checkedId();
    if (style >= 0) device->GetIntParameter("Type") = style;
    device->GetBoolParameter("Normalize") = normalize->isChecked() ? 1 : 0;
}

void CClampDialog::Report() {
    changed = true;
    Corvex::NotifyDeviceChanged(*device);
}

// Both positions go to the model together and the sliders are then placed from its result, so they
// show what the model accepted. BoundAt() turns each percentage into the bound that is stored.
// Report() comes last, when the device holds both new values.
void CClampDialog::OnSlider() {
    if (busy) return;
    busy = true;
    model.FromSliders(fromSlider->value(), toSlider->value());
    PlaceSliders();
    device->GetFloatParameter("Range1") = model.BoundAt(model.from);
    device->GetFloatParameter("Range2") = model.BoundAt(model.to);
    ShowRangeTexts();
    busy = false;
    Report();
}

void CClampDialog::OnTyped(bool first) {
    if (busy) return;
    busy = true;
    QLineEdit* edit = first ? fromEdit : toEdit;
    // The typed value is kept as it stands: the build orders the bounds itself.
    float typed = 0.0f;
    // Text that cannot be read as an elevation changes nothing: the stored bounds are shown again
    // and no change is reported.
    if (!Tellurix::Units::ReadTypedElevation(edit->text().toStdString(), typed)) {
        ShowRangeTexts();
        busy = false;
        return;
    }
    // Only the edited bound is written, but the model is then shown both from the device, so
    // sliders and strip match what is stored.
    const float v = model.Typed(first, typed);
    device->GetFloatParameter(first ? "Range1" : "Range2") = v;
    model.Show(device->GetFloatParameter("Range1"), device->GetFloatParameter("Range2"));
    PlaceSliders();
    busy = false;
    Report();
}

// Sets the range to the lowest and highest input heights and switches to the Expand style. Extents
// found earlier, on opening or by a former click, are reused; otherwise it searches again, and a
// second failure leaves the device unchanged.
void CClampDialog::OnFindExtents() {
    if (!extentsFound) extentsFound = device->FindExtents(lowest, highest);
    if (!extentsFound) {
        if (Tellurix::CommonUICore* ui = Tellurix::GetUICore())
            ui->MessageBox(kNoClampInput, Tellurix::TX_MB_OK | Tellurix::TX_MB_ICONERROR);
        return;
    }
    busy = true;
    model.FromExtents(lowest, highest);
    // setChecked() does not emit idClicked, so the new style reaches the device only through the
    // ApplyStyle() call below, which must come after this line.
    if (QAbstractButton* r = styles->button(Clamp::ExpandStyle)) r->setChecked(true);
    device->GetFloatParameter("Range1") = lowest;
    device->GetFloatParameter("Range2") = highest;
    model.Show(lowest, highest);
    ShowRangeTexts();
    PlaceSliders();
    ApplyStyle();
    busy = false;
    Report();
}

// A device that is not a Clamp gives 0 with *changed untouched. Cancel does not undo edits already
// written, so *changed can be true with an answer of 0.
int CClampDialog::RunHook(Device* d, bool* changed) {
    auto* clamp = dynamic_cast<Clamp*>(d);
    if (!clamp) return 0;
    CClampDialog dlg(clamp, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = dlg.Changed();
    return answer;
}
