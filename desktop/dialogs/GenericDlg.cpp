/*
 * Shows a device's parameters as a form, one row each, with its presets and its origin above. The
 * constructor opens the GenericDialogModel, builds the widgets and then fills them from the model
 * with the Show methods. After that an edit takes one path: a widget's signal hands the new value
 * to the model, and the affected rows are shown again from what the model then holds, so a refused
 * entry falls back to the old value. Run() shows the dialog modally, closes the model and then
 * carries out the follow-up that a button left in `after`.
 */
#include "desktop/dialogs/GenericDlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>

#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/ControlId.h"
#include "gui/DeviceHelp.h"
#include "gui/PresetCombo.h"
#include "gui/SliderSteps.h"
#include "gui/TypedEdit.h"

namespace Tellurix {

namespace {

constexpr int kPresetGroupId = 1025, kPresetComboId = 1014, kSaveId = 1012, kDeleteId = 1013;
constexpr int kOriginXId = 1021, kOriginYId = 1022, kSpinXId = 1034, kSpinYId = 1035;
constexpr int kCentreId = 1016, kSetId = 1017, kWorldId = 1015, kLocalId = 1018;
constexpr int kHelpId = 4126, kEnterMacroId = 4125;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The width at which a line edit shows `text` whole, frame and margins included.
int LineEditWidthFor(const QLineEdit* edit, const QString& text) {
    constexpr int kInnerMargin = 2;   // QLineEdit's own margin on each side of its text
    const QMargins margins = edit->textMargins() + edit->contentsMargins();
    const int inner = edit->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() +
                      2 * kInnerMargin + 2;   // the cursor at the end
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    // The style adds its frame around the inner size, so the result is an outer width that can go
    // straight into setFixedWidth.
    return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, edit->fontMetrics().height()), edit)
        .width();
}

// Bitmaps 266 (World: a globe) and 267 (Local: a box with its own axes), 16 x 16.
QIcon OriginUnitIcon(bool world) {
    QPixmap pixmap(16, 16);
    // A new QPixmap holds undefined pixels, so it has to be cleared before anything is drawn on
    // it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x40, 0x80), 1.2));
    if (world) {
        // From 1.5 with a size of 13 the circle ends at 14.5; half of the 1.2 pen on either side
        // makes that 0.9 to 15.1, which still fits into 16 pixels.
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    } else {
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(4, 12), QPointF(12, 12));
        p.drawLine(QPointF(4, 12), QPointF(4, 4));
    }
    return QIcon(pixmap);
}

void SetSwatch(QPushButton* swatch, uint32_t rgb, bool ruleDisabled) {
    // A colour that a rule has disabled is shown as mid grey, whatever its value.
    const uint32_t shown = ruleDisabled ? 0x7F7F7F : rgb;
    // The padding to six digits matters: 0x00FF00 would otherwise print as ff00, which is not the
    // same colour to a style sheet.
    swatch->setStyleSheet(QString("background-color: #%1; border: 1px solid black;").arg(shown, 6, 16, QChar('0')));
}

} // namespace

// Open() comes first because the title and the build steps ask the model about the device. The
// Show calls come last because they use widgets that the build steps create.
GenericDlg::GenericDlg(Device& device, QWidget* parent) : QDialog(parent), model(device) {
    setObjectName("id104");
    model.Open();
    setWindowTitle(Q(model.Title()));
    auto* top = new QVBoxLayout(this);
    auto* upper = new QHBoxLayout;
    top->addLayout(upper);
    BuildPresets(upper);
    BuildOrigin(upper);
    BuildRows(top);
    BuildButtons(top);
    ShowPresets();
    ShowOrigin();
    ShowAllRows();
}

