/*
 * Shows a snapshot of system figures in two lists that change only when Refresh runs: at
 * construction, on the button and on a click of the filter. The report list keeps its rows and
 * gets new values by position, while the packet list is emptied and rebuilt. hideSmall is the
 * filter's state and is passed on when the packet rows are made.
 */
#include "desktop/dialogs/SystemInfoDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/sysinfo/SystemInformation.h"
#include "core/GlobalAccess.h"

namespace Tellurix {

namespace {

struct ListColumn {
    const char* title;
    int width;
    Qt::Alignment align;
};

// The columns are given in display order, and the rows added later must supply their texts in that
// same order. The list belongs to `parent`, and its object name is built from the id, so 1080
// gives "id1080".
QTreeWidget* MakeList(int id, std::initializer_list<ListColumn> columns, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString("id%1").arg(id));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setColumnCount(int(columns.size()));
    QStringList titles;
    for (const ListColumn& c : columns) titles << c.title;
    list->setHeaderLabels(titles);
    int i = 0;
    for (const ListColumn& c : columns) {
        list->setColumnWidth(i, c.width);
        list->headerItem()->setTextAlignment(i, c.align);
        ++i;
    }
    return list;
}

} // namespace

CSysInfoDlg::CSysInfoDlg(uint64_t physicalMemory, QWidget* parent) : QDialog(parent), physicalMemory(physicalMemory) {
    setObjectName("id283");
    setWindowTitle("System Information");
    // Closing deletes the dialog, so it must be created with new and not kept on the stack; a
    // pointer held elsewhere is dangling after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    report = MakeList(1080, {{"Report", 160, Qt::AlignCenter}, {"Value", 100, Qt::AlignLeft}}, this);
    report->setMinimumHeight(220);
    // The labels are set once; refreshes change the values.
    SystemFigures none;
    // Default figures are enough here, as only the labels are used. Refresh pairs values with
    // these rows by index, so SystemReportRows has to give the same rows in the same order for any
    // figures.
    for (const SystemReportRow& row : SystemReportRows(none)) {
        auto* item = new QTreeWidgetItem(report, QStringList{QString::fromStdString(row.label), QString()});
        item->setTextAlignment(0, Qt::AlignCenter);
    }
    layout->addWidget(report);
    packets = MakeList(1081,
                       {{"Packet", 196, Qt::AlignCenter},
                        {"#Ref", 40, Qt::AlignCenter},
                        {"Type", 70, Qt::AlignCenter},
                        {"KB", 50, Qt::AlignCenter},
                        {"Paged", 50, Qt::AlignCenter},
                        {"Pagable", 50, Qt::AlignCenter}},
                       this);
    // The six columns add up to 196 + 40 + 70 + 50 + 50 + 50 = 456 pixels, which fits within this
    // width.
    packets->setMinimumWidth(470);
    layout->addWidget(packets, 1);
    filter = new QCheckBox("Hide packets under 1 MB", this);
    filter->setObjectName("id1063");
    filter->setChecked(hideSmall);
    layout->addWidget(filter);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* refresh = new QPushButton("Refresh", this);
    refresh->setObjectName("id2");
    auto* close = new QPushButton("Close", this);
    close->setObjectName("id1");
    row->addWidget(refresh);
    row->addWidget(close);
    layout->addLayout(row);
    // clicked comes only from the user, so the setChecked above does not flip hideSmall. Box and
    // flag start equal and change together.
    connect(filter, &QCheckBox::clicked, this, [this] {
        hideSmall = !hideSmall;
        Refresh();
    });
    connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    Refresh();
}

void CSysInfoDlg::Refresh() {
    // Clearing deletes the old items, so a selection in the packet list is lost on each refresh.
    packets->clear();
    GlobalAccess* access = GetGlobalAccess();
    // The figures are copied first, under the packet core's lock; the widgets are filled after.
    const SystemFigures figures =
        GatherSystemFigures(access ? access->pool : nullptr,
                            SimpleCoreImplementation::InstalledPackets(),
                            physicalMemory);
    const std::vector<SystemReportRow> rows = SystemReportRows(figures);
    // The loop stops at the shorter of the two, so a differing row count leaves rows unfilled
    // instead of reading past the end.
    for (int i = 0; i < report->topLevelItemCount() && i < int(rows.size()); ++i)
        report->topLevelItem(i)->setText(1, QString::fromStdString(rows[size_t(i)].value));
    for (const PacketListRow& r : PacketListRows(figures.packets, hideSmall)) {
        auto* item = new QTreeWidgetItem(packets, QStringList{QString::fromStdString(r.packet), QString::fromStdString(r.refs),
                                                              QString::fromStdString(r.type), QString::fromStdString(r.kb),
                                                              QString::fromStdString(r.paged),
                                                              QString::fromStdString(r.pagable)});
        // The count matches the six columns made in the constructor; a new column needs a title
        // there, a text above and a higher limit here.
        for (int c = 0; c < 6; ++c) item->setTextAlignment(c, Qt::AlignCenter);
    }
}

} // namespace Tellurix
