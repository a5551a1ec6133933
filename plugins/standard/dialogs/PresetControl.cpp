#include "plugins/standard/dialogs/PresetControl.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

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
    combo->setEditable(true);
    // Typed text stays typed text: Enter does not add it to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    save = new QPushButton("Save", this);
    save->setObjectName("id1041");
    del = new QPushButton("Del", this);
    del->setObjectName("id1042");
    setFont(QApplication::font("QMessageBox"));
    connect(combo, &QComboBox::activated, this, [this](int index) { OnSelChange(index); });
    connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(del, &QPushButton::clicked, this, [this] { OnDelete(); });
    setGeometry(rect);
    PlaceControls();
    show();
}

void CPresetControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceControls();
}

void CPresetControl::PlaceControls() {
    if (!group) return;
    const int r = width(), b = height();
    group->setGeometry(0, 0, r, b);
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
    {
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (const std::string& row : model.Rows()) combo->addItem(QString::fromStdString(row));
        combo->setCurrentIndex(model.Selection());
    }
    const bool enabled = model.IsEnabled();
    combo->setEnabled(enabled);
    save->setEnabled(enabled);
    del->setEnabled(enabled);
    group->setTitle(QString::fromStdString(model.Caption()));
}

int CPresetControl::SelectedRow() const {
    const int index = combo ? combo->currentIndex() : -1;
    if (index < 0 || combo->currentText() != combo->itemText(index)) return -1;
    return index;
}

void CPresetControl::OnSave() {
    if (!combo) return;
    const Outcome outcome = model.Save(combo->currentText().toStdString());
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
