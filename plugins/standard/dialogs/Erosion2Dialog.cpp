/*
 * Shows and edits a fluvial erosion device through a model object that holds the state, with the
 * widgets as a view of it. A user's change goes to the model first, and the texts are then read
 * back from the model, so the window shows what the model accepted. Bulk refreshes run the other
 * way, from model to widgets, with the updating flag raised so that the resulting signals are not
 * taken for user edits. Presets follow the same path: the model applies one, then the controls are
 * refilled.
 */
#include "plugins/standard/dialogs/Erosion2Dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/DialogButtons.h"
#include "gui/PresetCombo.h"
#include "plugins/standard/erosion/Erosion2.h"
#include "gui/ReadOnlyBox.h"
#include "gui/TypedEdit.h"

using Tellurix::WithControlId;

namespace {

// A read-only value text.
QLineEdit* ValueText(int id) {
    auto* e = WithControlId(new QLineEdit, id);
    Tellurix::ShowReadOnly(e);
    e->setFocusPolicy(Qt::NoFocus);
    e->setFixedWidth(64);
    return e;
}

// The text box that shows a slider's value.
int TextOfSlider(int slider) {
    // The pairs follow no fixed offset (1031 goes with 1032, but 1037 with 1039 and 1025 with
    // 1022), so a slider added to the dialog needs its own case here. An unlisted slider gives 0.
    switch (slider) {
    case 1031: return 1032;
    case 1029: return 1030;
    case 1035: return 1036;
    case 1037: return 1039;
    case 1025: return 1022;
    case 1026: return 1023;
    case 1027: return 1028;
    default: return 0;
    }
}

} // namespace

