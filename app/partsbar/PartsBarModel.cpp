/*
 * Fills the tabs of a TabToolBarModel with buttons made from device entries, favourite tags,
 * recent devices and library macros. BuildPartsBar comes first: it recreates the tabs and leaves
 * Favorites and Macros without buttons until BuildFavoritesTab and BuildMacrosTab run.
 * BuildFavoritesTab also sets firstRecentButton, on which later updates by NoteRecentDevice rest.
 * Buttons refer to icons by index, so the icon lists take one icon for each catalogue image and
 * each macro, with a substitute where an image is unusable.
 */
#include "app/partsbar/PartsBarModel.h"

#include <algorithm>

#include "core/platform/Utf8Text.h"
#include "buildengine/macro/DeviceFile.h"
#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroDev.h"
#include "core/image/Bitmap.h"

namespace Tellurix {

namespace {

// Packet-kind bits of an entry's mask.
constexpr int kMaskParameter = 1;
constexpr int kMaskScalar = 2;
constexpr int kMaskHeightfield = 4;
constexpr int kMaskBitmap = 8;
constexpr int kMaskCoordinate = 32;
constexpr int kMaskText = 64;

constexpr int kCategoryConverter = 9;
constexpr int kCategoryFlowControl = 7;

// Layout 1: the tab of a category.
int DeviceKindTab(int category) {
    switch (category) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 5;
    case 4: return 6;
    case 5: return 7;
    case 6: return 8;
    case 9: return 9;
    case 7: return 11;
    default: return 10;
    }
}

// All pixels are magenta, so the disabled and hot copies of this icon come out the same.
std::vector<uint8_t> BlankIcon() {
    std::vector<uint8_t> icon(size_t(kPartIconSize) * kPartIconSize * 4);
    for (size_t i = 0; i < icon.size(); i += 4) {
        icon[i] = 255;
        icon[i + 1] = 0;
        icon[i + 2] = 255;
        icon[i + 3] = 0;
    }
    return icon;
}

} // namespace

// Both layouts begin with the same three tabs, which lets kToolsTab, kFavoritesTab and kMacrosTab
// serve either one.
const std::vector<TabItem>& PartsBarTabs(int layout) {
    static const std::vector<TabItem> byDataType = {
        {"Tools", 0},     {"Favorites", 1}, {"Macros", 2},    {"Heightfield", 3},
        {"Bitmap", 4},    {"Parameter", 5}, {"Converter", 6}, {"Flow Control", 7}};
    static const std::vector<TabItem> byDeviceKind = {
        {"Tools", 0},     {"Favorites", 1}, {"Macros", 2},     {"Generator", 8},
        {"Output", 9},    {"Combiner", 10}, {"Filter", 11},    {"Natural", 12},
        {"Selector", 13}, {"Converter", 6}, {"Parameter", 5},  {"Flow Control", 7}};
    return layout == 0 ? byDataType : byDeviceKind;
}

std::vector<uint8_t> MacroButtonIcon(const Bitmap& icon) {
    const size_t need = size_t(kPartIconSize) * kPartIconSize * 4;
    // The length check comes before the pixels are read, and an empty result makes BuildMacrosTab
    // use the generic icon.
    if (!icon.data || icon.width != kPartIconSize || icon.height != kPartIconSize || icon.format != Bitmap::Format32 ||
        icon.dataSize < int64_t(need))
        return {};
    // A macro whose icon was never drawn holds zeros only: it shows the generic icon.
    if (std::all_of(icon.data, icon.data + need, [](uint8_t b) { return b == 0; })) return {};
    return std::vector<uint8_t>(icon.data, icon.data + need);
}

std::vector<MacroButtonSource> MacroButtonSources(const MacroLibrary& library) {
    std::vector<MacroButtonSource> out;
    for (const MacroLibraryEntry& e : library.Entries()) {
        MacroButtonSource source;
        source.command = e.commandId;
        auto* macro = dynamic_cast<MacroDev*>(e.device);
        // A device that is not a macro, or a macro without a help device, still gets a source with
        // an empty icon, so the order and count match the library's entries.
        if (const MacroHelp* help = macro ? macro->GetHelpDevice() : nullptr) source.icon = MacroButtonIcon(help->icon);
        out.push_back(std::move(source));
    }
    return out;
}

