/*
 * Builds a macro's port and parameter set-up dialogs, with the small dialogs they open for one
 * row, and offers the two main ones as hooks. Each main dialog pairs a state object that holds the
 * rows with a list of widgets in the same order, so one number r finds a row in the state, the
 * widget list and the grid, and is also what the slots capture. Pressing Delete only marks and
 * greys a row, so these numbers hold until accept passes the names to Finish. The hooks copy the
 * rows back only after an OK.
 */
#include "desktop/builddialogs/MacroSetupDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

#include "buildengine/macro/MacroBoundary.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/DialogButtons.h"
#include "gui/DialogParent.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

namespace {

constexpr int kNameBoxWidth = 160;
constexpr int kValueBoxWidth = 64;
constexpr int kSwatchSize = 20;

// "OK" and "Cancel" of a set-up dialog: 128 pixels wide, side by side in the middle.
void AddSetupOkCancel(QDialog* dialog, QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = WithControlId(new QPushButton(QObject::tr("OK"), dialog), kSetupOkId);
    auto* cancel = WithControlId(new QPushButton(QObject::tr("Cancel"), dialog), kSetupCancelId);
    for (QPushButton* b : {ok, cancel}) {
        b->setFixedWidth(128);
        row->addWidget(b);
    }
    // Enter presses OK unless another push button has the focus.
    ok->setDefault(true);
    row->addStretch();
    layout->addLayout(row);
    // The slot is virtual, so the click runs the accept of the dialog at hand, which collects the
    // names before it closes.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// The "Delete" toggle: a check box drawn as a push button.
QPushButton* MakeDeleteToggle(QWidget* parent, int id, int width) {
    auto* b = WithControlId(new QPushButton(QObject::tr("Delete"), parent), id);
    b->setCheckable(true);
    b->setFixedWidth(width);
    return b;
}

// Grows the dialog by one row (26 pixels) for a new row's widgets; the layout places the
// buttons below it. Widgets added to a shown dialog would appear only after a turn of the event
// loop, so they are shown at once.
void GrowForRow(QDialog* dialog, std::initializer_list<QWidget*> row) {
    constexpr int kRowStep = 26;
    // The list may hold null for a widget the row does not have.
    for (QWidget* w : row)
        if (w) w->show();
    dialog->resize(dialog->width(), dialog->height() + kRowStep);
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The stored value has red in its third byte: 0xFF8000 is swapped to 0x0080FF, which reads as red
// 255, green 128, blue 0.
QColor SwatchColor(uint32_t value) {
    uint32_t windows = SwapRedBlue(value);   // red in the low byte
    return QColor(int(windows & 0xFF), int((windows >> 8) & 0xFF), int((windows >> 16) & 0xFF));
}

// The reverse of SwatchColor. It is put together from the three channels, so the alpha of the
// chosen colour is dropped.
uint32_t ValueOfSwatch(const QColor& c) {
    uint32_t windows = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
    return SwapRedBlue(windows);
}

// Turns Qt's slider actions into the codes SetupSliderStep expects. An action without a code of
// its own counts as the end of scrolling.
SetupSlide SlideOfAction(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return SetupSlide::LineLeft;
    case QAbstractSlider::SliderSingleStepAdd: return SetupSlide::LineRight;
    case QAbstractSlider::SliderPageStepSub: return SetupSlide::PageLeft;
    case QAbstractSlider::SliderPageStepAdd: return SetupSlide::PageRight;
    case QAbstractSlider::SliderToMinimum: return SetupSlide::Home;
    case QAbstractSlider::SliderToMaximum: return SetupSlide::End;
    case QAbstractSlider::SliderMove: return SetupSlide::ThumbTrack;
    default: return SetupSlide::EndScroll;
    }
}

} // namespace

// ---- CPortSettingDlg -------------------------------------------------------------------------

CPortSettingDlg::CPortSettingDlg(const PortSettingState& initial, QWidget* parent) : QDialog(parent), state(initial) {
    // The controls write straight into this dialog's own state. The caller takes that state over
    // only after an OK, so the dialog needs no accept of its own.
    setObjectName("id234");
    setWindowTitle(tr("Port Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* type = WithControlId(new QComboBox(this), 1033);
    type->addItems({tr("Heightfield"), tr("Bitmap"), tr("Text"), tr("Any type")});
    type->setCurrentIndex(state.ListRow());
    auto* optional = WithControlId(new QCheckBox(tr("Optional port"), this), 1063);
    optional->setChecked(state.optional);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(tr("Data type:"), this));
    typeRow->addWidget(type, 1);
    layout->addLayout(typeRow);
    layout->addWidget(optional);
    AddOkCancelButtons(this, layout);
    // Only a chosen row sets the mask, so a mask outside the list survives an untouched OK.
    connect(type, &QComboBox::activated, this, [this](int row) { state.ChooseListRow(row); });
    connect(optional, &QCheckBox::toggled, this, [this](bool on) { state.optional = on; });
}

// ---- PortSetupDlg ----------------------------------------------------------------------------

PortSetupDlg::PortSetupDlg(Device* device, int portMode, std::vector<MacroPortRow> rows, QWidget* parent)
    : QDialog(parent), state(std::move(rows)), mode(portMode) {
    setObjectName("PortSetupDlg");
    // Without a device the title is just the fixed part.
    setWindowTitle(QString::fromUtf8(device ? device->GetName() : "") + tr(" Port Configuration"));
    auto* layout = new QVBoxLayout(this);
    grid = new QGridLayout;
    grid->setVerticalSpacing(6);
    layout->addLayout(grid);
    addButton = WithControlId(new QPushButton(tr("Add New Port"), this), kSetupAddId);
    for (int r = 0; r < state.RowCount(); ++r) AddRowControls(r);
    // The button sits in the grid row after the last port; OnAddPort moves it down one for each
    // new port.
    grid->addWidget(addButton, state.RowCount(), 0);
    layout->addStretch();
    AddSetupOkCancel(this, layout);
    connect(addButton, &QPushButton::clicked, this, [this] { OnAddPort(); });
}

// Call it once for each row, in rising order: the push_back at the end is what makes controls[r]
// belong to row r of the state. The slots keep r by value, which works because no row leaves the
// list while the dialog is open.
void PortSetupDlg::AddRowControls(int r) {
    RowControls c;
    c.name = WithControlId(new QLineEdit(QString::fromUtf8(state.Row(r).name.c_str()), this),
                           PortSetupState::ControlId(r, PortSetupState::kNameId));
    c.name->setFixedWidth(kNameBoxWidth);
    c.settings = WithControlId(new QPushButton(tr("Settings..."), this),
                               PortSetupState::ControlId(r, PortSetupState::kSettingsId));
    c.remove = MakeDeleteToggle(this, PortSetupState::ControlId(r, PortSetupState::kDeleteId), 80);
    grid->addWidget(c.name, r, 0);
    grid->addWidget(c.settings, r, 1);
    grid->addWidget(c.remove, r, 2);
    connect(c.settings, &QPushButton::clicked, this, [this, r] { OnSettings(r); });
    // The toggled signal reports both ways, so a second press brings the row back.
    connect(c.remove, &QPushButton::toggled, this, [this, r](bool pressed) { OnDelete(r, pressed); });
    controls.push_back(c);
}

void PortSetupDlg::OnAddPort() {
    int r = state.AddRow();
    // The button has to leave its cell before the new row takes it. With three ports it sits in
    // grid row 3; the new port gets r = 3 and the button goes to row 4.
    grid->removeWidget(addButton);
    AddRowControls(r);
    grid->addWidget(addButton, r + 1, 0);
    const RowControls& c = controls.back();
    GrowForRow(this, {c.name, c.settings, c.remove});
}

void PortSetupDlg::OnSettings(int r) {
    CPortSettingDlg dialog(PortSettingState::ForRow(state.Row(r)), this);
    // This changes only the dialog's own rows, so a Cancel of the port dialog still discards the
    // setting.
    if (dialog.exec() == QDialog::Accepted) dialog.State().ApplyTo(state.Row(r));
}

void PortSetupDlg::OnDelete(int r, bool pressed) {
    // The state comes first, because RowEditable is asked right after it. The Delete toggle itself
    // stays enabled so that the mark can be taken back.
    state.SetDeletePressed(r, pressed);
    controls[size_t(r)].name->setEnabled(state.RowEditable(r));
    controls[size_t(r)].settings->setEnabled(state.RowEditable(r));
}

void PortSetupDlg::accept() {
    std::vector<std::string> names;
    // Edited names live only in the text boxes until now. Rows marked for deletion are included,
    // so that names[r] still belongs to row r when Finish reads them.
    for (const RowControls& c : controls) names.push_back(Utf8(c.name->text()));
    result = state.Finish(names);
    QDialog::accept();
}

// ---- NewParamDlg -----------------------------------------------------------------------------

NewParamDlg::NewParamDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("id151");
    setWindowTitle(tr("New Parameter"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Choose the type of the new parameter:"), this));
    auto* group = new QButtonGroup(this);
    const QString texts[] = {tr("Scalar"), tr("Check box"), tr("Integer"), tr("Choice"), tr("Colour")};
    // The order of the texts matters: k is the number that NewParamTypeOfButton turns into a type,
    // so moving a text would give its button another type. The control ids run from 1012 to 1016.
    for (int k = 0; k < 5; ++k) {
        auto* b = WithControlId(new QRadioButton(texts[k], this), 1012 + k);
        group->addButton(b, k);
        layout->addWidget(b);
        buttons.push_back(b);
    }
    buttons[0]->setChecked(true);
    AddOkCancelButtons(this, layout);
}

int32_t NewParamDlg::Type() const {
    for (size_t k = 0; k < buttons.size(); ++k)
        if (buttons[k]->isChecked()) return NewParamTypeOfButton(int(k));
    // The group is exclusive and starts with its first button checked, so the loop normally finds
    // one. The fallback gives the same type as that first button.
    return NewParamTypeOfButton(0);
}

// ---- GiveParmNameDlg -------------------------------------------------------------------------

GiveParmNameDlg::GiveParmNameDlg(const QString& text, QWidget* parent) : QDialog(parent) {
    setObjectName("id216");
    setWindowTitle(tr("Choice Name"));
    auto* layout = new QVBoxLayout(this);
    edit = WithControlId(new QLineEdit(text, this), 1021);
    layout->addWidget(edit);
    AddOkCancelButtons(this, layout);
}

QString GiveParmNameDlg::Text() const { return edit->text(); }

// ---- EditParamDlg ----------------------------------------------------------------------------

EditParamDlg::EditParamDlg(Parameter& p, std::string& text, QWidget* parent)
    : QDialog(parent), parameter(p), description(text), state(p, text) {
    // The parameter and the description belong to the caller's row. Edits collect in the state and
    // reach the row through Finish in accept, so a Cancel leaves it alone.
    setObjectName("id152");
    setWindowTitle(tr("Edit Parameter"));
    auto* layout = new QVBoxLayout(this);
    auto* range = new QGridLayout;
    minimum = WithControlId(new QLineEdit(QString::fromStdString(state.minimumText), this), 1021);
    maximum = WithControlId(new QLineEdit(QString::fromStdString(state.maximumText), this), 1023);
    range->addWidget(new QLabel(tr("Minimum:"), this), 0, 0);
    range->addWidget(minimum, 0, 1);
    range->addWidget(new QLabel(tr("Maximum:"), this), 1, 0);
    range->addWidget(maximum, 1, 1);
    layout->addLayout(range);

    layout->addWidget(new QLabel(tr("Choices:"), this));
    auto* labels = new QHBoxLayout;
    list = WithControlId(new QListWidget(this), 1080);
    labels->addWidget(list, 1);
    auto* commands = new QVBoxLayout;
    auto* add = WithControlId(new QPushButton(tr("Add"), this), 1017);
    auto* remove = WithControlId(new QPushButton(tr("Delete"), this), 1003);
    auto* edit = WithControlId(new QPushButton(tr("Edit"), this), 1005);
    for (QPushButton* b : {add, remove, edit}) commands->addWidget(b);
    commands->addStretch();
    labels->addLayout(commands);
    layout->addLayout(labels);

    layout->addWidget(new QLabel(tr("Help text:"), this));
    help = WithControlId(new QPlainTextEdit(QString::fromUtf8(state.description.c_str()), this), 1026);
    layout->addWidget(help);
    AddOkCancelButtons(this, layout);

    // All controls are created whatever the parameter's type; the state tells which group can be
    // used, the range or the choices.
    for (QWidget* w : {static_cast<QWidget*>(minimum), static_cast<QWidget*>(maximum)})
        w->setEnabled(state.RangeEnabled());
    for (QWidget* w : {static_cast<QWidget*>(list), static_cast<QWidget*>(add), static_cast<QWidget*>(remove),
                       static_cast<QWidget*>(edit)})
        w->setEnabled(state.LabelsEnabled());
    RefillList();

    // Keeps the state's selection in step with the list, since DeleteSelected and OnEdit go by the
    // state and not by the widget.
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) { state.Select(row); });
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] {
        state.DeleteSelected();
        RefillList();
    });
    connect(edit, &QPushButton::clicked, this, [this] { OnEdit(); });
}

