#pragma once
// The combo box of a device dialog's preset list, over the preset list model: editable (the
// edit field is where a new preset's name is typed), typed names are not added to the list.
#include <functional>

class QComboBox;
class QWidget;

namespace Tellurix {

class PresetListModel;

void SetUpPresetCombo(QComboBox* combo);
// Refills the items from the model's rows and selects its selection, without signals.
void ShowPresetRows(QComboBox* combo, const PresetListModel& model);
// The selected row, or -1 when the edit field holds typed text.
int PresetComboRow(const QComboBox* combo);
// Every save of the model first ends the editing of each box of the dialog holding text typed
// and not yet taken (as leaving the box would), then runs `more` (the dialog's own reading of
// controls it takes only at OK), whose false saves nothing.
void CommitBeforePresetSave(PresetListModel& model, QWidget* dialog, std::function<bool()> more = {});

} // namespace Tellurix
