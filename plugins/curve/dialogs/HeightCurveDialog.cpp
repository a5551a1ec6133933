/*
 * Builds the curve window and passes its events to the model. Each button or slider handler
 * changes the model first and then calls Refresh, which copies the slider position back into the
 * widgets and repaints the canvas. Mouse positions stay in dialog coordinates, so PlaceCanvas must
 * tell the model where the canvas lies before a stroke starts. RunHook runs the window modally and
 * turns its outcome into the answer that the device expects.
 */
#include "plugins/curve/dialogs/HeightCurveDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "plugins/curve/devices/HeightCurve.h"
#include "gui/ReadOnlyBox.h"

using Tellurix::WithControlId;

namespace {

// The canvas: the model's image stretched over the widget (one to one at 512 x 512). Mouse
// events pass through to the dialog, which hands them to the model.
class CurveCanvas : public QWidget {
public:
    explicit CurveCanvas(const HeightCurveModel& model) : model(model) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // One widget pixel per curve entry: the model turns mouse offsets into columns and levels
        // without scaling.
        setFixedSize(HeightCurveModel::kSize, HeightCurveModel::kSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const std::vector<uint32_t>& pixels = model.Image();
        // QImage reads a full 512 x 512 block from the pointer, so a buffer of another size must
        // not reach it.
        if (pixels.size() != static_cast<size_t>(HeightCurveModel::kSize) * HeightCurveModel::kSize) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        // Wraps the model's pixels without copying them, so they must stay unchanged until
        // drawImage returns. The 0xAARRGGBB values of the model match Format_ARGB32, and rows of
        // 2048 bytes meet QImage's 32-bit alignment.
        const QImage image(reinterpret_cast<const uchar*>(pixels.data()), HeightCurveModel::kSize,
                           HeightCurveModel::kSize, QImage::Format_ARGB32);
        painter.drawImage(rect(), image);
    }

private:
    const HeightCurveModel& model;
};

struct PresetButton {
    int id;
    const char* text;
    HeightCurveModel::Preset preset;
};

// The buttons appear in this order; the ids are what the tests use to find them.
const PresetButton kPresetButtons[] = {
    {1009, "Linear", HeightCurveModel::Linear},
    {1001, "Glaciation", HeightCurveModel::Glaciation},
    {1002, "Canyonization", HeightCurveModel::Canyonization},
    {1003, "Cubic Midlands", HeightCurveModel::CubicMidlands},
    {1004, "Midland Plateau", HeightCurveModel::MidlandPlateau},
};

} // namespace

