/*
 * Builds the shape properties window, the shape list and the precise vertex dialog, and ties their
 * controls to the editor. In the properties window each input goes by control id to the state
 * object, and Refresh then copies the state back into the widgets, so the state decides what is
 * shown. The shape list stores raw shape pointers in its rows and checks them against the edited
 * layout before passing them to its target. Those two windows are modeless and hide when closed;
 * the vertex dialog is modal and hands its fields back only when accepted.
 */
#include "layouteditor/gui/ShapeDialogs.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/ControlId.h"
#include "gui/DialogButtons.h"
#include "gui/DialogParent.h"
#include "gui/TypedEdit.h"
#include "layouteditor/gui/LayoutCurveEditor.h"

namespace Tellurix {

namespace {

using S = ShapeDialogState;

// The id does three jobs: control id of the button, key in the buttons map and argument of the
// state's OnButton, so a wrong id here presses another button.
struct ButtonText {
    int id;
    const char* text;
};

// Push-like radio buttons, captioned in place of the bitmaps.
constexpr ButtonText kOpButtons[] = {
    {S::kOpMaximum, "Maximum"}, {S::kOpSubtract, "Subtract"}, {S::kOpAdd, "Add"}, {S::kOpReplace, "Replace"}};
constexpr ButtonText kTypeButtons[] = {{S::kFalloffType1, "Inside"}, {S::kFalloffType0, "Outside"}};
// An id names a control only within its own window: 1016 is the Custom curve here and the Select
// button in the shape list.
constexpr ButtonText kCurveButtons[] = {
    {1012, "Linear"}, {1013, "Ease in"}, {1014, "Ease out"}, {1015, "S-curve"}, {1016, "Custom"}};

// The normal text colour, or the reference green (20, 150, 0).
void ColourText(QLineEdit* edit, bool reference) {
    QPalette p = edit->palette();
    // The normal colour comes from the style's palette, because the box's own palette may still
    // hold the green of an earlier call.
    p.setColor(QPalette::Text, reference ? QColor(20, 150, 0) : edit->style()->standardPalette().color(QPalette::Text));
    edit->setPalette(p);
}

// The editor works on its own copy. The caller's curve is written only on acceptance, so a
// cancelled edit returns false and leaves it as it was.
bool RunCurveEditor(LayoutCurve& curve, float xScale, QWidget* parent) {
    LayoutCurveEditor editor(parent);
    editor.Model().curve = curve;
    editor.Model().unitLabels = true;
    editor.Model().xScale = xScale;
    if (editor.exec() != QDialog::Accepted) return false;
    curve = editor.Model().curve;
    return true;
}

} // namespace

// ---- the shape properties window ------------------------------------------------------------

LayoutShapeDlg::LayoutShapeDlg(ShapeDialogTarget* target, std::function<bool()> plainMask, QWidget* parent)
    : QDialog(parent), plainMask(std::move(plainMask)) {
    setObjectName("id248");
    setWindowTitle("Shape Properties");
    setModal(false);
    // The target must be in place before the Refresh that ends the constructor, which already
    // reads the state.
    state.SetTarget(target);
    editCurve = [this](LayoutCurve& curve, float xScale) { return RunCurveEditor(curve, xScale, this); };

    // The controls live on a body of their own size, so that the compact window clips them.
    body = new QWidget(this);
    auto* top = new QVBoxLayout(body);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("Name:"));
    auto* name = WithControlId(new QLineEdit, S::kName);
    name->setMaxLength(LayoutShape::kNameSize - 1);
    edits[S::kName] = name;
    nameRow->addWidget(name, 1);
    auto* compact = WithControlId(new QPushButton("Full size"), S::kCompact);
    compact->setCheckable(true);
    compact->setChecked(true);
    buttons[S::kCompact] = compact;
    nameRow->addWidget(compact);
    top->addLayout(nameRow);

