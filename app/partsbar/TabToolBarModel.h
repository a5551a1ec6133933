#pragma once
// A row of tabs over one toolbar, as a model: each tab owns a button list (or names a fixed
// toolbar) and three image lists, and selecting a tab puts its buttons and images on the
// toolbar. The window carries the changes out through TabToolBarSink.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/loader/DeviceCatalogue.h"
#include "app/partsbar/IconLists.h"

namespace Tellurix {

// Button states and styles as the toolbar reads them.
constexpr uint8_t kButtonEnabled = 0x04;
constexpr uint8_t kButtonPlain = 0x00;
constexpr uint8_t kButtonSeparator = 0x01;
constexpr uint8_t kButtonCheckGroupNoPrefix = 0x26;

constexpr int kTabToolBarId = 220;
constexpr int kFlatTabCtrlId = 33989;
constexpr int kTabToolBarToolBarId = 0xE800;
// Posted by the tab row to the bar: select the tab (wParam).
constexpr int kSelectTabMessage = 1024 + 10;
constexpr int kButtonWidth = 39;
constexpr int kButtonHeight = 38;

// The fixed toolbar of the Tools tab and its commands.
constexpr int kToolsToolBarResource = 239;
constexpr int kCmdPartsByDataType = 32827;
constexpr int kCmdPartsByDeviceKind = 32828;
constexpr int kCmdDefineFavorites = 32829;
constexpr int kCmdGroupingTool = 32830;

PartsBarButton SeparatorButton();

// The buttons of a fixed toolbar; false for an unknown resource.
bool LoadToolBarResource(int resource, std::vector<PartsBarButton>& buttons);
// The string table's tip of a fixed toolbar's command ("" for none).
const char* ToolBarResourceToolTip(int command);

struct TabRecord {
    enum Kind : int { ButtonList = 0, ToolBarResource = 1 };
    int kind = ButtonList;
    std::vector<PartsBarButton> buttons;
    int resource = 0;
    const IconImageList* hot = nullptr;
    const IconImageList* normal = nullptr;
    const IconImageList* disabled = nullptr;
};

struct TabItem {
    std::string title;
    int icon = 0;
};

class TabToolBarSink {
public:
    // A tab item at the end of the row; false when the row refuses it.
    virtual bool InsertTabItem(const TabItem& item) = 0;
    virtual void DeleteAllTabItems() = 0;
    // The row shows this tab as selected.
    virtual void ShowSelectedTab(int /*index*/) {}
    virtual void DeleteAllButtons() = 0;
    virtual void AddButton(const PartsBarButton& button) = 0;
    virtual void DeleteButton(size_t index) = 0;
    // Null takes that list away.
    virtual void SetImageLists(const IconImageList* disabled, const IconImageList* hot,
                               const IconImageList* normal) = 0;
    // Suspends (false) or resumes (true) the toolbar's redrawing.
    virtual void SetRedraw(bool /*on*/) {}
    // The toolbar repaints at once.
    virtual void Repaint() {}
protected:
    virtual ~TabToolBarSink() = default;
};

class TabToolBarModel {
public:
    explicit TabToolBarModel(TabToolBarSink* sink = nullptr) : sink(sink) {}
    void SetSink(TabToolBarSink* s) { sink = s; }

    // An empty button-list tab at the end; false (no record) when the row refuses the item.
    bool AddTab(const std::string& title, int icon);
    // Every tab item and record goes.
    void RemoveAllTabs();
    // Tab 0 shows the Tools toolbar with `tools` as its normal images.
    void SetupToolsTab(const IconImageList* tools);
    // Nothing for an index past the last tab. Otherwise the tab becomes current and the
    // toolbar takes its buttons and image lists; a fixed toolbar that cannot be loaded leaves
    // the toolbar as it was.
    void SelectTab(int index);
    // Removes a button of the Favorites tab (and of the toolbar while that tab is current);
    // false at or past the end.
    bool RemoveFavoritesButton(size_t index);

    // Appends to a tab's list, and to the toolbar while the tab is current. Nothing for a tab
    // that does not exist.
    void AppendButton(int tab, const PartsBarButton& button);
    // Clears a tab's list, and the toolbar while the tab is current.
    void ClearButtons(int tab);
    void SetImageLists(int tab, const IconImageList* normal, const IconImageList* hot,
                       const IconImageList* disabled);

    int CurrentTab() const { return current; }
    size_t TabCount() const { return records.size(); }
    const TabRecord* Tab(int index) const;
    const std::vector<TabItem>& Items() const { return items; }
    // The buttons the toolbar shows now.
    const std::vector<PartsBarButton>& Shown() const { return shown; }
    TabToolBarSink* Sink() const { return sink; }

private:
    TabRecord* MutableTab(int index);
    void ShowButtons(const std::vector<PartsBarButton>& buttons);

    TabToolBarSink* sink;
    std::vector<TabItem> items;
    std::vector<TabRecord> records;
    std::vector<PartsBarButton> shown;
    int current = 0;
};

} // namespace Tellurix
