#pragma once
// The Bank Selector's dialog ("Bank Selector"): one tab per bank and one row per variable
// (name, slider 0..63, value) showing the selected tab's bank. Edits go to the device's live
// table at once; the device's EditParameters puts the table back on Cancel.
#include <QDialog>

#include <vector>

#include "plugins/standard/filters/FilterDialogModels.h"

class Device;
class ParamBank;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;

class CParamBankDlg : public QDialog {
public:
    explicit CParamBankDlg(ParamBank* device, QWidget* parent = nullptr);
    bool Changed() const { return changed; }
    void accept() override;

    static int RunHook(Device* device, bool* changed);

private:
    struct Row {
        QLineEdit* name;
        QSlider* slider;
        QLineEdit* value;
    };
    void AddTabPage();
    void AddRow(int j);
    void PlaceRows();
    // The tab's bank shown in the rows and previewed through output 0.
    void ShowBank(int index);
    void RefreshRows();
    void OnSlider(int j, int position);
    void OnTypedSelection(const QString& text);
    void UpdatePaste();
    void Edited() { changed = true; }

    ParamBank* device;
    Corvex::BankDialogModel model;
    QTabWidget* tabs = nullptr;
    // The rows sit in the shown tab's page (or hidden while there is no tab).
    QWidget* rows = nullptr;
    std::vector<Row> rowControls;
    QPushButton* paste = nullptr;
    QLineEdit* selection = nullptr;
    bool busy = true;
    bool changed = false;
};