    auto* grid = new QGridLayout;
    AddSliderRow(grid, 0, "Strength:", S::kStrengthSlider, S::kStrengthEdit);
    AddSliderRow(grid, 1, "Opacity:", S::kOpacitySlider, S::kOpacityEdit);
    AddSliderRow(grid, 2, "Falloff:", S::kFalloffSlider, S::kFalloffEdit);
    AddSliderRow(grid, 3, "Breakup:", S::kBreakupSlider, S::kBreakupEdit);
    AddSliderRow(grid, 4, "Fade:", S::kFadeSlider, S::kFadeEdit);
    top->addLayout(grid);
    // The fade box has no input of its own in the dialog: it only shows the value.
    edits[S::kFadeEdit]->setReadOnly(true);

    auto addGroup = [&](const char* title, const ButtonText* list, size_t count, QLayout* extra) {
        auto* group = new QGroupBox(title);
        auto* row = new QHBoxLayout(group);
        // The group is exclusive, so Qt ignores setChecked(false) on the checked button; the old
        // button clears when Refresh checks another one.
        auto* exclusive = new QButtonGroup(group);
        for (size_t i = 0; i < count; ++i) {
            auto* b = WithControlId(new QPushButton(list[i].text), list[i].id);
            b->setCheckable(true);
            exclusive->addButton(b);
            row->addWidget(b);
            buttons[list[i].id] = b;
            const int id = list[i].id;
            // The handler listens to clicked, which setChecked does not emit, and takes the id by
            // value because it outlives the loop.
            connect(b, &QPushButton::clicked, this, [this, id] {
                state.OnButton(id);
                Refresh();
            });
        }
        if (extra) row->addLayout(extra);
        top->addWidget(group);
    };
    addGroup("Operation", kOpButtons, std::size(kOpButtons), nullptr);
    // These two stay in the buttons map, so Refresh goes on setting their checked and enabled
    // state but leaves them hidden.
    buttons[S::kOpAdd]->setVisible(false);
    buttons[S::kOpReplace]->setVisible(false);
    addGroup("Falloff type", kTypeButtons, std::size(kTypeButtons), nullptr);
    auto* editRow = new QHBoxLayout;
    auto* editCurveButton = WithControlId(new QPushButton("Edit..."), S::kEditCurve);
    buttons[S::kEditCurve] = editCurveButton;
    editRow->addWidget(editCurveButton);
    addGroup("Falloff curve", kCurveButtons, std::size(kCurveButtons), editRow);

    // OK and Cancel exist hidden and disabled: the window closes through its title bar.
    for (int id : {1, 2}) {
        // They are left out of the buttons map, so Refresh cannot enable them again.
        auto* b = WithControlId(new QPushButton(id == 1 ? "OK" : "Cancel"), id);
        b->setVisible(false);
        b->setEnabled(false);
        top->addWidget(b);
    }

    // Return in an edit box only leaves it: no button of the window is a default one.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    // The size is taken after the last control is added. The body is in no layout of the window,
    // so it keeps this size when the window gets shorter, and the full height stays known for the
    // way back.
    body->adjustSize();
    fullSize = body->size();
    setFixedSize(fullSize);

    Tellurix::OnTyped(name, this, [this, name] {
        state.OnEditLeft(S::kName, name->text().toStdString());
        Refresh();
    });
    connect(compact, &QPushButton::clicked, this, [this] {
        const int h = state.ToggleCompact(fullSize.height());
        setFixedSize(width(), h);
        Refresh();
    });
    connect(editCurveButton, &QPushButton::clicked, this, [this] {
        // The edit runs on a copy, and only an accepted curve reaches the state; the refresh
        // follows in both cases.
        LayoutCurve curve = state.Curve();
        if (editCurve && editCurve(curve, state.CurveScale())) state.OnCurveEdited(curve);
        Refresh();
    });
    Refresh();
}

