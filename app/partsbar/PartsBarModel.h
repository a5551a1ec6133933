#pragma once
// The work-view frame's parts bar without its window: the parts-bar entries, the six icon
// lists, the recent devices, and the building of the tabs by data type or by device kind,
// the Favorites tab and the Macros tab.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/loader/DeviceCatalogue.h"
#include "app/partsbar/IconLists.h"
#include "app/partsbar/TabToolBarModel.h"

class Bitmap;

namespace Tellurix {

class MacroLibrary;

constexpr int kToolsTab = 0;
constexpr int kFavoritesTab = 1;
constexpr int kMacrosTab = 2;
constexpr int kPartsBarHeight = 64;
constexpr size_t kMaxRecentDevices = 6;
constexpr size_t kToolTipMaxChars = 80;
// The load-and-manage-macros button of the Macros tab.
constexpr int kCmdLoadMacros = 197;
constexpr const char* kLoadMacrosToolTip = "Load&&Manage Macros";
// The macro lists start with the load-and-manage icon and the generic macro icon.
constexpr int kMacroTabFixedIcons = 2;
constexpr int kGenericMacroIcon = 1;

// The tabs of a layout (0 by data type, 1 by device kind), tab 0 on.
const std::vector<TabItem>& PartsBarTabs(int layout);

// A library macro as the Macros tab shows it: its command and its icon's pixels (an icon
// that is not 32 x 32 x 4 bytes is left empty).
struct MacroButtonSource {
    int command = 0;
    std::vector<uint8_t> icon;
};
// A macro's icon as the Macros tab takes it: 32 x 32 pixels of 4 bytes, else empty.
std::vector<uint8_t> MacroButtonIcon(const Bitmap& icon);
// The document's library macros in order, with their icons.
std::vector<MacroButtonSource> MacroButtonSources(const MacroLibrary& library);

// Images for the catalogue's entries that the frame draws itself (generic images and the
// program's resources); empty when it has none.
using CatalogueArtwork = std::function<std::vector<uint8_t>(const CatalogueImage& image)>;

class PartsBarModel {
public:
    explicit PartsBarModel(TabToolBarModel& bar) : bar(bar) {}

    // The parts lists' icon and its copies; answers the button image index.
    int AddPartIcon(const std::vector<uint8_t>& bgra) { return parts.Add(bgra); }
    // The parts lists become the first `kGenericImageCount` (built-in) icons followed by one
    // icon per catalogue image past them, so that each entry's image index finds its icon: a
    // library icon from its pixels (scaled to 32 x 32 when of another size), any other
    // through `artwork`. An image that gives no icon takes the generic image 1.
    void LoadCatalogueImages(const std::vector<CatalogueImage>& images, CatalogueArtwork artwork);

    // Rebuilds every tab for the layout and shows tab 0. The entries are sorted in place.
    void BuildPartsBar(int layout);
    void BuildFavoritesTab(const std::vector<std::string>& tags);
    void BuildMacrosTab(const std::vector<MacroButtonSource>& macros);
    // The tag goes to the end of the recent list (at most six, oldest first).
    void NoteRecentDevice(const std::string& tag);
    void RebuildRecentButtons();

    // The tip of a button (at most 80 characters), or nothing. `macroName` names the
    // document's library macro of a command (nothing for none).
    std::optional<std::string> ToolTipText(int command,
                                           const std::function<std::optional<std::string>(int)>& macroName) const;

    // The first entry with the tag, or null.
    const PartsBarEntry* EntryForTag(const std::string& tag) const;
    const PartsBarEntry* EntryForCommand(int command) const;

    std::vector<PartsBarEntry> entries;   // registration order until the first build
    std::deque<std::string> recent;       // oldest first
    size_t firstRecentButton = 0;         // in the Favorites tab
    IconListTriple parts{kPartIconSize, 256};
    IconListTriple macros{kPartIconSize, 128};
    IconImageList tools{kPartIconSize, 4};   // the Tools tab's normal images

private:
    void AppendEntryButtons(const std::string& tag, int tab);
    TabToolBarModel& bar;
};

// The display form of a tip: a doubled ampersand shows as one.
std::string ShownToolTip(const std::string& tip);

} // namespace Tellurix
