/*
 * Adapts a QTreeWidget to the DeviceTreeControl interface, so a tree can be walked and edited
 * through opaque item handles. Insert creates items that carry their own copy of the device data,
 * and the setters change that copy together with the visible row. A handle stays valid until its
 * item, an ancestor or the whole tree is deleted.
 */
#include "app/desktop/panel/DeviceTreeWidget.h"

#include <QTreeWidget>

namespace Tellurix {

namespace {

class DeviceTreeWidgetItem : public QTreeWidgetItem {
public:
    explicit DeviceTreeWidgetItem(const DeviceTreeItem& data) : data(data) {}
    DeviceTreeItem data;
};

// The cast goes through QTreeWidgetItem because that is the pointer type the navigation methods
// hand out. It is unchecked, so the item must have been made by Insert.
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

DeviceTreeControl::Item DeviceTreeWidget::NextSibling(Item item) {
    QTreeWidgetItem* i = AsWidgetItem(item);
    // Top-level items have no parent item, so their position comes from the widget instead. With
    // three siblings, index 2 gives next = 3 and the walk ends with null.
    if (QTreeWidgetItem* p = i->parent()) {
        const int next = p->indexOfChild(i) + 1;
        return next < p->childCount() ? p->child(next) : nullptr;
    }
    const int next = widget.indexOfTopLevelItem(i) + 1;
    return next < widget.topLevelItemCount() ? widget.topLevelItem(next) : nullptr;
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
    if (p) {
        // A null before appends. Otherwise before must be a child of this same parent, as its
        // index there is the insert position.
        p->insertChild(b ? p->indexOfChild(b) : p->childCount(), item);
    } else {
        widget.insertTopLevelItem(b ? widget.indexOfTopLevelItem(b) : widget.topLevelItemCount(), item);
    }
    return item;
}

// Deleting a QTreeWidgetItem also detaches it and deletes its children, so handles into the
// subtree die with it.
void DeviceTreeWidget::Delete(Item item) { delete AsWidgetItem(item); }

void DeviceTreeWidget::DeleteAll() { widget.clear(); }

const DeviceTreeItem& DeviceTreeWidget::Data(Item item) { return AsDeviceItem(item)->data; }

void DeviceTreeWidget::SetText(Item item, const std::string& text) {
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

void DeviceTreeWidget::Select(Item item) {
    widget.setCurrentItem(AsWidgetItem(item));
    if (!item) widget.clearSelection();
}

void DeviceTreeWidget::ApplyIcon(QTreeWidgetItem* item, int image, int selectedImage) {
    QIcon icon;
    // With three images, 0 to 2 are valid. An index of -1 or 3 adds no pixmap, and if both indexes
    // are out of range the row's icon is cleared.
    const auto valid = [this](int i) { return i >= 0 && size_t(i) < images.size(); };
    if (valid(image)) icon.addPixmap(images[size_t(image)], QIcon::Normal);
    if (valid(selectedImage)) icon.addPixmap(images[size_t(selectedImage)], QIcon::Selected);
    item->setIcon(0, icon);
}

} // namespace Tellurix
