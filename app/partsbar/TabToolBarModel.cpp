/*
 * Holds the buttons and image lists of each tab and mirrors the current tab to an optional sink. A
 * tab's record keeps its own buttons, while shown is the copy on display; a button edit on the
 * current tab changes both and the sink, an edit on another tab only its record. Tabs must be
 * added before they are filled, because calls with an unknown index do nothing.
 */
#include "app/partsbar/TabToolBarModel.h"

namespace Tellurix {

PartsBarButton SeparatorButton() {
    PartsBarButton b;
    b.image = -1;
    b.command = 0;
    b.state = 0;
    b.style = kButtonSeparator;
    return b;
}

namespace {

PartsBarButton ToolButton(int image, int command) {
    PartsBarButton b;
    b.image = image;
    b.command = command;
    b.state = kButtonEnabled;
    b.style = kButtonPlain;
    return b;
}

} // namespace

bool LoadToolBarResource(int resource, std::vector<PartsBarButton>& buttons) {
    // For an unknown resource the caller's buttons are left untouched.
    if (resource != kToolsToolBarResource) return false;
    // Images 0 to 3 index the list given to SetupToolsTab; separators take no image.
    buttons = {ToolButton(0, kCmdPartsByDataType), ToolButton(1, kCmdPartsByDeviceKind), SeparatorButton(),
               ToolButton(2, kCmdDefineFavorites), SeparatorButton(), ToolButton(3, kCmdGroupingTool)};
    return true;
}

const char* ToolBarResourceToolTip(int command) {
    switch (command) {
    case kCmdPartsByDataType: return "Filter Devices by Data Type";
    case kCmdPartsByDeviceKind: return "Filter Devices by Device Type";
    case kCmdDefineFavorites: return "Define Favorites List";
    case kCmdGroupingTool: return "Grouping Tool";
    default: return "";
    }
}

bool TabToolBarModel::AddTab(const std::string& title, int icon) {
    TabItem item{title, icon};
    // If the sink refuses the tab, items and records both stay as they were, so their positions
    // keep matching.
    if (sink && !sink->InsertTabItem(item)) return false;
    items.push_back(item);
    records.emplace_back();
    return true;
}

// The current index and the shown buttons are not reset here; the next successful SelectTab renews
// them.
void TabToolBarModel::RemoveAllTabs() {
    if (sink) sink->DeleteAllTabItems();
    items.clear();
    records.clear();
}

void TabToolBarModel::SetupToolsTab(const IconImageList* tools) {
    TabRecord* tab = MutableTab(0);
    if (!tab) return;
    tab->kind = TabRecord::ToolBarResource;
    tab->resource = kToolsToolBarResource;
    // Only the pointer is stored, so the list must outlive its use by this tab.
    tab->normal = tools;
    tab->hot = nullptr;
    tab->disabled = nullptr;
}

void TabToolBarModel::SelectTab(int index) {
    const TabRecord* tab = Tab(index);
    if (!tab) return;
    current = index;
    if (tab->kind == TabRecord::ButtonList) {
        ShowButtons(tab->buttons);
    } else {
        std::vector<PartsBarButton> fixed;
        if (!LoadToolBarResource(tab->resource, fixed)) return;
        ShowButtons(fixed);
    }
    if (sink) {
        // The sink takes the lists as disabled, hot, normal, the reverse of SetImageLists.
        sink->SetImageLists(tab->disabled, tab->hot, tab->normal);
        sink->ShowSelectedTab(index);
    }
}

// The argument must not be shown itself, because shown is emptied before the copy.
void TabToolBarModel::ShowButtons(const std::vector<PartsBarButton>& buttons) {
    if (sink) sink->DeleteAllButtons();
    shown.clear();
    for (const PartsBarButton& b : buttons) {
        shown.push_back(b);
        if (sink) sink->AddButton(b);
    }
}

bool TabToolBarModel::RemoveFavoritesButton(size_t index) {
    TabRecord* tab = MutableTab(1);
    // The false past the last button is what ends the removal loop in
    // PartsBarModel::RebuildRecentButtons.
    if (!tab || index >= tab->buttons.size()) return false;
    tab->buttons.erase(tab->buttons.begin() + static_cast<std::ptrdiff_t>(index));
    if (current == 1 && index < shown.size()) {
        shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(index));
        if (sink) sink->DeleteButton(index);
    }
    return true;
}

void TabToolBarModel::AppendButton(int index, const PartsBarButton& button) {
    TabRecord* tab = MutableTab(index);
    if (!tab) return;
    tab->buttons.push_back(button);
    if (index == current) {
        shown.push_back(button);
        if (sink) sink->AddButton(button);
    }
}

void TabToolBarModel::ClearButtons(int index) {
    TabRecord* tab = MutableTab(index);
    if (!tab) return;
    tab->buttons.clear();
    if (index == current) {
        shown.clear();
        if (sink) sink->DeleteAllButtons();
    }
}

void TabToolBarModel::SetImageLists(int index, const IconImageList* normal, const IconImageList* hot,
                                    const IconImageList* disabled) {
    TabRecord* tab = MutableTab(index);
    if (!tab) return;
    tab->normal = normal;
    tab->hot = hot;
    tab->disabled = disabled;
}

const TabRecord* TabToolBarModel::Tab(int index) const {
    if (index < 0 || size_t(index) >= records.size()) return nullptr;
    return &records[size_t(index)];
}

TabRecord* TabToolBarModel::MutableTab(int index) {
    // The cast only takes back the const added on this line, and the range check in Tab serves
    // both.
    return const_cast<TabRecord*>(static_cast<const TabToolBarModel*>(this)->Tab(index));
}

} // namespace Tellurix
