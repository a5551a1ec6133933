#pragma once
// The File Input's dialog (resource 182, "File Input"). Most controls change the device at
// once through its locked operations and report it changed.
#include <QDialog>

#include <string>

class Device;
class FileInput;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

class CFileInDlg : public QDialog {
public:
    explicit CFileInDlg(FileInput* device, QWidget* parent = nullptr);
    void accept() override;

    void OnLoad();
    void OnRefresh();
    void OnCreateExtents();

    static int RunHook(Device* device, bool* changed);

private:
    void ReportChanged();
    void UpdatePlacement(bool withTrackbars);
    void UpdateEnableState();
    void UpdateElevationTexts();
    void ShowFileDetails();
    // The file details text, whole: long paths break at their separators, and the dialog
    // grows to show every line.
    void SetDetails(const std::string& text);
    void FitDetails();
    void showEvent(QShowEvent* event) override;
    void OnQuickScaling(int position);
    void OnOriginEdited(bool xAxis);
    void OnSizeEdited(bool widthEdit);
    void OnElevationEdited(bool low);
    void ToggleFlag(uint32_t flag, bool dropFile);
    void SetOrigin(float x, float y);

    FileInput* device;
    QLineEdit* nameEdit = nullptr;
    QCheckBox* autoRefreshBox = nullptr;
    QLabel* details = nullptr;
    QLabel* scaleNotice = nullptr;
    QComboBox* outsideList = nullptr;
    QSlider* blending = nullptr;
    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QSpinBox* xSpin = nullptr;
    QSpinBox* ySpin = nullptr;
    QLineEdit* widthEdit = nullptr;
    QLineEdit* heightEdit = nullptr;
    QSlider* quickScaling = nullptr;
    QComboBox* elevationList = nullptr;
    QLineEdit* lowEdit = nullptr;
    QLineEdit* highEdit = nullptr;
    bool updating = false;
};