// Makes one row of label, slider and box and enters both controls in the maps that Refresh walks.
// Either handler refreshes the whole window, so moving the slider rewrites the box and typing in
// the box moves the slider.
void LayoutShapeDlg::AddSliderRow(QGridLayout* grid, int row, const char* label, int sliderId, int editId) {
    grid->addWidget(new QLabel(label), row, 0);
    auto* slider = WithControlId(new QSlider(Qt::Horizontal), sliderId);
    slider->setRange(0, S::SliderMaximum(sliderId));
    slider->setMinimumWidth(160);
    grid->addWidget(slider, row, 1);
    auto* edit = WithControlId(new QLineEdit, editId);
    edit->setMaximumWidth(90);
    grid->addWidget(edit, row, 2);
    sliders[sliderId] = slider;
    edits[editId] = edit;
    connect(slider, &QSlider::valueChanged, this, [this, sliderId](int v) {
        state.OnSlider(sliderId, v);
        Refresh();
    });
    Tellurix::OnTyped(edit, this, [this, editId, edit] {
        state.OnEditLeft(editId, edit->text().toStdString());
        Refresh();
    });
}

void LayoutShapeDlg::Refresh() {
    for (auto& [id, slider] : sliders) {
        // Without the block, setValue would emit valueChanged and feed the slider's whole-number
        // position back into the state, which could overwrite a finer typed value and would call
        // Refresh again.
        const QSignalBlocker quiet(slider);
        slider->setValue(state.SliderPosition(id));
        slider->setEnabled(state.IsEnabled(id));
    }
    for (auto& [id, edit] : edits) {
        const QSignalBlocker quiet(edit);
        const QString text = QString::fromStdString(state.Text(id));
        // Setting the same text again would still move the cursor to the end and drop the
        // selection and the undo history.
        if (edit->text() != text) edit->setText(text);
        edit->setEnabled(state.IsEnabled(id));
        if (id != S::kName) ColourText(edit, state.MatchesReference(id));
    }
    for (auto& [id, button] : buttons) {
        const QSignalBlocker quiet(button);
        // This has no effect on the curve's Edit button, which is not checkable.
        button->setChecked(state.IsChecked(id));
        // The size button stays enabled whatever the state says, so the window can be resized even
        // when the other controls are disabled.
        if (id != S::kCompact) button->setEnabled(state.IsEnabled(id));
    }
}

void LayoutShapeDlg::Show() {
    state.shown = true;
    show();
    raise();
}

void LayoutShapeDlg::FillEmpty() {
    state.FillEmpty();
    Refresh();
}

void LayoutShapeDlg::Fill(const ShapeDialogContent& content) {
    // The plain mask question is asked anew at each fill; with no function set the answer is
    // false.
    state.Fill(content, plainMask && plainMask());
    Refresh();
}

void LayoutShapeDlg::closeEvent(QCloseEvent* event) {
    // For a visible window QDialog::closeEvent calls reject(), so the state's Close runs twice on
    // this path and must bear that.
    state.Close();
    QDialog::closeEvent(event);
}

// Escape arrives here. The window is only hidden, without QDialog::reject, so the finished and
// rejected signals are not sent.
void LayoutShapeDlg::reject() {
    state.Close();
    hide();
}

// The body answers as the caption: a press and drag anywhere moves the window.
void LayoutShapeDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QDialog::mousePressEvent(event);
    // Keeps the pointer's distance from the frame's corner. With the frame at (100, 50) and a
    // press at (130, 60) it is (30, 10); a drag to (200, 100) then moves the window to (170, 90).
    dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void LayoutShapeDlg::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no single button, so the held ones are tested.
    if (!(event->buttons() & Qt::LeftButton)) return QDialog::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - dragOffset);
}

// ---- the shape list -------------------------------------------------------------------------

