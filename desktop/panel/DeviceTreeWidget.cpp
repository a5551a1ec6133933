/*
 * Maps the tree control interface onto a QTreeWidget, with QTreeWidgetItem pointers as the handles
 * given out. Insert makes items that carry a copy of their data, and the setters change that copy
 * together with what the row shows. Steps along siblings and insertions share a one-entry hint,
 * the item and place last handed out, which PlaceOf checks before it lets Qt search.
 * VisibleDevices reads the devices back from the rows on screen.
 */
#include "desktop/panel/DeviceTreeWidget.h"

#include <QTreeWidget>

namespace Tellurix {

namespace {

class DeviceTreeWidgetItem : public QTreeWidgetItem {
public:
    // The item owns its copy, so the reference Data returns lives until the item is deleted.
    explicit DeviceTreeWidgetItem(const DeviceTreeItem& data) : data(data) {}
    DeviceTreeItem data;
};

// The static_cast checks nothing at run time: the handle must be an item that Insert made.
DeviceTreeWidgetItem* AsDeviceItem(DeviceTreeControl::Item item) {
    return static_cast<DeviceTreeWidgetItem*>(static_cast<QTreeWidgetItem*>(item));
}

} // namespace

DeviceTreeWidget::DeviceTreeWidget(QTreeWidget& widget, std::vector<QPixmap> images, std::vector<QPixmap> stateImages)
    : widget(widget), images(std::move(images)), stateImages(std::move(stateImages)) {}

DeviceTreeControl::Item DeviceTreeWidget::FirstChild(Item parent) {
    if (!parent) return widget.topLevelItemCount() ? widget.topLevelItem(0) : nullptr;
    QTreeWidgetItem* p = AsWidgetItem(parent);
    return p->childCount() ? p->child(0) : nullptr;
}

QTreeWidgetItem* DeviceTreeWidget::ItemAt(QTreeWidgetItem* parent, int index) const {
    if (index < 0) return nullptr;
    if (parent) return index < parent->childCount() ? parent->child(index) : nullptr;
    return index < widget.topLevelItemCount() ? widget.topLevelItem(index) : nullptr;
}

// The hint may be stale after insertions or deletions elsewhere, so it counts only if the list
// still has this item at that place.
int DeviceTreeWidget::PlaceOf(QTreeWidgetItem* item) const {
    QTreeWidgetItem* p = item->parent();
    if (item == hintItem && ItemAt(p, hintPlace) == item) return hintPlace;
    return p ? p->indexOfChild(item) : widget.indexOfTopLevelItem(item);
}

void DeviceTreeWidget::Remember(QTreeWidgetItem* item, int place) {
    hintItem = item;
    hintPlace = item ? place : -1;
}

// Moves the hint along with the walk: from the item at place 4 it looks at 5 and remembers 5 for
// the next call. Past the last sibling the hint is cleared.
DeviceTreeControl::Item DeviceTreeWidget::NextSibling(Item item) {
    QTreeWidgetItem* i = AsWidgetItem(item);
    const int next = PlaceOf(i) + 1;
    QTreeWidgetItem* after = ItemAt(i->parent(), next);
    Remember(after, next);
    return after;
}

DeviceTreeControl::Item DeviceTreeWidget::Parent(Item item) { return AsWidgetItem(item)->parent(); }

DeviceTreeControl::Item DeviceTreeWidget::Insert(Item parent, Item before, const DeviceTreeItem& data) {
    auto* item = new DeviceTreeWidgetItem(data);
    item->setText(0, QString::fromStdString(data.text));
    if (data.bold) {
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
    }
    ApplyIcon(item, data.image, data.selectedImage);
    QTreeWidgetItem* p = AsWidgetItem(parent);
    QTreeWidgetItem* b = AsWidgetItem(before);
    // Taking the place of `before` pushes that item one down: before the item at place 2, the new
    // one gets 2 and the old one 3. Without `before` the item goes last.
    const int place = b ? PlaceOf(b) : p ? p->childCount() : widget.topLevelItemCount();
    if (p) p->insertChild(place, item);
    else widget.insertTopLevelItem(place, item);
    Remember(item, place);
    return item;
}

void DeviceTreeWidget::Delete(Item item) {
    // A hint left on a child deleted with its parent is only compared, not dereferenced.
    if (AsWidgetItem(item) == hintItem) Remember(nullptr, -1);
    delete AsWidgetItem(item);
}

void DeviceTreeWidget::DeleteAll() {
    Remember(nullptr, -1);
    widget.clear();
}

const DeviceTreeItem& DeviceTreeWidget::Data(Item item) { return AsDeviceItem(item)->data; }

void DeviceTreeWidget::SetText(Item item, const std::string& text) {
    if (AsDeviceItem(item)->data.text == text) return;
    AsDeviceItem(item)->data.text = text;
    AsWidgetItem(item)->setText(0, QString::fromStdString(text));
}

void DeviceTreeWidget::SetImages(Item item, int image, int selectedImage) {
    DeviceTreeItem& data = AsDeviceItem(item)->data;
    if (data.image == image && data.selectedImage == selectedImage) return;
    data.image = image;
    data.selectedImage = selectedImage;
    ApplyIcon(AsWidgetItem(item), image, selectedImage);
}

void DeviceTreeWidget::Expand(Item item) { AsWidgetItem(item)->setExpanded(true); }
void DeviceTreeWidget::Collapse(Item item) { AsWidgetItem(item)->setExpanded(false); }

void DeviceTreeWidget::Select(Item item) {
    widget.setCurrentItem(AsWidgetItem(item));
    // Current item and selection are separate states in Qt, so null clears both.
    if (!item) widget.clearSelection();
}

std::vector<const Device*> DeviceTreeWidget::VisibleDevices() const {
    std::vector<const Device*> out;
    const int bottom = widget.viewport()->height();
    // A row partly in view counts: with a viewport 120 high, a row whose top is at 119 is taken
    // and one at 120 ends the walk. An empty tree gives no first item.
    for (QTreeWidgetItem* item = widget.itemAt(0, 0); item && widget.visualItemRect(item).top() < bottom;
         item = widget.itemBelow(item))
        if (const Device* d = static_cast<DeviceTreeWidgetItem*>(item)->data.device) out.push_back(d);
    return out;
}

void DeviceTreeWidget::ApplyIcon(QTreeWidgetItem* item, int image, int selectedImage) {
    QIcon icon;
    // An index outside the list, such as -1, adds no picture.
    const auto valid = [this](int i) { return i >= 0 && size_t(i) < images.size(); };
    if (valid(image)) icon.addPixmap(images[size_t(image)], QIcon::Normal);
    if (valid(selectedImage)) icon.addPixmap(images[size_t(selectedImage)], QIcon::Selected);
    item->setIcon(0, icon);
}

} // namespace Tellurix
