#pragma once
// The Clamp's dialog ("Clamp Heights"): two vertical sliders for the bounds beside a strip of
// the chosen range and the input's extents, typed bounds, the style and "Find Extents".
#include <QDialog>

#include "plugins/standard/filters/FilterDialogModels.h"

class Clamp;
class Device;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QSlider;
class QWidget;

class CClampDialog : public QDialog {
public:
    explicit CClampDialog(Clamp* device, QWidget* parent = nullptr);
    bool Changed() const { return changed; }

    void ShowRangeTexts();
    void ApplyStyle();
    void OnFindExtents();
    // What the strip paints.
    const Corvex::ClampDialogModel& Model() const { return model; }
    bool ExtentsFound() const { return extentsFound; }
    float Lowest() const { return lowest; }
    float Highest() const { return highest; }

    static int RunHook(Device* device, bool* changed);

private:
    void OnSlider();
    void OnTyped(bool first);
    void PlaceSliders();
    void Report();

    Clamp* device;
    Corvex::ClampDialogModel model;
    float lowest = 0.0f;
    float highest = 1.0f;
    bool extentsFound = false;
    bool busy = true;
    bool changed = false;
    QSlider* fromSlider = nullptr;
    QSlider* toSlider = nullptr;
    QWidget* strip = nullptr;
    QLineEdit* fromEdit = nullptr;
    QLineEdit* toEdit = nullptr;
    QButtonGroup* styles = nullptr;
    QCheckBox* normalize = nullptr;
    QWidget* findButton = nullptr;
};
