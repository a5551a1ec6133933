#pragma once
// The preset strip that a device dialog places at its top: a "Presets..." frame with the
// editable list 1040 and the buttons "Save" 1041 and "Del" 1042. The owner sets the device,
// creates the window, refreshes it and sets the callback that updates the dialog from the
// device after each selection. The logic is the preset list model's.
#include <QWidget>

#include <functional>

#include "core/preset/PresetListModel.h"

class Device;
class QComboBox;
class QGroupBox;
class QPushButton;

class CPresetControl : public QWidget {
public:
    using ChangeCallback = std::function<void()>;
    static constexpr int kWindowId = 1235;

    CPresetControl();

    void SetDevice(Device* device) { model.SetDevice(device); }
    // Makes the window a child of `parent` over `rect` (pixels), window text "Preset Window",
    // with its controls at their places from the right edge and the system's message font.
    void Create(QWidget* parent, const QRect& rect, int id = kWindowId);
    void SetChangeCallback(ChangeCallback callback) { changed = std::move(callback); }
    // Refills the list: the starting settings first, then the saved presets.
    void Refresh();

    void OnSave();
    void OnDelete();
    void OnSelChange(int index);

    Tellurix::PresetListModel& Model() { return model; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowRows();
    void PlaceControls();
    // The selected row, or -1 when the edit field holds typed text.
    int SelectedRow() const;

    Tellurix::PresetListModel model;
    ChangeCallback changed;
    QGroupBox* group = nullptr;
    QComboBox* combo = nullptr;
    QPushButton* save = nullptr;
    QPushButton* del = nullptr;
};