ShapeListDlg::ShapeListDlg(ShapeListTarget* target, QWidget* parent) : QDialog(parent), target(target) {
    setObjectName("id308");
    setWindowTitle("Shape List");
    setModal(false);
    auto* top = new QVBoxLayout(this);
    tree = WithControlId(new QTreeWidget, 1057);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    top->addWidget(tree);
    for (int id : {1016, 1025, 1026}) {
        auto* b = WithControlId(new QPushButton(id == 1016 ? "Select" : ""), id);
        b->setVisible(false);
        top->addWidget(b);
        if (id == 1016) {
            connect(b, &QPushButton::clicked, this, [this] {
                // The member needs this->, as the constructor's parameter has the same name. No
                // null test of the target is needed, since ShapeOf gives null without one.
                if (LayoutShape* s = ShapeOf(tree->currentItem())) this->target->SelectOnly(s);
            });
        }
    }
    resize(240, 360);
    // Follows the current row, so the arrow keys select shapes as clicks do. The item may be null,
    // which ShapeOf accepts.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (LayoutShape* s = ShapeOf(item)) this->target->SelectOnly(s);
    });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (LayoutShape* s = ShapeOf(item)) this->target->CentreOn(*s);
    });
}

LayoutShape* ShapeListDlg::ShapeOf(QTreeWidgetItem* item) const {
    if (!item || !target) return nullptr;
    auto* shape = static_cast<LayoutShape*>(item->data(0, Qt::UserRole).value<void*>());
    // A row left from before a deletion names no shape any more.
    return LayoutHoldsShape(target->EditedLayout(), shape) ? shape : nullptr;
}

// With no target or no edited layout the old rows stay; ShapeOf then sorts out those whose shape
// is gone.
void ShapeListDlg::Refresh() {
    LayoutGenerator* layout = target ? target->EditedLayout() : nullptr;
    if (!layout) return;
    // Keeps a change of the current row during the rebuild from being taken as the user's choice
    // and altering the selection.
    const QSignalBlocker quiet(tree);
    tree->clear();
    for (const ShapeListEntry& row : ShapeListEntries(layout)) {
        auto* item = new QTreeWidgetItem(tree, {QString::fromStdString(row.name)});
        // Stored as void* because ShapeOf reads it back as void*; the two types must match, or the
        // variant yields null.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(row.shape)));
    }
}

void ShapeListDlg::closeEvent(QCloseEvent* event) {
    visibleFlag = false;
    QDialog::closeEvent(event);
}

void ShapeListDlg::reject() {
    visibleFlag = false;
    hide();
}

// ---- the precise vertex ---------------------------------------------------------------------

CPreciseVertexDlg::CPreciseVertexDlg(const PreciseVertexFields& fields, QWidget* parent)
    : QDialog(parent), state(fields) {
    setObjectName("id287");
    setWindowTitle("Precise Vertex");
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    using P = PreciseVertexState;
    for (const auto& [id, label] : {std::pair<int, const char*>{P::kX, "X:"}, {P::kY, "Y:"}, {P::kValue, "Value:"}}) {
        auto* edit = WithControlId(new QLineEdit(QString::fromStdString(state.Text(id))), id);
        form->addRow(label, edit);
        // A plain copy for the handler, since structured bindings cannot be captured by lambdas
        // before C++20.
        const int which = id;
        Tellurix::OnTyped(edit, this,
                [this, which, edit] {
                    // When the state refuses the text, the box goes back to the value the state
                    // still holds.
                    if (!state.OnEditLeft(which, edit->text().toStdString()))
                        edit->setText(QString::fromStdString(state.Text(which)));
                });
    }
    top->addLayout(form);
    AddOkCancelButtons(this, top);
}

// Runs the dialog on a copy of the fields and writes them back only on OK; false means they are
// unchanged.
bool CPreciseVertexDlg::Edit(PreciseVertexFields& fields) {
    CPreciseVertexDlg dialog(fields, CurrentDialogParent());
    if (dialog.exec() != QDialog::Accepted) return false;
    fields = dialog.Fields();
    return true;
}

} // namespace Tellurix
