/*
 * Exercises the parts bar without a window: icon copies, the tabs of both layouts, favourites,
 * recent devices, macros, tool tips, the favourites dialog and the flat tab painting. Parts go
 * into the model's entries, BuildPartsBar spreads them over the tabs, and the tab bar passes the
 * selected tab's buttons and image lists to a recording sink, which the tests compare with the tab
 * itself. BuildPartsBar has to come before the favourites or macros tab is filled, because it
 * makes those tabs. A further test takes images from the plug-in loader through the catalogue to
 * the buttons' icons.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/loader/PluginLoader.h"
#include "app/partsbar/FavoritesEditState.h"
#include "app/partsbar/FlatTabGeometry.h"
#include "app/partsbar/PartsBarModel.h"
#include "core/HostGlobalAccess.h"
#include "core/image/Bitmap.h"

using namespace Tellurix;

namespace {

// A sink that records what the toolbar and the tab row were told.
struct PartsBarRecordingSink : TabToolBarSink {
    // A refusal leaves no title behind, so the tests can tell a tab that was turned down from one
    // that was made.
    bool InsertTabItem(const TabItem& item) override {
        if (refuseTabs) return false;
        tabTitles.push_back(item.title);
        return true;
    }
    void DeleteAllTabItems() override { tabTitles.clear(); }
    void DeleteAllButtons() override { toolbar.clear(); }
    // Just the command is kept, so a separator shows up as 0 in the recorded toolbar.
    void AddButton(const PartsBarButton& b) override { toolbar.push_back(b.command); }
    // The index must name an existing button; it goes to erase unchecked, so it follows the tab's
    // own numbering as long as both stay equal.
    void DeleteButton(size_t index) override { toolbar.erase(toolbar.begin() + static_cast<std::ptrdiff_t>(index)); }
    // The order here is disabled, hot, normal, the reverse of SetImageLists on the tab bar. The
    // sink stores addresses and owns nothing; the tests compare them to see which lists were
    // chosen.
    void SetImageLists(const IconImageList* d, const IconImageList* h, const IconImageList* n) override {
        disabled = d;
        hot = h;
        normal = n;
        ++imageListCalls;
    }
    void Repaint() override { ++repaints; }

    bool refuseTabs = false;
    std::vector<std::string> tabTitles;
    std::vector<int> toolbar;
    const IconImageList* disabled = nullptr;
    const IconImageList* hot = nullptr;
    const IconImageList* normal = nullptr;
    int imageListCalls = 0;
    int repaints = 0;
};

// The tag needs at least four characters, since exactly four bytes are copied with no terminator.
// The image index is derived from the command, so 32906 gets image 6, which the dialog test relies
// on.
PartsBarEntry PartsBarTestEntry(const char* tag, int command, int category, int mask, const char* name = "") {
    PartsBarEntry e;
    std::memcpy(e.tag, tag, 4);
    std::strncpy(e.name, name, PartsBarEntry::kNameSize - 1);
    e.button.command = command;
    e.button.image = command - 32900;
    e.category = category;
    e.packetMask = mask;
    return e;
}

// Builds a square icon of four-byte pixels in the order blue, green, red. The fourth byte is 7
// throughout, and blue comes first, so reading byte 0 of a stored icon identifies it.
std::vector<uint8_t> PartsBarSolidIcon(uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> icon(size_t(kPartIconSize) * kPartIconSize * 4);
    for (size_t i = 0; i < icon.size(); i += 4) {
        icon[i] = b;
        icon[i + 1] = g;
        icon[i + 2] = r;
        icon[i + 3] = 7;
    }
    return icon;
}

// The order of the members matters: the bar takes the sink's address and the model takes the bar,
// so each must be made after the one it uses and destroyed before it.
struct PartsBarModelTest : ::testing::Test {
    PartsBarRecordingSink sink;
    TabToolBarModel bar{&sink};
    PartsBarModel model{bar};

    // The tab must exist, because the result of Tab is used without a check. OnTab looks for the
    // title first for that reason.
    std::vector<int> Commands(int tab) const {
        std::vector<int> out;
        for (const PartsBarButton& b : bar.Tab(tab)->buttons) out.push_back(b.command);
        return out;
    }
    // Returns -1 when no tab has the title.
    int TabNamed(const std::string& title) const {
        for (size_t i = 0; i < bar.Items().size(); ++i)
            if (bar.Items()[i].title == title) return int(i);
        return -1;
    }
    bool OnTab(const std::string& title, int command) const {
        const int tab = TabNamed(title);
        if (tab < 0) return false;
        for (int c : Commands(tab))
            if (c == command) return true;
        return false;
    }
};

TEST(PartsBarIconTest, DisabledAndHotCopiesKeepTransparentPixels) {
    // Pixels: magenta, a mid colour, a bright colour (hot caps it), near-magenta.
    std::vector<uint8_t> px = {255, 0, 255, 9, 30, 60, 90, 1, 250, 200, 230, 2, 254, 0, 255, 3};
    // Both functions change the pixels in place, so each works on its own copy.
    std::vector<uint8_t> disabled = px, hot = px;
    MakeDisabledPixels(disabled.data(), 4);
    MakeHotPixels(hot.data(), 4);
    // Grey is the truncated mean of the three colours: (250 + 200 + 230) / 3 gives 226. The fourth
    // byte is left as it was. The last pixel is one step off magenta and is treated as an ordinary
    // colour.
    EXPECT_EQ(disabled, (std::vector<uint8_t>{255, 0, 255, 9, 60, 60, 60, 1, 226, 226, 226, 2, 169, 169, 169, 3}));
    // Hot adds 33 to blue and 64 to green and red, stopping at 255: 30, 60, 90 becomes 63, 124,
    // 154.
    EXPECT_EQ(hot, (std::vector<uint8_t>{255, 0, 255, 9, 63, 124, 154, 1, 255, 255, 255, 2, 255, 64, 255, 3}));

    // A triple gives the three lists the same index; a buffer of the wrong size adds nothing.
    IconListTriple lists(kPartIconSize, 256);
    std::vector<uint8_t> icon = PartsBarSolidIcon(255, 0, 255);
    // Byte 4 is the blue of the second pixel, so the first pixel stays magenta and transparent.
    icon[4] = 10;   // one opaque pixel
    EXPECT_EQ(lists.Add(icon), 0);
    // A refused icon must leave all three lists alone, or their indices would drift apart; the
    // count below checks one of them.
    EXPECT_EQ(lists.Add(std::vector<uint8_t>(100)), -1);
    ASSERT_EQ(lists.disabled.Count(), 1u);
    EXPECT_TRUE(IsTransparentPixel(lists.disabled.Icon(0)->data()));
    EXPECT_TRUE(IsTransparentPixel(lists.hot.Icon(0)->data()));
    // The blue of 10 is raised by 33.
    EXPECT_EQ((*lists.hot.Icon(0))[4], 43);
    EXPECT_EQ(lists.normal.Icon(1), nullptr);
}

TEST_F(PartsBarModelTest, TabsOfBothLayouts) {
    model.entries = {
        PartsBarTestEntry("HFBM", 32903, 4, 4 | 8),   // heightfield and bitmap
        PartsBarTestEntry("LOOP", 32904, 7, 4),       // flow control with heightfield
        PartsBarTestEntry("SCAL", 32905, 16, 2),      // scalar
        PartsBarTestEntry("CONV", 32906, 9, 64),      // converter with text
        PartsBarTestEntry("NONE", 32907, 12, 16),     // no tab of layout 0
        PartsBarTestEntry("GENR", 32908, 1, 4),
    };
    model.BuildPartsBar(0);
    // The three fixed tabs come first in both layouts, so the tabs of parts begin at index 3,
    // which later checks use directly.
    ASSERT_EQ(sink.tabTitles, (std::vector<std::string>{"Tools", "Favorites", "Macros", "Heightfield", "Bitmap",
                                                        "Parameter", "Converter", "Flow Control"}));
    const struct {
        const char* tab;
        int command;
        bool on;
    } byDataType[] = {
        {"Heightfield", 32903, true}, {"Bitmap", 32903, true},        {"Parameter", 32903, false},
        {"Heightfield", 32904, true}, {"Flow Control", 32904, true},  {"Bitmap", 32904, false},
        {"Parameter", 32905, true},   {"Converter", 32906, true},     {"Parameter", 32906, true},
        {"Heightfield", 32907, false}, {"Parameter", 32907, false},
    };
    // In this layout a part stands on a tab for each kind of data in its mask and, for flow
    // control and converters, on the tab of its category too. A part whose mask matches no tab
    // appears nowhere.
    for (const auto& c : byDataType) EXPECT_EQ(OnTab(c.tab, c.command), c.on) << c.tab << " " << c.command;
    // Sorted by category: the generator comes first; the button carries the mask.
    EXPECT_EQ(Commands(TabNamed("Heightfield")), (std::vector<int>{32908, 32903, 32904}));
    EXPECT_EQ(bar.Tab(TabNamed("Bitmap"))->buttons.at(0).data, 4 | 8);
    // The tab holds the address of the model's list and no copy, so icons added later are seen by
    // the tab, and the model must outlive its use.
    EXPECT_EQ(bar.Tab(kMacrosTab)->normal, &model.macros.normal);
    EXPECT_EQ(bar.Tab(3)->hot, &model.parts.hot);

    model.BuildPartsBar(1);
    // Three fixed tabs and nine kinds of part.
    EXPECT_EQ(sink.tabTitles.size(), 12u);
    EXPECT_EQ(bar.Items().at(3).title, "Generator");
    EXPECT_EQ(bar.Items().at(3).icon, 8);
    EXPECT_EQ(bar.Items().at(10).title, "Parameter");
    const struct {
        const char* tab;
        int command;
    } byKind[] = {{"Filter", 32903}, {"Flow Control", 32904}, {"Parameter", 32905},
                  {"Converter", 32906}, {"Parameter", 32907}, {"Generator", 32908}};
    for (const auto& c : byKind) {
        EXPECT_TRUE(OnTab(c.tab, c.command)) << c.tab << " " << c.command;
        int tabs = 0;
        // Counting starts behind the fixed tabs. Unlike the layout by data type, this one puts a
        // part on exactly one tab, even the part that had none before.
        for (int t = 3; t < int(bar.TabCount()); ++t)
            for (int command : Commands(t)) tabs += command == c.command;
        EXPECT_EQ(tabs, 1) << c.command;
    }
    EXPECT_EQ(bar.Tab(TabNamed("Parameter"))->buttons.at(0).data, 16);
    // The list itself is sorted by mask now, stable over the category order of layout 0, and
    // stays so after a rebuild.
    std::vector<int> order;
    for (const PartsBarEntry& e : model.entries) order.push_back(e.button.command);
    // The masks in this order are 2, 4, 4, 12, 16 and 64. The two parts with mask 4 keep their
    // category order, 1 before 7, from the earlier build.
    EXPECT_EQ(order, (std::vector<int>{32905, 32908, 32904, 32903, 32907, 32906}));
    model.BuildPartsBar(1);
    std::vector<int> again;
    for (const PartsBarEntry& e : model.entries) again.push_back(e.button.command);
    EXPECT_EQ(again, order);
    // A rebuild ends with the tools tab selected, and the toolbar and its image list already
    // belong to it.
    EXPECT_EQ(bar.CurrentTab(), kToolsTab);
    EXPECT_EQ(sink.toolbar, (std::vector<int>{32827, 32828, 0, 32829, 0, 32830}));
    EXPECT_EQ(sink.normal, &model.tools);
}

// Device i has the command 32903 + i. The last four have the lower category and so sort ahead of
// the first four, which makes the order of the favourites differ from the order of their tags.
TEST_F(PartsBarModelTest, RecentDevicesAndFavoritesWithAMissingLibrary) {
    for (int i = 0; i < 8; ++i) {
        const std::string tag = "DEV" + std::to_string(i);
        model.entries.push_back(PartsBarTestEntry(tag.c_str(), 32903 + i, i < 4 ? 4 : 1, 4));
    }
    model.BuildPartsBar(0);
    // DEV5 (category 1) sorts before DEV0 (category 4); "GONE" has no entry and leaves no gap.
    model.BuildFavoritesTab({"DEV0", "GONE", "DEV5"});
    EXPECT_EQ(Commands(kFavoritesTab), (std::vector<int>{32908, 32903, 0}));
    // Two favourites and the separator come before the recent buttons. The missing tag must not be
    // counted, or the recent buttons would start one place too late.
    EXPECT_EQ(model.firstRecentButton, 3u);

    // The favourites tab has to be the shown one, so that the notes below also reach the sink.
    bar.SelectTab(kFavoritesTab);
    // Notes DEV1 to DEV7 in turn, one more than the six that are kept.
    for (int i = 0; i < 7; ++i) model.NoteRecentDevice(i == 6 ? "DEV7" : "DEV" + std::to_string(i + 1));
    // Seven placed: the first one dropped, oldest first.
    EXPECT_EQ(model.recent, (std::deque<std::string>{"DEV2", "DEV3", "DEV4", "DEV5", "DEV6", "DEV7"}));
    // DEV5, command 32908, appears both as a favourite and as a recent device; the two groups are
    // not compared with each other.
    EXPECT_EQ(Commands(kFavoritesTab),
              (std::vector<int>{32908, 32903, 0, 32905, 32906, 32907, 32908, 32909, 32910}));
    model.NoteRecentDevice("DEV3");
    // A device already in the list moves to the newest end and is not entered twice, so nothing is
    // dropped and the length stays at six.
    EXPECT_EQ(model.recent, (std::deque<std::string>{"DEV2", "DEV4", "DEV5", "DEV6", "DEV7", "DEV3"}));
    EXPECT_EQ(Commands(kFavoritesTab),
              (std::vector<int>{32908, 32903, 0, 32905, 32907, 32908, 32909, 32910, 32906}));
    // The shown toolbar follows, and is repainted for each note.
    EXPECT_EQ(sink.toolbar, Commands(kFavoritesTab));
    // Seven notes in the loop and one for DEV3.
    EXPECT_EQ(sink.repaints, 8);

    // A recent tag whose library went missing gives no button.
    model.recent.push_back("GONE");
    model.RebuildRecentButtons();
    // Three buttons before the recent ones and six recent devices; the tag without an entry adds
    // none.
    EXPECT_EQ(Commands(kFavoritesTab).size(), 9u);
    // Rebuilding the favourites while shown keeps the toolbar equal to the tab.
    model.BuildFavoritesTab({"DEV1"});
    EXPECT_EQ(sink.toolbar, Commands(kFavoritesTab));
    // With a single favourite the separator moves up to index 1, and the recent buttons follow it.
    EXPECT_EQ(Commands(kFavoritesTab).at(1), 0);
}

TEST_F(PartsBarModelTest, MacrosTabAndToolTips) {
    // The macro list needs both icons before any macro is added: indices 0 and 1 are fixed, and
    // the second serves as the replacement for bad icons.
    model.macros.Add(PartsBarSolidIcon(1, 1, 1));
    model.macros.Add(PartsBarSolidIcon(2, 2, 2));   // the generic macro icon
    model.entries = {PartsBarTestEntry("GENR", 32903, 1, 4, "Perlin Noise")};
    model.BuildPartsBar(0);
    model.BuildMacrosTab({});
    // Without macros the tab still has its load button and the separator.
    EXPECT_EQ(Commands(kMacrosTab), (std::vector<int>{kCmdLoadMacros, 0}));
    EXPECT_EQ(bar.Tab(kMacrosTab)->buttons.at(1).style, kButtonSeparator);

    // A good icon is added as it is; a short or missing one takes the generic icon.
    MacroButtonSource good{33501, PartsBarSolidIcon(9, 9, 9)};
    MacroButtonSource shortIcon{33502, std::vector<uint8_t>(40, 5)};
    MacroButtonSource none{33504, {}};
    bar.SelectTab(kMacrosTab);
    model.BuildMacrosTab({good, shortIcon, none});
    // All three macros get a button, whatever the state of their icons.
    EXPECT_EQ(sink.toolbar, (std::vector<int>{kCmdLoadMacros, 0, 33501, 33502, 33504}));
    // Two fixed icons and one for each macro. A macro without a usable icon adds a copy of the
    // generic one, so the images still run in step with the buttons.
    ASSERT_EQ(model.macros.normal.Count(), 5u);
    EXPECT_EQ((*model.macros.normal.Icon(2))[0], 9);
    EXPECT_EQ((*model.macros.normal.Icon(3))[0], 2);
    EXPECT_EQ((*model.macros.normal.Icon(4))[0], 2);
    // Button 4 is the third macro, behind the load button and the separator, and its image is also
    // 4, behind the two fixed icons.
    EXPECT_EQ(bar.Tab(kMacrosTab)->buttons.at(4).image, 4);
    EXPECT_EQ(bar.Tab(kMacrosTab)->buttons.at(4).style, kButtonCheckGroupNoPrefix);
    // Only a 32 x 32 icon of 4-byte pixels is read, and no further than its data goes.
    HostGlobalAccess host;
    // The access is set before the first bitmap is made, and the inner block ends the life of
    // every bitmap before it is reset to null.
    SetGlobalAccess(&host);
    {
        Bitmap icon;
        icon.Create(32, 32);
        icon.data[0] = 77;
        // 32 x 32 pixels of four bytes are 4096 bytes.
        EXPECT_EQ(MacroButtonIcon(icon).size(), 4096u);
        EXPECT_EQ(MacroButtonIcon(icon)[0], 77);
        Bitmap small;
        small.Create(16, 16);
        EXPECT_TRUE(MacroButtonIcon(small).empty());
        Bitmap cut;
        cut.Create(16, 16);
        cut.width = cut.height = 32;   // claims 32 x 32 over a quarter of the pixels
        EXPECT_TRUE(MacroButtonIcon(cut).empty());
        EXPECT_TRUE(MacroButtonIcon(Bitmap()).empty());
    }
    SetGlobalAccess(nullptr);
    // Rebuilding drops the old macro icons first.
    model.BuildMacrosTab({good});
    // The two fixed icons stay and one macro is added, where the old set would have left five.
    EXPECT_EQ(model.macros.normal.Count(), 3u);

    // Stands in for the lookup of macro names. It knows one command and gives it a name of 100
    // characters, long enough to be cut.
    auto names = [](int command) -> std::optional<std::string> {
        if (command == 33501) return std::string(100, 'm');
        return std::nullopt;
    };
    EXPECT_EQ(model.ToolTipText(kCmdLoadMacros, names), std::optional<std::string>("Load&&Manage Macros"));
    // The stored text has a doubled ampersand; the shown text has a single one.
    EXPECT_EQ(ShownToolTip(*model.ToolTipText(kCmdLoadMacros, names)), "Load&Manage Macros");
    EXPECT_EQ(model.ToolTipText(33501, names)->size(), kToolTipMaxChars);
    // The macros tab is selected, so a part on another tab has no tip. After tab 3 is selected the
    // two answers swap: the part has its tip and the macro command has none.
    EXPECT_FALSE(model.ToolTipText(32903, names));
    bar.SelectTab(3);
    EXPECT_EQ(model.ToolTipText(32903, names), std::optional<std::string>("Perlin Noise"));
    EXPECT_FALSE(model.ToolTipText(kCmdLoadMacros, names));
    EXPECT_FALSE(model.ToolTipText(12345, names));
}

TEST_F(PartsBarModelTest, SelectingTabs) {
    EXPECT_TRUE(bar.AddTab("Tools", 0));
    EXPECT_TRUE(bar.AddTab("Empty", 1));
    sink.refuseTabs = true;
    // When the sink refuses a tab the model must not keep it either, or its indices would no
    // longer match the tab row.
    EXPECT_FALSE(bar.AddTab("Refused", 2));
    EXPECT_EQ(bar.TabCount(), 2u);
    bar.SetupToolsTab(&model.parts.normal);
    bar.SelectTab(0);
    const std::vector<int> tools = sink.toolbar;
    EXPECT_EQ(tools.size(), 6u);
    EXPECT_EQ(sink.normal, &model.parts.normal);
    // This setup is given a normal list alone, so the hot list reaches the sink as null.
    EXPECT_EQ(sink.hot, nullptr);

    // Past the last tab: nothing changes.
    const int calls = sink.imageListCalls;
    // Two tabs exist, so index 2 is the first one past the end.
    bar.SelectTab(2);
    EXPECT_EQ(bar.CurrentTab(), 0);
    EXPECT_EQ(sink.toolbar, tools);
    EXPECT_EQ(sink.imageListCalls, calls);

    // An empty button-list tab empties the toolbar and still sets its lists.
    bar.SetImageLists(1, &model.macros.normal, &model.macros.hot, &model.macros.disabled);
    bar.SelectTab(1);
    EXPECT_TRUE(sink.toolbar.empty());
    EXPECT_EQ(sink.disabled, &model.macros.disabled);
    // Removing from an empty tab answers false. Once a button has been appended to the shown tab,
    // the removal succeeds and the toolbar is empty again.
    EXPECT_FALSE(bar.RemoveFavoritesButton(0));
    bar.AppendButton(1, SeparatorButton());
    EXPECT_TRUE(bar.RemoveFavoritesButton(0));
    EXPECT_TRUE(sink.toolbar.empty());
    EXPECT_EQ(std::string(ToolBarResourceToolTip(kCmdDefineFavorites)), "Define Favorites List");
}

// The loader's image choice (a strip of three icons for five types, a library without a
// strip) reaches the parts lists with the same indices.
std::vector<DevPluginRecord> gPartsBarRows;
void PartsBarFakeSetup(GlobalAccess*) {}
// The exports are plain function pointers and cannot carry state, so the rows come from a global
// that must be filled before each BindLibrary. An index outside the rows answers false and leaves
// the record untouched.
bool PartsBarFakeGet(int index, DevPluginRecord* record) {
    if (index < 0 || size_t(index) >= gPartsBarRows.size()) return false;
    *record = gPartsBarRows[size_t(index)];
    return true;
}
int PartsBarFakeVersion() { return kDevPluginHeaderVersion; }

// The record starts zeroed, so the name stays terminated after a copy of at most size - 1
// characters. The tag is four bytes without a terminator.
DevPluginRecord PartsBarRow(const char* tag, int category, bool hidden = false) {
    DevPluginRecord r{};
    std::memcpy(r.tag, tag, 4);
    std::strncpy(r.name, tag, sizeof r.name - 1);
    r.category = category;
    r.packetMask = 4;
    r.hidden = hidden;
    return r;
}

TEST(PartsBarImagesTest, CatalogueImagesBecomeTheIconsOfTheButtons) {
    HostGlobalAccess host;
    SetGlobalAccess(&host);
    DeviceCatalogue catalogue;
    PluginLoader loader(catalogue, host);
    loader.RegisterBuiltInTypes({});
    const PluginExports exports{&PartsBarFakeVersion, &PartsBarFakeSetup, &PartsBarFakeGet};
    gPartsBarRows = {PartsBarRow("STA1", 1), PartsBarRow("STB1", 4, true), PartsBarRow("STC1", 6),
                     PartsBarRow("STD1", 2), PartsBarRow("STE1", 7)};
    IconStripImage strip;
    strip.width = 96;
    strip.height = 32;
    strip.bgra.assign(96 * 32 * 4, 0);
    // Marks the top left pixel of each icon in the strip. Icons are 32 pixels wide and rows run
    // across the whole strip, so the marks are 128 bytes apart: 100, 101 and 102.
    for (int k = 0; k < 3; ++k) strip.bgra[size_t(k) * 32 * 4] = uint8_t(100 + k);
    int module = 0;
    loader.BindLibrary(exports, &module, &strip);
    gPartsBarRows = {PartsBarRow("NOS1", 5), PartsBarRow("NOS2", 9)};
    // A second library is bound with no strip at all, so both of its types have to fall back to
    // the generic images.
    loader.BindLibrary(exports, &module, nullptr);
    SetGlobalAccess(nullptr);

    TabToolBarModel bar;
    PartsBarModel model(bar);
    // Drawn images carry their index in the first byte: generic i -> i, resources 200 + n.
    model.LoadCatalogueImages(catalogue.Images(), [](const CatalogueImage& image) {
        std::vector<uint8_t> icon = PartsBarSolidIcon(0, 0, 0);
        // Gives each image a first byte that can be recognised later. The remainder keeps the sum
        // at 249 or below, so it fits into a byte: 311 becomes 211 and 277 becomes 227.
        icon[0] = image.source == CatalogueImage::Generic ? uint8_t(image.id) : uint8_t(200 + image.id % 50);
        return icon;
    });
    // One icon for each catalogue image, in the same order; this is what lets a button use its
    // catalogue index unchanged.
    ASSERT_EQ(model.parts.normal.Count(), catalogue.Images().size());
    // Follows a tag to its button's image index and from there to the icon's first byte; -1 means
    // that the tag is not on the parts bar.
    auto firstByte = [&](const char* tag) {
        for (const PartsBarEntry& e : catalogue.PartsBar())
            if (std::strncmp(e.tag, tag, 4) == 0) return int((*model.parts.normal.Icon(e.button.image))[0]);
        return -1;
    };
    const struct {
        const char* tag;
        int icon;
    } cases[] = {
        {"SAGN", 200 + 311 % 50}, {"LAYG", 200 + 277 % 50},   // the program's own images
        {"STA1", 100}, {"STC1", 102},                         // the hidden type used up icon 1
        {"STD1", GenericImageForCategory(2)}, {"STE1", GenericImageForCategory(7)},
        {"NOS1", GenericImageForCategory(5)}, {"NOS2", GenericImageForCategory(9)},
    };
    // The strip has three icons for five types, so the fourth and fifth take the generic image of
    // their category.
    for (const auto& c : cases) EXPECT_EQ(firstByte(c.tag), c.icon) << c.tag;
    // The disabled copy is grey, of the same index.
    const int sta = catalogue.PartsBar().at(2).button.image;
    // The marked pixel is (100, 0, 0), whose mean truncates to 33.
    EXPECT_EQ((*model.parts.disabled.Icon(sta))[0], 100 / 3);
}

TEST(PartsBarFavoritesDialogTest, AddRemoveCancelAndGrouping) {
    const std::vector<PartsBarEntry> entries = {
        PartsBarTestEntry("FLT1", 32903, 4, 4, "Filter One"), PartsBarTestEntry("GEN1", 32904, 1, 4, "Gen One"),
        PartsBarTestEntry("FLT2", 32905, 4, 4, "Filter Two"), PartsBarTestEntry("GEN2", 32906, 1, 4, "Gen Two")};
    std::vector<std::string> tags = {"FLT2", "GONE", "GEN1", "FLT1"};
    const std::vector<std::string> before = tags;

    // The first callback stands for the dialog: its answer is OK or Cancel, and it edits the tags
    // in place through the state.
    bool ok = EditPartsBarFavorites(
        tags,
        [&] {
            FavoritesEditState state(entries, tags);
            std::vector<std::string> names;
            for (const auto& item : state.AvailableItems()) names.push_back(item.name);
            // The parts are grouped by category, 1 before 4, and keep their entry order within a
            // group.
            EXPECT_EQ(names, (std::vector<std::string>{"Gen One", "Gen Two", "Filter One", "Filter Two"}));
            EXPECT_EQ(state.AvailableItems().at(1).image, 6);
            // The missing tag is not listed.
            EXPECT_EQ(state.FavoriteItems().size(), 3u);
            // GEN1 is the third tag but the second item, because the tag before it has no entry.
            EXPECT_EQ(state.FavoriteItems().at(1).name, "Gen One");
            // A favourite added again is listed twice.
            state.Add({3, 0});
            // Positions refer to the available list: 3 is Filter Two and 0 is Gen One. They are
            // appended in list order, not in the order given.
            EXPECT_EQ(tags, (std::vector<std::string>{"FLT2", "GONE", "GEN1", "FLT1", "GEN1", "FLT2"}));
            EXPECT_EQ(state.FavoriteItems().size(), 5u);
            // Removing the items listed after the missing tag keeps it stored.
            state.Remove({});
            EXPECT_EQ(tags.size(), 6u);
            state.Remove({2, 1});
            // Items 1 and 2 are the first GEN1 and FLT1, stored at tags 2 and 3. Deleting by item
            // number without the translation would have removed the missing tag; the later GEN1
            // and FLT2 stay.
            EXPECT_EQ(tags, (std::vector<std::string>{"FLT2", "GONE", "GEN1", "FLT2"}));
            EXPECT_EQ(state.TagIndexOf(1), 2u);
            EXPECT_EQ(state.TagIndexOf(2), 3u);
            state.Remove({0});
            EXPECT_EQ(tags, (std::vector<std::string>{"GONE", "GEN1", "FLT2"}));
            EXPECT_EQ(state.FavoriteItems().at(1).name, "Filter Two");
            return false;
        },
        [](const std::vector<std::string>&) { ADD_FAILURE() << "Cancel rebuilds nothing"; });
    EXPECT_FALSE(ok);
    // Although the callback changed the tags directly, Cancel puts back the list as it was before
    // the dialog.
    EXPECT_EQ(tags, before);

    std::vector<std::string> rebuiltWith;
    ok = EditPartsBarFavorites(
        tags,
        [&] {
            // The state works on the caller's list, so even a temporary one leaves its addition
            // behind.
            FavoritesEditState(entries, tags).Add({0});
            return true;
        },
        [&](const std::vector<std::string>& t) { rebuiltWith = t; });
    EXPECT_TRUE(ok);
    EXPECT_EQ(rebuiltWith.back(), "GEN1");
    // The four original tags, the missing one among them, and the new duplicate of GEN1.
    EXPECT_EQ(tags.size(), 5u);
}

TEST(PartsBarFlatTabTest, ColoursAndPaintRectangles) {
    EXPECT_EQ(ScaleColor(0x404040, 0.75), 0x303030u);
    // Each channel is scaled by itself and truncated: 0xFF halves to 0x7F.
    EXPECT_EQ(ScaleColor(0x0A64FF, 0.5), 0x05327Fu);
    // The factor itself is limited to 1. Limiting the channels instead would have doubled 0x0A to
    // 0x14.
    EXPECT_EQ(ScaleColor(0x0A64FF, 2.0), 0x0A64FFu);
    EXPECT_EQ(ScaleColor(0x0A64FF, -1.0), 0u);

    const FlatTabPaint selected = FlatTabItemPaint({10, 0, 60, 20}, true, 2);
    // The selected tab's fill stops one pixel above the bottom of the item.
    EXPECT_EQ(selected.fill, (TabRect{10, 0, 60, 19}));
    EXPECT_EQ(selected.text, (TabRect{13, 2, 57, 16}));
    const FlatTabPaint other = FlatTabItemPaint({10, 0, 60, 20}, false, 2);
    // An unselected tab is filled two pixels past the bottom of its item, down to 22.
    EXPECT_EQ(other.fill, (TabRect{10, 0, 60, 22}));
    EXPECT_EQ(other.shadow, (TabRect{13, 3, 57, 19}));
    // The light text lies one pixel left of and above the shadow, which gives the engraved look.
    EXPECT_EQ(other.light, (TabRect{12, 2, 56, 18}));

    // The background is painted around the tabs and not under them: a line across the top, the gap
    // left of the first tab, and the rest to the right. The side strips end at 24 + 4 = 28, and
    // the right one starts at 90 + 4 = 94.
    const std::vector<TabRect> strips = FlatTabBackground({{2, 4, 50, 24}, {50, 4, 90, 24}}, {0, 0, 300, 64});
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(strips[0], (TabRect{0, 0, 300, 1}));
    EXPECT_EQ(strips[1], (TabRect{0, 0, 2, 28}));
    EXPECT_EQ(strips[2], (TabRect{94, 0, 300, 28}));
}

} // namespace
