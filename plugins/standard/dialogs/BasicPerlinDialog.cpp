/*
 * Builds and runs the Perlin noise dialog, with a BasicPerlinDialogState standing between the
 * widgets and the device. Slider, style and checkbox edits go through Applied(), which reads the
 * controls into the state, applies it and refreshes enabling and value texts. The other direction
 * goes through UpdateSliders(), which raises filling so that values set by code are not taken for
 * user edits. Origin edits bypass both and go straight to the state. The constructor keeps an
 * order: widgets first, then the first fill, then the signal connections.
 */
#include "plugins/standard/dialogs/BasicPerlinDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <chrono>

#include "gui/TypedEdit.h"
#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/dialogs/CorvexDialogs.h"
#include "plugins/standard/dialogs/PresetRow.h"
#include "gui/ReadOnlyBox.h"

using Tellurix::WithControlId;
using Outcome = Tellurix::PresetListModel::Outcome;

namespace {

// Cutting the millisecond count to 32 bits makes it wrap after about 49.7 days. That does no harm
// here, as it only feeds Randomize() and no durations are measured with it.
uint32_t TickCount() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Makes an output box: the user reads it, and UpdateTexts() fills it by looking up the same id in
// the state.
QLineEdit* PerlinValueBox(int id) {
    auto* e = WithControlId(new QLineEdit, id);
    Tellurix::ShowReadOnly(e);
    e->setFixedWidth(90);
    return e;
}

} // namespace

