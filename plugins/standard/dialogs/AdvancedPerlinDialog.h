/*
 * Declares a Qt dialog that edits one AdvPerlin device through an AdvPerlinDialogState held by
 * value, so the edit state lives exactly as long as the dialog. State() hands out a mutable
 * reference to that object, which must not be kept after the dialog is gone. Changed() reads the
 * flag inside the same state instead of keeping a second one.
 */
#pragma once
// The Advanced Perlin's dialog (resource 217, "Advanced Fractal Perlin Generator"): live edits
// of the parameters, the fractal profile, the origin and the presets.
#include <QDialog>

#include <map>

#include "plugins/standard/devices/PerlinDialogModels.h"
#include "plugins/standard/dialogs/PresetRow.h"

class AdvPerlin;
class Device;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;

class CAdvPerlinDlg : public QDialog {
public:
    explicit CAdvPerlinDlg(AdvPerlin* device, QWidget* parent = nullptr);

    AdvPerlinDialogState& State() { return state; }
    bool Changed() const { return state.changed; }

    static int RunHook(Device* device, bool* changed);

private:
    void UpdateControls();
    void UpdateTexts();
    void FillProfile();
    void ShowLevel();
    void ShowPresets();
    void EnableLevelControls(bool on);

    AdvPerlin* device;
    AdvPerlinDialogState state;
    bool filling = false;
    // Looking up an absent id with operator[] inserts a null pointer instead of failing.
    std::map<int, QSlider*> sliders;
    std::map<int, QLineEdit*> texts;
    QComboBox* styleList = nullptr;
    QComboBox* levelStyleList = nullptr;
    QComboBox* typeList = nullptr;
    QLineEdit* seedBox = nullptr;
    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QCheckBox* customBox = nullptr;
    QTreeWidget* profile = nullptr;
    DialogPresetRow presetRow;
};