// Controls are built by the lambdas below, which also record them in the member arrays; the first
// fill comes at the end, once every array slot is set.
CErosionDlg2::CErosionDlg2(Erosion2* device, QWidget* parent) : QDialog(parent), model(*device) {
    setObjectName("id215");
    setWindowTitle("Stochastic Fluvial Erosion Simulation");

    auto slider = [this](int id) {
        auto* s = WithControlId(new QSlider(Qt::Horizontal), id);
        int lo = 0, hi = 0;
        Erosion2DialogModel::Range(id, lo, hi);
        // Set before the signal is connected: a range that excludes the slider's initial 0 moves
        // its value, and that must not reach the model as a user's edit.
        s->setRange(lo, hi);
        // One step per arrow key or page key.
        s->setSingleStep(1);
        s->setPageStep(1);
        // The slot follows the id's place in kSliders, because UpdateControls walks both arrays
        // with one index.
        for (int i = 0; i < Erosion2DialogModel::kSliderCount; ++i)
            if (Erosion2DialogModel::kSliders[i] == id) sliders[i] = s;
        connect(s, &QSlider::valueChanged, this, [this, id](int p) {
            // setValue emits this signal too. Without the check, a refresh would write
            // half-updated positions back into the model.
            if (updating) return;
            model.OnSliderMoved(id, p);
            ShowTexts();
        });
        return s;
    };
    auto combo = [this](int id, int slot) {
        auto* c = WithControlId(new QComboBox, id);
        // Filled before the connection is made, since adding the first item moves the current
        // index from -1 to 0 and emits the signal.
        for (const std::string& t : Erosion2DialogModel::ComboTexts(id)) c->addItem(QString::fromStdString(t));
        combos[slot] = c;
        connect(c, &QComboBox::currentIndexChanged, this, [this, id](int index) {
            if (updating) return;
            model.OnComboChanged(id, index);
            // The method decides whether the two channel sliders are usable.
            if (id == Erosion2DialogModel::kMethodCombo) ShowMethod();
            ShowTexts();
        });
        return c;
    };
    auto check = [this](int id, const char* text, int slot) {
        auto* b = WithControlId(new QCheckBox(text), id);
        boxes[slot] = b;
        // The parameter toggles; the box then shows it.
        connect(b, &QCheckBox::clicked, this, [this, id, b] {
            // Clicked comes from the user and not from setChecked, so refilling the boxes in
            // UpdateControls toggles nothing.
            model.OnToggle(id);
            // Qt has already flipped the box by now; it is set again from the model so the two
            // cannot drift apart, with its signals held back meanwhile.
            const QSignalBlocker blocker(b);
            b->setChecked(model.Checked(id));
        });
        return b;
    };
    // Takes two grid rows and moves r past them: the label spans both columns, with the slider and
    // its value text beneath. On the left, the two combos use rows 0 to 3, so the first label
    // lands in row 4, its slider in row 5, and r ends at 6.
    auto row = [&](QGridLayout* grid, int& r, const char* label, int id) {
        grid->addWidget(new QLabel(label), r++, 0, 1, 2);
        grid->addWidget(slider(id), r, 0);
        grid->addWidget(ValueText(TextOfSlider(id)), r++, 1);
    };

    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    top->addLayout(columns);

    // Left: the erosion parameters.
    auto* params = new QGroupBox("Erosion Parameters");
    auto* left = new QGridLayout(params);
    int r = 0;
    left->addWidget(new QLabel("Erosion Method:"), r++, 0, 1, 2);
    left->addWidget(combo(Erosion2DialogModel::kMethodCombo, 0), r++, 0, 1, 2);
    left->addWidget(new QLabel("Erosion Filtering Type:"), r++, 0, 1, 2);
    left->addWidget(combo(Erosion2DialogModel::kFilterCombo, 1), r++, 0, 1, 2);
    row(left, r, "Erosion base duration:", 1031);
    row(left, r, "Rock hardness:", 1029);
    row(left, r, "Sediment carry amount:", 1035);
    row(left, r, "Filter strength:", 1037);
    auto* randomize = WithControlId(new QPushButton("Randomize"), 1007);
    auto* seedRow = new QHBoxLayout;
    seedRow->addWidget(randomize);
    seedRow->addWidget(new QLabel("Random Seed:"));
    seedEdit = WithControlId(new QLineEdit, Erosion2DialogModel::kSeedEdit);
    seedEdit->setFixedWidth(64);
    seedRow->addWidget(seedEdit);
    left->addLayout(seedRow, r++, 0, 1, 2);
    // Four slider rows bring r to 12 and the seed row makes it 13; this empty row takes the spare
    // height and keeps the controls packed at the top.
    left->setRowStretch(r, 1);
    columns->addWidget(params);

    // Right: presets, the geological-time enhancement, the channels.
    auto* right = new QVBoxLayout;
    presetGroup = WithControlId(new QGroupBox("Presets..."), 1094);
    auto* presetRow = new QHBoxLayout(presetGroup);
    presetCombo = WithControlId(new QComboBox, 1014);
    Tellurix::SetUpPresetCombo(presetCombo);
    saveButton = WithControlId(new QPushButton("Save"), 1012);
    deleteButton = WithControlId(new QPushButton("Delete"), 1202);
    presetRow->addWidget(presetCombo, 1);
    presetRow->addWidget(saveButton);
    presetRow->addWidget(deleteButton);
    right->addWidget(presetGroup);

    auto* enhance = new QGroupBox("Geological-time Enhancement");
    auto* mid = new QGridLayout(enhance);
    // A new grid counts its rows from 0 again.
    r = 0;
    mid->addWidget(check(Erosion2DialogModel::kEnableBox, "Enable", 0), r++, 0, 1, 2);
    row(mid, r, "Erosive Power:", 1026);
    mid->addWidget(new QLabel("Reconstruction type:"), r++, 0, 1, 2);
    mid->addWidget(combo(Erosion2DialogModel::kSynthesisCombo, 2), r++, 0, 1, 2);
    mid->addWidget(check(Erosion2DialogModel::kScaleBox, "Scale independence (recommended)", 1), r++, 0, 1, 2);
    mid->addWidget(check(Erosion2DialogModel::kMaskStyleBox, "Use original-style mask outputs", 2), r++, 0, 1, 2);
    right->addWidget(enhance);

    auto* channels = new QGroupBox("Channeling Erosion Parameters");
    auto* low = new QGridLayout(channels);
    r = 0;
    row(low, r, "Channel depth:", 1025);
    row(low, r, "Post-channeling erosion:", 1027);
    right->addWidget(channels);
    right->addStretch(1);
    columns->addLayout(right);

    auto* help = Tellurix::AddOkCancelButtons(this, top)->addButton("Help", QDialogButtonBox::HelpRole);
    help->setObjectName("id9");
    connect(help, &QPushButton::clicked, this, [] { Tellurix::ShowDeviceHelp(Erosion2::kTag); });
    connect(randomize, &QPushButton::clicked, this, [this] {
        model.OnRandomize();
        ShowTexts();
    });
    Tellurix::OnTyped(seedEdit, this, [this] {
        model.OnSeedEdited(seedEdit->text().toStdString());
        // Reads the seed back from the model, replacing the typed text with the model's own form
        // of it.
        ShowTexts();
    });
    Tellurix::CommitBeforePresetSave(model.Presets(), this);
    connect(saveButton, &QPushButton::clicked, this, &CErosionDlg2::OnSavePreset);
    connect(deleteButton, &QPushButton::clicked, this, &CErosionDlg2::OnDeletePreset);
    // Activated fires on a user's choice only, so refilling the list does not apply a preset.
    connect(presetCombo, &QComboBox::activated, this, &CErosionDlg2::OnPresetSelected);

    // Must come after all controls are built: UpdateControls uses the array entries without null
    // checks.
    UpdateControls();
    RefreshPresets();
    ShowMethod();
}

