/*
 * Shows a world's output devices in a two-column list and runs export, edit and build on them. The
 * list is only a view: an item's position is the row number given to the state object, which finds
 * the device and does the export. List and state must therefore keep the same order, and texts are
 * written again after an edit or a build. Edits go through the document when there is one, and
 * straight to the device otherwise.
 */
#include "desktop/dialogs/OutputManagerDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/QtUIServices.h"
#include "app/doc/TellurixDoc.h"
#include "app/doc/DocumentEdit.h"
#include "app/doc/HeldDevice.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {

COutputManagerDlg::COutputManagerDlg(const DeviceWorld& world, QWidget* parent, CTellurixDoc* doc)
    : QDialog(parent), state(world), doc(doc) {
    setObjectName("id312");
    setWindowTitle("Output Manager");
    auto* layout = new QHBoxLayout(this);
    list = new QTreeWidget(this);
    list->setObjectName("id1080");
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setColumnCount(2);
    list->setHeaderLabels({"Device", "Export Ready"});
    list->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    list->setColumnWidth(0, 160);
    list->setColumnWidth(1, 100);
    list->setMinimumSize(280, 180);
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnDoubleClick(); });
    layout->addWidget(list, 1);

    auto* buttons = new QVBoxLayout;
    // Makes one button of the column and ties it to a member function. The id becomes the object
    // name, so 1016 gives "id1016".
    auto button = [this, buttons](int id, const char* text, void (COutputManagerDlg::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString("id%1").arg(id));
        // Push buttons in a QDialog are auto-default, so without this the Enter key could start an
        // export or a build.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button(1016, "Export Selected", &COutputManagerDlg::OnExportSelected);
    button(1017, "Export All", &COutputManagerDlg::OnExportAll);
    button(1018, "Edit", &COutputManagerDlg::OnEdit);
    button(1019, "Build", &COutputManagerDlg::OnBuild);
    buttons->addStretch();
    button(1, "Close", &COutputManagerDlg::accept);
    layout->addLayout(buttons);
    FillList();
}

void COutputManagerDlg::Run(const DeviceWorld& world, QWidget* parent, CTellurixDoc* doc) {
    COutputManagerDlg dialog(world, parent, doc);
    dialog.exec();
}

// Used for a new item and to refresh an existing one in place, which keeps the selection.
void COutputManagerDlg::SetRow(QTreeWidgetItem* item, const Device* device) {
    item->setText(0, QString::fromUtf8(device->GetName()));
    item->setTextAlignment(0, Qt::AlignCenter);
    item->setText(1, QString::fromUtf8(state.StateText(device)));
}

// Makes new items in the order of the state's rows. The old items are deleted, so the selection is
// lost and no item pointer may be kept across this call.
void COutputManagerDlg::FillList() {
    list->clear();
    for (const Device* d : state.Rows()) SetRow(new QTreeWidgetItem(list), d);
}

// Walks the list from the top, so the numbers ascend and front() is the topmost selected row,
// whichever was clicked first.
std::vector<int> COutputManagerDlg::SelectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected()) rows.push_back(i);
    return rows;
}

void COutputManagerDlg::ShowBox(const char* text, const char* title) {
    // The boxes are owned by the dialog while it is open.
    auto* ui = dynamic_cast<QtUIServices*>(GetUIServices());
    // The former owner is put back after the box closes. When the UI services are of another kind
    // the cast gives null and the box is shown with the owner left alone.
    QWidget* owner = ui ? ui->Owner() : nullptr;
    if (ui) ui->SetOwner(this);
    GetUIServices()->ShowMessageBox(text, title, TX_MB_OK);
    if (ui) ui->SetOwner(owner);
}

// The export has already run when this is called; only its result is shown here.
int COutputManagerDlg::ShowExport(const OutputExportOutcome& outcome) {
    ShowBox(outcome.message.c_str(), "Tellurix");
    return outcome.failed;
}

void COutputManagerDlg::OnExportSelected() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        ShowBox(OutputManagerState::kSelectToExport, OutputManagerState::kSelectTitle);
        return;
    }
    ShowExport(state.ExportRows(rows));
}

void COutputManagerDlg::OnExportAll() { ShowExport(state.ExportAll()); }

// Edits one device even when several rows are selected: with rows 2 and 4 selected, row 2 is
// edited. Only that row's texts are written again.
void COutputManagerDlg::OnEdit() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        ShowBox(OutputManagerState::kSelectToEdit, OutputManagerState::kSelectTitle);
        return;
    }
    const Device* device = state.RowDevice(rows.front());
    if (!device) return;
    EditDevice(device);
    // The dialog may have changed the world's devices: the row is looked up again.
    if (const Device* again = state.RowDevice(rows.front()))
        if (QTreeWidgetItem* item = list->topLevelItem(rows.front())) SetRow(item, again);
}

// Unlike the Edit button this says nothing when no row is selected, and it refills the whole list
// afterwards.
void COutputManagerDlg::OnDoubleClick() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    if (const Device* device = state.RowDevice(rows.front())) EditDevice(device);
    FillList();
}

// The list hands out const devices. With a document the writable device comes from a DocumentEdit,
// otherwise from HeldDevice; when either gives null, no dialog opens.
void COutputManagerDlg::EditDevice(const Device* device) {
    if (!doc) {
        if (Device* held = HeldDevice(device)) held->EditParameters();
        return;
    }
    // A dialog may keep what it changed after Cancel: whatever changed is the edit.
    DocumentEdit edit(*doc, device);
    // What the device's dialog returns is passed on to the edit, which has to live until the
    // dialog has closed.
    if (Device* edited = edit.Writable(device)) edit.Reported(edited->EditParameters());
}

void COutputManagerDlg::OnBuild() {
    if (AppCore* app = GetAppCore()) app->BuildWorld();
    // A build can change the export states, so every row is read again.
    FillList();
}

} // namespace Tellurix
