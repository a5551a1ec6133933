#pragma once
// The fluvial erosion's dialog (resource 215, "Stochastic Fluvial Erosion Simulation"), a
// window over its state (ErosionDialogModels.h).
#include <QDialog>

#include "plugins/standard/erosion/ErosionDialogModels.h"

class Device;
class Erosion2;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;

class CErosionDlg2 : public QDialog {
public:
    explicit CErosionDlg2(Erosion2* device, QWidget* parent = nullptr);

    Erosion2DialogModel& Model() { return model; }

    // Runs the dialog for the device's hook (answers 1 on OK).
    static int RunHook(Device* device, bool* changed);

private:
    void UpdateControls();
    void ShowTexts();
    void RefreshPresets();
    void OnSavePreset();
    void OnDeletePreset();
    void OnPresetSelected(int row);
    void ShowMethod();

    Erosion2DialogModel model;
    bool updating = false;
    QSlider* sliders[Erosion2DialogModel::kSliderCount] = {};
    QComboBox* combos[3] = {};
    QCheckBox* boxes[3] = {};
    QLineEdit* seedEdit = nullptr;
    QGroupBox* presetGroup = nullptr;
    QComboBox* presetCombo = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* deleteButton = nullptr;
};
