#pragma once
// The Height Output's dialog (resource 152, "Heightfield File Output").
#include <QDialog>

#include <string>

class Device;
class FileOutput;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CFileoutDlg : public QDialog {
public:
    explicit CFileoutDlg(FileOutput* device, QWidget* parent = nullptr);

    // Sets the radio position of the format and runs that radio's handler.
    void ApplyFormat(int format);
    // The stored name with the current extension; refuses (with a message) a name too long
    // for the device's field. False when refused.
    bool TakeName();
    void OnSet();
    void OnWrite();
    void accept() override;

    int Format() const { return format; }
    std::string Name() const { return name; }

    // Runs the dialog for the device's hook (answers 1 on OK).
    static int RunHook(Device* device, bool* changed);

private:
    void OnRadio(int position);

    FileOutput* device;
    int format = 0;
    int initialFormat = 0;
    std::string name;
    QLineEdit* nameEdit = nullptr;
    QPushButton* setButton = nullptr;
    QCheckBox* absoluteBox = nullptr;
    QCheckBox* tiledBox = nullptr;
    QCheckBox* everyBuildBox = nullptr;
    QCheckBox* incrementalBox = nullptr;
    QButtonGroup* radios = nullptr;
};
