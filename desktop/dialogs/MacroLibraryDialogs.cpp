/*
 * Two modal windows over the macro library's folder tree: one previews a macro file and hands its
 * device to the caller, the other picks a name and a folder to save under. Both turn a flat vector
 * of rows into tree items and store each row's index in its item, so a click leads from item to
 * row to path. In the load dialog the selection fills one preview, and that preview decides
 * whether OK is accepted. Its rows and items are matched by index, so they must be replaced
 * together.
 */
#include "desktop/dialogs/MacroLibraryDialogs.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/doc/TellurixDoc.h"
#include "desktop/builddialogs/MacroDocDialog.h"
#include "desktop/builddialogs/MacroSetupDialogs.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/DialogParent.h"
#include "gui/ExternalOpener.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

namespace {

// Data under this role is the index of the item's row. The save dialog's root item has no row and
// holds -1.
constexpr int kRowRole = Qt::UserRole;

QTreeWidget* MakeLibraryTree(QWidget* parent) {
    auto* tree = WithControlId(new QTreeWidget(parent), 1057);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setMinimumSize(240, 280);
    return tree;
}

// The rows as items under `top` (or the tree's top level): folders bold and expanded, files
// checkable when `checkable`. Answers one item per row.
std::vector<QTreeWidgetItem*> AddLibraryItems(QTreeWidget* tree, QTreeWidgetItem* top,
                                              const std::vector<LibraryTreeRow>& rows, bool checkable) {
    // Grows in step with `rows`, so items[i] belongs to rows[i]; callers rely on that match.
    std::vector<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const LibraryTreeRow& row = rows[r];
        // The parent's index must be smaller than the row's own, because only items already made
        // can be looked up here. With parents {-1, 0, 0} the first row goes under `top` and the
        // next two under the first row's item.
        QTreeWidgetItem* parent = row.parent >= 0 ? items[size_t(row.parent)] : top;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, QString::fromStdString(row.text));
        item->setData(0, kRowRole, int(r));
        if (row.folder) {
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
        } else if (checkable) {
            // A box is drawn only for an item that has a check state, so folders and the save
            // dialog's items show none.
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        }
        items.push_back(item);
    }
    // Folders are opened in a second pass, when their children already hang below them.
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].folder) items[r]->setExpanded(true);
    return items;
}

// Without UI services the message is dropped, so callers need no check of their own.
void ShowLibraryBox(const std::string& text, const char* title, unsigned flags) {
    if (UIServices* ui = GetUIServices()) ui->ShowMessageBox(text.c_str(), title, flags);
}

QWidget* LibraryDialogParent(QWidget* parent) {
    return parent ? parent : CurrentDialogParent();
}

} // namespace

// ---- CMacroLoadDlg ---------------------------------------------------------------------------

CMacroLoadDlg::CMacroLoadDlg(CTellurixDoc& doc, const std::string& folder, QWidget* parent)
    : QDialog(parent), doc(doc), macrosFolder(folder), libraryFolder(folder + "/") {
    setObjectName("id205");
    setWindowTitle(tr("Macro Library"));
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    tree = MakeLibraryTree(this);
    left->addWidget(tree, 1);
    auto* partsBar = WithControlId(new QPushButton(tr("Show Checked Macros on Parts Bar"), this), 1016);
    left->addWidget(partsBar);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    name = WithControlId(new QLineEdit(this), 1021);
    author = WithControlId(new QLineEdit(this), 1022);
    version = WithControlId(new QLineEdit(this), 1024);
    for (QLineEdit* e : {name, author, version}) ShowReadOnly(e);
    picture = WithControlId(new QLabel(this), 1055);
    picture->setFixedSize(kMacroIconSide + 4, kMacroIconSide + 4);
    picture->setFrameShape(QFrame::Box);
    picture->setAlignment(Qt::AlignCenter);
    form->addRow(tr("Name:"), name);
    form->addRow(tr("Author:"), author);
    form->addRow(tr("Version:"), version);
    form->addRow(tr("Icon:"), picture);
    right->addLayout(form);
    description = WithControlId(new QPlainTextEdit(this), 1023);
    description->setReadOnly(true);
    description->setMinimumWidth(260);
    right->addWidget(new QLabel(tr("Description:"), this));
    right->addWidget(description, 1);
    auto* buttons = new QHBoxLayout;
    auto* open = WithControlId(new QPushButton(tr("Open Folder"), this), 1025);
    auto* refresh = WithControlId(new QPushButton(tr("Refresh"), this), 1026);
    auto* load = WithControlId(new QPushButton(tr("Load"), this), 1);
    auto* close = WithControlId(new QPushButton(tr("Close"), this), 2);
    load->setDefault(true);
    for (QPushButton* b : {open, refresh, load, close}) buttons->addWidget(b);
    right->addLayout(buttons);
    layout->addLayout(right, 1);

    // The signal also carries the previous item, which is not needed. The new one is null when the
    // tree has no current item.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { OnSelection(item); });
    connect(partsBar, &QPushButton::clicked, this, [this] { PutCheckedOnPartsBar(); });
    connect(open, &QPushButton::clicked, this, [this] { OpenFolder(); });
    connect(refresh, &QPushButton::clicked, this, [this] { Refill(); });
    connect(load, &QPushButton::clicked, this, &CMacroLoadDlg::accept);
    connect(close, &QPushButton::clicked, this, &CMacroLoadDlg::reject);
    // The first fill comes last because it writes to the tree and to the preview's widgets made
    // above.
    Refill();
}

