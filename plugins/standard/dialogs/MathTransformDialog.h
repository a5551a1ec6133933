#pragma once
// Simple Transform's dialog ("Simple Height Transforms"): a slider per strength and the
// intensity, each movement stored at once.
#include <QDialog>

#include "plugins/standard/filters/FilterDialogModels.h"

class Device;
class MathTransform;
class QLineEdit;
class QSlider;

class TransformDlg : public QDialog {
public:
    explicit TransformDlg(MathTransform* device, QWidget* parent = nullptr);
    bool Changed() const { return changed; }

    static int RunHook(Device* device, bool* changed);

private:
    void OnSlider();

    MathTransform* device;
    Corvex::TransformDialogModel model;
    QSlider* sliders[Corvex::TransformDialogModel::kSliderCount + 1] = {};
    QLineEdit* intensityText = nullptr;
    bool changed = false;
};