void EditParamDlg::RefillList() {
    // Without the block, changes of the current row during the refill would reach state.Select and
    // could overwrite the selection that the last line puts back.
    QSignalBlocker block(list);
    list->clear();
    for (const std::string& label : state.labels) list->addItem(QString::fromUtf8(label.c_str()));
    list->setCurrentRow(state.selected);
}

void EditParamDlg::OnAdd() {
    GiveParmNameDlg name(QString(), this);
    if (name.exec() != QDialog::Accepted) return;
    state.AddLabel(Utf8(name.Text()));
    RefillList();
}

void EditParamDlg::OnEdit() {
    // A negative index means that no choice is selected, and it must not be used to index the
    // labels.
    if (state.selected < 0) return;
    GiveParmNameDlg name(QString::fromUtf8(state.labels[size_t(state.selected)].c_str()), this);
    if (name.exec() != QDialog::Accepted) return;
    state.EditSelected(Utf8(name.Text()));
    RefillList();
}

void EditParamDlg::accept() {
    // Only the plain texts are fetched here; the choices have been edited in the state all along.
    state.minimumText = Utf8(minimum->text());
    state.maximumText = Utf8(maximum->text());
    state.description = Utf8(help->toPlainText());
    std::string message;
    if (!state.Finish(parameter, description, message)) {
        GetUIServices()->ShowMessageBox(message.c_str(), "Tellurix", TX_MB_OK | TX_MB_ICONWARNING);
        // When Finish refuses the input, the dialog stays open with the texts as typed, so that
        // the user can correct them.
        return;
    }
    QDialog::accept();
}

