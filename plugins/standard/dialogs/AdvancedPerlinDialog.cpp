/*
 * Builds the advanced Perlin dialog over AdvPerlinDialogState and keeps its widgets in step with
 * the device. The constructor creates the controls, fills them from the state and only then
 * connects the handlers. A user action goes to the state, which writes the device, and the widgets
 * are then read back through UpdateControls, UpdateTexts, FillProfile or ShowLevel. The filling
 * flag, shared by those refreshes and the slider handler, keeps slider moves made by the code from
 * being stored as edits. RunHook is the entry that runs the dialog modally and hands back the
 * answer and the changed flag.
 */
#include "plugins/standard/dialogs/AdvancedPerlinDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "plugins/standard/devices/AdvancedPerlin.h"
#include "plugins/standard/dialogs/CorvexDialogs.h"
#include "plugins/standard/dialogs/PresetRow.h"
#include "gui/ReadOnlyBox.h"
#include "gui/TypedEdit.h"

using Tellurix::WithControlId;
using Outcome = Tellurix::PresetListModel::Outcome;

namespace {

// Created without a parent; the layout it is added to later gives it one, and with it an owner.
QLineEdit* ValueBox(int id, int width = 64) {
    auto* e = WithControlId(new QLineEdit, id);
    Tellurix::ShowReadOnly(e);
    e->setFixedWidth(width);
    return e;
}

// Entries are added in choice order, so the list index equals the parameter's integer value; the
// refreshes rely on this when they pass value.i to setCurrentIndex. A null parameter gives an
// empty list.
QComboBox* Labels(int id, const Parameter* p) {
    auto* c = WithControlId(new QComboBox, id);
    if (p)
        for (int k = 0; k < p->GetChoiceCount(); ++k) c->addItem(QString::fromUtf8(p->GetChoiceLabel(k)));
    return c;
}

} // namespace