void GenericDlg::BuildPresets(QBoxLayout* top) {
    presetGroup = WithControlId(new QGroupBox("Presets..."), kPresetGroupId);
    auto* layout = new QHBoxLayout(presetGroup);
    presetCombo = WithControlId(new QComboBox, kPresetComboId);
    SetUpPresetCombo(presetCombo);
    presetCombo->setMinimumWidth(160);
    saveButton = WithControlId(new QPushButton("Save"), kSaveId);
    deleteButton = WithControlId(new QPushButton("Delete"), kDeleteId);
    layout->addWidget(presetCombo, 1);
    layout->addWidget(saveButton);
    layout->addWidget(deleteButton);
    top->addWidget(presetGroup);
    // The activated signal comes from the user's choice only, so refilling the list in
    // ShowPresets() does not load a preset.
    connect(presetCombo, &QComboBox::activated, this, [this](int row) {
        if (model.SelectPreset(row)) ShowAllRows();
    });
    CommitBeforePresetSave(model.Presets(), this);
    connect(saveButton, &QPushButton::clicked, this, [this] {
        model.SavePreset(presetCombo->currentText().toStdString());
        ShowPresets();
    });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        model.DeletePreset(PresetComboRow(presetCombo));
        ShowPresets();
    });
}

void GenericDlg::BuildOrigin(QBoxLayout* top) {
    auto* group = new QGroupBox("Origin");
    auto* grid = new QGridLayout(group);
    const int editIds[2] = {kOriginXId, kOriginYId}, spinIds[2] = {kSpinXId, kSpinYId};
    for (int axis = 0; axis < 2; ++axis) {
        grid->addWidget(new QLabel(axis == 0 ? "X:" : "Y:"), axis, 0);
        originEdits[axis] = WithControlId(new QLineEdit, editIds[axis]);
        spins[axis] = WithControlId(new QSpinBox, spinIds[axis]);
        spins[axis]->setRange(-1000000, 1000000);
        spins[axis]->setFixedWidth(18);   // the arrows only, as an up-down control
        originEdits[axis]->setMinimumWidth(90);
        grid->addWidget(originEdits[axis], axis, 1);
        grid->addWidget(spins[axis], axis, 2);
        // The textEdited signal is sent for the user's typing and not for setText, so the
        // coordinates written by the code below do not come back to the model as input.
        connect(originEdits[axis], &QLineEdit::textEdited, this,
                [this, axis](const QString& text) { model.TypeOrigin(axis, text.toStdString()); });
        Tellurix::OnTyped(originEdits[axis], this, [this, axis] {
            if (!model.FinishOrigin(originEdits[axis]->text().toStdString()))
                originEdits[axis]->setText(Q(model.OriginText(axis)));
        });
        // The up arrow is the up-down control's step -1: the coordinate grows.
        connect(spins[axis], &QSpinBox::valueChanged, this, [this, axis](int v) {
            // The spin box holds a running count and not the coordinate; only the difference from
            // the last count matters. Going from 4 to 5 is a step of 1, so the model gets
            // Spin(axis, -1), and the new coordinate is then read back into the edit.
            const int step = v - spinValues[axis];
            spinValues[axis] = v;
            model.Spin(axis, -step);
            originEdits[axis]->setText(Q(model.OriginText(axis)));
        });
    }
    centreButton = WithControlId(new QPushButton("Centre"), kCentreId);
    setButton = WithControlId(new QPushButton("Set"), kSetId);
    grid->addWidget(centreButton, 0, 3);
    grid->addWidget(setButton, 1, 3);
    auto* world = WithControlId(new QPushButton, kWorldId);
    auto* local = WithControlId(new QPushButton, kLocalId);
    for (QPushButton* b : {world, local}) {
        b->setCheckable(true);
        // Exclusive buttons work together when they share a parent; the grid makes both children
        // of the group, so checking one releases the other.
        b->setAutoExclusive(true);
        b->setFixedSize(24, 22);
    }
    world->setIcon(OriginUnitIcon(true));
    local->setIcon(OriginUnitIcon(false));
    world->setToolTip("World");
    local->setToolTip("Local");
    grid->addWidget(world, 0, 4);
    grid->addWidget(local, 1, 4);
    worldRadio = world;
    localRadio = local;
    top->addWidget(group);
    connect(centreButton, &QPushButton::clicked, this, [this] {
        model.Centre();
        ShowOrigin();
    });
    connect(setButton, &QPushButton::clicked, this, [this] {
        // The note has to be made before accept(), as Run() reads it once exec() has returned.
        // Apart from that, Set closes the dialog just as OK does.
        after = After::ShowInLayout;
        accept();
    });
    // The clicked signal is not sent by setChecked, so checking World at the end of this method
    // leaves the model's origin mode alone.
    connect(world, &QPushButton::clicked, this, [this] { model.SetOriginMode(ORIGIN_WORLD); });
    connect(local, &QPushButton::clicked, this, [this] { model.SetOriginMode(ORIGIN_LOCAL); });
    // Checked, then both disabled, as the set-up leaves them.
    world->setChecked(true);
    world->setEnabled(false);
    local->setEnabled(false);
}

