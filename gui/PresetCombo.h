#pragma once
// The combo box of a device dialog's preset list, over the preset list model: editable (the
// edit field is where a new preset's name is typed), typed names are not added to the list.
class QComboBox;

namespace Tellurix {

class PresetListModel;

void SetUpPresetCombo(QComboBox* combo);
// Refills the items from the model's rows and selects its selection, without signals.
void ShowPresetRows(QComboBox* combo, const PresetListModel& model);
// The selected row, or -1 when the edit field holds typed text.
int PresetComboRow(const QComboBox* combo);

} // namespace Tellurix