BasicPerlinDlg::BasicPerlinDlg(BasicPerlin* d, QWidget* parent) : QDialog(parent), device(d), state(*d) {
    setObjectName("id130");
    setWindowTitle("Perlin Noise Generator");
    // The ranges come from the model's table, so slider values and state positions are the same
    // numbers and ReadControls() can copy them without scaling. The ids used below must be in that
    // table, since sliders[...] gives a null pointer for one that is not.
    for (const PerlinDialogs::SliderSpec& s : BasicPerlinDialogState::kSliders) {
        auto* slider = WithControlId(new QSlider(Qt::Horizontal), s.id);
        slider->setRange(s.low, s.high);
        slider->setSingleStep(1);
        slider->setPageStep(1);
        // A tick of 0 leaves the slider without marks.
        if (s.tick) {
            slider->setTickInterval(s.tick);
            slider->setTickPosition(QSlider::TicksBelow);
        }
        sliders[s.id] = slider;
    }
    for (int id : {1009, 1001, 1000, 1011, 1012, 1021, 1026}) texts[id] = PerlinValueBox(id);

    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    top->addLayout(left);
    top->addLayout(right);

    // Transformation
    auto* origin = new QGroupBox("Transformation");
    auto* originGrid = new QGridLayout(origin);
    xEdit = WithControlId(new QLineEdit, 1027);
    yEdit = WithControlId(new QLineEdit, 1028);
    xEdit->setMinimumWidth(70);
    yEdit->setMinimumWidth(70);
    QSpinBox* xSpin = OriginStepper(1034);
    QSpinBox* ySpin = OriginStepper(1035);
    modeList = WithControlId(new QComboBox, 1036);
    // The index of an entry is the origin mode itself: it is set from GetOriginMode() and handed
    // to SetMode(), so the order of these texts must match the device's modes.
    modeList->addItems({"World", "Local", "Relative"});
    auto* setCurrent = WithControlId(new QPushButton("Set to Current"), 1203);
    auto* reset = WithControlId(new QPushButton("Reset"), 1204);
    originGrid->addWidget(setCurrent, 0, 3, 1, 2);
    originGrid->addWidget(reset, 0, 5);
    originGrid->addWidget(new QLabel("X"), 1, 0);
    originGrid->addWidget(xEdit, 1, 1);
    originGrid->addWidget(xSpin, 1, 2);
    originGrid->addWidget(new QLabel("Y"), 1, 3);
    originGrid->addWidget(yEdit, 1, 4);
    originGrid->addWidget(ySpin, 1, 5);
    originGrid->addWidget(modeList, 1, 6);
    left->addWidget(origin);

    // Feature Size
    auto* feature = new QGroupBox("Feature Size");
    auto* featureLayout = new QVBoxLayout(feature);
    featureLayout->addWidget(texts[1009], 0, Qt::AlignHCenter);
    featureLayout->addWidget(sliders[1013]);
    auto* under = new QHBoxLayout;
    under->addWidget(new QLabel("Hills"));
    under->addStretch(1);
    under->addWidget(new QLabel("Mountains"));
    under->addStretch(1);
    under->addWidget(new QLabel("Continents"));
    featureLayout->addLayout(under);
    left->addWidget(feature);

    // Heightfield Generation Parameters
    auto* generation = new QGroupBox("Heightfield Generation Parameters");
    auto* grid = new QGridLayout(generation);
    styleList = WithControlId(new QComboBox, 1033);
    // The index is stored as state.style, so the order is part of the data: "Standard" is 0 and
    // "Ridged Multifractal" is 6.
    styleList->addItems({"Standard", "Ridged", "Billowy", "Keeper's Experimental", "Height-based Multifractal",
                         "Hybrid Multifractal", "Ridged Multifractal"});
    grid->addWidget(new QLabel("Noise Type:"), 0, 0, Qt::AlignRight);
    grid->addWidget(styleList, 0, 1, 1, 2);
    // Each row pairs a slider id with the id of its value box, so "Octaves:" puts slider 1023
    // beside box 1001. Rows start at 1 because the noise type takes row 0 of the grid.
    const std::pair<const char*, std::pair<int, int>> rows[] = {
        {"Octaves:", {1023, 1001}}, {"Persistence:", {1015, 1000}}, {"Offset:", {1016, 1011}}, {"Gain:", {1022, 1012}}};
    int r = 1;
    for (const auto& row : rows) {
        grid->addWidget(new QLabel(row.first), r, 0, Qt::AlignRight);
        grid->addWidget(sliders[row.second.first], r, 1);
        grid->addWidget(texts[row.second.second], r, 2);
        ++r;
    }
    left->addWidget(generation);

    // Presets
    presetRow = DialogPresetRow::Make();
    right->addWidget(presetRow.box);

    // Phase Distortion
    auto* phase = new QGroupBox("Phase Distortion");
    auto* phaseGrid = new QGridLayout(phase);
    // Overrides the 90 pixels set by PerlinValueBox(), since these two boxes share a narrower
    // column with their sliders.
    texts[1021]->setFixedWidth(48);
    texts[1026]->setFixedWidth(48);
    phaseGrid->addWidget(new QLabel("Strength"), 0, 1, Qt::AlignHCenter);
    phaseGrid->addWidget(texts[1021], 1, 0);
    phaseGrid->addWidget(sliders[1024], 1, 1);
    phaseGrid->addWidget(new QLabel("Direction"), 2, 1, Qt::AlignHCenter);
    phaseGrid->addWidget(texts[1026], 3, 0);
    phaseGrid->addWidget(sliders[1025], 3, 1);
    right->addWidget(phase);

    // Options
    auto* options = new QGroupBox("Options");
    auto* optionsGrid = new QGridLayout(options);
    stabilizeBox = WithControlId(new QCheckBox("Use stabilized noise"), 1038);
    distortionBox = WithControlId(new QCheckBox("Enable distortion input"), 1064);
    seedEdit = WithControlId(new QLineEdit, 1006);
    seedEdit->setFixedWidth(90);
    auto* randomize = WithControlId(new QPushButton("Randomize"), 1007);
    optionsGrid->addWidget(stabilizeBox, 0, 0, 1, 3);
    optionsGrid->addWidget(distortionBox, 1, 0, 1, 3);
    optionsGrid->addWidget(new QLabel("Random Seed:"), 2, 0);
    optionsGrid->addWidget(seedEdit, 2, 1);
    optionsGrid->addWidget(randomize, 2, 2);
    right->addWidget(options);

    auto* buttons = new QHBoxLayout;
    auto* ok = WithControlId(new QPushButton("OK"), 1);
    ok->setDefault(true);
    auto* cancel = WithControlId(new QPushButton("Cancel"), 2);
    auto* help = WithControlId(new QPushButton("Help"), 3);
    buttons->addStretch(1);
    for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
    right->addStretch(1);
    right->addLayout(buttons);

    // Opening, in order.
    state.changed = false;
    ShowOrigin();
    modeList->setCurrentIndex(device->GetOriginMode());
    UpdateOriginEnabling();
    UpdateSliders();
    UpdateTexts();
    state.FillPresets();
    ShowPresets();

    connect(ok, &QPushButton::clicked, this, &BasicPerlinDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { OnDeviceHelp(device); });
    // One handler serves every slider, because Applied() reads all the controls again and need not
    // know which one moved. The filling test is needed since setValue() emits valueChanged too.
    for (auto& [id, slider] : sliders)
        connect(slider, &QSlider::valueChanged, this, [this] {
            if (filling) return;
            Applied();
        });
    connect(randomize, &QPushButton::clicked, this, [this] {
        state.seedText = seedEdit->text().toStdString();
        // The controls are read first so that the state holds the current edits when it is
        // randomized. The new seed comes back as text in seedText and is then put in the box.
        ReadControls();
        state.Randomize(TickCount());
        seedEdit->setText(QString::fromStdString(state.seedText));
        UpdateTexts();
    });
    // clicked comes only from the user and not from setChecked(), so the two checkboxes need no
    // filling test, unlike the style list below.
    connect(stabilizeBox, &QCheckBox::clicked, this, [this] { Applied(); });
    connect(distortionBox, &QCheckBox::clicked, this, [this] { Applied(); });
    connect(styleList, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling) Applied();
    });
    // Hands the raw text to the state on each user edit, which may be half a number. The box is
    // not rewritten here, so the cursor stays put while typing.
    auto typed = [this](bool x) {
        return [this, x](const QString& text) {
            if (!initialised || filling) return;
            state.TypeOrigin(x, text.toStdString());
        };
    };
    connect(xEdit, &QLineEdit::textEdited, this, typed(true));
    connect(yEdit, &QLineEdit::textEdited, this, typed(false));
    for (const bool x : {true, false})
        Tellurix::OnTyped(x ? xEdit : yEdit, this, [this, x] {
            QLineEdit* edit = x ? xEdit : yEdit;
            // When the state turns the text down, the box goes back to the origin the state holds.
            if (!state.FinishOrigin(edit->text().toStdString()))
                edit->setText(QString::fromStdString(state.OriginText(x)));
        });
    // Uses the spin box as a pure stepper: only the difference from its last value counts, not the
    // value itself. Going 0, 1, 0 sends +1 and then -1 to SpinOrigin(). Each call of spin() makes
    // a closure with its own last, so X and Y do not mix, and mutable lets it persist between
    // signals. As last begins at 0, the stepper must begin there too.
    auto spin = [this](bool x) {
        return [this, x, last = 0](int value) mutable {
            const int delta = value - last;
            last = value;
            if (delta == 0) return;
            const QString text = QString::fromStdString(state.SpinOrigin(x, delta));
            const QSignalBlocker block(x ? xEdit : yEdit);
            (x ? xEdit : yEdit)->setText(text);
        };
    };
    connect(xSpin, &QSpinBox::valueChanged, this, spin(true));
    connect(ySpin, &QSpinBox::valueChanged, this, spin(false));
    // activated fires only on a user's choice, so the setCurrentIndex() calls in the two button
    // handlers below do not come back through SetMode().
    connect(modeList, &QComboBox::activated, this, [this](int mode) {
        state.SetMode(mode);
        UpdateOriginEnabling();
    });
    connect(setCurrent, &QPushButton::clicked, this, [this] {
        state.SetToCurrent();
        ShowOrigin();
        // The mode is read back from the device and not assumed, as the action may have changed
        // it; the enabling depends on it and so comes last.
        modeList->setCurrentIndex(device->GetOriginMode());
        UpdateOriginEnabling();
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        state.ResetOrigin();
        ShowOrigin();
        modeList->setCurrentIndex(device->GetOriginMode());
        UpdateOriginEnabling();
    });
    // The seed box is read only with the other controls: a save reads them all first.
    presetRow.Connect(
        this, state.presets,
        [this](int row) {
            // On Nothing the controls keep their current edits. Any other outcome reloads them
            // from the state, sliders first, then the texts.
            if (state.SelectPreset(row) == Outcome::Nothing) return;
            UpdateSliders();
            UpdateTexts();
        },
        [this] { return Applied(); });
    // Until this is set, the handlers for typed origin text return without touching the state.
    initialised = true;
}