void GenericDlg::BuildRows(QBoxLayout* top) {
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 160);
    grid->setColumnMinimumWidth(1, 160);
    grid->setColumnMinimumWidth(2, 64);
    top->addLayout(grid);
    // A device without parameters gets one notice across all three columns. The rows vector then
    // stays empty, which ShowRow checks for.
    if (model.RowCount() == 0) {
        auto* none = WithControlId(new QLabel(GenericDialogModel::kNoProperties), GenericDialogModel::kFirstRowId);
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(40);
        grid->addWidget(none, 0, 0, 1, 3);
        return;
    }
    rows.resize(size_t(model.RowCount()));
    for (int i = 0; i < model.RowCount(); ++i) {
        const Parameter& p = model.ParameterOf(i);
        // Each row takes three ids in turn: the label, the control at +1 and the value box at +2.
        // Row 2 therefore starts at kFirstRowId + 6, and a row without a value box leaves its
        // third id unused.
        const int id = GenericDialogModel::kFirstRowId + 3 * i;
        RowWidgets& w = rows[size_t(i)];
        w.label = WithControlId(new QLabel(p.GetName()), id);
        w.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(w.label, i, 0);
        switch (p.type) {
        case PT_INTEGER:
        case PT_FLOAT: {
            auto* slider = new QSlider(Qt::Horizontal);
            if (p.type == PT_INTEGER) {
                // An integer slider moves in the parameter's own units, while a float slider runs
                // from 0 to a fixed kSliderRange and leaves the conversion to the model.
                slider->setRange(p.minimum.i, p.maximum.i);
                slider->setVisible(!(p.style & PS_HIDE_SLIDER));
            } else {
                slider->setRange(0, GenericDialogModel::kSliderRange);
                slider->setTickPosition(QSlider::TicksBelow);
                slider->setTickInterval(8);
                StepByNotch(slider);
            }
            w.control = slider;
            // Whatever moved it (keys, page steps, the thumb), the position it shows is applied.
            connect(slider, &QSlider::valueChanged, this, [this, i](int position) {
                if (!model.initialised) return;
                // The row is passed a second time as the slider to leave alone, so the thumb the
                // user is dragging is not moved by the refresh.
                ShowAfter(i, model.ApplySlider(i, position), i);
            });
            w.valueBox = WithControlId(new QLineEdit, id + 2);
            // The box is at least 64 pixels wide and grows with the widest text the model expects:
            // a need of 40 gives 64, a need of 90 gives 90.
            w.valueBox->setFixedWidth(std::max(64, LineEditWidthFor(w.valueBox, Q(model.WidestValueText(i)))));
            Tellurix::OnTyped(w.valueBox, this, [this, i] {
                GenericDialogModel::Show show;
                // `show` is read only when the model took the value; otherwise ShowRow puts the
                // model's value back over what was typed.
                if (model.ApplyTyped(i, rows[size_t(i)].valueBox->text().toStdString(), &show)) ShowAfter(i, show);
                else ShowRow(i);
            });
            break;
        }
        case PT_BOOLEAN: {
            auto* check = new QCheckBox;
            w.control = check;
            connect(check, &QCheckBox::clicked, this, [this, i](bool on) {
                // Qt has already switched the box when this runs, so a refusal has to set it back
                // through ShowRow.
                GenericDialogModel::Show show;
                if (model.ApplyCheck(i, on, &show)) ShowAfter(i, show);
                else ShowRow(i);
            });
            break;
        }
        case PT_BUTTON: {
            auto* button = new QPushButton(p.GetName());
            // The name stands on the button itself. The label stays as an empty widget, so the
            // code that treats the rows alike can go on using it.
            w.label->setText(QString());
            w.control = button;
            connect(button, &QPushButton::clicked, this, [this, i] {
                // When the model reports true, every row is shown again and not just this one.
                if (model.Click(i)) ShowAllRows();
            });
            break;
        }
        case PT_CHOICE: {
            auto* list = new QComboBox;
            for (int k = 0; k < p.GetChoiceCount(); ++k) list->addItem(p.GetChoiceLabel(k));
            w.control = list;
            connect(list, &QComboBox::activated, this, [this, i](int item) {
                GenericDialogModel::Show show;
                if (model.ApplyChoice(i, item, &show)) ShowAfter(i, show);
                else ShowRow(i);
            });
            break;
        }
        case PT_TEXT: {
            auto* edit = new QLineEdit;
            edit->setAlignment(Qt::AlignCenter);
            w.control = edit;
            Tellurix::OnTyped(edit, this, [this, i, edit] {
                model.ApplyText(i, edit->text().toStdString());
            });
            break;
        }
        case PT_COLOR: {
            auto* swatch = new QPushButton;
            swatch->setFixedHeight(20);
            w.control = swatch;
            connect(swatch, &QPushButton::clicked, this, [this, i] { ApplyColourClick(i); });
            break;
        }
        // A parameter of another type gets its label but no control, which is why w.control is
        // tested for null below and in ShowRow.
        default:
            break;
        }
        if (w.control) {
            WithControlId(w.control, id + 1);
            grid->addWidget(w.control, i, 1);
        }
        if (w.valueBox) grid->addWidget(w.valueBox, i, 2);
        const QString tip = Q(model.Tooltip(i));
        for (QWidget* x : {static_cast<QWidget*>(w.label), w.control, static_cast<QWidget*>(w.valueBox)})
            if (x) x->setToolTip(tip);
    }
}

