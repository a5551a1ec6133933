/*
 * Edits a height transform while the dialog is open: a slider movement collects all positions,
 * writes them to the device, refreshes the intensity text and announces the change. The
 * constructor builds the sliders, reads their positions from the device through the model and
 * connects them last. No copy of the old values is kept here, so Cancel does not bring them back.
 */
#include "plugins/standard/dialogs/MathTransformDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/MathTransform.h"
#include "gui/ReadOnlyBox.h"

using Corvex::TransformDialogModel;

namespace {
struct TransformSlider {
    int id;
    const char* label;
};
// In the model's slider order.
constexpr TransformSlider kTransformSliders[TransformDialogModel::kSliderCount] = {
    {1098, "Canyonize"}, {1097, "Glaciate"},         {1101, "Cubic midlands"},
    {1102, "Midland Plateau"}, {1099, "Smoothing filter"}, {1100, "Height-varying lowpass filter"},
};

QSlider* TransformSliderControl(int id, int lo, int hi) {
    auto* s = Tellurix::WithControlId(new QSlider(Qt::Horizontal), id);
    s->setRange(lo, hi);
    s->setSingleStep(1);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(1);
    s->setMinimumWidth(200);
    return s;
}
} // namespace

TransformDlg::TransformDlg(MathTransform* d, QWidget* parent) : QDialog(parent), device(d) {
    setWindowTitle("Simple Height Transforms");
    auto* top = new QVBoxLayout(this);
    auto* heights = new QGroupBox("Height Transforms");
    auto* heightsLayout = new QFormLayout(heights);
    auto* kernels = new QGroupBox("Kernel Transforms");
    auto* kernelsLayout = new QFormLayout(kernels);
    for (int i = 0; i < TransformDialogModel::kSliderCount; ++i) {
        // Indexes 0 to 3 land in the height box and the rest in the kernel box, so reordering
        // kTransformSliders moves sliders between boxes.
        sliders[i] = TransformSliderControl(kTransformSliders[i].id, 0, 10);
        (i < 4 ? heightsLayout : kernelsLayout)->addRow(kTransformSliders[i].label, sliders[i]);
    }
    top->addWidget(heights);
    top->addWidget(kernels);

    auto* intensityRow = new QHBoxLayout;
    intensityRow->addWidget(new QLabel("Intensity Modifier:"));
    // The intensity takes the extra slot after the strengths, and its range starts at 1 where
    // theirs starts at 0.
    sliders[TransformDialogModel::kSliderCount] = TransformSliderControl(1022, 1, MathTransform::kMaxIntensity);
    intensityRow->addWidget(sliders[TransformDialogModel::kSliderCount], 1);
    intensityText = Tellurix::WithControlId(new QLineEdit, 1021);
    Tellurix::ShowReadOnly(intensityText);
    intensityText->setMaximumWidth(90);
    intensityRow->addWidget(intensityText);
    top->addLayout(intensityRow);

    auto* help = Tellurix::AddOkCancelButtons(this, top)->addButton("Help", QDialogButtonBox::HelpRole);
    Tellurix::WithControlId(help, 3);
    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(MathTransform::kTag); });

    int positions[TransformDialogModel::kSliderCount + 1];
    model.Read(*device, positions);
    // Done before the connections below; otherwise the first changed value would call OnSlider and
    // write back positions of sliders not yet filled.
    for (int i = 0; i <= TransformDialogModel::kSliderCount; ++i) sliders[i]->setValue(positions[i]);
    intensityText->setText(QString::fromStdString(TransformDialogModel::IntensityText(positions[TransformDialogModel::kSliderCount])));
    for (QSlider* s : sliders) connect(s, &QSlider::valueChanged, this, [this] { OnSlider(); });
}

// Rewrites the whole set, because the model's Write takes one array in slider order with the
// intensity last. The changed flag stays true even if the slider returns to its old place.
void TransformDlg::OnSlider() {
    int positions[TransformDialogModel::kSliderCount + 1];
    for (int i = 0; i <= TransformDialogModel::kSliderCount; ++i) positions[i] = sliders[i]->value();
    model.Write(*device, positions);
    intensityText->setText(QString::fromStdString(TransformDialogModel::IntensityText(positions[TransformDialogModel::kSliderCount])));
    changed = true;
    Corvex::NotifyDeviceChanged(*device);
}

// A change is reported on Cancel too, since the device has been altered by then. A device of
// another type answers 0 and leaves changed alone.
int TransformDlg::RunHook(Device* d, bool* changed) {
    auto* transform = dynamic_cast<MathTransform*>(d);
    if (!transform) return 0;
    TransformDlg dlg(transform, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = dlg.Changed();
    return answer;
}