// Copies the whole model state into the widgets. The handlers return early meanwhile, so the texts
// they would have refreshed are shown once at the end.
void CErosionDlg2::UpdateControls() {
    updating = true;
    model.UpdateControls();
    for (int i = 0; i < Erosion2DialogModel::kSliderCount; ++i)
        sliders[i]->setValue(model.Position(Erosion2DialogModel::kSliders[i]));
    // The order must match the slots passed to combo() in the constructor: 0 method, 1 filter, 2
    // reconstruction. The box ids below follow the same rule with check().
    const int comboIds[3] = {Erosion2DialogModel::kMethodCombo, Erosion2DialogModel::kFilterCombo,
                             Erosion2DialogModel::kSynthesisCombo};
    for (int i = 0; i < 3; ++i) combos[i]->setCurrentIndex(model.ComboIndex(comboIds[i]));
    const int boxIds[3] = {Erosion2DialogModel::kEnableBox, Erosion2DialogModel::kScaleBox,
                           Erosion2DialogModel::kMaskStyleBox};
    for (int i = 0; i < 3; ++i) boxes[i]->setChecked(model.Checked(boxIds[i]));
    updating = false;
    ShowTexts();
}

void CErosionDlg2::ShowTexts() {
    for (int slider : Erosion2DialogModel::kSliders) {
        // Value boxes are not kept as members but found by object name: slider 1031 leads to the
        // box "id1032".
        if (auto* e = findChild<QLineEdit*>(QStringLiteral("id%1").arg(TextOfSlider(slider))))
            e->setText(QString::fromStdString(model.Text(TextOfSlider(slider))));
    }
    seedEdit->setText(QString::fromStdString(model.Text(Erosion2DialogModel::kSeedEdit)));
}

void CErosionDlg2::ShowMethod() {
    const bool on = model.RiverControlsEnabled();
    // Only the channel depth and post-channeling sliders depend on the method.
    for (int id : {1025, 1027})
        if (auto* s = findChild<QSlider*>(QStringLiteral("id%1").arg(id))) s->setEnabled(on);
}

void CErosionDlg2::RefreshPresets() {
    Tellurix::PresetListModel& presets = model.Presets();
    // Fill comes first, as the rows, the caption and the enabled state are all read from the
    // filled list.
    presets.Fill();
    Tellurix::ShowPresetRows(presetCombo, presets);
    presetGroup->setTitle(QString::fromStdString(presets.Caption()));
    // The casts give the list elements one common type, which the braced list needs.
    for (QWidget* w : {static_cast<QWidget*>(presetCombo), static_cast<QWidget*>(saveButton),
                       static_cast<QWidget*>(deleteButton)})
        w->setEnabled(presets.IsEnabled());
}

void CErosionDlg2::OnSavePreset() {
    // The model rescans after a save, which lists a new name with the others.
    model.Presets().Save(presetCombo->currentText().toStdString());
    // The name is taken before the refresh, which rebuilds the rows. If it is not listed
    // afterwards, findText gives -1 and the selection is left alone.
    const QString typed = presetCombo->currentText();
    RefreshPresets();
    const int row = presetCombo->findText(typed);
    if (row >= 0) presetCombo->setCurrentIndex(row);
}

void CErosionDlg2::OnDeletePreset() {
    // Any outcome other than Done leaves the list as it is shown.
    if (model.Presets().Delete(Tellurix::PresetComboRow(presetCombo)) == Tellurix::PresetListModel::Outcome::Done)
        RefreshPresets();
}

void CErosionDlg2::OnPresetSelected(int row) {
    if (model.OnPresetSelected(row)) UpdateControls();
    // Needed even after UpdateControls, because the method combo's handler skips its own
    // ShowMethod call while updating is set.
    ShowMethod();
}

// Runs modally. A device of another type, or null, answers 0 and leaves *changed untouched;
// otherwise *changed is taken from the model on OK and Cancel alike.
int CErosionDlg2::RunHook(Device* d, bool* changed) {
    auto* erosion = dynamic_cast<Erosion2*>(d);
    if (!erosion) return 0;
    CErosionDlg2 dlg(erosion, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = dlg.Model().IsChanged();
    return answer;
}