void GenericDlg::BuildButtons(QBoxLayout* top) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    if (model.IsMacro()) {
        auto* enter = WithControlId(new QPushButton("Enter Macro.."), kEnterMacroId);
        row->addWidget(enter);
        connect(enter, &QPushButton::clicked, this, [this] {
            // This leaves through reject(), so Run() returns TX_IDCANCEL and still enters the
            // macro after closing the model.
            after = After::EnterMacro;
            reject();
        });
    }
    auto* ok = WithControlId(new QPushButton("OK"), 1);
    auto* cancel = WithControlId(new QPushButton("Cancel"), 2);
    auto* help = WithControlId(new QPushButton("Help"), kHelpId);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addSpacing(24);
    row->addWidget(help);
    row->addStretch(1);
    top->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        model.Help([](const std::string& tag) { ShowDeviceHelp(tag); });
    });
    // OK takes the focus explicitly, so the dialog does not open with the cursor in one of the
    // edits.
    ok->setFocus();
}

// Copies the model's state of one row into its widgets. The control's class picks the branch; a
// button row matches none of them, as it has no value to show. For the row named by keepSlider
// only the slider position is skipped: its value box and its enabled state are still brought up to
// date.
void GenericDlg::ShowRow(int i, int keepSlider) {
    if (size_t(i) >= rows.size()) return;
    RowWidgets& w = rows[size_t(i)];
    const Parameter& p = model.ParameterOf(i);
    if (auto* slider = qobject_cast<QSlider*>(w.control); slider && i != keepSlider) {
        // Without the blocker, setValue would send valueChanged and the position would come back
        // through ApplySlider as if the user had moved it. A float that lies between two slider
        // positions could then be changed just by showing it.
        const QSignalBlocker blocker(slider);
        slider->setValue(model.SliderPosition(i));
    } else if (auto* check = qobject_cast<QCheckBox*>(w.control)) {
        check->setChecked(model.IsChecked(i));
    } else if (auto* list = qobject_cast<QComboBox*>(w.control)) {
        const QSignalBlocker blocker(list);
        list->setCurrentIndex(model.ChoiceItem(i));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w.control)) {
        edit->setText(Q(model.Text(i)));
    } else if (p.type == PT_COLOR) {
        // The cast holds because BuildRows gives each PT_COLOR row a QPushButton.
        SetSwatch(static_cast<QPushButton*>(w.control), model.Colour(i), (p.flags & PF_RULE_DISABLED) != 0);
    }
    if (w.valueBox) w.valueBox->setText(Q(model.ValueText(i)));
    const bool enabled = model.IsRowEnabled(i);
    for (QWidget* x : {static_cast<QWidget*>(w.label), w.control, static_cast<QWidget*>(w.valueBox)})
        if (x) x->setEnabled(enabled);
}

