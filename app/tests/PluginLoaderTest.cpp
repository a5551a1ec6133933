/*
 * Checks how device types, both built-in ones and those from plug-in libraries, reach the device
 * core, the catalogue, its menus and its parts bar. Some tests hand BindLibrary the in-process
 * kFakeExports, which answer from gRows; others fill a temporary folder with linked, copied or
 * damaged libraries and let LoadPlugins scan it. LoadPlugins registers the built-in types itself,
 * so tests that call BindLibrary directly call RegisterBuiltInTypes first: the expected command
 * ids count on from 32900 in that order. The fake's rows and counters are globals, which the
 * fixture's SetUp resets before each of its tests.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/loader/PluginLoader.h"
#include "app/startup/TellurixApp.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"

using namespace Tellurix;

namespace {

// An in-process library: GetDevPlugin answers from gRows once SetupGlobalAccess has run.
std::vector<DevPluginRecord> gRows;
// Null until FakeSetup has run, so it doubles as the "set up yet?" flag that FakeGet reads. SetUp
// must put it back to null, or a later test would not notice a wrong call order.
GlobalAccess* gSetupWith = nullptr;
int gSetupCalls = 0;
// Counts the calls of FakeGet made while gSetupWith is still null. A loader that asks for types
// before handing over its access object makes it non-zero.
int gAnswersBeforeSetup = 0;

void FakeSetup(GlobalAccess* access) {
    gSetupWith = access;
    ++gSetupCalls;
}

// Answers one table row per index. The first index past the end gives false, which is how a caller
// without a row count finds the end of the table: with five rows, indices 0 to 4 succeed and 5
// fails. On false the record is left untouched.
bool FakeGet(int index, DevPluginRecord* record) {
    if (!gSetupWith) ++gAnswersBeforeSetup;
    if (!record || index < 0 || static_cast<size_t>(index) >= gRows.size()) return false;
    *record = gRows[static_cast<size_t>(index)];
    return true;
}

int FakeVersion() { return kDevPluginHeaderVersion; }

const PluginExports kFakeExports{&FakeVersion, &FakeSetup, &FakeGet};

// Two creators that differ only in their address, so a test can tell which of two records with the
// same tag was kept. Both give null, so neither is of use for making a device.
Device* CreateNothing() { return nullptr; }
Device* CreateNothingElse() { return nullptr; }

// Builds a table row from a tag of at least four characters, of which exactly four bytes are
// copied, without a terminator. A longer name is cut, and stays terminated because the record
// starts zeroed and the copy leaves its last byte alone. The defaults give a visible type whose
// creator is CreateNothing.
DevPluginRecord Row(const char* tag, const char* name, int category, bool hidden = false, int mask = 4,
                    Device* (*create)() = &CreateNothing) {
    DevPluginRecord r{};
    std::memcpy(r.tag, tag, 4);
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.create = create;
    r.category = category;
    r.packetMask = mask;
    r.hidden = hidden ? 1 : 0;
    return r;
}

// A strip of n icons of size 32 whose first pixel's blue byte is the icon's number.
IconStripImage NumberedStrip(int n) {
    IconStripImage s;
    s.width = 32 * n;
    s.height = 32;
    s.bgra.assign(static_cast<size_t>(s.width) * 32 * 4, 0);
    // Icon k starts 32 pixels of 4 bytes further along the first stored row than icon k - 1. For k
    // = 2 that is byte 256, which gets the value 3. The numbers start at 1 so that a marked icon
    // differs from the zero fill.
    for (int k = 0; k < n; ++k) s.bgra[static_cast<size_t>(k) * 32 * 4] = static_cast<uint8_t>(k + 1);
    return s;
}

// Gives each test its own host, scripted user interface, catalogue and loader, plus a temporary
// folder with "plugins" and "macros" in it. The loader is built on the catalogue and the host, so
// it has to stay declared after both: members are made in order of declaration and destroyed in
// reverse.
struct PluginLoaderTest : ::testing::Test {
    HostGlobalAccess host;
    ScriptedUI ui;
    DeviceCatalogue catalogue;
    PluginLoader loader{catalogue, host};
    std::filesystem::path temp;

    void SetUp() override {
        // The host and the user interface are reached through global pointers, so both are set
        // before a test touches the loader.
        SetGlobalAccess(&host);
        SetUIServices(&ui);
        host.appImpl.SetLogStream(std::tmpfile());
        gRows.clear();
        gSetupWith = nullptr;
        gSetupCalls = 0;
        gAnswersBeforeSetup = 0;
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's folders. Ids are reused, so anything left under the same name is removed
        // before the folders are made.
        temp = std::filesystem::temp_directory_path() /
               ("tx-loader-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(temp);
        std::filesystem::create_directories(temp / "plugins");
        std::filesystem::create_directories(temp / "macros");
        // Points the macro folder at the temporary one, so a favorites.ini is found there only if
        // the test writes it.
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Macros, (temp / "macros").string());
    }
    void TearDown() override {
        // Both objects are members of the fixture and die with it, so the global pointers are
        // cleared first and do not outlive them.
        SetUIServices(nullptr);
        SetGlobalAccess(nullptr);
        // Removes links as links and does not follow them, so the built libraries that the tests
        // link to stay in place.
        std::filesystem::remove_all(temp);
    }
    std::string PluginFolder() const { return (temp / "plugins").string() + "/"; }
    // Gives null when the command has no button, as for a hidden type or an id not in use. The
    // pointer leads into the catalogue's own entries, so look it up again after binding more
    // types.
    const PartsBarEntry* EntryFor(int command) const {
        for (const PartsBarEntry& e : catalogue.PartsBar())
            if (e.button.command == command) return &e;
        return nullptr;
    }
    // Brisel64 with its strip, three fakes (old version, no entry, two types), a file that is
    // no library, a text file and a folder named like a library.
    void MakeMixedFolder() {
        const std::filesystem::path devices = std::filesystem::path(TX_BIN_DIR) / "plugins/devices";
        const std::filesystem::path fakes = TX_FAKE_PLUGIN_DIR;
        const std::filesystem::path folder = temp / "plugins";
        std::filesystem::create_symlink(devices / "Brisel64.so", folder / "Brisel64.so");
        // The strip is found by the library's name, see IconStripPathFor, so the link keeps the
        // same base name and lies beside the library's link.
        std::filesystem::create_symlink(devices / "Brisel64.IDB_TOOLBAR_GFX.bmp", folder / "Brisel64.IDB_TOOLBAR_GFX.bmp");
        for (const char* name : {"TxFakeOldVersion.so", "TxFakeNoEntry.so", "TxFakeTwoTypes.so"})
            std::filesystem::create_symlink(fakes / name, folder / name);
        // The unnamed stream is destroyed at the end of the statement, which writes and closes the
        // file before any scan reads it.
        std::ofstream(folder / "Broken.so") << "not a library";
        // Has no line in kMixedFolderSkips: a file without the .so extension is passed over
        // without being reported as skipped.
        std::ofstream(folder / "notes.txt") << "not a library either";
        std::filesystem::create_directories(folder / "sub.so");
    }
    // File name → reason of every library skipped.
    std::map<std::string, std::string> SkipReasons() const {
        // Keyed by file name alone, so comparisons do not depend on the order in which libraries
        // were skipped. Two skips of the same file name would fall together into one entry.
        std::map<std::string, std::string> reasons;
        for (const PluginLoader::Skipped& s : loader.SkippedLibraries())
            reasons[std::filesystem::path(s.path).filename().string()] = s.reason;
        return reasons;
    }
    const std::map<std::string, std::string> kMixedFolderSkips = {
        {"Broken.so", "not an ELF library (no ELF signature at its start)"},
        {"sub.so", "it is a folder, not a library file"},
        {"TxFakeNoEntry.so", "no SetupGlobalAccess or GetDevPlugin"},
        {"TxFakeOldVersion.so", "header version 15, not 16"},
    };
    std::vector<std::string> CoreTags() {
        std::vector<std::string> tags;
        for (const DeviceTypeEntry& e : host.deviceImpl.Types()) tags.emplace_back(e.tag);
        return tags;
    }
};

} // namespace

TEST(DeviceCatalogueTest, MenuSlotsAndGenericImagesByCategory) {
    struct Case {
        int category;
        MenuSlot slot;
        int image;
    };
    // Categories 1 to 6 keep their number as the menu position, but 9 comes seventh and 7 eighth,
    // and 17 stands before 16 among the parameter devices. Position 0 takes the categories without
    // a place of their own. The rows 15, 17, 31 and 32 sit at the edges of the ranges: below 16
    // the type goes to Devices, from 16 to 31 to ParameterDevices, and from 32 on, or when
    // negative, to MenuBar.
    const Case cases[] = {
        {1, {DeviceMenu::Devices, 1}, 0},  {2, {DeviceMenu::Devices, 2}, 3},
        {3, {DeviceMenu::Devices, 3}, 1},  {4, {DeviceMenu::Devices, 4}, 1},
        {5, {DeviceMenu::Devices, 5}, 2},  {6, {DeviceMenu::Devices, 6}, 4},
        {9, {DeviceMenu::Devices, 7}, 1},  {7, {DeviceMenu::Devices, 8}, 5},
        {0, {DeviceMenu::Devices, 0}, 1},  {8, {DeviceMenu::Devices, 0}, 1},
        {10, {DeviceMenu::Devices, 0}, 1}, {15, {DeviceMenu::Devices, 0}, 1},
        {17, {DeviceMenu::ParameterDevices, 1}, 1}, {16, {DeviceMenu::ParameterDevices, 2}, 1},
        {18, {DeviceMenu::ParameterDevices, 0}, 1}, {31, {DeviceMenu::ParameterDevices, 0}, 1},
        {32, {DeviceMenu::MenuBar, 0}, 1}, {40, {DeviceMenu::MenuBar, 0}, 1},
        {-1, {DeviceMenu::MenuBar, 0}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuSlotForCategory(c.category), c.slot) << "category " << c.category;
        EXPECT_EQ(GenericImageForCategory(c.category), c.image) << "category " << c.category;
    }
}

// The layout generator is catalogued either way, but only the types passed as the second argument
// give it a create function. The next test leaves them out and gets null for the same command.
TEST_F(PluginLoaderTest, TheProgramsTypesGiveTheLayoutGeneratorItsMaker) {
    loader.LoadPlugins(PluginFolder(), ProgramDeviceTypes());
    EXPECT_EQ(catalogue.CommandForTag("LAYG"), 32902);
    Device* d = catalogue.CreateDevice(32902);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetTag(), "LAYG");
    EXPECT_STREQ(d->GetTypeName(), "Layout Generator");
    // The test owns the device it had created and ends it through the device's own DeleteSelf, not
    // with delete.
    d->DeleteSelf();
}

TEST_F(PluginLoaderTest, BuiltInTypesComeFirstWithTheirIdsMenusAndImages) {
    loader.LoadPlugins(PluginFolder());
    // The device core holds seven types while the catalogue holds three. The other four, such as
    // MACI, can be found by tag in the core but have no command id, so CommandForTag gives -1 for
    // them.
    EXPECT_EQ(CoreTags(), (std::vector<std::string>{"MACR", "MACI", "MACO", "MACP", "MACH", "SAGN", "LAYG"}));
    for (const DeviceTypeEntry& e : host.deviceImpl.Types()) EXPECT_EQ(e.destroy, &DestroyBuiltInDevice) << e.tag;

    ASSERT_EQ(catalogue.TypeCount(), 3);
    EXPECT_EQ(catalogue.CommandForTag("MACR"), 32900);
    EXPECT_EQ(catalogue.CommandForTag("SAGN"), 32901);
    EXPECT_EQ(catalogue.CommandForTag("LAYG"), 32902);
    EXPECT_EQ(catalogue.CommandForTag("MACI"), -1);
    for (const LoadedDeviceType& t : catalogue.LoadedTypes()) EXPECT_EQ(t.module, nullptr);
    EXPECT_STREQ(catalogue.RecordForCommand(32901)->name, "Automation Scalar");
    EXPECT_EQ(catalogue.RecordForCommand(32901)->category, 16);
    EXPECT_EQ(catalogue.RecordForCommand(32901)->packetMask, 3);
    // Without the program's types nothing makes a generator.
    EXPECT_EQ(catalogue.CreateDevice(32902), nullptr);
    // Three types take the ids 32900 to 32902, so 32903 is the first id without a type.
    EXPECT_EQ(catalogue.CreateDevice(32903), nullptr);

    ASSERT_EQ(catalogue.MenuItems().size(), 3u);
    EXPECT_EQ(catalogue.ItemsIn({DeviceMenu::Devices, 0}).at(0).name, "Empty Macro");
    EXPECT_EQ(catalogue.ItemsIn({DeviceMenu::ParameterDevices, 2}).at(0).command, 32901);
    EXPECT_EQ(catalogue.ItemsIn({DeviceMenu::Devices, 1}).at(0).name, "Layout Generator");
    EXPECT_TRUE(catalogue.ItemsIn({DeviceMenu::Devices, 8}).empty());

    // Three menu items but two buttons: MACR is listed as "Empty Macro" and has no place on the
    // parts bar.
    ASSERT_EQ(catalogue.PartsBar().size(), 2u);
    const PartsBarEntry* sagn = EntryFor(32901);
    const PartsBarEntry* layg = EntryFor(32902);
    ASSERT_TRUE(sagn && layg);
    // The button holds an index into Images(), while the image's own id is the number of the
    // program resource. The two must not be mixed up.
    EXPECT_EQ(catalogue.Images().at(static_cast<size_t>(sagn->button.image)).source, CatalogueImage::ProgramResource);
    EXPECT_EQ(catalogue.Images().at(static_cast<size_t>(sagn->button.image)).id, 311);
    EXPECT_EQ(catalogue.Images().at(static_cast<size_t>(layg->button.image)).id, 277);
    EXPECT_EQ(sagn->button.state, 0x04);
    EXPECT_EQ(sagn->button.style, 0x26);
    EXPECT_EQ(sagn->button.data, 0);
    EXPECT_EQ(sagn->button.stringIndex, -1);
    // Built with an explicit length, so the comparison does not rely on a terminator after the
    // four tag bytes.
    EXPECT_EQ(std::string(sagn->tag, 4), "SAGN");
    EXPECT_EQ(sagn->category, 16);
    EXPECT_EQ(sagn->packetMask, 3);
}

TEST_F(PluginLoaderTest, LibraryTypesTakeIdsMenusAndStripIconsInTableOrder) {
    // Takes the ids 32900 to 32902 first; the library's rows then start at 32903.
    loader.RegisterBuiltInTypes({});
    gRows = {Row("GEN1", "First Generator", 1), Row("HID1", "Hidden Filter", 4, true),
             Row("SEL1", "A Selector", 6), Row("ODD1", "Odd Category", 40),
             Row("PAR1", "A Parameter Device With A Long Name", 17)};
    IconStripImage strip = NumberedStrip(3);
    // Only the address matters: it stands for the library's handle, and the test later looks for
    // that same pointer in the catalogue.
    int module = 0;
    // The result counts the hidden row too, as it is registered like the others.
    EXPECT_EQ(loader.BindLibrary(kFakeExports, &module, &strip), 5);
    EXPECT_EQ(gSetupCalls, 1);
    EXPECT_EQ(gSetupWith, static_cast<GlobalAccess*>(&host));
    EXPECT_EQ(gAnswersBeforeSetup, 0);

    EXPECT_EQ(catalogue.TypeCount(), 8);
    EXPECT_EQ(catalogue.CommandForTag("GEN1"), 32903);
    EXPECT_EQ(catalogue.CommandForTag("HID1"), 32904);
    EXPECT_EQ(catalogue.CommandForTag("SEL1"), 32905);
    EXPECT_EQ(catalogue.CommandForTag("PAR1"), 32907);
    // Only the first type of a library carries its module handle; the types after it hold null.
    // Index 3 is the first place after the three built-in types.
    EXPECT_EQ(catalogue.LoadedTypes()[3].module, &module);
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(catalogue.LoadedTypes()[i].module, nullptr);

    // The hidden type is catalogued (stored worlds load it) but neither listed nor on the bar.
    EXPECT_EQ(catalogue.RecordForCommand(32904)->hidden, 1);
    for (const DeviceMenuItem& item : catalogue.MenuItems()) EXPECT_NE(item.command, 32904);
    EXPECT_EQ(EntryFor(32904), nullptr);
    EXPECT_EQ(catalogue.ItemsIn({DeviceMenu::Devices, 6}).at(0).command, 32905);
    EXPECT_EQ(catalogue.ItemsIn({DeviceMenu::MenuBar, 0}).at(0).name, "Odd Category");
    EXPECT_EQ(catalogue.ItemsIn({DeviceMenu::ParameterDevices, 1}).at(0).command, 32907);

    // Three icons for five types: the hidden type uses up the second one.
    const int first = 6 + 2;   // generic images, then the two built-in images
    ASSERT_TRUE(EntryFor(32903) && EntryFor(32905) && EntryFor(32906) && EntryFor(32907));
    // An icon goes to a row by the row's place in the table, not by its place among the visible
    // ones. Row 0 gets image 8, the hidden row 1 uses up image 9 and row 2 gets image 10. Rows 3
    // and 4 lie past the three icons and fall back to the generic image of their category.
    EXPECT_EQ(EntryFor(32903)->button.image, first);
    EXPECT_EQ(EntryFor(32905)->button.image, first + 2);
    EXPECT_EQ(EntryFor(32906)->button.image, GenericImageForCategory(40));
    EXPECT_EQ(EntryFor(32907)->button.image, GenericImageForCategory(17));
    const CatalogueImage& third = catalogue.Images().at(static_cast<size_t>(first + 2));
    EXPECT_EQ(third.source, CatalogueImage::LibraryIcon);
    EXPECT_EQ(third.size, 32);
    // The number NumberedStrip wrote into the third icon, now at byte 0: each icon is cut out of
    // the wide strip into pixels of its own.
    EXPECT_EQ(third.bgra.at(0), 3);
    // The bar entry keeps 23 characters of the name, and the terminator follows at index 23.
    EXPECT_STREQ(EntryFor(32907)->name, "A Parameter Device With");
    EXPECT_EQ(EntryFor(32907)->name[23], 0);
}

TEST_F(PluginLoaderTest, LibraryWithoutTypesOrStrip) {
    loader.RegisterBuiltInTypes({});
    // With no rows the library is still set up, once, and then binds nothing; the null module and
    // null strip are accepted as well.
    EXPECT_EQ(loader.BindLibrary(kFakeExports, nullptr, nullptr), 0);
    EXPECT_EQ(gSetupCalls, 1);
    EXPECT_EQ(catalogue.TypeCount(), 3);

    gRows = {Row("GEN1", "Generator", 1), Row("OUT1", "Output", 2), Row("NAT1", "Natural", 5)};
    EXPECT_EQ(loader.BindLibrary(kFakeExports, nullptr, nullptr), 3);
    // Without a strip every button takes the generic image of its category: 0 for category 1, 3
    // for category 2 and 2 for category 5.
    EXPECT_EQ(EntryFor(32903)->button.image, 0);
    EXPECT_EQ(EntryFor(32904)->button.image, 3);
    EXPECT_EQ(EntryFor(32905)->button.image, 2);
}

// The catalogue gives each copy an id of its own, 32903 and 32904, each with its own creator. The
// device core looks types up by tag, so there the type registered first wins.
TEST_F(PluginLoaderTest, SameTagInTwoLibrariesIsCataloguedTwiceAndTheCoreKeepsTheFirst) {
    loader.RegisterBuiltInTypes({});
    gRows = {Row("TWIN", "Twin", 4, false, 4, &CreateNothing)};
    loader.BindLibrary(kFakeExports, nullptr, nullptr);
    gRows = {Row("TWIN", "Twin Again", 4, false, 4, &CreateNothingElse)};
    loader.BindLibrary(kFakeExports, nullptr, nullptr);
    EXPECT_EQ(catalogue.TypeCount(), 5);
    EXPECT_EQ(catalogue.LoadedTypes()[4].entry.create, &CreateNothingElse);
    EXPECT_EQ(EntryFor(32904)->button.command, 32904);
    DeviceTypeEntry found{};
    host.deviceImpl.FindType(found, "TWIN");
    EXPECT_EQ(found.create, &CreateNothing);
}

// The built-in types take 3 of the 601 places, which leaves 598 for the library: T000 gets 32903
// and T597 gets 32903 + 597 = 33500, the last id before the macros. T598 to T699 are the 102 types
// left without an id.
TEST_F(PluginLoaderTest, CommandIdsStopBeforeTheMacroRange) {
    loader.RegisterBuiltInTypes({});
    for (int i = 0; i < 700; ++i) {
        char tag[5];
        // Three digits are enough for 0 to 699, so each tag is four different-valued characters
        // plus the terminator, which fills the buffer exactly.
        std::snprintf(tag, sizeof tag, "T%03d", i);
        gRows.push_back(Row(tag, tag, 4));
    }
    // Counts every type the library gave, including those for which the catalogue had no id left.
    EXPECT_EQ(loader.BindLibrary(kFakeExports, nullptr, nullptr), 700);
    EXPECT_EQ(catalogue.TypeCount(), kDeviceTypeCapacity);
    EXPECT_EQ(kFirstDeviceTypeCommand + kDeviceTypeCapacity - 1, kFirstMacroCommand - 1);
    EXPECT_EQ(catalogue.CommandForTag("T597"), 33500);
    EXPECT_EQ(catalogue.CommandForTag("T598"), -1);
    EXPECT_EQ(catalogue.TypeForCommand(kFirstMacroCommand), nullptr);
    for (const DeviceMenuItem& item : catalogue.MenuItems()) EXPECT_LT(item.command, kFirstMacroCommand);
    for (const PartsBarEntry& e : catalogue.PartsBar()) EXPECT_LT(e.button.command, kFirstMacroCommand);

    // Past the cap the types still register with the device core, and one warning is shown.
    EXPECT_EQ(host.deviceImpl.Types().size(), 7u + 700u);
    ASSERT_EQ(loader.Uncatalogued().size(), 102u);
    EXPECT_EQ(loader.Uncatalogued().front(), "T598");
    // One message box for the whole library, not one for each of the 102 types.
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Warning|Warning. The number of plugins has exceed the maximum capacity (of 601)");
}

TEST_F(PluginLoaderTest, FolderScanBindsGoodLibrariesAndSkipsTheRest) {
    MakeMixedFolder();
    loader.LoadPlugins(PluginFolder());
    // The libraries are bound in the order of their file names, and the ids below depend on that
    // order.
    ASSERT_EQ(loader.Libraries().size(), 2u);
    EXPECT_EQ(std::filesystem::path(loader.Libraries()[0].path).filename(), "Brisel64.so");
    EXPECT_EQ(std::filesystem::path(loader.Libraries()[1].path).filename(), "TxFakeTwoTypes.so");
    EXPECT_EQ(SkipReasons(), kMixedFolderSkips);
    // A skipped library is only listed with its reason; it does not stop the user with a message
    // box.
    EXPECT_TRUE(ui.boxTexts.empty());

    // Brisel64's types follow the built-in ones; its first type carries the module handle
    // and takes the first icon of its strip.
    const int brisel = loader.Libraries()[0].typeCount;
    // Taken from the run rather than written down, so the ids expected for the next library follow
    // when Brisel64 gains or loses a type.
    ASSERT_GE(brisel, 1);
    EXPECT_EQ(loader.Libraries()[0].iconCount, brisel);
    EXPECT_EQ(catalogue.CommandForTag("CHGT"), 32903);
    EXPECT_EQ(catalogue.LoadedTypes()[3].module, loader.Libraries()[0].module);
    std::vector<DeviceMenuItem> generators = catalogue.ItemsIn({DeviceMenu::Devices, 1});
    ASSERT_GE(generators.size(), 2u);   // the layout generator, then Constant
    EXPECT_EQ(generators[1].name, "Constant");
    EXPECT_EQ(generators[1].command, 32903);
    const PartsBarEntry* constant = EntryFor(32903);
    ASSERT_TRUE(constant);
    const CatalogueImage& icon = catalogue.Images().at(static_cast<size_t>(constant->button.image));
    EXPECT_EQ(icon.source, CatalogueImage::LibraryIcon);
    EXPECT_EQ(icon.id, 0);
    EXPECT_EQ(icon.bgra.size(), 32u * 32u * 4u);

    // Ids run on across libraries. If Brisel64 gave 10 types, FAK1 would get 32913 and stand at
    // index 13 of the loaded types, which is its id less 32900.
    const int fake = 32903 + brisel;
    EXPECT_EQ(catalogue.CommandForTag("FAK1"), fake);
    EXPECT_EQ(catalogue.CommandForTag("FAK2"), fake + 1);
    EXPECT_EQ(catalogue.LoadedTypes()[static_cast<size_t>(fake - 32900)].module, loader.Libraries()[1].module);
    EXPECT_EQ(EntryFor(fake)->button.image, GenericImageForCategory(4));
    // FAK2 has a command id but no button, as a hidden type would.
    EXPECT_EQ(EntryFor(fake + 1), nullptr);

    // The graph editor's way to a device: the menu command's create function.
    Device* d = catalogue.CreateDevice(32903);
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->GetTag(), "CHGT");
    d->DeleteSelf();
}

// Libraries checked ahead by the preloader bind exactly as a plain scan binds them, and the
// refused libraries are never opened in the program.
TEST_F(PluginLoaderTest, PreloadedFolderBindsAsAPlainScan) {
    MakeMixedFolder();
    PluginPreloader preload(PluginFolder());
    loader.LoadPlugins(PluginFolder(), {}, &preload);
    ASSERT_EQ(loader.Libraries().size(), 2u);
    EXPECT_EQ(std::filesystem::path(loader.Libraries()[0].path).filename(), "Brisel64.so");
    EXPECT_EQ(loader.Libraries()[0].iconCount, loader.Libraries()[0].typeCount);
    EXPECT_EQ(std::filesystem::path(loader.Libraries()[1].path).filename(), "TxFakeTwoTypes.so");
    EXPECT_EQ(SkipReasons(), kMixedFolderSkips);
    for (const char* refused : {"TxFakeOldVersion.so", "TxFakeNoEntry.so"})
        EXPECT_EQ(dlopen((temp / "plugins" / refused).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << refused;
    Device* d = catalogue.CreateDevice(32903);
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->GetTag(), "CHGT");
    d->DeleteSelf();
}

// A library cut short would crash dlopen (SIGBUS on its missing pages): it is refused, with
// its name and reason, before it is opened, by the preloader as by the loader; the rest load.
TEST_F(PluginLoaderTest, LibrariesCutShortAreRefusedBeforeTheyAreOpened) {
    const std::filesystem::path devices = std::filesystem::path(TX_BIN_DIR) / "plugins/devices";
    const std::filesystem::path folder = temp / "plugins";
    std::ifstream in(devices / "Corvex64.so", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes sure that cutting at 100000 bytes really removes a large part of the file.
    ASSERT_GT(whole.size(), 200000u);
    // Each cut is to trip a different check. An ELF64 header has 64 bytes, so 40 are too few for
    // one. Losing a single byte already cuts into the section headers, as they end the file. Two
    // cases share the same 100000 bytes, but in CutNoSections the section table is wiped from the
    // header, so only the segment check can refuse it.
    const struct {
        const char* name;
        size_t size;
        const char* reason;
    } cuts[] = {
        {"Cut100k.so", 100000, "the file is cut short: its section headers end past its end"},
        {"CutLastByte.so", whole.size() - 1, "the file is cut short: its section headers end past its end"},
        {"CutNoSections.so", 100000, "the file is cut short: a segment ends past its end"},
        {"CutHeader.so", 40, "the file is shorter than an ELF header"},
    };
    for (const auto& c : cuts) {
        std::string bytes = whole.substr(0, c.size);
        // Without a section header table (e_shoff, e_shnum zero) only the segments tell.
        if (std::strcmp(c.name, "CutNoSections.so") == 0) {
            std::memset(&bytes[offsetof(Elf64_Ehdr, e_shoff)], 0, sizeof(Elf64_Off));
            std::memset(&bytes[offsetof(Elf64_Ehdr, e_shnum)], 0, sizeof(Elf64_Half));
        }
        std::ofstream(folder / c.name, std::ios::binary) << bytes;
    }
    std::filesystem::create_symlink(devices / "Brisel64.so", folder / "Brisel64.so");

    std::string why;
    // The control: the uncut library passes the same check, so the refusals below come from the
    // cuts and not from the library itself.
    EXPECT_TRUE(CheckLibraryFile((devices / "Corvex64.so").string(), why)) << why;
    PluginPreloader preload(PluginFolder());
    loader.LoadPlugins(PluginFolder());
    ASSERT_EQ(loader.Libraries().size(), 1u);
    EXPECT_EQ(std::filesystem::path(loader.Libraries()[0].path).filename(), "Brisel64.so");
    EXPECT_NE(catalogue.CommandForTag("CHGT"), -1);
    // Exactly as many skips as cuts, so no other file in the folder was refused.
    ASSERT_EQ(loader.SkippedLibraries().size(), std::size(cuts));
    for (const auto& c : cuts) {
        const auto named = std::find_if(loader.SkippedLibraries().begin(), loader.SkippedLibraries().end(),
                                        [&](const PluginLoader::Skipped& s) { return s.path == (folder / c.name).string(); });
        ASSERT_NE(named, loader.SkippedLibraries().end()) << c.name;
        EXPECT_EQ(named->reason, c.reason) << c.name;
    }
}

namespace {
// The file offset of the loaded address `vaddr` of the library in `bytes`.
size_t FileOffsetOf(const std::string& bytes, uint64_t vaddr) {
    // Copied out with memcpy because the bytes of a string need not be aligned for the ELF
    // structures. The bytes must be a whole ELF64 library, as the offsets in its headers are
    // followed without a bounds check.
    Elf64_Ehdr h;
    std::memcpy(&h, bytes.data(), sizeof h);
    for (int i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr p;
        std::memcpy(&p, bytes.data() + h.e_phoff + size_t(i) * h.e_phentsize, sizeof p);
        // Compares with the size in the file, not in memory, since the zero-filled tail of a
        // segment has no bytes in the file. For example, with p_vaddr 0x2000 and p_offset 0x1000
        // the address 0x2345 lies at offset 0x1345.
        if (p.p_type == PT_LOAD && vaddr >= p.p_vaddr && vaddr < p.p_vaddr + p.p_filesz)
            return static_cast<size_t>(vaddr - p.p_vaddr + p.p_offset);
    }
    // Zero stands for "in no loaded segment". It cannot be mistaken for code, because the ELF
    // header lies at offset 0.
    return 0;
}
Elf64_Phdr DynamicSegment(const std::string& bytes) {
    Elf64_Ehdr h;
    std::memcpy(&h, bytes.data(), sizeof h);
    for (int i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr p;
        std::memcpy(&p, bytes.data() + h.e_phoff + size_t(i) * h.e_phentsize, sizeof p);
        if (p.p_type == PT_DYNAMIC) return p;
    }
    // A zeroed record means there is no dynamic segment. Its p_filesz of 0 makes the loop in
    // SetDynamicValue end at once, and the test asserts on it before using the segment.
    return Elf64_Phdr{};
}
// Every dynamic entry of the library in `bytes` with tag `tag` gets `value`.
void SetDynamicValue(std::string& bytes, int64_t tag, uint64_t value) {
    const Elf64_Phdr d = DynamicSegment(bytes);
    // Runs to the end of the segment and does not stop at DT_NULL. The condition asks for room for
    // a whole entry, so a short rest at the end is neither read nor written.
    for (size_t at = d.p_offset; at + sizeof(Elf64_Dyn) <= d.p_offset + d.p_filesz; at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn e;
        std::memcpy(&e, bytes.data() + at, sizeof e);
        if (e.d_tag == tag) {
            e.d_un.d_val = value;
            std::memcpy(bytes.data() + at, &e, sizeof e);
        }
    }
}
} // namespace

// Libraries damaged inside, built for another machine, or no library files at all: each is
// refused with its name and reason before the program opens it (by its headers, or because
// opening it ended a test process), start-up goes on, and the good libraries load. A second
// copy of a library loads beside the first, its doubled types named; the same file again is
// refused.
TEST_F(PluginLoaderTest, DamagedAndForeignLibrariesAreRefusedWithTheirReasons) {
    const std::filesystem::path bin = TX_BIN_DIR, devices = bin / "plugins/devices";
    // A program folder of its own: the libraries find the program's shared libraries two
    // folders up from themselves.
    const std::filesystem::path folder = temp / "program/plugins/devices";
    std::filesystem::create_directories(folder);
    for (const auto& e : std::filesystem::directory_iterator(bin))
        if (e.path().extension() == ".so") std::filesystem::create_symlink(e.path(), temp / "program" / e.path().filename());
    std::ifstream in(devices / "Corvex64.so", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 200000u);
    const Elf64_Phdr dynamic = DynamicSegment(whole);
    ASSERT_GT(dynamic.p_filesz, 0u);
    // Where GetHeaderVersion's code lies in the file.
    void* module = dlopen((devices / "Corvex64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module);
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(module, kGetHeaderVersionName), &info), 0);
    // The address of the code less the address the library was loaded at gives the address used in
    // its own headers, which FileOffsetOf turns into a place in the file. It has to be worked out
    // before dlclose makes the symbol's address stale.
    const size_t code = FileOffsetOf(whole, static_cast<uint64_t>(static_cast<char*>(info.dli_saddr) -
                                                                  static_cast<char*>(info.dli_fbase)));
    dlclose(module);
    ASSERT_GT(code, 0u);

    // Each row spoils one thing and leaves the rest of the library intact, so the reason shows
    // which check caught it. The machine number is a 16-bit field stored low byte first, hence the
    // low byte and then a zero: 183 becomes b7 00.
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* reason;   // a prefix of it
    } copies[] = {
        {"DynamicZeroed.so",
         [&](std::string& b) { std::memset(&b[dynamic.p_offset], 0, dynamic.p_filesz); },
         "its dynamic section names no string table (DT_STRTAB, DT_STRSZ)"},
        {"DynamicUnended.so",
         [&](std::string& b) {
             // Fills the whole segment with DT_DEBUG entries of 16 bytes each, the size of
             // Elf64_Dyn. That overwrites every DT_NULL, so a reader looking for the end mark
             // would find none.
             for (size_t at = dynamic.p_offset; at + 16 <= dynamic.p_offset + dynamic.p_filesz; at += 16) {
                 const Elf64_Dyn debug{DT_DEBUG, {0}};
                 std::memcpy(&b[at], &debug, sizeof debug);
             }
         },
         "its dynamic section has no end (no DT_NULL within its"},
        {"StringTableAway.so", [](std::string& b) { SetDynamicValue(b, DT_STRTAB, 0x7ffffff0); },
         "its string table (DT_STRTAB 0x7ffffff0"},
        {"CodePageZeroed.so",
         [&](std::string& b) {
             // A page of code zeroed, with a trap where GetHeaderVersion starts so that the
             // fault comes when it is called, whatever the registers hold.
             std::memset(&b[code & ~size_t(4095)], 0, 4096);
             // Must come after the page is zeroed, which would otherwise wipe it out. The mask
             // rounds down to the page's start: code at 0x12345 clears 0x12000 to 0x12fff. The
             // headers stay intact, so only calling the function shows the damage.
             b[code] = '\x0f';
             b[code + 1] = '\x0b';
         },
         // A signal, or the exit status of a sanitizer's own report of the fault.
         "it ended its test process "},
        {"ForAarch64.so", [](std::string& b) { b[offsetof(Elf64_Ehdr, e_machine)] = char(EM_AARCH64); b[offsetof(Elf64_Ehdr, e_machine) + 1] = 0; },
         "it is built for aarch64, not for x86-64 (ELF e_machine 183)"},
        {"ForI386.so", [](std::string& b) { b[offsetof(Elf64_Ehdr, e_machine)] = char(EM_386); b[offsetof(Elf64_Ehdr, e_machine) + 1] = 0; },
         "it is built for i386, not for x86-64 (ELF e_machine 3)"},
        {"ThirtyTwoBit.so", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; },
         "it is a 32-bit ELF library, not 64-bit as this program"},
        {"AProgram.so", [](std::string& b) { b[offsetof(Elf64_Ehdr, e_type)] = char(ET_EXEC); },
         "it is no shared library (ELF e_type 2, not ET_DYN)"},
        {"Truncated.so", [](std::string& b) { b.resize(b.size() / 2); },
         "the file is cut short: its section headers end past its end"},
    };
    for (const auto& c : copies) {
        // Starts from the unharmed bytes each time, so one kind of damage does not carry over into
        // the next copy.
        std::string bytes = whole;
        c.damage(bytes);
        std::ofstream(folder / c.name, std::ios::binary) << bytes;
    }
    std::filesystem::create_symlink(devices / "Brisel64.so", folder / "Brisel64.so");
    // A real copy is a different file, so it loads as a second library with the same tags. A link,
    // like BriselAgain.so below, leads to the same file and counts as the same library again.
    std::filesystem::copy_file(devices / "Brisel64.so", folder / "Brisel64Copy.so");
    std::filesystem::create_symlink(devices / "Brisel64.so", folder / "BriselAgain.so");
    std::filesystem::create_symlink(devices / "Corvex64.so", folder / "Corvex64.so");
    std::filesystem::create_directory(folder / "Folder.so");
    // Opening a pipe for reading waits until someone writes to it, so a loader that opened this
    // one would hang. It has to be refused by the kind of file it is.
    ASSERT_EQ(::mkfifo((folder / "Pipe.so").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "missing.so", folder / "Dangling.so");
    std::filesystem::create_symlink(folder / "Loop.so", folder / "Loop.so");

    PluginPreloader preload(folder.string() + "/");
    loader.LoadPlugins(folder.string() + "/", {}, &preload);

    std::map<std::string, std::string> expected = {
        {"Folder.so", "it is a folder, not a library file"},
        {"Pipe.so", "it is a pipe, not a library file"},
        {"Dangling.so", "it is a link to a file that does not exist"},
        {"Loop.so", "it is a link that loops back on itself"},
        {"BriselAgain.so", "it is the library " + (folder / "Brisel64.so").string() + " again, which is loaded already"},
    };
    for (const auto& c : copies) expected[c.name] = c.reason;
    std::map<std::string, std::string> reasons = SkipReasons();
    // Some reasons end in details that vary, so a reason that starts with the expected prefix is
    // replaced by that prefix and the two maps can be compared whole. A missing, extra or
    // different reason still shows up as a difference. The count comes first because
    // expected[name] would add an empty entry for an unknown name.
    for (auto& [name, reason] : reasons)
        if (expected.count(name) && reason.rfind(expected[name], 0) == 0) reason = expected[name];
    EXPECT_EQ(reasons, expected);

    std::vector<std::string> loaded;
    for (const PluginLoader::Library& l : loader.Libraries()) loaded.push_back(std::filesystem::path(l.path).filename());
    // Name order again: '.' sorts before 'C', so Brisel64.so is bound before its copy and is the
    // one named as first below.
    EXPECT_EQ(loaded, (std::vector<std::string>{"Brisel64.so", "Brisel64Copy.so", "Corvex64.so"}));
    for (const char* tag : {"CHGT", "PRBO"}) EXPECT_NE(catalogue.CommandForTag(tag), -1) << tag;
    ASSERT_EQ(loader.DoubledLibraries().size(), 1u);
    EXPECT_EQ(loader.DoubledLibraries()[0].path, (folder / "Brisel64Copy.so").string());
    EXPECT_EQ(loader.DoubledLibraries()[0].firstPath, (folder / "Brisel64.so").string());
    // Every type of the copy is doubled, so the number of tags equals the number of types of the
    // first library.
    EXPECT_EQ(loader.DoubledLibraries()[0].tags.size(), static_cast<size_t>(loader.Libraries()[0].typeCount));
    EXPECT_EQ(loader.DoubledLibraries()[0].tags.front(), "CHGT");
}

TEST_F(PluginLoaderTest, IconStripFiles) {
    IconStripImage strip;
    std::string why;
    EXPECT_FALSE(LoadIconStrip((temp / "missing.bmp").string(), strip, &why));
    EXPECT_FALSE(why.empty());
    std::ofstream(temp / "garbage.bmp") << "BM but not really";
    // The right first two letters are not enough: the file is refused, and the strip is left
    // without icons.
    EXPECT_FALSE(LoadIconStrip((temp / "garbage.bmp").string(), strip, &why));
    EXPECT_EQ(strip.IconCount(), 0);

    // The strip's name is the library's path with ".so" replaced, in the same folder.
    EXPECT_EQ(IconStripPathFor("/a/b/Brisel64.so"), "/a/b/Brisel64.IDB_TOOLBAR_GFX.bmp");
    const std::string real = IconStripPathFor(std::string(TX_BIN_DIR "/plugins/devices/Brisel64.so"));
    ASSERT_TRUE(LoadIconStrip(real, strip, &why)) << why;
    EXPECT_EQ(strip.height, 32);
    EXPECT_EQ(strip.width % 32, 0);
    // The corner is transparent magenta.
    EXPECT_EQ(strip.bgra[0], 255);
    EXPECT_EQ(strip.bgra[1], 0);
    EXPECT_EQ(strip.bgra[2], 255);
}

TEST_F(PluginLoaderTest, FavouriteMacroFilesAreHandedToTheMacroLibrary) {
    std::vector<std::vector<std::string>> calls;
    // Takes the place of the real macro library and records each list it is given. It has to be
    // set before LoadPlugins, which calls it.
    loader.loadMacroLibrary = [&](const std::vector<std::string>& names) { calls.push_back(names); };
    loader.LoadPlugins(PluginFolder());
    // Without the file the function is not called at all, rather than called with an empty list.
    EXPECT_TRUE(calls.empty());   // no favorites.ini

    // Far longer than a usual line, to show that a name is neither cut nor split at some fixed
    // length.
    const std::string longName(3000, 'x');
    // Mixes the cases a list may hold: a line ending in CR and LF, an empty line, one ending in LF
    // alone, and a last line with no ending. Three names come out, without a stray CR and without
    // an empty name.
    std::ofstream(temp / "macros" / "favorites.ini", std::ios::binary)
        << "Hills/Rolling.dev\r\n\r\n" << longName << "\nLakes.dev";
    loader.LoadPlugins(PluginFolder());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"Hills/Rolling.dev", longName, "Lakes.dev"}));
}
