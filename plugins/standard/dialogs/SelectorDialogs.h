#pragma once
// The height and slope selectors' dialogs ("Height Selector", "Slope Selector"): two vertical
// sliders for the band, the falloff slider, its type and "Invert Selection"; every edit is
// stored at once under the device's edit lock.
#include <QDialog>

#include "plugins/standard/filters/FilterDialogModels.h"

class BandSelector;
class Device;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QSlider;

class SelectorDialogBase : public QDialog {
public:
    bool Changed() const { return changed; }

protected:
    SelectorDialogBase(BandSelector* device, const char* caption, const char* groupTitle, bool readOnlyEdits, QWidget* parent);
    void PlaceSliders();
    // The model's falloff and the sliders from it, then the falloff slider, the falloff type
    // and the invert box from the device's stored values.
    void ShowStoredControls();
    void Report();
    float Param(const char* name);
    void SetParam(const char* name, float v);

    BandSelector* device;
    Corvex::SelectorDialogModel model;
    QSlider* upperSlider = nullptr;
    QSlider* lowerSlider = nullptr;
    QSlider* falloffSlider = nullptr;
    QButtonGroup* falloffType = nullptr;
    QCheckBox* link = nullptr;
    QCheckBox* invert = nullptr;
    QLineEdit* maximumEdit = nullptr;
    QLineEdit* minimumEdit = nullptr;
    QLineEdit* falloffEdit = nullptr;
    bool busy = true;
    bool changed = false;
};

class SelHeightDlg : public SelectorDialogBase {
public:
    explicit SelHeightDlg(BandSelector* device, QWidget* parent = nullptr);
    static int RunHook(Device* device, bool* changed);

private:
    void ShowTexts();
    void OnVertical(bool movedUpper);
    void OnTypedBound(bool maximum);
    void OnTypedFalloff();
};

class SelSlopeDlg : public SelectorDialogBase {
public:
    explicit SelSlopeDlg(BandSelector* device, QWidget* parent = nullptr);
    // Reads every control back into the parameters and refreshes the displays.
    void ReadBack();
    static int RunHook(Device* device, bool* changed);

private:
    void OnVertical(bool movedUpper);
    float HeightScale() const;
};
