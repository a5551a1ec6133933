/*
 * Declares a modal dialog whose controls feed a model held by value; RunHook opens it for a device
 * and answers 1 on OK.
 */
#pragma once
// The legacy erosion's dialog (resource 154, "Monte-Carlo Water Erosion"), a window over its
// state (ErosionDialogModels.h).
#include <QDialog>

#include "plugins/standard/erosion/ErosionDialogModels.h"

class Device;
class Erosion;
class QButtonGroup;
class QLineEdit;
class QSlider;
class QSpinBox;

class CErosionDlg : public QDialog {
public:
    explicit CErosionDlg(Erosion* device, QWidget* parent = nullptr);

    LegacyErosionDialogModel& Model() { return model; }

    static int RunHook(Device* device, bool* changed);

private:
    void ShowTexts();

    LegacyErosionDialogModel model;
    // Indexed like LegacyErosionDialogModel::kSliders; a slot stays null until the constructor
    // makes that slider.
    QSlider* sliders[LegacyErosionDialogModel::kSliderCount] = {};
    QSpinBox* iterations = nullptr;
    QButtonGroup* methods = nullptr;
    QButtonGroup* filters = nullptr;
    QLineEdit* amountText = nullptr;
    QLineEdit* hardnessText = nullptr;
};