// ---- ParamSetupDlg ---------------------------------------------------------------------------

ParamSetupDlg::ParamSetupDlg(MacroParam* macroParam, const std::vector<MacroParameterRow>& rows, QWidget* parent)
    : QDialog(parent), device(macroParam), state(rows) {
    setObjectName("ParamSetupDlg");
    setWindowTitle(QString::fromUtf8(device ? device->GetName() : "") + tr(" Configuration"));
    auto* layout = new QVBoxLayout(this);
    grid = new QGridLayout;
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(1, 120);
    layout->addLayout(grid);
    addButton = WithControlId(new QPushButton(tr("Add New Parameter"), this), kSetupAddId);
    for (int r = 0; r < state.RowCount(); ++r) AddRowControls(r);
    grid->addWidget(addButton, state.RowCount(), 0);
    layout->addStretch();
    AddSetupOkCancel(this, layout);
    connect(addButton, &QPushButton::clicked, this, [this] { OnAddParameter(); });
    // Set last: until then the value slots return at once, so nothing is sent to the device while
    // the rows are being built.
    state.initialised = true;
}

// As in the port dialog, rows must come once each and in rising order. The kind of value control
// is settled here for good; later changes to the row only refill the widget.
void ParamSetupDlg::AddRowControls(int r) {
    RowControls c;
    const ParamSetupRow& row = state.Row(r);
    auto id = [r](int control) { return ParamSetupState::ControlId(r, control); };
    c.name = WithControlId(new QLineEdit(QString::fromUtf8(row.working.name), this), id(ParamSetupState::kNameId));
    c.name->setFixedWidth(kNameBoxWidth);
    grid->addWidget(c.name, r, 0);

    const int valueId = id(ParamSetupState::kValueId);
    switch (row.Control()) {
    case SetupValueControl::Slider: {
        auto* slider = WithControlId(new QSlider(Qt::Horizontal, this), valueId);
        // This signal comes when the slider's position has moved but its value has not, so OnSlide
        // can still put another position in place of Qt's.
        connect(slider, &QSlider::actionTriggered, this, [this, r](int action) { OnSlide(r, action); });
        c.value = slider;
        break;
    }
    case SetupValueControl::CheckBox: {
        auto* check = WithControlId(new QCheckBox(this), valueId);
        // The clicked signal, like activated for the choice list, answers the user and not a
        // change made by code, so filling the control does not come back as an edit.
        connect(check, &QCheckBox::clicked, this, [this, r] { OnValueRead(r); });
        c.value = check;
        break;
    }
    case SetupValueControl::ChoiceList: {
        auto* choice = WithControlId(new QComboBox(this), valueId);
        connect(choice, &QComboBox::activated, this, [this, r] { OnValueRead(r); });
        c.value = choice;
        break;
    }
    case SetupValueControl::Swatch: {
        auto* swatch = WithControlId(new QPushButton(this), valueId);
        swatch->setFixedSize(kSwatchSize * 2, kSwatchSize);
        connect(swatch, &QPushButton::clicked, this, [this, r] { OnSwatch(r); });
        c.value = swatch;
        break;
    }
    // The value pointer stays null, and the code that uses it later has to allow for that.
    case SetupValueControl::None: break;
    }
    if (c.value) {
        auto* cell = new QHBoxLayout;
        // 10 pixels right of the name box, the swatch 12 further.
        cell->addSpacing(row.Control() == SetupValueControl::Swatch ? 12 : 0);
        // A slider stretches over the whole cell. Other controls keep their own width and are held
        // to the left by the stretch after them.
        cell->addWidget(c.value, row.Control() == SetupValueControl::Slider ? 1 : 0);
        cell->addStretch(row.Control() == SetupValueControl::Slider ? 0 : 1);
        grid->addLayout(cell, r, 1);
    }
    if (row.HasValueBox()) {
        c.valueBox = WithControlId(new QLineEdit(this), id(ParamSetupState::kValueBoxId));
        ShowReadOnly(c.valueBox);
        c.valueBox->setFixedWidth(kValueBoxWidth);
        grid->addWidget(c.valueBox, r, 2);
    }
    c.config = WithControlId(new QPushButton(tr("Config"), this), id(ParamSetupState::kConfigId));
    c.config->setFixedWidth(48);
    c.remove = MakeDeleteToggle(this, id(ParamSetupState::kDeleteId), 64);
    grid->addWidget(c.config, r, 3);
    grid->addWidget(c.remove, r, 4);
    grid->setColumnMinimumWidth(0, kNameBoxWidth + 10);
    connect(c.config, &QPushButton::clicked, this, [this, r] { OnConfig(r); });
    connect(c.remove, &QPushButton::toggled, this, [this, r](bool pressed) { OnDelete(r, pressed); });
    // Has to come before ShowValue, which finds the widgets through controls[r].
    controls.push_back(c);
    ShowValue(r);
}

