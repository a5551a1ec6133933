#pragma once
// The preset row of the noise dialogs: the "Presets..." group 1095 with the editable list 1089
// and the buttons "Save" 1090 and "Delete" 1091, over a preset list model.
#include <functional>

class QComboBox;
class QGroupBox;
class QWidget;
class QPushButton;

namespace Tellurix {
class PresetListModel;
}

struct DialogPresetRow {
    QGroupBox* box = nullptr;
    QComboBox* combo = nullptr;
    QPushButton* save = nullptr;
    QPushButton* del = nullptr;

    static DialogPresetRow Make();
    // The rows, the enabling and the caption from the model.
    void Show(const Tellurix::PresetListModel& model);
    // Save and Delete through the model; a chosen row goes to `select`. A save first takes the
    // dialog's pending edits, then runs `commit` (see CommitBeforePresetSave).
    void Connect(QWidget* dialog, Tellurix::PresetListModel& model, std::function<void(int)> select,
                 std::function<bool()> commit = {});
};