// Empties the preview before the tree, so after a refresh nothing can be loaded until a macro is
// selected again.
void CMacroLoadDlg::Refill() {
    preview.Clear();
    ShowPreview();
    // Clearing the tree can change the current item; with signals on, OnSelection would run in the
    // middle of the exchange and use rows that no longer fit the items.
    const QSignalBlocker quiet(tree);
    tree->clear();
    items.clear();
    // The callback tells for a path whether the document's macro library already has it.
    rows = LibraryTreeRows(ScanMacroLibrary(macrosFolder), false,
                           [this](const std::string& path) { return doc.macroLibrary.Contains(path); });
    items = AddLibraryItems(tree, nullptr, rows, true);
}

// Drops the old preview first, so choosing a folder or nothing leaves an empty preview and
// accept() refuses.
void CMacroLoadDlg::OnSelection(QTreeWidgetItem* item) {
    preview.Clear();
    // -1 stands for no item and fails the range check below.
    const int r = item ? item->data(0, kRowRole).toInt() : -1;
    if (r >= 0 && r < int(rows.size()) && !rows[size_t(r)].folder) {
        std::vector<std::string> texts = LibraryRowTexts(rows, r);
        // The last text is the row's own and is split off from those before it: {"a", "b", "c"}
        // gives text "c" and leaves {"a", "b"}. It has to be a copy, since pop_back destroys the
        // string that back() refers to.
        const std::string text = texts.back();
        texts.pop_back();
        preview.Load(LibraryItemFilePath(libraryFolder, texts, text), text);
    }
    ShowPreview();
}

void CMacroLoadDlg::ShowPreview() {
    name->setText(QString::fromStdString(preview.name));
    author->setText(QString::fromStdString(preview.author));
    version->setText(QString::fromStdString(preview.version));
    // A file that did not load says why below the message.
    std::string text = preview.description;
    if (!preview.GetDevice() && !preview.why.empty()) text += "\n\n(" + preview.why + ")";
    description->setPlainText(QString::fromStdString(text));
    // The icon is asked for only when there is a device. Otherwise the label is cleared, so the
    // picture of the macro shown before does not stay.
    if (preview.GetDevice())
        picture->setPixmap(QPixmap::fromImage(MacroIconImage(preview.Icon())));
    else
        picture->clear();
}

// Refuses to close without a previewed device, so Run() has one to take after OK.
void CMacroLoadDlg::accept() {
    if (!preview.GetDevice()) {
        ShowLibraryBox(MacroPreview::kSelectFirst, "Tellurix", TX_MB_OK);
        return;
    }
    QDialog::accept();
}

// The Close button, Escape and the window frame all end up here. The preview is emptied before the
// dialog closes.
void CMacroLoadDlg::reject() {
    preview.Clear();
    QDialog::reject();
}

// Goes by the ticks and not by the selection, and leaves the dialog open. The list is passed on
// even when it is empty, so unticking every macro reaches the document too.
void CMacroLoadDlg::PutCheckedOnPartsBar() {
    std::vector<std::string> names;
    for (size_t r = 0; r < rows.size(); ++r)
        if (!rows[r].folder && items[r]->checkState(0) == Qt::Checked) names.push_back(rows[r].relativePath);
    doc.LoadMacroLibrary(names);
}