void ParamSetupDlg::ShowValue(int r) {
    const ParamSetupRow& row = state.Row(r);
    RowControls& c = controls[size_t(r)];
    // For a row without a value control the pointer is null. The blocker accepts that, and the
    // casts below then all fail, so only the value box could be filled.
    QSignalBlocker block(c.value);
    if (auto* slider = qobject_cast<QSlider*>(c.value)) {
        // A maximum below the minimum shrinks the range to one position: 10 and 4 become 10 to 10.
        slider->setRange(row.SliderMinimum(), std::max(row.SliderMinimum(), row.SliderMaximum()));
        slider->setValue(row.SliderPosition());
    } else if (auto* check = qobject_cast<QCheckBox*>(c.value)) {
        check->setChecked(row.working.value.i != 0);
    } else if (auto* choice = qobject_cast<QComboBox*>(c.value)) {
        // The choices may have been edited in EditParamDlg since the last call, so the list is
        // rebuilt and not just repositioned.
        choice->clear();
        for (const std::string& label : row.ChoiceLabels()) choice->addItem(QString::fromUtf8(label.c_str()));
        choice->setCurrentIndex(row.ChoiceRow());
    } else if (auto* swatch = qobject_cast<QPushButton*>(c.value)) {
        swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;")
                                  .arg(SwatchColor(row.working.value.color).name()));
    }
    if (c.valueBox) c.valueBox->setText(QString::fromStdString(row.ValueText()));
}