void PartsBarModel::LoadCatalogueImages(const std::vector<CatalogueImage>& images, CatalogueArtwork artwork) {
    parts.RemoveFrom(0);
    for (const CatalogueImage& image : images) {
        std::vector<uint8_t> icon;
        if (image.source == CatalogueImage::LibraryIcon)
            icon = image.size == kPartIconSize ? image.bgra : ScaleIcon(image.bgra, image.size, kPartIconSize);
        else if (artwork)
            icon = artwork(image);
        // An empty or wrongly sized icon is refused with -1 and falls through to the substitutes:
        // generic image 1 first, then a blank icon.
        if (AddPartIcon(icon) >= 0) continue;
        // Every catalogue index keeps its place in the lists.
        CatalogueImage generic;
        generic.id = 1;
        if (!artwork || AddPartIcon(artwork(generic)) < 0) AddPartIcon(BlankIcon());
    }
}

void PartsBarModel::BuildPartsBar(int layout) {
    layout = layout == 0 ? 0 : 1;
    bar.RemoveAllTabs();
    for (const TabItem& tab : PartsBarTabs(layout)) bar.AddTab(tab.title, tab.icon);
    bar.SetupToolsTab(&tools);
    for (int tab = 1; tab < int(bar.TabCount()); ++tab) {
        if (tab == kMacrosTab) bar.SetImageLists(tab, &macros.normal, &macros.hot, &macros.disabled);
        else bar.SetImageLists(tab, &parts.normal, &parts.hot, &parts.disabled);
    }
    if (layout == 0) {
        // Entries of equal category keep the order the previous build left, so after a build with
        // layout 1 they are still sorted by packet mask within a category.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const PartsBarEntry& a, const PartsBarEntry& b) { return a.category < b.category; });
        struct Pass {
            int tab;
            bool (*takes)(const PartsBarEntry&);
        };
        static constexpr Pass kPasses[] = {
            {3, [](const PartsBarEntry& e) { return (e.packetMask & kMaskHeightfield) != 0; }},
            {4, [](const PartsBarEntry& e) { return (e.packetMask & kMaskBitmap) != 0; }},
            {5,
             [](const PartsBarEntry& e) {
                 return (e.packetMask & (kMaskParameter | kMaskScalar | kMaskCoordinate | kMaskText)) != 0;
             }},
            {6, [](const PartsBarEntry& e) { return e.category == kCategoryConverter; }},
            {7, [](const PartsBarEntry& e) { return e.category == kCategoryFlowControl; }},
        };
        // An entry is tested in each pass and can land on several tabs: mask 12 puts it under both
        // Heightfield and Bitmap.
        for (const Pass& pass : kPasses)
            for (const PartsBarEntry& e : entries) {
                if (!pass.takes(e)) continue;
                PartsBarButton button = e.button;
                button.data = e.packetMask;
                bar.AppendButton(pass.tab, button);
            }
    } else {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const PartsBarEntry& a, const PartsBarEntry& b) { return a.packetMask < b.packetMask; });
        for (const PartsBarEntry& e : entries) {
            PartsBarButton button = e.button;
            // Here each entry gets exactly one button, and data carries the category, while layout
            // 0 stores the packet mask.
            button.data = e.category;
            bar.AppendButton(DeviceKindTab(e.category), button);
        }
    }
    // The appends above also reach the shown buttons when they fill the tab that was current
    // before the rebuild; selecting tab 0 replaces them.
    bar.SelectTab(kToolsTab);
}

void PartsBarModel::AppendEntryButtons(const std::string& tag, int tab) {
    if (const PartsBarEntry* e = EntryForTag(tag)) bar.AppendButton(tab, e->button);
}

void PartsBarModel::BuildFavoritesTab(const std::vector<std::string>& tags) {
    // Sorting works on a copy, so the caller's tag order stays; tags without an entry sort as
    // category 0 and then get no button.
    std::vector<std::string> sorted = tags;
    std::stable_sort(sorted.begin(), sorted.end(), [this](const std::string& a, const std::string& b) {
        const PartsBarEntry* ea = EntryForTag(a);
        const PartsBarEntry* eb = EntryForTag(b);
        return (ea ? ea->category : 0) < (eb ? eb->category : 0);
    });
    bar.ClearButtons(kFavoritesTab);
    for (const std::string& tag : sorted) AppendEntryButtons(tag, kFavoritesTab);
    bar.AppendButton(kFavoritesTab, SeparatorButton());
    const TabRecord* favourites = bar.Tab(kFavoritesTab);
    // With three favourites that have entries, the separator is button 3 and the recent devices
    // start at 4.
    firstRecentButton = favourites ? favourites->buttons.size() : 0;
    for (const std::string& tag : recent) AppendEntryButtons(tag, kFavoritesTab);
}

