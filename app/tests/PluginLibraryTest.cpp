// The plug-in libraries as the program sees them: loaded with dlopen from the build's
// bin/plugins/devices, bound through their three exports, and their tables checked row by
// row against the libraries' device tables. Rows whose classes are not written yet are left
// out by the libraries; what they report must be the table in order with those rows skipped.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/loader/PluginLoader.h"
#include "app/tests/AppTestSupport.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/TXThreadPool.h"
#include "core/builder/ThreadedWorldBuilder.h"
#include "core/device/Device.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/GraphTraversal.h"

using namespace Tellurix;

namespace {

// One expected row of a library's device table. The checks compare tag over four characters, name
// as a whole string, and the three numbers exactly, with mask held against the record's
// packetMask.
struct TableRow {
    const char* tag;
    const char* name;
    int category;
    int mask;
    int hidden;
};

// Row order is part of what is tested, because the matching only moves forward through the table.
// CHGT has to stay first: the build test at the end of this suite asks the library for index 0 and
// expects that tag.
const TableRow kBriselTable[] = {
    {"CHGT", "Constant", 1, 4, 0},          {"GRAD", "Gradient", 1, 4, 0},
    {"IVRT", "Inverter", 4, 12, 0},         {"TCMB", "Arithmetic Combiner", 3, 4, 1},
    {"WARP", "Simple Displacement", 4, 4, 0}, {"RAMP", "Ramp", 4, 4, 0},
    {"HSPL", "Height Splitter", 4, 4, 0},   {"SELF", "Select Angle", 6, 4, 0},
    {"MSWC", "Router", 7, 0, 0},            {"U_MC", "Route Picker", 7, 0, 0},
    {"ANOI", "Add Noise", 4, 4, 0},         {"PROB", "Probability", 4, 4, 0},
    {"BIGA", "Bias/Gain", 4, 12, 0},        {"CGRD", "Radial Grad", 1, 4, 0},
    {"SWCH", "Switch", 7, 0, 0},            {"FLIP", "Flipper", 4, 4, 0},
    {"I_EQ", "Integer Equals", 17, 3, 0},   {"EQUA", "Equalizer", 4, 4, 0},
    {"CMB2", "Combiner", 3, 12, 0},         {"OLVW", "Overlay View", 2, 12, 0},
    {"SELC", "Select Convexity", 6, 4, 0},  {"COGR", "Colorize", 9, 8, 1},
    {"PRNO", "Normal-Map Maker", 9, 4, 0},  {"PRCS", "Channel Splitter", 9, 8, 0},
    {"PRCC", "Channel Combiner", 9, 8, 0},  {"PRLM", "Light-Map Maker", 9, 12, 0},
    {"BLUR", "Blur", 4, 4, 0},              {"EXPA", "Expander", 4, 4, 0},
    {"CELL", "Voronoi", 1, 4, 0},           {"SNOW", "Snow", 5, 4, 0},
    {"COER", "Coast Erosion", 5, 4, 0},     {"CHKP", "Checkpoint", 7, 4, 0},
    {"SELU", "Select Color", 6, 4, 0},      {"HCMB", "Height Chooser", 3, 4, 0},
    {"NORM", "Splat Converter", 9, 4, 0},
};

// The name Erosion occurs twice, under ERD2 and the hidden EROD, so a row is identified by its tag
// and not by its name.
const TableRow kCorvexTable[] = {
    {"BPRL", "Perlin Noise", 1, 4, 0},      {"FILI", "File Input", 1, 12, 0},
    {"OUTP", "Height Output", 2, 4, 0},     {"SPLT", "Splitter", 4, 4, 1},
    {"COMB", "Combiner", 3, 4, 1},          {"CHOS", "Chooser", 3, 12, 0},
    {"CLMP", "Clamp", 4, 4, 0},             {"MTRN", "Simple Transform", 4, 4, 0},
    {"TRCE", "Terrace", 4, 4, 0},           {"ERD2", "Erosion", 5, 4, 0},
    {"EWTH", "Thermal Weathering", 5, 4, 0}, {"HSEL", "Select Height", 6, 4, 0},
    {"SSEL", "Select Slope", 6, 4, 0},      {"PULL", "Pull-up", 7, 0, 0},
    {"P_BA", "Bank Selector", 17, 3, 0},    {"EROD", "Erosion", 5, 4, 1},
    {"APRL", "Advanced Perlin", 1, 4, 0},   {"PRBO", "Bitmap Output", 2, 8, 0},
    {"PRMO", "Mesh Output", 2, 4, 0},       {"COLG", "Color Generator", 1, 8, 0},
    {"COG2", "Colorizer", 9, 12, 0},
};

const TableRow kQuorvaneTable[] = {
    {"TFLI", "Tiled File Input", 1, 12, 0},
    {"PRTO", "Text Output", 2, 0, 0},
    {"PR_C", "Coverage Maker", 9, 4, 0},
};

const TableRow kVantrelTable[] = {
    {"CURV", "Curves", 4, 4, 0},
};

// Holds categories 16 and 17 only, which the menu test relies on when it picks the expected
// submenu from the category.
const TableRow kScalmirTable[] = {
    {"S_GN", "Scalar Generator", 16, 3, 0},   {"S_CP", "Scalar Clamp", 16, 3, 0},
    {"S_IN", "Scalar Inverter", 16, 3, 0},    {"SSPL", "Universal Splitter", 17, 3, 0},
    {"S_AR", "Scalar Arithmetic", 16, 3, 0},  {"S_CM", "Scalar Combiner", 16, 3, 0},
    {"I_GN", "Integer Generator", 17, 3, 0},  {"C_GN", "Coordinate Generator", 17, 3, 0},
};

// A test parameter. The table is a bare pointer that has lost its array length, so rows must equal
// the number of entries; the row walk uses it as its only bound.
struct LibraryCase {
    const char* file;
    const TableRow* table;
    int rows;
};

// googletest prints the parameter with this operator when it lists or fails a case, giving the
// library name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const LibraryCase& c) { return os << c.file; }

const LibraryCase kLibraries[] = {
    {"Brisel64", kBriselTable, 35},
    {"Corvex64", kCorvexTable, 21},
    {"Quorvane64", kQuorvaneTable, 3},
    {"Vantrel64", kVantrelTable, 1},
    {"Scalmir64", kScalmirTable, 8},
};

// TX_BIN_DIR must be a string literal, since it is joined to the next literal at compile time.
// Brisel64 gives the build directory followed by /plugins/devices/Brisel64.so.
std::string LibraryPath(const char* name) { return std::string(TX_BIN_DIR "/plugins/devices/") + name + ".so"; }

// The library's exports, loaded once per process and never unloaded (as the program does).
PluginExports Open(const char* name, void** module = nullptr) {
    // RTLD_NOW resolves every function the library needs here, so a missing one fails the load
    // instead of a later call. RTLD_LOCAL keeps the same-named exports of the libraries apart.
    // Opening a library again returns the module already loaded, and with no dlclose the function
    // pointers stay valid between tests.
    void* handle = dlopen(LibraryPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    // An ASSERT macro needs a function returning void, so the failure is only recorded here and
    // callers check the exports before using them.
    EXPECT_TRUE(handle) << dlerror();
    if (module) *module = handle;
    PluginExports e;
    if (!handle) return e;
    // dlsym answers null for a missing name. That is not reported here; the callers' assertions on
    // the pointers catch it.
    e.getHeaderVersion = reinterpret_cast<GetHeaderVersionFunction>(dlsym(handle, kGetHeaderVersionName));
    e.setupGlobalAccess = reinterpret_cast<SetupGlobalAccessFunction>(dlsym(handle, kSetupGlobalAccessName));
    e.getDevPlugin = reinterpret_cast<GetDevPluginFunction>(dlsym(handle, kGetDevPluginName));
    return e;
}

// Every record the library reports, asked the way the loader asks.
std::vector<DevPluginRecord> Report(const PluginExports& e) {
    std::vector<DevPluginRecord> out;
    DevPluginRecord r{};
    // The next index is the number of records so far, so the first false ends the list. The limit
    // of 100 stops the loop if a library never answers false.
    while (out.size() < 100 && e.getDevPlugin(static_cast<int>(out.size()), &r)) {
        out.push_back(r);
        // Cleared before each request so that a field the library leaves unset cannot keep the
        // previous row's value.
        r = DevPluginRecord{};
    }
    return out;
}

class PluginLibraryTest : public ::testing::TestWithParam<LibraryCase> {
protected:
    void SetUp() override {
        SetGlobalAccess(&host);
        host.appImpl.SetLogStream(std::tmpfile());
        exports = Open(GetParam().file);
        // A fatal failure in SetUp skips the test body but still runs TearDown, so the global
        // pointer is cleared in that case too.
        ASSERT_TRUE(exports.getHeaderVersion && exports.setupGlobalAccess && exports.getDevPlugin);
        // Needed in every SetUp: the library stays loaded from test to test, while each test has a
        // new host at its own address.
        exports.setupGlobalAccess(&host);
    }
    // Runs before the fixture's members are destroyed, so the global pointer never outlives host.
    void TearDown() override { SetGlobalAccess(nullptr); }
    HostGlobalAccess host;
    PluginExports exports;
};

} // namespace

TEST_P(PluginLibraryTest, HeaderVersionIs16) { EXPECT_EQ(exports.getHeaderVersion(), 16); }

// Walks the records with one cursor into the table. If a library reports CHGT and then IVRT, the
// cursor passes GRAD and stops at row 2. A repeated or out-of-order tag finds no match ahead, so
// the cursor reaches lib.rows and the test fails.
TEST_P(PluginLibraryTest, ReportedRowsAreTheTableInOrder) {
    const LibraryCase& lib = GetParam();
    std::vector<DevPluginRecord> records = Report(exports);
    ASSERT_LE(static_cast<int>(records.size()), lib.rows);
    int row = 0;
    for (const DevPluginRecord& r : records) {
        // The comparison below reads only four characters, so the terminator is checked separately
        // before the tag is printed as a string.
        ASSERT_EQ(r.tag[4], 0);
        // Rows not written yet are skipped; the rest keep their order.
        while (row < lib.rows && std::strncmp(lib.table[row].tag, r.tag, 4) != 0) ++row;
        ASSERT_LT(row, lib.rows) << r.tag << " is not in the table, or out of order";
        // Stepping past the matched row keeps a second record with the same tag from matching it
        // again.
        const TableRow& want = lib.table[row++];
        SCOPED_TRACE(want.tag);
        // A terminator must lie inside the array, or the string comparison that follows would read
        // beyond it.
        ASSERT_TRUE(std::memchr(r.name, 0, sizeof r.name));
        EXPECT_STREQ(r.name, want.name);
        EXPECT_EQ(r.category, want.category);
        EXPECT_EQ(r.packetMask, want.mask);
        EXPECT_EQ(r.hidden, want.hidden);

        // Each create call gives a distinct device of the row's type; the library destroys it.
        ASSERT_TRUE(r.create && r.destroy);
        Device* a = r.create();
        // Made while the first device is still alive, so differing addresses prove two objects;
        // after a destroy the allocator could hand out the same address again.
        Device* b = r.create();
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        EXPECT_STREQ(a->GetTag(), want.tag);
        EXPECT_STREQ(b->GetTypeName(), want.name);
        // The device itself must carry the record's destroy function, so that an owner without the
        // record can still release it through the library.
        EXPECT_EQ(a->GetIdentity().destroy, r.destroy);
        r.destroy(a);
        r.destroy(b);
    }
    // destroy has to accept null and simply return.
    if (!records.empty()) records[0].destroy(nullptr);

    // The strip beside the library holds one icon per reported row.
    IconStripImage strip;
    bool hasStrip = LoadIconStrip(IconStripPathFor(LibraryPath(lib.file)), strip);
    // A strip must exist exactly when the library reports something; a library with no rows must
    // have none.
    EXPECT_EQ(hasStrip, !records.empty());
    if (hasStrip) {
        EXPECT_EQ(strip.height, 32);
        EXPECT_EQ(strip.IconCount(), static_cast<int>(records.size()));
    }
}

TEST_P(PluginLibraryTest, OutOfRangeAndNullRecordAnswerFalseAndTouchNothing) {
    const int present = static_cast<int>(Report(exports).size());
    // The first value is the index just past the reported rows. With 30 of 35 rows reported, 30,
    // 35 and 36 are all asked and must all be refused; with none skipped, the first two values
    // coincide. The extreme integers catch index arithmetic that overflows.
    for (int index : {present, GetParam().rows, GetParam().rows + 1, -1, INT_MIN, INT_MAX}) {
        DevPluginRecord r;
        // A non-zero pattern makes any write show up, even one that only clears the record.
        std::memset(&r, 0xA5, sizeof r);
        DevPluginRecord before = r;
        EXPECT_FALSE(exports.getDevPlugin(index, &r)) << "index " << index;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "index " << index;
    }
    // Index 0 is a valid row whenever the library reports any, so here the null pointer alone must
    // cause the refusal.
    EXPECT_FALSE(exports.getDevPlugin(0, nullptr));
}

// The name function ends each test name with the library, as in HeaderVersionIs16/Brisel64.
// googletest requires these suffixes to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Libraries, PluginLibraryTest, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.file); });

// Constant made through Brisel64's table, built by the threaded builder in a world, and
// destroyed by the world through the library's destroy function.
TEST(PluginLibraryConstant, BuildInAWorldGivesItsHeight) {
    HostGlobalAccess host;
    SetGlobalAccess(&host);
    host.appImpl.SetLogStream(std::tmpfile());
    host.poolImpl.Start(2, TXThreadPool::kPriorityNormal);
    PluginExports e = Open("Brisel64");
    ASSERT_TRUE(e.getDevPlugin);
    e.setupGlobalAccess(&host);
    DevPluginRecord r{};
    ASSERT_TRUE(e.getDevPlugin(0, &r));
    ASSERT_STREQ(r.tag, "CHGT");
    {
        // The inner scope destroys the builder, world and results before the pool stops and the
        // global pointer is cleared. The results are declared ahead of the world, so they also
        // outlive it.
        BuildResultSet results;
        DeviceWorld world;
        world.SetResultSet(0, &results);
        Device* constant = r.create();
        ASSERT_TRUE(constant);
        // The world owns the device from here on, which is why the test never calls r.destroy
        // itself.
        ASSERT_TRUE(world.AddDevice(constant));
        Parameter* height = constant->Parameters().Find("Height");
        ASSERT_TRUE(height);
        // 0.375 is 3/8 and exact in binary floating point, so the cells can be compared for
        // equality without a tolerance.
        height->value.f = 0.375f;

        ThreadedWorldBuilder builder(&world);
        builder.SetPool(&host.poolImpl);
        BuildContext context(&builder, &results);
        context.area.SetExtents(0.0f, 0.0f, 2.0f, 1.0f);
        context.area.SetSize(129, 65);
        BuildQueue queue;
        // The queue is filled from the world, so the device has to be added first.
        ASSERT_TRUE(queue.CollectWorld(world));
        builder.Build(queue, context);
        EXPECT_TRUE(world.IsBuilt(constant, 0));
        HFieldRef out = CastToHField(results.doGetDevice(constant).GetPacket(RESULT_SLOT_OUTPUT, 0));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->CellCount(), 129u * 65u);
        for (uint64_t i = 0; i < out->CellCount(); ++i) ASSERT_EQ(out->cells[i], 0.375f) << "cell " << i;
        EXPECT_STREQ(out->GetTag(), "Constant: slot 0");
        // Drops the test's reference to the field before the world that produced it is cleared.
        out.Reset();
        // Destroys the device while the library's host and the pool are still in place; the result
        // set is detached afterwards, while it still exists.
        world.Clear();
        world.SetResultSet(0, nullptr);
    }
    host.poolImpl.Stop();
    SetGlobalAccess(nullptr);
}

