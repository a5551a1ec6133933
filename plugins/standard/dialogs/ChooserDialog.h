#pragma once
// The Chooser's dialog ("Chooser"): three radios for "Method", each stored at once.
#include <QDialog>

class Device;
class Chooser;
class QButtonGroup;

class CChooser : public QDialog {
public:
    explicit CChooser(Chooser* device, QWidget* parent = nullptr);
    bool Changed() const { return changed; }

    // Runs the dialog for the device's hook (answers 1 on OK).
    static int RunHook(Device* device, bool* changed);

private:
    Chooser* device;
    QButtonGroup* radios = nullptr;
    bool changed = false;
};
