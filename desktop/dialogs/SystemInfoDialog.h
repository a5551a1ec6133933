#pragma once
// The system information dialog (283): modeless, deleting itself when closed; the report
// list, the packet list with its small-packet filter, Close and Refresh.
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QTreeWidget;

namespace Tellurix {

class CSysInfoDlg : public QDialog {
public:
    // `physicalMemory`: the machine's memory in bytes as measured at start-up.
    CSysInfoDlg(uint64_t physicalMemory, QWidget* parent = nullptr);

    // Empties the packet list and fills both lists again.
    void Refresh();
    bool HidesSmallPackets() const { return hideSmall; }

private:
    uint64_t physicalMemory;
    bool hideSmall = true;
    QTreeWidget* report = nullptr;
    QTreeWidget* packets = nullptr;
    QCheckBox* filter = nullptr;
};

} // namespace Tellurix