namespace {

// A library whose every device type is written has its whole table: every row at its own
// index, none skipped, each with a maker whose devices carry the row's tag and name.
void ExpectWholeTable(const char* file, const TableRow* table, int rows) {
    // Unlike the in-order check, row i is requested at index i directly, so a skipped row fails at
    // once instead of shifting the later ones.
    HostGlobalAccess host;
    SetGlobalAccess(&host);
    host.appImpl.SetLogStream(std::tmpfile());
    PluginExports e = Open(file);
    ASSERT_TRUE(e.getHeaderVersion && e.getDevPlugin && e.setupGlobalAccess);
    EXPECT_EQ(e.getHeaderVersion(), 16);
    e.setupGlobalAccess(&host);
    for (int i = 0; i < rows; ++i) {
        const TableRow& want = table[i];
        SCOPED_TRACE(want.tag);
        DevPluginRecord r{};
        ASSERT_TRUE(e.getDevPlugin(i, &r)) << "row " << i << " has no maker";
        // Takes exactly four characters, so the comparison does not depend on the terminator,
        // which the next line checks.
        EXPECT_EQ(std::string(r.tag, 4), want.tag);
        EXPECT_EQ(r.tag[4], 0);
        EXPECT_STREQ(r.name, want.name);
        EXPECT_EQ(r.category, want.category);
        EXPECT_EQ(r.packetMask, want.mask);
        EXPECT_EQ(r.hidden, want.hidden);
        ASSERT_TRUE(r.create && r.destroy);
        Device* d = r.create();
        ASSERT_TRUE(d);
        EXPECT_STREQ(d->GetTag(), want.tag);
        EXPECT_STREQ(d->GetTypeName(), want.name);
        r.destroy(d);
    }
    // The index after the last row must be refused, which shows the library has no rows beyond the
    // table.
    DevPluginRecord past{};
    EXPECT_FALSE(e.getDevPlugin(rows, &past));
    SetGlobalAccess(nullptr);
}

} // namespace

