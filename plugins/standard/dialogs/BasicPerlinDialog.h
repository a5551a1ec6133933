#pragma once
// The Perlin Noise's dialog (resource 130, "Perlin Noise Generator"): live edits over the
// dialog state, presets, origin, seed and help.
#include <QDialog>

#include <map>

#include "plugins/standard/devices/PerlinDialogModels.h"
#include "plugins/standard/dialogs/PresetRow.h"

class BasicPerlin;
class Device;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

class BasicPerlinDlg : public QDialog {
public:
    explicit BasicPerlinDlg(BasicPerlin* device, QWidget* parent = nullptr);
    void accept() override;

    BasicPerlinDialogState& State() { return state; }
    bool Changed() const { return state.changed; }

    static int RunHook(Device* device, bool* changed);

private:
    void ReadControls();
    void UpdateSliders();
    void UpdateTexts();
    void UpdateEnabling();
    void UpdateOriginEnabling();
    void ShowOrigin();
    void ShowPresets();
    // The controls read into the device; false when the seed was refused.
    bool Applied();

    BasicPerlin* device;
    BasicPerlinDialogState state;
    bool initialised = false;
    bool filling = false;
    std::map<int, QSlider*> sliders;
    std::map<int, QLineEdit*> texts;
    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QComboBox* modeList = nullptr;
    QComboBox* styleList = nullptr;
    QCheckBox* stabilizeBox = nullptr;
    QCheckBox* distortionBox = nullptr;
    QLineEdit* seedEdit = nullptr;
    DialogPresetRow presetRow;
};
