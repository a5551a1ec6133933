/*
 * Puts a preset list model behind a combo box and two buttons. Create makes the child controls and
 * wires their signals. Save and Del go to the model, whose state ShowRows then draws again, while
 * a chosen row goes to the model's Select and on to the owner's callback. Create leaves the list
 * unfilled, so the owner calls Refresh once the device is set.
 */
#include "plugins/standard/dialogs/PresetControl.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include "gui/PresetCombo.h"

using Outcome = Tellurix::PresetListModel::Outcome;

CPresetControl::CPresetControl() {
    setWindowTitle("Preset Window");
}

void CPresetControl::Create(QWidget* parent, const QRect& rect, int id) {
    setParent(parent);
    setObjectName(QString("id%1").arg(id));
    group = new QGroupBox("Presets...", this);
    combo = new QComboBox(this);
    combo->setObjectName("id1040");
    Tellurix::SetUpPresetCombo(combo);
    save = new QPushButton("Save", this);
    save->setObjectName("id1041");
    del = new QPushButton("Del", this);
    del->setObjectName("id1042");
    setFont(QApplication::font("QMessageBox"));
    connect(combo, &QComboBox::activated, this, [this](int index) { OnSelChange(index); });
    connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(del, &QPushButton::clicked, this, [this] { OnDelete(); });
    Tellurix::CommitBeforePresetSave(model, parent ? parent->window() : this);
    setGeometry(rect);
    PlaceControls();
    show();
}

void CPresetControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceControls();
}

void CPresetControl::PlaceControls() {
    // A resize can arrive before Create has made the children, while the pointers are still null.
    if (!group) return;
    const int r = width(), b = height();
    group->setGeometry(0, 0, r, b);
    // At a width of 300 the list spans 10 to 210, Save starts at 214 and Del ends at 290. Below a
    // width of 120 the list stays 20 wide.
    combo->setGeometry(10, 16, std::max(r - 100, 20), std::min(combo->sizeHint().height(), std::max(b - 20, 20)));
    save->setGeometry(r - 86, 16, 36, 20);
    del->setGeometry(r - 46, 16, 36, 20);
}

void CPresetControl::Refresh() {
    model.Fill();
    ShowRows();
}

void CPresetControl::ShowRows() {
    if (!combo) return;
    Tellurix::ShowPresetRows(combo, model);
    const bool enabled = model.IsEnabled();
    combo->setEnabled(enabled);
    save->setEnabled(enabled);
    del->setEnabled(enabled);
    group->setTitle(QString::fromStdString(model.Caption()));
}

int CPresetControl::SelectedRow() const { return combo ? Tellurix::PresetComboRow(combo) : -1; }

void CPresetControl::OnSave() {
    if (!combo) return;
    const Outcome outcome = model.Save(combo->currentText().toStdString());
    // Any other outcome skips the redraw, which leaves the list and the typed name as they are.
    if (outcome == Outcome::Done || outcome == Outcome::Failed) ShowRows();
}

void CPresetControl::OnDelete() {
    const Outcome outcome = model.Delete(SelectedRow());
    if (outcome == Outcome::Done || outcome == Outcome::Failed) ShowRows();
}

void CPresetControl::OnSelChange(int index) {
    if (model.Select(index) == Outcome::Nothing) return;
    if (changed) changed();
}
