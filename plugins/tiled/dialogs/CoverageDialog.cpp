/*
 * Shows a CoverageMaker's hierarchy as a tree and edits it by sliders, colour, renaming and
 * dragging. Each tree item carries a pointer to its CoverageEntry, and edits go to the device at
 * once through the CoverageTree functions, not on OK. After a successful edit, Reported sets the
 * caller's flag and tells the application. The filling flag marks the dialog's own updates, so
 * that the widgets' signals are not taken for user edits. Dragging is done by hand in eventFilter,
 * which picks between creating, moving and deleting an entry.
 */
#include "plugins/tiled/dialogs/CoverageDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>

#include "core/GlobalAccess.h"
#include "core/platform/Numbers.h"
#include "gui/DialogParent.h"
#include "gui/ControlId.h"
#include "gui/DialogButtons.h"
#include "plugins/tiled/devices/CoverageMaker.h"
#include "plugins/tiled/devices/CoverageTreeModel.h"
#include "gui/ReadOnlyBox.h"

using Tellurix::WithControlId;
namespace C = CoverageTree;

namespace {

// Entries are 0x00RRGGBB, as the device's build reads them.
QColor ColourOf(int32_t c) { return QColor((c >> 16) & 255, (c >> 8) & 255, c & 255); }
// Packs red, green and blue and drops the alpha: 255, 128, 0 becomes 0xFF8000, which ColourOf
// turns back into the same colour.
int32_t ColourValue(const QColor& q) { return (q.red() << 16) | (q.green() << 8) | q.blue(); }

// The item data slot for the entry pointer, in the range Qt leaves to applications and so apart
// from the item's text.
constexpr int kEntryRole = Qt::UserRole + 1;

} // namespace

DialogCoverage2::DialogCoverage2(CoverageMaker* d, bool* changedFlag, QWidget* parent)
    : QDialog(parent), device(d), changed(changedFlag) {
    setObjectName("id1002");
    setWindowTitle("Surface Coverage Setup");
    auto* top = new QHBoxLayout(this);

    auto* dragBox = new QGroupBox("Hierarchy Drag Creation Area");
    auto* drag = new QGridLayout(dragBox);
    drag->addWidget(new QLabel("Coverage Hierarchy"), 0, 0);
    drag->addWidget(new QLabel("Available Masks"), 0, 1);
    tree = WithControlId(new QTreeWidget, 1001);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::SelectedClicked);
    tree->setMinimumSize(220, 260);
    masks = WithControlId(new QListWidget, 1003);
    masks->setMaximumWidth(140);
    for (int k = 1; k <= 4; ++k) {
        auto* item = new QListWidgetItem(QStringLiteral("Mask %1").arg(k), masks);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    masks->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    drag->addWidget(tree, 1, 0);
    drag->addWidget(masks, 1, 1);
    top->addWidget(dragBox);

    auto* column = new QVBoxLayout;
    auto* entryBox = new QGroupBox("Coverage Entry");
    auto* entry = new QGridLayout(entryBox);
    nameText = WithControlId(new QLabel, 1031);
    swatch = WithControlId(new QLabel, 1027);
    swatch->setFrameStyle(QFrame::Box | QFrame::Plain);
    swatch->setFixedSize(48, 24);
    // A QLabel has no clicked signal, so eventFilter watches for the mouse release on it.
    swatch->installEventFilter(this);
    entry->addWidget(nameText, 0, 0, 1, 2);
    entry->addWidget(swatch, 0, 2);
    const char* labels[3] = {"Coverage Strength:", "Coverage Breakup:", "Children Threshhold:"};
    const int sliderIds[3] = {1002, 1005, 1004}, valueIds[3] = {1028, 1029, 1030};
    for (int k = 0; k < 3; ++k) {
        sliders[k] = WithControlId(new QSlider(Qt::Horizontal), sliderIds[k]);
        sliders[k]->setRange(0, C::kWeightSteps);
        sliders[k]->setMinimumWidth(160);
        values[k] = WithControlId(new QLineEdit, valueIds[k]);
        Tellurix::ShowReadOnly(values[k]);
        values[k]->setMaximumWidth(60);
        entry->addWidget(new QLabel(labels[k]), 1 + k, 0);
        entry->addWidget(sliders[k], 1 + k, 1);
        entry->addWidget(values[k], 1 + k, 2);
        // The index k travels with the signal as the weight's number: 0 strength, 1 breakup, 2
        // children threshold. ShowEntry uses the same order.
        connect(sliders[k], &QSlider::valueChanged, this, [this, k](int position) { OnSlider(k, position); });
    }
    column->addWidget(entryBox);
    column->addWidget(WithControlId(new QCheckBox("Show Coverage Area"), 1010));
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel("Output Type:"));
    auto* outputType = WithControlId(new QComboBox, 1032);
    outputType->addItems({"Coverage Metadata", "Coverage Texture"});
    typeRow->addWidget(outputType);
    column->addLayout(typeRow);
    column->addStretch();
    Tellurix::AddOkCancelButtons(this, column);
    top->addLayout(column);

    // Item views receive mouse events on their viewport and key presses on the view itself, so the
    // tree needs a filter on both.
    masks->viewport()->installEventFilter(this);
    tree->viewport()->installEventFilter(this);
    tree->installEventFilter(this);
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { ShowEntry(item ? EntryOf(item) : nullptr); });
    // itemChanged reports other changes of an item's data as well as a typed name, which is why
    // items are built with filling set.
    connect(tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnRenamed(item); });

    Fill();
}