// Replaces Qt's own step. SetupSliderStep gets the action, the position before it and the one Qt
// has already moved to, and its answer becomes the slider's position.
void ParamSetupDlg::OnSlide(int r, int action) {
    if (!state.initialised) return;
    auto* slider = qobject_cast<QSlider*>(controls[size_t(r)].value);
    if (!slider) return;
    // Where the slider stood before the notification: the row's value.
    int current = std::clamp(state.Row(r).SliderPosition(), slider->minimum(), slider->maximum());
    slider->setSliderPosition(SetupSliderStep(SlideOfAction(action), current, slider->sliderPosition()));
    // Read back from the slider and not from the computed step, because the slider keeps its
    // position within the range.
    state.Row(r).ReadSlider(slider->sliderPosition());
    // Only the text is refreshed. ShowValue would also set the slider's range and value while the
    // slider is still in the middle of this action.
    if (controls[size_t(r)].valueBox)
        controls[size_t(r)].valueBox->setText(QString::fromStdString(state.Row(r).ValueText()));
    state.SendLive(device, r);
}

void ParamSetupDlg::OnValueRead(int r) {
    if (!state.initialised) return;
    ParamSetupRow& row = state.Row(r);
    // One slot serves check boxes and choice lists; the cast that succeeds tells which of them the
    // row has.
    if (auto* check = qobject_cast<QCheckBox*>(controls[size_t(r)].value)) row.ReadCheck(check->isChecked());
    else if (auto* choice = qobject_cast<QComboBox*>(controls[size_t(r)].value)) row.ReadChoice(choice->currentIndex());
    state.SendLive(device, r);
}