// Refreshes what an accepted edit may have touched: all rows when the model asks for it, otherwise
// the edited row and those that the model marks as refreshing.
void GenericDlg::ShowAfter(int row, GenericDialogModel::Show show, int keepSlider) {
    if (show == GenericDialogModel::Show::All) {
        for (int i = 0; i < model.RowCount(); ++i) ShowRow(i, keepSlider);
        update();
        return;
    }
    ShowRow(row, keepSlider);
    for (int i = 0; i < model.RowCount(); ++i)
        if (i != row && model.IsRefreshing(i)) ShowRow(i);
}

void GenericDlg::ShowAllRows() {
    for (int i = 0; i < model.RowCount(); ++i) ShowRow(i);
    update();
}

// Has to run after each save or delete, since the list, the caption and the enabled state can all
// differ afterwards.
void GenericDlg::ShowPresets() {
    ShowPresetRows(presetCombo, model.Presets());
    const bool enabled = model.PresetsEnabled();
    for (QWidget* w : {static_cast<QWidget*>(presetCombo), static_cast<QWidget*>(saveButton),
                       static_cast<QWidget*>(deleteButton)})
        w->setEnabled(enabled);
    presetGroup->setTitle(Q(model.Presets().Caption()));
}

void GenericDlg::ShowOrigin() {
    for (int axis = 0; axis < 2; ++axis) {
        // A device without an origin shows empty, disabled fields. The edits follow a condition of
        // their own, so they can be locked while the spin arrows still work.
        originEdits[axis]->setText(model.HasOrigin() ? Q(model.OriginText(axis)) : QString());
        originEdits[axis]->setEnabled(model.OriginEditsEnabled());
        spins[axis]->setEnabled(model.HasOrigin());
    }
    centreButton->setEnabled(model.CentreEnabled());
    setButton->setEnabled(model.HasOrigin());
}

void GenericDlg::ApplyColourClick(int row) {
    // The colour is packed as 0xRRGGBB: 0x20A0FF opens the chooser with red 32, green 160 and blue
    // 255, and the result is packed the same way below.
    const uint32_t rgb = model.Colour(row);
    const QColor chosen = QColorDialog::getColor(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), this);
    // Cancel in the colour dialog gives an invalid colour, and the parameter stays as it was.
    if (!chosen.isValid()) return;
    GenericDialogModel::Show show;
    const uint32_t value = (uint32_t(chosen.red()) << 16) | (uint32_t(chosen.green()) << 8) | uint32_t(chosen.blue());
    if (model.ApplyColour(row, value, &show)) ShowAfter(row, show);
}

// `changed` may be null, and it is set to false before anything else, so a null device also leaves
// it defined.
int GenericDlg::Run(Device* device, bool* changed, QWidget* parent) {
    if (changed) *changed = false;
    if (!device) return TX_IDCANCEL;
    GenericDlg dialog(*device, parent);
    const int result = dialog.exec() == QDialog::Accepted ? TX_IDOK : TX_IDCANCEL;
    dialog.Model().Close();
    // Read after Close(), so the caller gets the flag as the model finally left it.
    if (changed) *changed = dialog.Model().changed;
    // The follow-ups wait until the modal loop has ended and the model is closed. The dialog
    // object itself still exists, which EnterMacro() on its model needs.
    if (dialog.AfterClose() == After::ShowInLayout) {
        if (AppCore* app = GetAppCore()) app->ShowDeviceInLayout(device);
    } else if (dialog.AfterClose() == After::EnterMacro) {
        dialog.Model().EnterMacro();
    }
    return result;
}

} // namespace Tellurix
