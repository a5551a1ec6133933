#pragma once
// The Tiled File Input's dialogs: "Tiled File Input" (TiledInputDlg) on the live device, the
// stream selector that derives a specifier from two tile files (TFPick) and the hand-set
// numbering and counts (CExtentsDlg). Every edit of the device takes its lock.
#include <QDialog>

#include <string>

#include "core/world/RenderExtent.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class TiledFileInput;
class Device;

namespace Tellurix {
class CTilePicker;
}

class TFPick : public QDialog {
public:
    explicit TFPick(QWidget* parent = nullptr);
    void accept() override;

    // A chosen tile file (0 the first, 1 the last), as the open-file buttons store it.
    void SetFile(int which, const std::string& path);
    const std::string& Specifier() const { return specifier; }
    bool UseRelativePath() const { return relative; }

private:
    void Choose(int which);

    std::string files[2];
    bool chosen[2] = {false, false};
    bool relative = false;
    std::string specifier;
    QLineEdit* fileEdits[2] = {nullptr, nullptr};
};

class CExtentsDlg : public QDialog {
public:
    CExtentsDlg(int32_t startX, int32_t startY, int32_t tilesX, int32_t tilesY, QWidget* parent = nullptr);
    // Parses and checks the four values; a refusal is shown and the dialog stays open.
    void accept() override;

    int32_t startX, startY, tilesX, tilesY;

private:
    QLineEdit* edits[4] = {};
};

class TiledInputDlg : public QDialog {
public:
    // `redetect` (may be null) is set when the dialog changes the specifier, detects or rescans.
    TiledInputDlg(TiledFileInput* device, bool* redetect, QWidget* parent = nullptr);
    void accept() override;

    // The Corvex dialog hook of "TFLI".
    static int RunHook(Device* device, bool* changed);

    bool BudgetChanged() const { return budgetChanged; }
    bool FlushPending() const { return flushPending; }

private:
    void Notify();
    void Touched() {
        if (redetect) *redetect = true;
    }
    void OkSteps();
    void RefreshExtents();
    void RefreshFacts();
    void RefreshAltitude();
    void RefreshCounters();
    void RefreshChecks();
    void OnValidate();
    void OnSpecify();
    void OnSetExtents();
    void OnSelectedOnly();
    void OnMatchExtents();
    void OnExtentEdited(int index, QLineEdit* edit);
    void OnPerTileEdited(bool width, QLineEdit* edit);
    void OnAltitudeMode(int mode);
    void OnRangeEdited(int index, QLineEdit* edit);
    void OnBudget(int position);
    void OnPickerChanged();

    TiledFileInput* device;
    bool* redetect;
    bool rgbAtOpen = false;
    std::string specifier;
    bool budgetChanged = false;
    bool flushPending = false;
    bool updating = false;
    // The picker edits a copy; each change goes to the device under its lock.
    Tellurix::TiledCommonData pickerData;
    Tellurix::TileSelectionContainer pickerPresent;
    Tellurix::CTilePicker* picker = nullptr;

    QLineEdit* specifierEdit = nullptr;
    QLineEdit* statusEdit = nullptr;
    QCheckBox* autoDimensions = nullptr;
    QPushButton* setButton = nullptr;
    QLabel* extentsText = nullptr;
    QLabel* formatText = nullptr;
    QLabel* resolutionText = nullptr;
    QLineEdit* startXEdit = nullptr;
    QLineEdit* startYEdit = nullptr;
    QCheckBox* selectedOnly = nullptr;
    QPushButton* autoDetect = nullptr;
    QCheckBox* rgbBox = nullptr;
    QCheckBox* shareBox = nullptr;
    QCheckBox* flipBox = nullptr;
    QLineEdit* extentEdits[4] = {};
    QLineEdit* perTileWidth = nullptr;
    QLineEdit* perTileHeight = nullptr;
    QLabel* detailText = nullptr;
    QComboBox* altitudeList = nullptr;
    QLineEdit* lowEdit = nullptr;
    QLineEdit* highEdit = nullptr;
    QSlider* budget = nullptr;
    QLineEdit* usageEdit = nullptr;
    QLabel* hitRate = nullptr;
    QLabel* misses = nullptr;
    QLabel* evictions = nullptr;
    QLabel* protectedLevel = nullptr;
};
