#pragma once
// "Surface Coverage Setup": the Coverage Maker's hierarchy as a tree, masks dragged from a
// list into it, entries dragged inside it (or out to its left, to delete them), renamed,
// coloured and weighted. The dialog edits the device's entries in place, under its lock.
#include <QDialog>

class CoverageEntry;
class CoverageMaker;
class Device;
class QLabel;
class QLineEdit;
class QListWidget;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

class DialogCoverage2 : public QDialog {
public:
    // `changed` (may be null) is set by every edit.
    DialogCoverage2(CoverageMaker* device, bool* changed, QWidget* parent = nullptr);

    static int RunHook(Device* device, bool* changed);

    // The drops that the mouse makes, with null for empty tree space.
    void DropMask(int listIndex, QTreeWidgetItem* target);
    void DropEntry(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    void DeleteEntry(QTreeWidgetItem* dragged);
    // The entry an item stands for.
    static CoverageEntry* EntryOf(const QTreeWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    void ShowEntry(CoverageEntry* entry);
    void OnSlider(int weight, int position);
    void OnSwatchClicked();
    void OnRenamed(QTreeWidgetItem* item);
    void PaintSwatch();
    void Reported();
    QTreeWidgetItem* TreeItemAtGlobal(const QPoint& global, bool& inTree, bool& leftOfTree) const;
    void Highlight(QTreeWidgetItem* item);

    CoverageMaker* device;
    bool* changed;
    QTreeWidget* tree = nullptr;
    QListWidget* masks = nullptr;
    QLabel* nameText = nullptr;
    QLabel* swatch = nullptr;
    QSlider* sliders[3] = {};        // strength 1002, breakup 1005, threshold 1004
    QLineEdit* values[3] = {};       // 1028, 1029, 1030
    bool filling = false;
    // Drag state: a mask from the list, or an entry inside the tree.
    int dragMask = -1;
    QTreeWidgetItem* dragItem = nullptr;
    QPoint pressAt;
    bool dragging = false;
    QTreeWidgetItem* highlighted = nullptr;
};