// d is dereferenced for the state before the body runs, so it must not be null. The device is held
// by plain pointer and must outlive the dialog.
CAdvPerlinDlg::CAdvPerlinDlg(AdvPerlin* d, QWidget* parent) : QDialog(parent), device(d), state(*d) {
    setObjectName("id217");
    setWindowTitle("Advanced Fractal Perlin Generator");
    state.changed = false;
    // The sliders are made before any layout and stored by control id, because the layout code
    // below picks them by id. An id used there must therefore be listed in kSliders.
    for (const PerlinDialogs::SliderSpec& s : AdvPerlinDialogState::kSliders) {
        auto* slider = WithControlId(new QSlider(Qt::Horizontal), s.id);
        slider->setRange(s.low, s.high);
        slider->setSingleStep(1);
        slider->setPageStep(1);
        slider->setTickPosition(QSlider::TicksBelow);
        // A tick of 0 means the spec gives no frequency; a mark at every position is used then.
        slider->setTickInterval(s.tick ? s.tick : 1);
        sliders[s.id] = slider;
    }
    for (int id : {1026, 1001, 1000, 1013, 1012, 1011, 1004, 1014, 1003, 1033, 1034, 1035, 1002})
        texts[id] = ValueBox(id, id == 1026 || id == 1033 || id == 1003 ? 96 : 56);

    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    top->addLayout(left);
    top->addLayout(right);

    // Feature Scale
    auto* scaleBox = new QGroupBox("Feature Scale");
    auto* scaleGrid = new QGridLayout(scaleBox);
    auto* above = new QHBoxLayout;
    for (const char* t : {"Boulders", "Hills", "Mountains", "Continents"}) {
        above->addWidget(new QLabel(t));
        above->addStretch(1);
    }
    scaleGrid->addLayout(above, 0, 0);
    scaleGrid->addWidget(sliders[1025], 1, 0);
    scaleGrid->addWidget(texts[1026], 1, 1);
    left->addWidget(scaleBox);

    // Basic Parameters and the shape
    auto* basicRow = new QHBoxLayout;
    auto* basic = new QGroupBox("Basic Parameters");
    auto* basicGrid = new QGridLayout(basic);
    styleList = Labels(1038, device->Parameters().Find("Style"));
    basicGrid->addWidget(new QLabel("Style:"), 0, 0);
    basicGrid->addWidget(styleList, 0, 1, 1, 2);
    basicGrid->addWidget(new QLabel("Octaves:"), 1, 0);
    basicGrid->addWidget(sliders[1029], 1, 1);
    basicGrid->addWidget(texts[1001], 1, 2);
    basicGrid->addWidget(new QLabel("Persistence:"), 2, 0, Qt::AlignRight);
    basicGrid->addWidget(sliders[1015], 2, 1);
    basicGrid->addWidget(texts[1000], 2, 2);
    basicRow->addWidget(basic);
    auto* shape = new QGroupBox;
    auto* shapeGrid = new QGridLayout(shape);
    auto* reset = WithControlId(new QPushButton("Reset"), 1205);
    shapeGrid->addWidget(new QLabel("Elevation Center:"), 0, 0);
    shapeGrid->addWidget(reset, 0, 1);
    shapeGrid->addWidget(sliders[1032], 1, 0);
    shapeGrid->addWidget(texts[1003], 1, 1);
    shapeGrid->addWidget(new QLabel("Steepness:"), 2, 0);
    shapeGrid->addWidget(sliders[1037], 3, 0);
    shapeGrid->addWidget(texts[1004], 3, 1);
    auto* seedRow = new QHBoxLayout;
    // Kept apart from texts, so UpdateTexts does not touch the seed; UpdateControls alone
    // refreshes it.
    seedBox = ValueBox(1036, 72);
    auto* newSeed = WithControlId(new QPushButton("New"), 1203);
    seedRow->addWidget(new QLabel("Random Seed:"));
    seedRow->addWidget(seedBox);
    seedRow->addWidget(newSeed);
    shapeGrid->addLayout(seedRow, 4, 0, 1, 2);
    basicRow->addWidget(shape);
    left->addLayout(basicRow);

    // Guide levels and the multiscale parameters
    auto* lowerRow = new QHBoxLayout;
    // The doubled ampersand shows as one; a single one would be taken as a shortcut marker.
    auto* guides = new QGroupBox("Guide Levels && Inputs");
    auto* guideGrid = new QGridLayout(guides);
    // Each entry is a label, then the slider id and the id of its value box.
    const std::pair<const char*, std::pair<int, int>> guideRows[] = {{"Shapeguide lead-in level:", {1024, 1033}},
                                                                     {"Distortion guide level:", {1027, 1034}},
                                                                     {"Persistence guide level:", {1028, 1035}}};
    int r = 0;
    // Every entry takes two grid rows, the label above its slider and box: labels land in rows 0,
    // 2 and 4, sliders in rows 1, 3 and 5.
    for (const auto& g : guideRows) {
        guideGrid->addWidget(new QLabel(g.first), r++, 0, 1, 2);
        guideGrid->addWidget(sliders[g.second.first], r, 0);
        guideGrid->addWidget(texts[g.second.second], r++, 1);
    }
    // r is 6 here, an empty row that takes up the spare height so the entries stay together at the
    // top.
    guideGrid->setRowStretch(r, 1);
    lowerRow->addWidget(guides);
    auto* multiscale = new QGroupBox("Multiscale Fractal Parameters");
    auto* msGrid = new QGridLayout(multiscale);
    const std::pair<const char*, std::pair<int, int>> msRows[] = {
        {"Activity:", {1017, 1013}}, {"Offset:", {1016, 1011}}, {"Gain:", {1030, 1012}}, {"Lead-in level:", {1021, 1014}}};
    r = 0;
    // Four entries fill rows 0 to 7, which leaves row 8 for the "Type:" label and row 9 for its
    // list.
    for (const auto& m : msRows) {
        msGrid->addWidget(new QLabel(m.first), r++, 0, 1, 2);
        msGrid->addWidget(sliders[m.second.first], r, 0);
        msGrid->addWidget(texts[m.second.second], r++, 1);
    }
    typeList = Labels(1040, device->Parameters().Find("Multiscale Type"));
    msGrid->addWidget(new QLabel("Type:"), r++, 0);
    msGrid->addWidget(typeList, r, 0, 1, 2);
    lowerRow->addWidget(multiscale);
    left->addLayout(lowerRow);

    auto* buttons = new QGridLayout;
    auto* ok = WithControlId(new QPushButton("OK"), 1);
    ok->setDefault(true);
    auto* cancel = WithControlId(new QPushButton("Cancel"), 2);
    auto* help = WithControlId(new QPushButton("Help"), 1097);
    buttons->addWidget(ok, 0, 0);
    buttons->addWidget(cancel, 0, 1);
    buttons->addWidget(help, 1, 0, 1, 2, Qt::AlignHCenter);
    buttons->setColumnStretch(2, 1);
    left->addLayout(buttons);

    // Presets
    presetRow = DialogPresetRow::Make();
    right->addWidget(presetRow.box);

    // Transformation
    auto* origin = new QGroupBox("Transformation");
    auto* originRow = new QHBoxLayout(origin);
    xEdit = WithControlId(new QLineEdit, 1041);
    yEdit = WithControlId(new QLineEdit, 1043);
    xEdit->setMinimumWidth(80);
    yEdit->setMinimumWidth(80);
    QSpinBox* xSpin = OriginStepper(1042);
    QSpinBox* ySpin = OriginStepper(1044);
    auto* setInLayout = WithControlId(new QPushButton("Set in Layout"), 1204);
    originRow->addWidget(new QLabel("X"));
    originRow->addWidget(xEdit);
    originRow->addWidget(xSpin);
    originRow->addWidget(new QLabel("Y"));
    originRow->addWidget(yEdit);
    originRow->addWidget(ySpin);
    originRow->addWidget(setInLayout);
    right->addWidget(origin);

    // The profile
    auto* profileBox = new QGroupBox;
    auto* profileLayout = new QVBoxLayout(profileBox);
    customBox = WithControlId(new QCheckBox("Customize Fractal Profile"), 1063);
    profileLayout->addWidget(customBox);
    profile = WithControlId(new QTreeWidget, 1080);
    profile->setRootIsDecorated(false);
    profile->setAllColumnsShowFocus(true);
    profile->setSelectionMode(QAbstractItemView::SingleSelection);
    profile->setHeaderLabels({"i", "Style", "Strength", "Multiscale Type"});
    const int widths[] = {16, 96, 64, 88};
    for (int c = 0; c < 4; ++c) {
        // Widths are enlarged by a quarter: 16, 96, 64 and 88 become 20, 120, 80 and 110. The
        // multiplication has to come first, since 5 / 4 alone is 1 in integers.
        profile->setColumnWidth(c, widths[c] * 5 / 4);
        profile->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
    profile->setMinimumHeight(180);
    profile->setMinimumWidth(360);
    profileLayout->addWidget(profile);
    auto* levelButtons = new QHBoxLayout;
    auto* add = WithControlId(new QPushButton("+Octave"), 1018);
    auto* remove = WithControlId(new QPushButton("-Octave"), 1019);
    auto* clear = WithControlId(new QPushButton("Clear All"), 1020);
    for (QPushButton* b : {add, remove, clear}) levelButtons->addWidget(b);
    profileLayout->addLayout(levelButtons);
    auto* levelBox = new QGroupBox("Edit selected noise level:");
    auto* levelGrid = new QGridLayout(levelBox);
    // Filled from the same "Style" choices as the main list, so a level's style number indexes
    // both lists alike.
    levelStyleList = Labels(1039, device->Parameters().Find("Style"));
    levelGrid->addWidget(new QLabel("Style:"), 0, 0);
    levelGrid->addWidget(levelStyleList, 0, 1, 1, 2);
    levelGrid->addWidget(new QLabel("Strength:"), 1, 0);
    levelGrid->addWidget(sliders[AdvPerlinDialogState::kStrengthSlider], 1, 1);
    levelGrid->addWidget(texts[1002], 1, 2);
    profileLayout->addWidget(levelBox);
    right->addWidget(profileBox);

    // Opening, in order.
    xEdit->setText(QString::fromStdString(state.OriginText(true)));
    yEdit->setText(QString::fromStdString(state.OriginText(false)));
    const int guideSliders[] = {1024, 1027, 1028};
    // Guide i pairs the slider guideSliders[i] with box 1033 + i, for example guide 1 with slider
    // 1027 and box 1034. This is decided once at opening; the refreshes below do not enable these
    // controls again.
    for (int i = 0; i < 3; ++i)
        if (state.GuideReady(i)) {
            sliders[guideSliders[i]]->setEnabled(false);
            texts[1033 + i]->setEnabled(false);
        }
    texts[1002]->clear();
    // The preset list must be filled before ShowPresets, which only displays what the state holds.
    state.FillPresets();
    ShowPresets();
    UpdateControls();
    UpdateTexts();

    // Handlers are connected after the controls have their opening values, so filling them cannot
    // come back as user edits.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { OnDeviceHelp(device); });
    connect(setInLayout, &QPushButton::clicked, this, [this] { OnSetInLayout(this, device); });
    // The id is copied into the closure by an init capture, since each handler needs its own id
    // after the loop has ended.
    for (auto& [id, slider] : sliders)
        connect(slider, &QSlider::valueChanged, this, [this, id = id](int position) {
            // setValue emits valueChanged too. Without this return a refresh would store the
            // whole-number position back into the device, and a value lying between two positions
            // would be lost.
            if (filling) return;
            // The strength slider belongs to the selected profile level, so it does nothing
            // without a selection. Only that row's strength cell is rewritten, which leaves the
            // list and its selection in place.
            if (id == AdvPerlinDialogState::kStrengthSlider) {
                if (!state.LevelEditable()) return;
                state.MoveSlider(id, position);
                // topLevelItem gives null for a row outside the list, so Rows() is indexed only
                // for a row that has an item. This needs the list to have been built from the same
                // rows by FillProfile.
                const int row = state.SelectedRow();
                if (QTreeWidgetItem* item = profile->topLevelItem(row))
                    item->setText(2, QString::fromStdString(state.Rows()[static_cast<size_t>(row)].strength));
            } else {
                state.MoveSlider(id, position);
            }
            UpdateTexts();
        });
    // activated fires only for a choice by the user, not for setCurrentIndex, so the combo boxes
    // need no filling check. The last row is the rest level, which takes the main style, so its
    // label is changed along with it.
    connect(styleList, &QComboBox::activated, this, [this](int style) {
        state.SetStyle(style);
        if (QTreeWidgetItem* last = profile->topLevelItem(profile->topLevelItemCount() - 1))
            last->setText(1, QString::fromUtf8(AdvPerlinDialogState::StyleLabel(*device, style)));
    });
    connect(typeList, &QComboBox::activated, this, [this](int type) { state.SetMultiscaleType(type); });
    connect(customBox, &QCheckBox::clicked, this, [this] {
        state.ToggleCustomProfile();
        // Read back after the toggle, so the widgets follow the state and not the check box. The
        // profile list and the main style list are enabled in turn, never together.
        const bool on = state.ProfileEnabled();
        profile->setEnabled(on);
        styleList->setEnabled(!on);
        if (!on) {
            profile->clearSelection();
            EnableLevelControls(false);
        }
    });
    // The item's index in the tree is the row number the state uses, as FillProfile adds the items
    // in the order of Rows().
    connect(profile, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        state.SelectRow(profile->indexOfTopLevelItem(item));
        ShowLevel();
    });
    connect(add, &QPushButton::clicked, this, [this] {
        if (!state.AddOctave()) return;
        FillProfile();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        state.RemoveOctave();
        FillProfile();
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        state.ClearAll();
        FillProfile();
    });
    connect(levelStyleList, &QComboBox::activated, this, [this](int style) {
        state.SetLevelStyle(style);
        const int row = state.SelectedRow();
        if (QTreeWidgetItem* item = profile->topLevelItem(row))
            item->setText(1, QString::fromUtf8(AdvPerlinDialogState::StyleLabel(*device, style)));
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        state.ResetShape();
        UpdateControls();
        UpdateTexts();
    });
    // UpdateControls is needed to show the new seed; it also drops the selected profile row.
    connect(newSeed, &QPushButton::clicked, this, [this] {
        state.NewSeed();
        UpdateControls();
    });
    // A refused text is replaced by the stored origin, so the box does not keep a value the device
    // lacks. An accepted text stays as typed.
    auto typed = [this](bool x) {
        return [this, x] {
            QLineEdit* edit = x ? xEdit : yEdit;
            if (!state.TypeOrigin(x, edit->text().toStdString()))
                edit->setText(QString::fromStdString(state.OriginText(x)));
        };
    };
    Tellurix::OnTyped(xEdit, this, typed(true));
    Tellurix::OnTyped(yEdit, this, typed(false));
    // The steppers serve only as a source of steps: the handler passes on the difference from the
    // last value. Going from 0 to 1 gives +1, and back to 0 gives -1. The count starts at 0, which
    // assumes a stepper starting there, and each connection keeps its own last in the mutable
    // closure.
    auto spin = [this](bool x) {
        return [this, x, last = 0](int value) mutable {
            const int delta = value - last;
            last = value;
            if (delta == 0) return;
            (x ? xEdit : yEdit)->setText(QString::fromStdString(state.SpinOrigin(x, delta)));
        };
    };
    connect(xSpin, &QSpinBox::valueChanged, this, spin(true));
    connect(ySpin, &QSpinBox::valueChanged, this, spin(false));
    // A loaded preset can change many parameters at once, so everything is reread; the outcome
    // Nothing skips the refresh.
    presetRow.Connect(this, state.presets, [this](int row) {
        if (state.SelectPreset(row) == Outcome::Nothing) return;
        UpdateControls();
        UpdateTexts();
    });
}