// Copies every control into the state and leaves the device alone; applying is a separate step.
// The seed travels as text, so whether it is a valid number is settled later, when the state is
// applied.
void BasicPerlinDlg::ReadControls() {
    for (auto& [id, slider] : sliders) state.Position(id) = slider->value();
    state.style = styleList->currentIndex();
    state.stabilize = stabilizeBox->isChecked();
    state.distortion = distortionBox->isChecked();
    state.seedText = seedEdit->text().toStdString();
}

// The common path for live edits, also used by the preset row. Enabling and texts are refreshed
// even when the apply fails, so the display follows the state either way, and the result goes back
// to the caller.
bool BasicPerlinDlg::Applied() {
    ReadControls();
    const bool applied = state.ApplyAndNotify();
    UpdateEnabling();
    UpdateTexts();
    return applied;
}

// Reloads the state with Fill() and then sets the widgets from it. Without filling, the first
// setValue() would run Applied(), and ReadControls() would overwrite the state with the old
// positions of sliders not yet reached. The flag is simply cleared at the end, not restored, so
// this must not be called from code that needs it to stay raised.
void BasicPerlinDlg::UpdateSliders() {
    filling = true;
    state.Fill();
    for (auto& [id, slider] : sliders) slider->setValue(state.PositionOf(id));
    styleList->setCurrentIndex(state.style);
    stabilizeBox->setChecked(state.stabilize);
    distortionBox->setChecked(state.distortion);
    seedEdit->setText(QString::fromStdString(state.seedText));
    UpdateEnabling();
    filling = false;
}