void ParamSetupDlg::OnSwatch(int r) {
    if (!state.initialised) return;
    QColor chosen = QColorDialog::getColor(SwatchColor(state.Row(r).working.value.color), this);
    // A cancelled colour dialog returns an invalid colour; the row then keeps its old one and
    // nothing is sent.
    if (!chosen.isValid()) return;
    state.Row(r).working.value.color = ValueOfSwatch(chosen);
    ShowValue(r);
    state.SendLive(device, r);
}

void ParamSetupDlg::OnConfig(int r) {
    ParamSetupRow& row = state.Row(r);
    EditParamDlg dialog(row.working, row.description, this);
    // EditParamDlg has already written into the row by now, so only the control needs refreshing,
    // with its range, choices and value.
    if (dialog.exec() == QDialog::Accepted) ShowValue(r);
}

void ParamSetupDlg::OnDelete(int r, bool pressed) {
    state.SetDeletePressed(r, pressed);
    const bool on = state.RowEditable(r);
    RowControls& c = controls[size_t(r)];
    // The Delete toggle is left out so that it can be released again. The value control and the
    // value box may be null.
    for (QWidget* w : {static_cast<QWidget*>(c.name), c.value, static_cast<QWidget*>(c.valueBox),
                       static_cast<QWidget*>(c.config)})
        if (w) w->setEnabled(on);
}

void ParamSetupDlg::OnAddParameter() {
    NewParamDlg ask(this);
    // The type is asked for before any row exists, as it decides which controls the row gets; a
    // Cancel here leaves the dialog unchanged.
    if (ask.exec() != QDialog::Accepted) return;
    int r = state.AddRow(ask.Type());
    // The button makes room first, as in OnAddPort, because the new row takes over its grid row.
    grid->removeWidget(addButton);
    AddRowControls(r);
    grid->addWidget(addButton, r + 1, 0);
    const RowControls& c = controls.back();
    GrowForRow(this, {c.name, c.value, c.valueBox, c.config, c.remove});
}

void ParamSetupDlg::accept() {
    std::vector<std::string> names;
    // Goes through every row, marked ones included, to keep the names lined up with the rows of
    // the state.
    for (const RowControls& c : controls) names.push_back(Utf8(c.name->text()));
    result = state.Finish(names);
    QDialog::accept();
}

// ---- hooks -----------------------------------------------------------------------------------

void FillMacroSetupDialogHooks(MacroDialogHooks& hooks) {
    hooks.editPorts = [](Device* boundary, int mode, std::vector<MacroPortRow>& rows) {
        PortSetupDlg dialog(boundary, mode, rows, CurrentDialogParent());
        if (dialog.exec() != QDialog::Accepted) return false;
        // An accepted exec means that accept has already run Finish. After a Cancel the caller's
        // rows are left as they were, since the dialog was given a copy.
        rows = dialog.Rows();
        return true;
    };
    hooks.editParameters = [](MacroParam* device, std::vector<MacroParameterRow>& rows) {
        // The parent is looked up at each call, so the dialog belongs to whatever window is in
        // front at that moment.
        ParamSetupDlg dialog(device, rows, CurrentDialogParent());
        if (dialog.exec() != QDialog::Accepted) return false;
        rows = dialog.Rows();
        return true;
    };
}

} // namespace Tellurix
