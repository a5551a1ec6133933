/*
 * Mirrors a preset list model into an editable combo box and reads the chosen row back. It also
 * hooks the model's commit step, so typed edits of the dialog reach their handlers before a save.
 */
#include "gui/PresetCombo.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include "core/preset/PresetListModel.h"

namespace Tellurix {

void SetUpPresetCombo(QComboBox* combo) {
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
}

void ShowPresetRows(QComboBox* combo, const PresetListModel& model) {
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const std::string& row : model.Rows()) combo->addItem(QString::fromStdString(row));
    combo->setCurrentIndex(model.Selection());
    // Clearing the text here keeps the field blank when nothing is selected.
    if (model.Selection() < 0) combo->setEditText(QString());
}

int PresetComboRow(const QComboBox* combo) {
    const int index = combo->currentIndex();
    // Typing can leave the current index in place, so a row counts only while the text still
    // equals its item.
    if (index < 0 || combo->currentText() != combo->itemText(index)) return -1;
    return index;
}

void CommitBeforePresetSave(PresetListModel& model, QWidget* dialog, std::function<bool()> more) {
    // The callback may outlive the dialog; the guarded pointer then turns null and only `more`
    // still runs.
    QPointer<QWidget> window(dialog);
    model.SetCommit([window, more = std::move(more)] {
        if (window)
            for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
                // A combo box's or a spin box's own field is theirs to read.
                QObject* owner = edit->parent();
                if (qobject_cast<QComboBox*>(owner) || qobject_cast<QAbstractSpinBox*>(owner)) continue;
                if (edit->isModified()) emit edit->editingFinished();
            }
        return more ? more() : true;
    });
}

} // namespace Tellurix