// These three controls edit the selected profile level and are enabled or disabled as a group.
void CAdvPerlinDlg::EnableLevelControls(bool on) {
    levelStyleList->setEnabled(on);
    sliders[AdvPerlinDialogState::kStrengthSlider]->setEnabled(on);
    texts[1002]->setEnabled(on);
}

// Reloads the controls from the device, the value texts excepted, which callers refresh with
// UpdateTexts. filling must be cleared on every way out; a return added in between would leave the
// sliders ignoring the user.
void CAdvPerlinDlg::UpdateControls() {
    filling = true;
    for (auto& [id, slider] : sliders) slider->setValue(state.Position(id));
    const Parameter* style = device->Parameters().Find("Style");
    const Parameter* type = device->Parameters().Find("Multiscale Type");
    // -1 shows no entry when the parameter is not found.
    styleList->setCurrentIndex(style ? style->value.i : -1);
    typeList->setCurrentIndex(type ? type->value.i : -1);
    seedBox->setText(QString::fromStdString(state.SeedText()));
    customBox->setChecked(state.ProfileEnabled());
    profile->setEnabled(state.ProfileEnabled());
    styleList->setEnabled(!state.ProfileEnabled());
    // The selection is dropped before FillProfile, which would otherwise mark the old row again in
    // the rebuilt list.
    state.SelectRow(-1);
    FillProfile();
    EnableLevelControls(false);
    filling = false;
    // Sets the changed flag on every refresh. The constructor runs this method as well, so the
    // flag is already set when the dialog opens.
    state.Refreshed();
}

