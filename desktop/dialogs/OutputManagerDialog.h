#pragma once
// The output manager (dialog 312): the main world's output devices with their export state
// (list 1080), export of the selected rows (1016) or of all (1017), edit (1018 and a double
// click), build (1019) and close (1). The rows and the export live in OutputManagerState.
#include <QDialog>

#include <vector>

#include "app/frame/OutputManagerState.h"

class QTreeWidget;
class QTreeWidgetItem;
class Device;
class DeviceWorld;

namespace Tellurix {

class CTellurixDoc;

class COutputManagerDlg : public QDialog {
public:
    // With `doc`, an edit of a listed device marks the document edited and is recorded for undo.
    COutputManagerDlg(const DeviceWorld& world, QWidget* parent = nullptr, CTellurixDoc* doc = nullptr);

    // Writes the devices' files and shows the outcome; answers the number that failed.
    int ShowExport(const OutputExportOutcome& outcome);
    void FillList();
    // Modal over the world.
    static void Run(const DeviceWorld& world, QWidget* parent, CTellurixDoc* doc = nullptr);

private:
    void OnExportSelected();
    void OnExportAll();
    void OnEdit();
    void OnDoubleClick();
    // The device's own dialog; an OK is an edit of the world as anywhere else.
    void EditDevice(const Device* device);
    void OnBuild();
    void SetRow(QTreeWidgetItem* item, const Device* device);
    std::vector<int> SelectedRows() const;
    void ShowBox(const char* text, const char* title);

    OutputManagerState state;
    CTellurixDoc* doc = nullptr;
    QTreeWidget* list = nullptr;
};

} // namespace Tellurix