void PartsBarModel::BuildMacrosTab(const std::vector<MacroButtonSource>& macros_) {
    // The two fixed icons must already be in the lists, since macro i is later given image 2 + i.
    macros.RemoveFrom(kMacroTabFixedIcons);
    for (size_t i = 0; i < macros_.size(); ++i) {
        // A missing or damaged icon shows the generic macro icon.
        const std::vector<uint8_t>* generic = macros.normal.Icon(kGenericMacroIcon);
        // The conditional yields a temporary copy, so Add does not read from the list it is
        // growing.
        if (macros.Add(macros_[i].icon) < 0) macros.Add(generic ? *generic : BlankIcon());
    }
    if (bar.TabCount() > size_t(kMacrosTab)) {
        bar.ClearButtons(kMacrosTab);
        PartsBarButton load;
        load.image = 0;
        load.command = kCmdLoadMacros;
        load.state = kButtonEnabled;
        load.style = kButtonPlain;
        bar.AppendButton(kMacrosTab, load);
        bar.AppendButton(kMacrosTab, SeparatorButton());
        for (size_t i = 0; i < macros_.size(); ++i) {
            PartsBarButton b;
            b.image = kMacroTabFixedIcons + int(i);
            b.command = macros_[i].command;
            b.state = kButtonEnabled;
            b.style = kButtonCheckGroupNoPrefix;
            bar.AppendButton(kMacrosTab, b);
        }
    }
    // Selecting the tab again hands the sink the image lists after their icons changed.
    if (bar.CurrentTab() == kMacrosTab) bar.SelectTab(kMacrosTab);
}

void PartsBarModel::NoteRecentDevice(const std::string& tag) {
    // With A to F listed, noting C gives A, B, D, E, F, C; noting a new G drops A instead.
    auto it = std::find(recent.begin(), recent.end(), tag);
    if (it != recent.end()) {
        recent.erase(it);
        recent.push_back(tag);
    } else {
        recent.push_back(tag);
        if (recent.size() > kMaxRecentDevices) recent.pop_front();
    }
    RebuildRecentButtons();
    if (bar.CurrentTab() == kFavoritesTab && bar.Sink()) bar.Sink()->Repaint();
}

void PartsBarModel::RebuildRecentButtons() {
    TabToolBarSink* sink = bar.Sink();
    if (sink) sink->SetRedraw(false);
    // Each removal moves the next recent button to the same index; the loop ends when that index
    // is past the last button.
    while (bar.RemoveFavoritesButton(firstRecentButton)) {
    }
    for (const std::string& tag : recent) AppendEntryButtons(tag, kFavoritesTab);
    if (sink) sink->SetRedraw(true);
}

std::optional<std::string> PartsBarModel::ToolTipText(
    int command, const std::function<std::optional<std::string>(int)>& macroName) const {
    std::optional<std::string> tip;
    if (bar.CurrentTab() == kMacrosTab) {
        if (command == kCmdLoadMacros) tip = kLoadMacrosToolTip;
        else if (macroName) tip = macroName(command);
    } else if (const PartsBarEntry* e = EntryForCommand(command)) {
        tip = e->Name();
    }
    if (tip) *tip = CutUtf8(*tip, kToolTipMaxChars);
    return tip;
}

// The result points into entries, so it must not be kept across BuildPartsBar, which reorders
// them.
const PartsBarEntry* PartsBarModel::EntryForTag(const std::string& tag) const {
    for (const PartsBarEntry& e : entries)
        if (e.Tag() == tag) return &e;
    return nullptr;
}

const PartsBarEntry* PartsBarModel::EntryForCommand(int command) const {
    for (const PartsBarEntry& e : entries)
        if (e.button.command == command) return &e;
    return nullptr;
}

std::string ShownToolTip(const std::string& tip) {
    std::string out;
    for (size_t i = 0; i < tip.size(); ++i) {
        out.push_back(tip[i]);
        // The second of a pair is skipped and the next character starts afresh, so three
        // ampersands in a row show as two.
        if (tip[i] == '&' && i + 1 < tip.size() && tip[i + 1] == '&') ++i;
    }
    return out;
}

} // namespace Tellurix