// Rebuilds the list from the state. clear deletes the items, so item pointers must not be kept
// across a call; the handlers look theirs up by row each time.
void CAdvPerlinDlg::FillProfile() {
    const QSignalBlocker block(profile);
    profile->clear();
    for (const AdvPerlinDialogState::Row& row : state.Rows()) {
        auto* item = new QTreeWidgetItem(
            {QString::fromStdString(row.index), QString::fromStdString(row.style), QString::fromStdString(row.strength), {}});
        for (int c = 0; c < 4; ++c) item->setTextAlignment(c, Qt::AlignCenter);
        profile->addTopLevelItem(item);
    }
    // With no selection the row is -1, topLevelItem returns null and nothing is marked.
    if (QTreeWidgetItem* selected = profile->topLevelItem(state.SelectedRow())) selected->setSelected(true);
}

// Shows the selected level in its edit controls. Without a selection they are only disabled and
// keep their last contents. filling is raised because setting the strength slider would otherwise
// write the level back.
void CAdvPerlinDlg::ShowLevel() {
    const bool on = state.LevelEditable();
    EnableLevelControls(on);
    if (!on) return;
    filling = true;
    const ProfileLevel* level = state.SelectedLevel();
    levelStyleList->setCurrentIndex(level ? level->style : -1);
    sliders[AdvPerlinDialogState::kStrengthSlider]->setValue(state.Position(AdvPerlinDialogState::kStrengthSlider));
    texts[1002]->setText(QString::fromStdString(state.LevelStrengthText()));
    filling = false;
}

