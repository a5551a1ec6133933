#pragma once
// The device tree control over a QTreeWidget: items carry what the panel's tree model gave
// them, icons come from the image list by index (normal and selected image).
#include <QPixmap>

#include <vector>

#include "app/panel/DeviceTree.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace Tellurix {

class DeviceTreeWidget : public DeviceTreeControl {
public:
    DeviceTreeWidget(QTreeWidget& widget, std::vector<QPixmap> images, std::vector<QPixmap> stateImages);

    Item FirstChild(Item parent) override;
    Item NextSibling(Item item) override;
    Item Parent(Item item) override;
    Item Insert(Item parent, Item before, const DeviceTreeItem& data) override;
    void Delete(Item item) override;
    void DeleteAll() override;
    const DeviceTreeItem& Data(Item item) override;
    void SetText(Item item, const std::string& text) override;
    void SetImages(Item item, int image, int selectedImage) override;
    void Expand(Item item) override;
    void Collapse(Item item) override;
    void Select(Item item) override;

    // The devices of the rows the tree's viewport shows now (group rows carry none).
    std::vector<const Device*> VisibleDevices() const;

    static QTreeWidgetItem* AsWidgetItem(Item item) { return static_cast<QTreeWidgetItem*>(item); }
    const std::vector<QPixmap>& Images() const { return images; }
    const std::vector<QPixmap>& StateImages() const { return stateImages; }

private:
    void ApplyIcon(QTreeWidgetItem* item, int image, int selectedImage);
    // The item at that place among the children of `parent` (the top level for null), or null.
    QTreeWidgetItem* ItemAt(QTreeWidgetItem* parent, int index) const;
    // The item's place among its siblings. Qt searches the sibling list for it; the place last
    // handed out is tried first, so that walking a list of n items costs n, not n².
    int PlaceOf(QTreeWidgetItem* item) const;
    void Remember(QTreeWidgetItem* item, int place);

    QTreeWidgetItem* hintItem = nullptr;
    int hintPlace = -1;

    QTreeWidget& widget;
    std::vector<QPixmap> images;
    std::vector<QPixmap> stateImages;
};

} // namespace Tellurix