CHeightDialog::CHeightDialog(HeightCurve& device, QWidget* parent) : QDialog(parent), model(device) {
    setObjectName("id9");
    setWindowTitle("Height Curve Transform");
    // Runs before the widgets are built, so that the Refresh at the end shows the device's
    // strength and curve.
    model.Open();

    auto* top = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    top->addLayout(body);
    canvas = WithControlId(new CurveCanvas(model), 1007);
    body->addWidget(canvas, 0, Qt::AlignTop);

    auto* side = new QVBoxLayout;
    body->addLayout(side);
    auto* presets = new QGroupBox("Presets");
    auto* presetLayout = new QVBoxLayout(presets);
    for (const PresetButton& p : kPresetButtons) {
        auto* b = WithControlId(new QPushButton(p.text), p.id);
        presetLayout->addWidget(b);
        const HeightCurveModel::Preset preset = p.preset;
        // The preset is captured by value, because the handler runs long after the loop variable
        // is gone.
        connect(b, &QPushButton::clicked, this, [this, preset] {
            model.ApplyPreset(preset);
            Refresh();
        });
    }
    side->addWidget(presets);

    side->addWidget(new QLabel("Curve strength:"));
    auto* strengthRow = new QHBoxLayout;
    slider = WithControlId(new QSlider(Qt::Horizontal), 1005);
    slider->setRange(0, 100);
    strengthRow->addWidget(slider, 1);
    strength = WithControlId(new QLineEdit, 1006);
    Tellurix::ShowReadOnly(strength);
    strength->setMaximumWidth(60);
    strengthRow->addWidget(strength);
    side->addLayout(strengthRow);

    auto* bake = WithControlId(new QPushButton("Bake Curve"), 1000);
    side->addWidget(bake);
    auto* smooth = WithControlId(new QPushButton("Smooth Curve"), 1008);
    side->addWidget(smooth);

    auto* modes = new QGroupBox("Curve Mode");
    auto* modeLayout = new QHBoxLayout(modes);
    auto* drawn = WithControlId(new QPushButton("Drawn"), 1010);
    auto* spline = WithControlId(new QPushButton("Cubic spline"), 1011);
    auto* modeGroup = new QButtonGroup(this);
    for (QPushButton* b : {drawn, spline}) {
        b->setCheckable(true);
        modeLayout->addWidget(b);
    }
    // The group ids are the Mode values, which lets the idClicked handler cast its number straight
    // back.
    modeGroup->addButton(drawn, HeightCurveModel::Drawn);
    modeGroup->addButton(spline, HeightCurveModel::CubicSpline);
    drawn->setChecked(true);
    spline->setEnabled(false);   // as in the resource: the mode is not offered
    side->addWidget(modes);

    auto* autoSmooth = WithControlId(new QCheckBox("Auto-smoothing"), 1012);
    // Set before toggled is connected, so showing the stored state does not write it back to the
    // device.
    autoSmooth->setChecked(model.AutoSmooth());
    side->addWidget(autoSmooth);
    side->addStretch(1);

    // A button with the help role leaves the dialog open, unlike OK and Cancel.
    auto* help = Tellurix::AddOkCancelButtons(this, top)->addButton("Help", QDialogButtonBox::HelpRole);
    help->setObjectName("id3");

    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(HeightCurve::kTag); });
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        model.SetSlider(v);
        Refresh();
    });
    connect(bake, &QPushButton::clicked, this, [this] {
        model.Bake();
        Refresh();
    });
    connect(smooth, &QPushButton::clicked, this, [this] {
        model.SmoothCurve();
        Refresh();
    });
    connect(modeGroup, &QButtonGroup::idClicked, this,
            [this](int m) { model.SetMode(static_cast<HeightCurveModel::Mode>(m)); });
    connect(autoSmooth, &QCheckBox::toggled, this, [this](bool on) { model.SetAutoSmooth(on); });

    Refresh();
}

void CHeightDialog::Refresh() {
    {
        // Without the blocker, setValue would emit valueChanged and run SetSlider, which commits.
        // The first Refresh would then mark an untouched device as changed, and a preset would be
        // committed twice.
        const QSignalBlocker quiet(slider);
        slider->setValue(model.Slider());
    }
    strength->setText(QString::fromStdString(HeightCurveModel::StrengthText(model.Slider())));
    canvas->update();
}

void CHeightDialog::PlaceCanvas() {
    // The position is only settled once the layout has run, hence the calls from showEvent and
    // again from each left press.
    const QPoint origin = canvas->mapTo(this, QPoint(0, 0));
    model.SetCanvasOrigin(origin.x(), origin.y());
}

void CHeightDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PlaceCanvas();
}

void CHeightDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QDialog::mousePressEvent(event);
    PlaceCanvas();
    const QPoint p = event->position().toPoint();
    model.Press(p.x(), p.y());
}

void CHeightDialog::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // A move event carries no button of its own, so the held state comes from buttons().
    model.Move(p.x(), p.y(), (event->buttons() & Qt::LeftButton) != 0);
    Refresh();
}

void CHeightDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QDialog::mouseReleaseEvent(event);
    model.Release();
    Refresh();
}

void CHeightDialog::accept() {
    // Must come before the base call, which ends exec: the table then holds the full drawn curve
    // when RunHook returns. Cancel does not pass through here and leaves the restoring to
    // EditParameters.
    model.Accept();
    QDialog::accept();
}

int CHeightDialog::RunHook(HeightCurve& device, bool* changed) {
    CHeightDialog dialog(device);
    const int result = dialog.exec() == QDialog::Accepted ? 1 : 2;
    // Read while the dialog still exists, and after a cancel as well, since EditParameters uses it
    // to decide whether to report the restored state.
    if (changed) *changed = dialog.Model().Changed();
    return result;
}
