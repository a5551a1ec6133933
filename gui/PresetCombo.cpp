#include "gui/PresetCombo.h"

#include <QComboBox>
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
    if (model.Selection() < 0) combo->setEditText(QString());
}

int PresetComboRow(const QComboBox* combo) {
    const int index = combo->currentIndex();
    if (index < 0 || combo->currentText() != combo->itemText(index)) return -1;
    return index;
}

} // namespace Tellurix