void CAdvPerlinDlg::UpdateTexts() {
    // Box 1002 is left out because its text comes from the selected level; it is written below
    // only while a level is selected.
    for (auto& [id, edit] : texts)
        if (id != 1002) edit->setText(QString::fromStdString(state.Text(id)));
    if (state.LevelEditable()) texts[1002]->setText(QString::fromStdString(state.LevelStrengthText()));
    const Parameter* style = device->Parameters().Find("Style");
    const QSignalBlocker block(styleList);
    styleList->setCurrentIndex(style ? style->value.i : -1);
}

void CAdvPerlinDlg::ShowPresets() { presetRow.Show(state.presets); }

// Returns 1 for OK and 0 for Cancel or for a device that is null or of another type; in the latter
// case changed is left untouched. Edits reach the device while the dialog is open and nothing here
// takes them back on Cancel, so the flag is reported for both answers.
int CAdvPerlinDlg::RunHook(Device* d, bool* changed) {
    auto* perlin = dynamic_cast<AdvPerlin*>(d);
    if (!perlin) return 0;
    CAdvPerlinDlg dlg(perlin, Tellurix::CurrentDialogParent());
    const int answer = dlg.exec() == QDialog::Accepted ? 1 : 0;
    if (changed) *changed = dlg.Changed();
    return answer;
}
