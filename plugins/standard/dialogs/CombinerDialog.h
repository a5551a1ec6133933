#pragma once
// The obsolete Combiner's dialog ("Terrain Combiner"): the operation and the strength, each
// stored at once.
#include <QDialog>

#include "plugins/standard/filters/FilterDialogModels.h"

class Combiner;
class Device;
class QButtonGroup;
class QLineEdit;
class QSlider;

class CCombineDlg : public QDialog {
public:
    explicit CCombineDlg(Combiner* device, QWidget* parent = nullptr);
    bool Changed() const { return changed; }
    void accept() override;

    static int RunHook(Device* device, bool* changed);

private:
    void ReadBack();

    Combiner* device;
    Corvex::CombinerDialogModel model;
    QButtonGroup* methods = nullptr;
    QSlider* strength = nullptr;
    QLineEdit* strengthText = nullptr;
    bool changed = false;
};
