/*
 * Builds a preset group for a dialog's layout and ties it to a preset list model that the caller
 * owns. Make comes first, since Show and Connect use its pointers unchecked. After Connect, the
 * two buttons change the model and redraw the row through Show.
 */
#include "plugins/standard/dialogs/PresetRow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "core/preset/PresetListModel.h"
#include "gui/ControlId.h"
#include "gui/PresetCombo.h"

using Tellurix::WithControlId;
using Outcome = Tellurix::PresetListModel::Outcome;

DialogPresetRow DialogPresetRow::Make() {
    DialogPresetRow row;
    // The group has no parent yet, so the caller must place it in a dialog. Its layout makes it
    // the owner of the list and the buttons.
    row.box = WithControlId(new QGroupBox("Presets..."), 1095);
    auto* layout = new QHBoxLayout(row.box);
    row.combo = WithControlId(new QComboBox, 1089);
    Tellurix::SetUpPresetCombo(row.combo);
    row.save = WithControlId(new QPushButton("Save"), 1090);
    row.del = WithControlId(new QPushButton("Delete"), 1091);
    layout->addWidget(row.combo, 1);
    layout->addWidget(row.save);
    layout->addWidget(row.del);
    return row;
}

void DialogPresetRow::Show(const Tellurix::PresetListModel& model) {
    Tellurix::ShowPresetRows(combo, model);
    const bool enabled = model.IsEnabled();
    combo->setEnabled(enabled);
    save->setEnabled(enabled);
    del->setEnabled(enabled);
    box->setTitle(QString::fromStdString(model.Caption()));
}

void DialogPresetRow::Connect(QWidget* owner, Tellurix::PresetListModel& model, std::function<void(int)> select,
                              std::function<bool()> commit) {
    Tellurix::CommitBeforePresetSave(model, owner, std::move(commit));
    // The handlers keep a copy of the four pointers, so this struct may go away after the call.
    // The model is held by reference and must live as long as the connections, which end with the
    // owner.
    DialogPresetRow row = *this;
    QObject::connect(combo, &QComboBox::activated, owner, std::move(select));
    QObject::connect(save, &QPushButton::clicked, owner, [row, &model]() mutable {
        const Outcome outcome = model.Save(row.combo->currentText().toStdString());
        if (outcome == Outcome::Done || outcome == Outcome::Failed) row.Show(model);
    });
    QObject::connect(del, &QPushButton::clicked, owner, [row, &model]() mutable {
        const Outcome outcome = model.Delete(Tellurix::PresetComboRow(row.combo));
        if (outcome == Outcome::Done || outcome == Outcome::Failed) row.Show(model);
    });
}