// The count must follow the table. If the library and table gain a row but 21 stays, index 21
// answers true and the final check fails.
TEST(PluginLibraryCorvex, AllTwentyOneRowsAtTheirIndices) { ExpectWholeTable("Corvex64", kCorvexTable, 21); }

TEST(PluginLibraryQuorvane, AllThreeRowsAtTheirIndices) { ExpectWholeTable("Quorvane64", kQuorvaneTable, 3); }

TEST(PluginLibraryScalmir, AllEightRowsAtTheirIndices) { ExpectWholeTable("Scalmir64", kScalmirTable, 8); }

// The program's catalogue, filled from every library in bin/plugins/devices, lists the types
// of Quorvane64 and Scalmir64 in their menus and on the parts bar, each with an icon of its
// library's strip.
class LibraryCatalogue : public apptest::AppFixture {
protected:
    // The menu item of the type: its slot's menu, or null when it is not in a menu.
    const DeviceMenuItem* MenuItemFor(int32_t command) {
        for (const DeviceMenuItem& item : catalogue.MenuItems())
            if (item.command == command) return &item;
        return nullptr;
    }
    // Follows each type from tag to command, then from the command to its record and menu item,
    // and from the tag to its parts bar entry and image.
    void ExpectListedWithIcons(const TableRow* table, int rows) {
        for (int i = 0; i < rows; ++i) {
            const TableRow& want = table[i];
            SCOPED_TRACE(want.tag);
            const int32_t command = catalogue.CommandForTag(want.tag);
            ASSERT_GT(command, 0);
            const DevPluginRecord* r = catalogue.RecordForCommand(command);
            ASSERT_TRUE(r);
            EXPECT_STREQ(r->name, want.name);
            EXPECT_TRUE(MenuItemFor(command));
            // The loop does not stop at a match, so if a tag were listed twice the last entry
            // would be the one checked.
            const PartsBarEntry* entry = nullptr;
            for (const PartsBarEntry& e : catalogue.PartsBar())
                if (e.Tag() == want.tag) entry = &e;
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->Name(), want.name);
            // Checked before the cast, because a negative index would turn into a huge unsigned
            // value.
            ASSERT_GE(entry->button.image, 0);
            ASSERT_LT(static_cast<size_t>(entry->button.image), catalogue.Images().size());
            EXPECT_EQ(catalogue.Images()[static_cast<size_t>(entry->button.image)].source, CatalogueImage::LibraryIcon);
        }
    }
};

TEST_F(LibraryCatalogue, QuorvaneListsTheThreeTypesWithTheirIcons) { ExpectListedWithIcons(kQuorvaneTable, 3); }

// Category 16 lands in Parameters > Scalar Operations, 17 in Parameters > Parameter
// Operations.
TEST_F(LibraryCatalogue, ScalmirFilesItsTypesUnderTheParametersMenus) {
    // A fatal failure in the helper returns only from the helper, so the loop below still runs and
    // needs its own null check on the item.
    ExpectListedWithIcons(kScalmirTable, 8);
    for (const TableRow& want : kScalmirTable) {
        SCOPED_TRACE(want.tag);
        const DeviceMenuItem* item = MenuItemFor(catalogue.CommandForTag(want.tag));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->slot.menu, DeviceMenu::ParameterDevices);
        // S_GN, category 16, is expected in submenu 2, and SSPL, category 17, in submenu 1.
        EXPECT_EQ(item->slot.submenu, want.category == 16 ? 2 : 1);
    }
}