// Answers 1 only when the dialog is accepted. A null device or one of another class gives 0
// without opening it.
int DialogCoverage2::RunHook(Device* d, bool* changed) {
    auto* maker = dynamic_cast<CoverageMaker*>(d);
    if (!maker) return 0;
    DialogCoverage2 dlg(maker, changed, Tellurix::CurrentDialogParent());
    return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

// The item merely refers to the entry and does not own it. A null item gives null.
CoverageEntry* DialogCoverage2::EntryOf(const QTreeWidgetItem* item) {
    return item ? static_cast<CoverageEntry*>(item->data(0, kEntryRole).value<void*>()) : nullptr;
}

void DialogCoverage2::Fill() {
    filling = true;
    tree->clear();
    {
        // The lock is held for the whole walk, because the sibling and child links are followed
        // directly.
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        CoverageEntry* base = device->Base();
        auto* root = new QTreeWidgetItem(tree, QStringList(QString::fromUtf8(base->name)));
        // The base item is not made editable, unlike the items below it, so it cannot be renamed
        // in the tree.
        root->setData(0, kEntryRole, QVariant::fromValue<void*>(base));
        // Each entry's children in list order, each appended last under its parent's item.
        std::vector<std::pair<CoverageEntry*, QTreeWidgetItem*>> stack{{base, root}};
        while (!stack.empty()) {
            auto [e, item] = stack.back();
            stack.pop_back();
            std::vector<std::pair<CoverageEntry*, QTreeWidgetItem*>> children;
            for (CoverageEntry* c = e->firstChild; c; c = c->nextSibling) {
                auto* ci = new QTreeWidgetItem(item, QStringList(QString::fromUtf8(c->name)));
                ci->setData(0, kEntryRole, QVariant::fromValue<void*>(c));
                ci->setFlags(ci->flags() | Qt::ItemIsEditable);
                children.emplace_back(c, ci);
            }
            // Pushed in reverse so that the first child is on top: for children A and B, A's own
            // children are handled before B's. The explicit stack avoids recursion in deep
            // hierarchies.
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    tree->expandAll();
    filling = false;
    tree->setCurrentItem(tree->topLevelItem(0));
    // Called directly as well, so the panel is filled even if setting the current item sends no
    // change signal.
    ShowEntry(EntryOf(tree->topLevelItem(0)));
}

void DialogCoverage2::ShowEntry(CoverageEntry* e) {
    // Without the flag, setValue would reach OnSlider and write the weight back, rounded to a
    // whole slider step. With no entry, just the name is cleared and the sliders stay where they
    // are.
    filling = true;
    if (e) {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        nameText->setText(QString::fromUtf8(e->name));
        const float weights[3] = {e->strength, e->breakup, e->childrenThreshold};
        for (int k = 0; k < 3; ++k) {
            sliders[k]->setValue(C::PositionOf(weights[k]));
            values[k]->setText(QString::fromStdString(Tellurix::Numbers::Format("%1.3f", weights[k])));
        }
    } else {
        nameText->clear();
    }
    filling = false;
    PaintSwatch();
    update();
}

void DialogCoverage2::PaintSwatch() {
    // Takes the current tree item, not the entry last shown, and paints black when there is none.
    CoverageEntry* e = EntryOf(tree->currentItem());
    QColor colour(Qt::black);
    if (e) {
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        colour = ColourOf(e->color);
    }
    // At least 1 x 1, because an empty size would give a null pixmap that cannot be painted.
    QPixmap fill(swatch->contentsRect().size().expandedTo(QSize(1, 1)));
    fill.fill(colour);
    swatch->setPixmap(fill);
}

// Called after an edit has been made. Both the flag and the application object may be absent.
void DialogCoverage2::Reported() {
    if (changed) *changed = true;
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->OnDeviceChanged(device);
}

void DialogCoverage2::OnSlider(int weight, int position) {
    // Set while ShowEntry moves the sliders, which is not an edit by the user.
    if (filling) return;
    CoverageEntry* e = EntryOf(tree->currentItem());
    if (!e) return;
    // The value boxes keep what they showed: only a new selection refreshes them.
    C::SetWeight(*device, e, weight, position);
    Reported();
}

void DialogCoverage2::OnSwatchClicked() {
    CoverageEntry* e = EntryOf(tree->currentItem());
    if (!e) return;
    QColor start;
    {
        // The lock is released before the colour picker opens, so that other users of the device
        // do not wait while the user chooses.
        std::lock_guard<std::recursive_mutex> g(device->Lock());
        start = ColourOf(e->color);
    }
    const QColor chosen = QColorDialog::getColor(start, this);
    // The picker returns an invalid colour when it is cancelled, and then nothing is changed or
    // reported.
    if (!chosen.isValid()) return;
    C::SetColour(*device, e, ColourValue(chosen));
    Reported();
    PaintSwatch();
    update();
}

void DialogCoverage2::OnRenamed(QTreeWidgetItem* item) {
    if (filling || !item) return;
    CoverageEntry* e = EntryOf(item);
    // A false answer means nothing to report. After a rename the panel reads the name back from
    // the entry, so it shows what was stored.
    if (!C::Rename(*device, e, item->text(0).toStdString())) return;
    Reported();
    if (item == tree->currentItem()) ShowEntry(e);
}

void DialogCoverage2::DropMask(int listIndex, QTreeWidgetItem* target) {
    if (listIndex < 0 || listIndex >= masks->count()) return;
    // A drop on the empty area below the items counts as a drop on the base entry.
    if (!target) target = tree->topLevelItem(0);
    // The mask's text is cut to 31 characters before it is converted to UTF-8.
    const std::string text = masks->item(listIndex)->text().left(31).toStdString();
    CoverageEntry* e = C::Create(*device, EntryOf(target), listIndex, text, C::NewColour());
    if (!e) return;
    // Setting the data and flags sends itemChanged, which would otherwise be handled as a rename.
    // A mask named "Mask 1" appears as "Layer (Mask 1)".
    filling = true;
    auto* item = new QTreeWidgetItem(target, QStringList(QString::fromUtf8(("Layer (" + text + ")").c_str())));
    item->setData(0, kEntryRole, QVariant::fromValue<void*>(e));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    filling = false;
    target->setExpanded(true);
    Reported();
}

void DialogCoverage2::DropEntry(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
    if (!dragged) return;
    if (!target) target = tree->topLevelItem(0);
    // The hierarchy is changed first, and on a refusal the tree stays as it is. The code below
    // relies on the base being refused, since its item has no parent to be removed from.
    if (!C::Move(*device, EntryOf(dragged), EntryOf(target))) return;
    // The item moves with its subtree; it shows last among its new siblings until the dialog
    // opens again and shows the hierarchy's order.
    filling = true;
    QTreeWidgetItem* from = dragged->parent();
    from->removeChild(dragged);
    target->addChild(dragged);
    filling = false;
    // Items taken out of the tree lose their expanded state, so everything from the target down is
    // opened again.
    std::vector<QTreeWidgetItem*> stack{target};
    while (!stack.empty()) {
        QTreeWidgetItem* i = stack.back();
        stack.pop_back();
        i->setExpanded(true);
        for (int k = 0; k < i->childCount(); ++k) stack.push_back(i->child(k));
    }
    Reported();
}

void DialogCoverage2::DeleteEntry(QTreeWidgetItem* dragged) {
    if (!dragged || !C::Remove(*device, EntryOf(dragged))) return;
    if (highlighted && (highlighted == dragged || C::InSubtree(*EntryOf(highlighted), *EntryOf(dragged))))
        highlighted = nullptr;
    // Deleting the item takes it out of the tree along with its child items. The current item may
    // change by this, so the panel is refreshed afterwards.
    delete dragged;
    ShowEntry(EntryOf(tree->currentItem()));
    Reported();
}

// Items are looked up in viewport coordinates, but the left side is measured from the tree
// widget's outer edge, at any height. A null result with inTree set means the empty area of the
// tree.
QTreeWidgetItem* DialogCoverage2::TreeItemAtGlobal(const QPoint& global, bool& inTree, bool& leftOfTree) const {
    const QPoint local = tree->viewport()->mapFromGlobal(global);
    inTree = tree->viewport()->rect().contains(local);
    leftOfTree = tree->mapFromGlobal(global).x() < 0;
    return inTree ? tree->itemAt(local) : nullptr;
}

void DialogCoverage2::Highlight(QTreeWidgetItem* item) {
    // Mouse moves arrive in quick succession, so nothing is repainted while the pointer stays on
    // one item. An empty brush gives the previous item its normal background back.
    if (item == highlighted) return;
    if (highlighted) highlighted->setBackground(0, QBrush());
    highlighted = item;
    if (highlighted) highlighted->setBackground(0, palette().highlight().color().lighter(150));
}

bool DialogCoverage2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == swatch && event->type() == QEvent::MouseButtonRelease) {
        OnSwatchClicked();
        return true;
    }
    if (watched == tree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Passed on, Enter would reach the dialog and could press its default button, closing it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;   // swallowed
    }
    const bool fromList = watched == masks->viewport(), fromTree = watched == tree->viewport();
    if (!fromList && !fromTree) return QDialog::eventFilter(watched, event);
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    // A move event has button 0 and a left press or release has 1, so the first test lets both
    // through and stops higher buttons. The second stops events with another button held down. The
    // view handles what is turned away here.
    if (!mouse || mouse->button() > Qt::LeftButton || (mouse->buttons() & ~Qt::LeftButton)) return false;
    // The viewport that was pressed keeps receiving the moves and the release, even with the
    // pointer over the other list, so positions are compared in global coordinates.
    const QPoint global = mouse->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const QPoint local = mouse->position().toPoint();
        dragging = false;
        pressAt = global;
        // Only the start is noted here. The view still gets the press, so selecting and editing go
        // on working.
        if (fromList) {
            QListWidgetItem* item = masks->itemAt(local);
            dragMask = item ? masks->row(item) : -1;
        } else {
            dragItem = tree->itemAt(local);
        }
        return false;
    }
    case QEvent::MouseMove: {
        if (dragMask < 0 && !dragItem) return false;
        // Small jitters do not start a drag. Once it has started, the distance no longer matters,
        // even when the pointer comes back to where it began.
        if (!dragging && (global - pressAt).manhattanLength() < QApplication::startDragDistance()) return false;
        dragging = true;
        bool inTree = false, left = false;
        Highlight(TreeItemAtGlobal(global, inTree, left));
        return true;   // the drag, not the view's own selection sweep
    }
    case QEvent::MouseButtonRelease: {
        // Cleared before any drop is carried out, so the highlight does not refer to an item that
        // DeleteEntry is about to delete.
        Highlight(nullptr);
        // The drag state is reset before the drop runs, so the next press starts afresh whatever
        // the outcome. -1 stands for no mask, since row 0 is a valid one.
        const int mask = std::exchange(dragMask, -1);
        QTreeWidgetItem* item = std::exchange(dragItem, nullptr);
        // Without a drag this was a plain click, which the view handles itself.
        if (!std::exchange(dragging, false)) return false;
        bool inTree = false, left = false;
        QTreeWidgetItem* target = TreeItemAtGlobal(global, inTree, left);
        // A mask has to land in the tree to have an effect. An entry dropped in the tree moves,
        // one dropped to its left is deleted, and one dropped elsewhere stays put.
        if (mask >= 0 && inTree) DropMask(mask, target);
        if (item) {
            if (inTree) DropEntry(item, target);
            else if (left) DeleteEntry(item);
        }
        return true;
    }
    // Double clicks come through here to the view, which starts its inline editor.
    default: return false;
    }
}