void CMacroLoadDlg::OpenFolder() {
    std::string why;
    if (!OpenExternal(macrosFolder, &why))
        ShowLibraryBox("The macro folder " + macrosFolder + " could not be opened: " + why, "ERROR", TX_MB_OK);
}

// The preview belongs to this local dialog, so the macro is taken out of it before the dialog is
// destroyed.
Device* CMacroLoadDlg::Run(CTellurixDoc& doc, const std::string& macrosFolder, QWidget* parent) {
    CMacroLoadDlg dialog(doc, macrosFolder, LibraryDialogParent(parent));
    if (dialog.exec() != QDialog::Accepted) return nullptr;
    return dialog.TakeMacro();
}

// ---- CMacroSaveDlg ---------------------------------------------------------------------------

CMacroSaveDlg::CMacroSaveDlg(const std::string& root, const std::string& macroName, QWidget* parent)
    : QDialog(parent) {
    setObjectName("id201");
    setWindowTitle(tr("Save Macro to Library"));
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameEdit = WithControlId(new QLineEdit(QString::fromStdString(macroName), this), 1021);
    nameRow->addWidget(new QLabel(tr("Macro:"), this));
    nameRow->addWidget(nameEdit, 1);
    layout->addLayout(nameRow);
    layout->addWidget(new QLabel(tr("Choose the library folder to save it in:"), this));
    tree = MakeLibraryTree(this);
    layout->addWidget(tree, 1);
    // A made-up item that stands for the library folder itself; the rows found in the folder are
    // hung below it.
    rootItem = new QTreeWidgetItem(tree);
    rootItem->setText(0, kRootText);
    rootItem->setData(0, kRowRole, -1);
    QFont bold = rootItem->font(0);
    bold.setBold(true);
    rootItem->setFont(0, bold);
    rows = LibraryTreeRows(ScanMacroLibrary(root), true);
    AddLibraryItems(tree, rootItem, rows, false);
    rootItem->setExpanded(true);
    // The library's root is the folder a save goes to unless another is picked.
    tree->setCurrentItem(rootItem);
    // accept() wants the item to be both current and selected, so both are set; Save then works
    // without a click in the tree.
    rootItem->setSelected(true);

    auto* buttons = new QHBoxLayout;
    auto* hidden = WithControlId(new QPushButton(tr("New Folder"), this), 1016);
    hidden->hide();
    auto* save = WithControlId(new QPushButton(tr("Save"), this), 1);
    auto* cancel = WithControlId(new QPushButton(tr("Cancel"), this), 2);
    save->setDefault(true);
    buttons->addWidget(hidden);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &CMacroSaveDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Blanks around the name are cut, so a name made of blanks counts as empty in accept().
std::string CMacroSaveDlg::Name() const { return nameEdit->text().trimmed().toStdString(); }

// Checks the name before the folder and reports only the first thing missing. `say` returns
// nothing, so `return say(...)` shows the message and leaves the dialog open.
void CMacroSaveDlg::accept() {
    auto say = [](const char* text) {
        if (UIServices* ui = GetUIServices()) ui->ShowMessageBox(text, "Tellurix", TX_MB_OK | TX_MB_ICONINFORMATION);
    };
    if (Name().empty()) return say(kNoName);
    QTreeWidgetItem* item = tree->currentItem();
    // An item can be current without being selected, for instance after a Ctrl+click has
    // deselected it.
    if (!item || !item->isSelected()) return say(kNoFolder);
    std::vector<std::string> names;
    // The root's index of -1 must not reach the row lookup; for the root the names stay empty.
    if (item != rootItem) names = LibraryRowTexts(rows, item->data(0, kRowRole).toInt());
    subfolder = LibrarySubfolderText(names);
    QDialog::accept();
}

// `macroName` goes in as the suggestion and comes out as the typed name. On Cancel neither string
// is touched.
bool CMacroSaveDlg::Choose(const std::string& root, std::string& macroName, std::string& folder, QWidget* parent) {
    CMacroSaveDlg dialog(root, macroName, LibraryDialogParent(parent));
    if (dialog.exec() != QDialog::Accepted) return false;
    folder = dialog.Subfolder();
    macroName = dialog.Name();
    return true;
}

} // namespace Tellurix