// A slider and its value box are enabled together. Both conditions come from the state, so it must
// be current before this runs: after ReadControls() for an edit, or after Fill() for a reload.
void BasicPerlinDlg::UpdateEnabling() {
    const bool offsetGain = state.OffsetGainEnabled();
    for (QWidget* w : {static_cast<QWidget*>(sliders[1016]), static_cast<QWidget*>(sliders[1022]),
                       static_cast<QWidget*>(texts[1011]), static_cast<QWidget*>(texts[1012])})
        w->setEnabled(offsetGain);
    const bool distortion = state.DistortionEnabled();
    for (QWidget* w : {static_cast<QWidget*>(sliders[1024]), static_cast<QWidget*>(sliders[1025]),
                       static_cast<QWidget*>(texts[1021]), static_cast<QWidget*>(texts[1026])})
        w->setEnabled(distortion);
}

// Covers only the boxes in the texts map; the seed and origin boxes are editable and are written
// elsewhere.
void BasicPerlinDlg::UpdateTexts() {
    for (auto& [id, edit] : texts) edit->setText(QString::fromStdString(state.Text(id)));
}

// Must be called after each change of origin mode, as nothing else updates these two boxes.
void BasicPerlinDlg::UpdateOriginEnabling() {
    const bool editable = state.OriginEditable();
    xEdit->setEnabled(editable);
    yEdit->setEnabled(editable);
}

// Rewrites both boxes from the state. The blockers keep the replacement from emitting signals as
// if the text had been edited.
void BasicPerlinDlg::ShowOrigin() {
    const QSignalBlocker bx(xEdit), by(yEdit);
    xEdit->setText(QString::fromStdString(state.OriginText(true)));
    yEdit->setText(QString::fromStdString(state.OriginText(false)));
}

void BasicPerlinDlg::ShowPresets() { presetRow.Show(state.presets); }

// The seed box has no signal of its own, so a seed typed just before OK reaches the device only
// through this last read and apply.
void BasicPerlinDlg::accept() {
    ReadControls();
    state.Apply();
    QDialog::accept();
}

// Entry point for the device's hook. A device of another type, or a null one, gives 0 and leaves
// *changed untouched. Otherwise the flag is written on Cancel as well as OK, because edits are
// applied while the dialog is open; changed itself may be null.
int BasicPerlinDlg::RunHook(Device* d, bool* changed) {
    auto* perlin = dynamic_cast<BasicPerlin*>(d);
    if (!perlin) return 0;
    BasicPerlinDlg dlg(perlin, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = dlg.Changed();
    return answer;
}
