/*
 * Checks that a world's record reads back as the same world, and how the reader treats old
 * versions, bad links, damaged bytes and failing streams. A test either builds a DeviceWorld and
 * turns it into bytes with Save, or puts a record together from an OldWorld whose body it appends
 * in the order the reader expects. Load then reads the bytes, the outcome showing in its return
 * value or exception, in GetRecordError and in the messages collected by ui.boxTexts. Devices get
 * new ids on loading, so the tests recognise them by position and value. The last tests leave the
 * record aside as subject and use Capture and RestoreFrom, comparing worlds by fields, routes or
 * saved bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/tests/FieldValues.h"
#include "core/tests/WorldRecordTestBytes.h"
#include "core/tests/WorldRecordTestDevices.h"
#include "core/world/DeviceWorld.h"
#include "core/world/WorldImage.h"

using namespace Tellurix;
using txtest::Bytes;
using txtest::Link;
using txtest::OldRecord;
using txtest::OldWorld;
using txtest::TestDevice;

namespace {

// Compared as a whole with the entries of ui.boxTexts, so the part before the bar has to match
// too.
const char* kLinkError = "Error|Error reconstructing Device Linkages; Will attempt to continue";

// The global pointers refer to the members host and ui. Worlds local to a test body are destroyed
// before TearDown runs, so their devices still find both services while they go, and the pointers
// are reset before the members end.
struct WorldRecordFixture : ::testing::Test {
    HostGlobalAccess host;
    ScriptedUI ui;
    void SetUp() override {
        SetGlobalAccess(&host);
        SetUIServices(&ui);
        txtest::RegisterTestDevices(host.deviceImpl);
    }
    void TearDown() override {
        SetUIServices(nullptr);
        SetGlobalAccess(nullptr);
    }

    // The value travels in the device's record and serves as its mark after a load, when the id is
    // a different one.
    TestDevice* Add(DeviceWorld& w, const char* tag, int32_t value = 0) {
        TestDevice* d = txtest::MakeTestDevice(host.deviceImpl, tag, value);
        w.AddDevice(d);
        return d;
    }
    // Uses EXPECT_TRUE because the ASSERT macros need a function returning void. After a failed
    // save the test goes on with whatever was written.
    static std::string Save(DeviceWorld& w) {
        std::ostringstream os(std::ios::binary);
        BinaryWriter out(os);
        EXPECT_TRUE(w.Save(out)) << w.GetRecordError();
        return os.str();
    }
    // Without a list the world is emptied first and replaced by the record; with a list the record
    // is added to what is there, and the list receives the new devices. The stream reads from the
    // caller's string, which a temporary such as bytes.substr(0, n) outlives long enough, until
    // the call ends.
    static bool Load(DeviceWorld& w, const std::string& bytes, std::vector<Device*>* list = nullptr) {
        MemoryInputStream is(bytes.data(), bytes.size());
        BinaryReader in(is);
        if (list) return w.Load(in, list);
        return w.ClearAndLoad(in);
    }
    // The cast relies on the world holding nothing but test devices, and the index is not checked.
    // Tests that could come up short therefore assert DeviceCount first.
    static TestDevice* At(DeviceWorld& w, int i) { return static_cast<TestDevice*>(w.Devices()[static_cast<size_t>(i)]); }
    // The device and port index/kind that a port is linked to.
    static bool LinkedTo(const Port* p, const Device* owner, int index, int kind) {
        // Looks from the end that holds a single link, such as an input, mask or parameter port;
        // an output has a FanOut list instead. An unlinked port gives a null here and so false.
        const Port* other = p->GetConnectedPort();
        // Both start at -1, so a lookup that fails cannot match an expected index or kind.
        int i = -1, k = -1;
        return other && other->GetOwner() == owner && owner->FindPort(other, &i, &k) && i == index && k == kind;
    }
    std::string Record(const char* tag, int32_t value, int x = 0) {
        // The device joins no world, so the pointer owns it, and it has to go through DeleteSelf
        // rather than a plain delete.
        std::unique_ptr<Device, void (*)(Device*)> d(txtest::MakeTestDevice(host.deviceImpl, tag, value),
                                                      [](Device* p) { p->DeleteSelf(); });
        d->SetPosition({x, 7});
        return txtest::DeviceRecord(*d);
    }
};

// ---- version 30 ----------------------------------------------------------------------------

void BuildRichWorld(WorldRecordFixture& f, DeviceWorld& w) {
    // The order of these calls fixes the device indices the tests use: gen 0, flt 1, cmb 2, mtr 3,
    // gen2 4. An ASSERT that fails here leaves this function only; the calling test carries on.
    TestDevice* gen = f.Add(w, "TGEN", 11);
    TestDevice* flt = f.Add(w, "TFLT", 22);
    TestDevice* cmb = f.Add(w, "TCMB", 33);
    TestDevice* mtr = f.Add(w, "MTRN", 44);
    TestDevice* gen2 = f.Add(w, "TGEN", 55);
    gen->SetPosition({-100, 40});
    cmb->SetName("Blend two");
    ASSERT_TRUE(w.Connect(gen->Outputs()[0], flt->Inputs()[0], false));
    ASSERT_TRUE(w.Connect(gen->Outputs()[0], cmb->Inputs()[1], false));
    ASSERT_TRUE(w.Connect(flt->Outputs()[0], cmb->Inputs()[0], false));
    ASSERT_TRUE(w.Connect(cmb->Outputs()[1], &mtr->MaskPort(), false));
    // Device 4 feeds device 3, and device 2 feeds device 4 through a parameter port below. Links
    // thus run against the device order, which a reader that linked while still reading devices
    // could not handle.
    ASSERT_TRUE(w.Connect(gen2->Outputs()[0], mtr->Inputs()[0], false));
    ASSERT_TRUE(w.Connect(cmb->Outputs()[0], gen2->ParameterPorts()[0], false));

    w.fields.settings = WorldSettings{2.5f, -0.25f, 1, 0, 1, 1};
    w.fields.waterLevel = 0.3f;
    w.fields.showWater = true;
    w.fields.useWorldFileFolder = false;
    w.fields.pathFolder = "/data/maps/";
    w.fields.showInfoOnOpen = true;
    w.fields.author = "A. Cartographer";
    // The length is given because the text holds a zero byte: 19 characters before it, the zero,
    // and the exclamation mark make 21. Built from the literal alone the string would stop at 19,
    // and the test would no longer show that a text is stored by length.
    w.fields.description = std::string("Ridges\r\nand valleys\0!", 21);
    w.fields.autoSaveSession = true;
    w.worldId = 0x1234567800000009ull;
    w.fields.lightDirection[0] = 0.5f;
    w.fields.lightDirection[1] = -0.5f;
    w.fields.lightDirection[2] = 0.7f;
    w.fields.saveMemory = 1;

    RenderExtent second("Detail", 0.25f, 0.25f, 0.75f, 0.5f, 1024);
    second.flags = 1;
    second.tiledData.tilesX = 3;
    second.tiledData.tilesY = 2;
    second.tiledData.selection.Resize(3, 2);
    // The last tile of the 3 x 2 grid: swapping columns and rows would put it outside.
    second.tiledData.selection.Set(2, 1, true);
    w.AddExtent(second);
    w.fields.activeExtent = 1;

    DeviceGroup g1;
    g1.x0 = 1;
    g1.y0 = 2;
    g1.x1 = 30;
    g1.y1 = 40;
    g1.name = "Inputs";
    g1.description = "what comes in";
    g1.colour = 0x336699;
    g1.opacity = 200;
    g1.floating = true;
    w.fields.groups.push_back(g1);
    // Only the name is set, so that the load can be checked for carrying default values too, such
    // as the opacity of 128.
    DeviceGroup g2;
    g2.name = "Empty";
    w.fields.groups.push_back(g2);

    int32_t p0 = w.AddRoutePoint({10, 20});
    int32_t p1 = w.AddRoutePoint({30, 40});
    int32_t p2 = w.AddRoutePoint({50, 60});
    // With -1 as position each point goes to the end of the route, so this route lists p0 and then
    // p1.
    w.InsertRoutePoint(gen->Outputs()[0], flt->Inputs()[0], p0, -1);
    w.InsertRoutePoint(gen->Outputs()[0], flt->Inputs()[0], p1, -1);
    // The ends are named mask port first, output second. The test looks the route up the other way
    // round after loading, so a route has to be found whichever end comes first.
    w.InsertRoutePoint(&mtr->MaskPort(), cmb->Outputs()[1], p2, -1);
}

// Saves the rich world, checks a few fixed offsets in the bytes, loads them into a second world
// and compares part by part. The final comparison of bytes covers what the single checks leave
// out.
TEST_F(WorldRecordFixture, Version30RoundTripIsIdenticalButForDeviceIds) {
    DeviceWorld w;
    BuildRichWorld(*this, w);
    std::vector<int32_t> oldIds;
    for (Device* d : w.Devices()) oldIds.push_back(d->GetId());
    const std::string first = Save(w);

    // Eight letters of signature, then the version byte, 0x1e being 30. The length is given to
    // both sides as 9 so that the version is compared too.
    ASSERT_EQ(first.substr(0, 9), std::string("SPRWorld\x1e", 9));
    EXPECT_EQ(txtest::U32At(first, 9), 2049u);   // the writing program's version code
    EXPECT_EQ(txtest::U32At(first, 13), 5u);
    // formatWord follows the three texts and autoSaveSession
    size_t at = 44 + 2 + w.fields.pathFolder.size() + 1 + 2 + w.fields.author.size() + 2 + w.fields.description.size() + 1;
    // Each text takes a two-byte length and its characters. With texts of 11, 15 and 21 characters
    // the sum is 44 + 13 + 1 + 17 + 23 + 1 = 99, so formatWord lies at 99 and the world id at 103.
    EXPECT_EQ(txtest::U32At(first, at), 1u);
    EXPECT_EQ(txtest::U64At(first, at + 4), w.worldId);

    DeviceWorld back;
    ASSERT_TRUE(Load(back, first)) << back.GetRecordError();
    EXPECT_FALSE(back.IsLoading());
    ASSERT_EQ(back.DeviceCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(At(back, i)->value, At(w, i)->value);
        // Loading hands out new ids, even though the record holds the old ones. Code that needs to
        // find a device again after a load cannot go by its id.
        EXPECT_NE(back.Devices()[i]->GetId(), oldIds[i]);
        EXPECT_EQ(back.Devices()[i]->GetWorld(), &back);
        // Exactly one notice per device: a 0 would mean it was forgotten, a 2 that it was told
        // twice.
        EXPECT_EQ(At(back, i)->addedLoaded, 1);
    }
    EXPECT_STREQ(back.Devices()[2]->GetName(), "Blend two");
    EXPECT_EQ(back.Devices()[0]->GetPosition(), (IntPoint{-100, 40}));
    EXPECT_TRUE(LinkedTo(back.Devices()[1]->Inputs()[0], back.Devices()[0], 0, PK_OUTPUT));
    EXPECT_TRUE(LinkedTo(back.Devices()[2]->Inputs()[1], back.Devices()[0], 0, PK_OUTPUT));
    EXPECT_TRUE(LinkedTo(back.Devices()[2]->Inputs()[0], back.Devices()[1], 0, PK_OUTPUT));
    EXPECT_TRUE(LinkedTo(&back.Devices()[3]->MaskPort(), back.Devices()[2], 1, PK_OUTPUT));
    EXPECT_TRUE(LinkedTo(back.Devices()[3]->Inputs()[0], back.Devices()[4], 0, PK_OUTPUT));
    EXPECT_TRUE(LinkedTo(back.Devices()[4]->ParameterPorts()[0], back.Devices()[2], 0, PK_OUTPUT));
    // The generator feeds the filter and the combiner. A count of two also rules out a link made
    // twice.
    EXPECT_EQ(back.Devices()[0]->Outputs()[0]->FanOut().size(), 2u);

    EXPECT_EQ(back.fields.settings, w.fields.settings);
    EXPECT_EQ(back.fields.waterLevel, w.fields.waterLevel);
    EXPECT_TRUE(back.fields.showWater);
    EXPECT_FALSE(back.fields.useWorldFileFolder);
    EXPECT_EQ(back.fields.pathFolder, w.fields.pathFolder);
    EXPECT_TRUE(back.fields.showInfoOnOpen);
    EXPECT_EQ(back.fields.author, w.fields.author);
    EXPECT_EQ(back.fields.description, w.fields.description);
    EXPECT_TRUE(back.fields.autoSaveSession);
    EXPECT_EQ(back.worldId, w.worldId);
    EXPECT_EQ(back.fields.formatWord, 1);
    EXPECT_EQ(back.fields.extents, w.fields.extents);
    EXPECT_EQ(back.fields.activeExtent, 1);
    EXPECT_EQ(back.fields.lightDirection[2], 0.7f);
    EXPECT_EQ(back.fields.saveMemory, 1);
    ASSERT_EQ(back.fields.groups.size(), 2u);
    EXPECT_EQ(back.fields.groups[0].description, "what comes in");
    EXPECT_EQ(back.fields.groups[0].opacity, 200);
    EXPECT_TRUE(back.fields.groups[0].floating);
    EXPECT_EQ(back.fields.groups[1].opacity, 128);
    WireRoute* r = back.FindRoute(back.Devices()[0]->Outputs()[0], back.Devices()[1]->Inputs()[0]);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->points.size(), 2u);
    EXPECT_EQ(back.routePoints[r->points[1]].x, 30);
    ASSERT_NE(back.FindRoute(back.Devices()[2]->Outputs()[1], &back.Devices()[3]->MaskPort()), nullptr);

    // With the ids put back, a second save gives the same bytes.
    for (int i = 0; i < 5; ++i) back.Devices()[i]->SetId(oldIds[i]);
    EXPECT_EQ(Save(back), first);
}

// The target already has five devices, one link and two route points. Record index 0 therefore has
// to become device 5, and the record's point 0 has to become point 2; without the shift the new
// link and route would attach to the devices that were there before.
TEST_F(WorldRecordFixture, ImportAppendsAndOffsetsIndices) {
    DeviceWorld src;
    TestDevice* a = Add(src, "TGEN", 1);
    TestDevice* b = Add(src, "TFLT", 2);
    ASSERT_TRUE(src.Connect(a->Outputs()[0], b->Inputs()[0], false));
    src.InsertRoutePoint(a->Outputs()[0], b->Inputs()[0], src.AddRoutePoint({5, 5}), -1);
    src.AddExtent(RenderExtent("Imported", 0, 0, 4, 4, 256));
    src.worldId = 0x1111111100000001ull;
    const std::string bytes = Save(src);

    DeviceWorld w;
    for (int i = 0; i < 5; ++i) Add(w, "TFLT", 100 + i);
    ASSERT_TRUE(w.Connect(w.Devices()[0]->Outputs()[0], w.Devices()[1]->Inputs()[0], false));
    w.InsertRoutePoint(w.Devices()[0]->Outputs()[0], w.Devices()[1]->Inputs()[0], w.AddRoutePoint({1, 1}), -1);
    w.InsertRoutePoint(w.Devices()[0]->Outputs()[0], w.Devices()[1]->Inputs()[0], w.AddRoutePoint({2, 2}), -1);
    w.worldId = 0x2222222200000007ull;

    // Starts with a stray entry to show that Load empties the list: two entries are expected
    // afterwards, not three.
    std::vector<Device*> list{nullptr};
    ASSERT_TRUE(Load(w, bytes, &list)) << w.GetRecordError();
    ASSERT_EQ(w.DeviceCount(), 7);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], w.Devices()[5]);
    EXPECT_EQ(list[1], w.Devices()[6]);
    EXPECT_EQ(At(w, 5)->value, 1);
    EXPECT_TRUE(LinkedTo(w.Devices()[6]->Inputs()[0], w.Devices()[5], 0, PK_OUTPUT));
    EXPECT_TRUE(LinkedTo(w.Devices()[1]->Inputs()[0], w.Devices()[0], 0, PK_OUTPUT));
    // An import leaves the target's own id alone, while a cleared load takes the id of the record.
    EXPECT_EQ(w.worldId, 0x2222222200000007ull);
    ASSERT_EQ(w.ExtentCount(), 2);   // the record's list replaced the world's
    EXPECT_STREQ(w.fields.extents[1].name, "Imported");
    WireRoute* r = w.FindRoute(w.Devices()[5]->Outputs()[0], w.Devices()[6]->Inputs()[0]);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->points.size(), 1u);
    EXPECT_EQ(r->points[0], 2);   // after the two points already there
    EXPECT_EQ(w.routePoints[2].x, 5);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(At(w, i)->addedLoaded, 1) << i;   // every device is told
}

// ---- old versions ----------------------------------------------------------------------------

struct OldWorldFixture : WorldRecordFixture {
    // A world that was loaded before: the reader must not keep any of its state by accident.
    void Prepare(DeviceWorld& w) {
        // Marks that differ from what the old records hold. A test can then tell a field that was
        // read from one that the version does not carry: version 6 leaves 0.25, 0.3 and 9.0
        // standing, version 24 sets the base to 0.
        w.fields.settings.elevationBase = 0.25f;
        w.fields.waterLevel = 0.3f;
        w.fields.lightDirection[0] = 9.0f;
        w.worldId = 0x4444444400000004ull;
    }
    // Device 0 is the generator and device 1 the filter, the indices that the links and routes in
    // the bodies refer to. The body is left for the test to add, since its layout depends on the
    // version.
    OldWorld TwoDevices(int version) {
        OldWorld o;
        o.version = version;
        o.devices = Record("TGEN", 1) + Record("TFLT", 2);
        o.deviceCount = 2;
        return o;
    }
};

// The oldest version accepted. Its body holds nothing but the links and the zero byte that ends
// them; the extent comes from the header, where y1 becomes 2 + 4 = 6 from the width instead of 2 +
// 2 = 4 from the height.
TEST_F(OldWorldFixture, Version6) {
    OldWorld o = TwoDevices(6);
    Bytes body;
    Link(body, 6, 0, 0, 1, 0);
    body.u8(0);
    o.body = body.data;
    DeviceWorld w;
    Prepare(w);
    ASSERT_TRUE(Load(w, OldRecord(o))) << w.GetRecordError();
    ASSERT_EQ(w.DeviceCount(), 2);
    EXPECT_TRUE(LinkedTo(w.Devices()[1]->Inputs()[0], w.Devices()[0], 0, PK_OUTPUT));
    EXPECT_FLOAT_EQ(w.fields.settings.elevationRange, 0.5f);
    EXPECT_EQ(w.fields.settings.allowNonSquare, 0);
    EXPECT_EQ(w.fields.settings.integerRatiosOnly, 1);
    EXPECT_EQ(w.fields.settings.unitSystem, 0);
    EXPECT_EQ(w.fields.settings.realElevationUnits, 0);
    EXPECT_EQ(w.fields.settings.elevationBase, 0.25f);   // not carried before version 24
    EXPECT_EQ(w.fields.waterLevel, 0.3f);
    EXPECT_EQ(w.worldId, 0xABCDEFABCDEF0001ull);
    EXPECT_TRUE(w.fields.useWorldFileFolder);
    ASSERT_EQ(w.ExtentCount(), 1);   // the header's extent in place of the default one
    EXPECT_STREQ(w.fields.extents[0].name, "Main Extents");
    EXPECT_EQ(w.fields.extents[0].x0, 1.0f);
    EXPECT_EQ(w.fields.extents[0].y0, 2.0f);
    EXPECT_EQ(w.fields.extents[0].x1, 5.0f);   // width stored as 4 x 256
    EXPECT_EQ(w.fields.extents[0].y1, 6.0f);   // made square: no non-square extents before version 11
    EXPECT_EQ(w.fields.extents[0].resolution, 512);
    EXPECT_EQ(w.fields.extents[0].tiledData, TiledBuildData());
    EXPECT_EQ(w.fields.activeExtent, 0);
    EXPECT_EQ(w.fields.lightDirection[0], 9.0f);
}

// Old records number ports that have since changed. The reader has to translate or drop such links
// quietly, as ui.boxTexts must stay empty, unlike for a link that is simply wrong.
TEST_F(OldWorldFixture, Version9LinksAndTheirFixUps) {
    OldWorld o;
    o.version = 9;
    // Here the width is stored as it is, not multiplied by 256 as in version 6, so x1 is expected
    // at 1 + 2.5 = 3.5.
    o.width = 2.5f;
    o.devices = Record("TGEN", 1) + Record("MTRN", 2) + Record("TRCE", 3) + Record("TGEN", 4);
    o.deviceCount = 4;
    Bytes body;
    Link(body, 9, 0, 0, 1, 1);   // MTRN input 1: its mask port now
    Link(body, 9, 0, 0, 2, 2);   // TRCE input 2: gone, dropped silently
    Link(body, 9, 3, 0, 2, 0);
    Link(body, 9, 3, 0, 1, 0);
    body.u8(0);
    o.body = body.data;
    DeviceWorld w;
    ASSERT_TRUE(Load(w, OldRecord(o))) << w.GetRecordError();
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_TRUE(LinkedTo(&w.Devices()[1]->MaskPort(), w.Devices()[0], 0, PK_OUTPUT));
    // The dropped link must not land on the input next to it. The FanOut count of device 0 checked
    // below confirms this from the other end: the link to the mask port alone remains.
    EXPECT_EQ(w.Devices()[2]->Inputs()[1]->GetConnectedPort(), nullptr);
    EXPECT_TRUE(LinkedTo(w.Devices()[2]->Inputs()[0], w.Devices()[3], 0, PK_OUTPUT));
    EXPECT_TRUE(LinkedTo(w.Devices()[1]->Inputs()[0], w.Devices()[3], 0, PK_OUTPUT));
    EXPECT_EQ(w.Devices()[0]->Outputs()[0]->FanOut().size(), 1u);
    EXPECT_EQ(w.fields.extents[0].x1, 3.5f);
    EXPECT_EQ(w.fields.settings.integerRatiosOnly, 1);
    EXPECT_FLOAT_EQ(w.fields.settings.elevationRange, 0.5f);
}

// The group record of this version ends after the name. Description, floating and opacity have to
// take their defaults, and reading them from the bytes would run past the group.
TEST_F(OldWorldFixture, Version12GroupsAndSquareFirstExtent) {
    OldWorld o = TwoDevices(12);
    o.allowNonSquare = 0;
    Bytes body;
    body.u8(0);
    body.u32(1).i32(0x112233).f32(0).f32(0).f32(10).f32(10).str32("Group");   // no description yet
    o.body = body.data;
    DeviceWorld w;
    w.fields.extents[0].x1 = 3.0f;   // a cleared world resets it; this checks nothing leaks through
    ASSERT_TRUE(Load(w, OldRecord(o))) << w.GetRecordError();
    EXPECT_EQ(w.fields.settings.unitSystem, 1);
    EXPECT_EQ(w.fields.settings.realElevationUnits, 0);
    EXPECT_EQ(w.fields.settings.allowNonSquare, 0);
    EXPECT_EQ(w.fields.settings.integerRatiosOnly, 0);
    EXPECT_FLOAT_EQ(w.fields.settings.elevationRange, 0.5f);
    ASSERT_EQ(w.fields.groups.size(), 1u);
    EXPECT_EQ(w.fields.groups[0].name, "Group");
    EXPECT_EQ(w.fields.groups[0].description, "");
    EXPECT_FALSE(w.fields.groups[0].floating);
    EXPECT_EQ(w.fields.groups[0].opacity, 128);
    EXPECT_EQ(w.fields.groups[0].colour, 0x112233);
    ASSERT_EQ(w.ExtentCount(), 1);
    EXPECT_EQ(w.fields.extents[0].x1, 5.0f);   // the header's 4 x 2 extent made square
    EXPECT_EQ(w.fields.extents[0].y1, 6.0f);
}

TEST_F(OldWorldFixture, HeaderExtentOpensActiveOnAClearedLoadAndFollowsOnImport) {
    // x0 1, y0 2, width 4, height 2; grid 300 x 200 from version 14.
    struct Case { int version; uint8_t allowNonSquare; float y1; int32_t resolution; };
    // y1 is 2 + 2 = 4 where the height is kept and 2 + 4 = 6 where the width replaces it. Versions
    // 13 and 18 keep it because the flag is 1, versions 11 and 14 are squared because it is 0, and
    // versions 6 and 9 are squared in spite of their 1. The resolution of 300 is the larger side
    // of the grid.
    const Case cases[] = {{6, 1, 6.0f, 512},  {9, 1, 6.0f, 512},  {11, 0, 6.0f, 512},
                          {13, 1, 4.0f, 512}, {14, 0, 6.0f, 300}, {18, 1, 4.0f, 300}};
    for (const Case& c : cases) {
        OldWorld o = TwoDevices(c.version);
        o.allowNonSquare = c.allowNonSquare;   // versions 6 to 9 never allow non-square extents
        Bytes body;
        body.u8(0);
        if (c.version >= 11) body.u32(0);   // no groups
        o.body = body.data;
        const std::string record = OldRecord(o);

        DeviceWorld w;
        w.AddExtent(RenderExtent("Before", 0, 0, 1, 1, 64));
        // Makes a second extent the active one. After the load a single extent is left, so an
        // index still at 1 would point past the list; the load has to put it back to 0.
        w.fields.activeExtent = 1;
        ASSERT_TRUE(Load(w, record)) << c.version << ": " << w.GetRecordError();
        ASSERT_EQ(w.ExtentCount(), 1) << c.version;
        const RenderExtent& e = w.GetActiveExtent();
        EXPECT_EQ(&e, &w.fields.extents[0]) << c.version;
        EXPECT_STREQ(e.name, "Main Extents") << c.version;
        EXPECT_EQ(e.x0, 1.0f) << c.version;
        EXPECT_EQ(e.y0, 2.0f) << c.version;
        EXPECT_EQ(e.x1, 5.0f) << c.version;
        EXPECT_EQ(e.y1, c.y1) << c.version;
        EXPECT_EQ(e.resolution, c.resolution) << c.version;

        // An import adds the header's extent after those of the world and keeps the active one.
        DeviceWorld target;
        // A header's extent is appended on import, whereas an extent list in the record replaces
        // the target's list, as the version 30 import shows. That is why two extents are expected
        // here and the default one stays first.
        target.fields.activeExtent = 0;
        std::vector<Device*> list;
        ASSERT_TRUE(Load(target, record, &list)) << c.version << ": " << target.GetRecordError();
        ASSERT_EQ(target.ExtentCount(), 2) << c.version;
        EXPECT_EQ(target.fields.extents[0], RenderExtent::MainExtent()) << c.version;
        EXPECT_EQ(target.fields.extents[1].x1, 5.0f) << c.version;
        EXPECT_EQ(target.fields.activeExtent, 0) << c.version;
    }
}

TEST_F(OldWorldFixture, NonSquareFirstExtentIsSquared) {
    // An extent list arrives only from version 19; a record whose first extent is wide and
    // which does not allow non-square extents ends with a square one.
    OldWorld o = TwoDevices(19);
    o.allowNonSquare = 0;
    Bytes body;
    body.u8(0).u32(0);                                     // no links, no groups
    // The extent is 2 wide and 1 high. Squaring takes the width, so y1 moves from 2 to 1 + 2 = 3
    // and x1 stays at 3.
    body.u32(1).f32(1).f32(1).f32(3).f32(2).fixed("Wide", 32);
    o.body = body.data;
    DeviceWorld w;
    ASSERT_TRUE(Load(w, OldRecord(o))) << w.GetRecordError();
    ASSERT_EQ(w.ExtentCount(), 1);
    EXPECT_EQ(w.fields.extents[0].x1, 3.0f);
    EXPECT_EQ(w.fields.extents[0].y1, 3.0f);
}

// Groups now carry a description and the floating flag, but no opacity yet, so that one stays at
// 128.
TEST_F(OldWorldFixture, Version16CommonPart) {
    OldWorld o = TwoDevices(16);
    Bytes body;
    Link(body, 16, 0, 0, 1, 0);
    body.u8(0);
    body.u32(1).i32(5).f32(0).f32(0).f32(1).f32(1).str32("G").str32("described").u8(1);
    o.body = body.data;
    DeviceWorld w;
    Prepare(w);
    // Set before the load to show the difference between two kinds of absent field: the author is
    // emptied by the clearing.
    w.fields.author = "kept";
    ASSERT_TRUE(Load(w, OldRecord(o))) << w.GetRecordError();
    EXPECT_EQ(w.fields.waterLevel, 0.2f);
    EXPECT_TRUE(w.fields.showWater);
    EXPECT_FALSE(w.fields.useWorldFileFolder);
    EXPECT_EQ(w.fields.pathFolder, "C:/maps/");   // '\' read as a separator
    EXPECT_EQ(w.fields.author, "");               // cleared, not carried before version 17
    EXPECT_FALSE(w.fields.showInfoOnOpen);
    EXPECT_EQ(w.fields.settings.realElevationUnits, 1);
    EXPECT_EQ(w.fields.settings.unitSystem, 1);
    EXPECT_EQ(w.worldId, 0xABCDEFABCDEF0001ull);
    ASSERT_EQ(w.ExtentCount(), 1);
    EXPECT_EQ(w.fields.extents[0].resolution, 300);   // the larger of w and h
    EXPECT_EQ(w.fields.extents[0].tiledData, TiledBuildData());
    ASSERT_EQ(w.fields.groups.size(), 1u);
    EXPECT_EQ(w.fields.groups[0].description, "described");
    EXPECT_TRUE(w.fields.groups[0].floating);
    EXPECT_EQ(w.fields.groups[0].opacity, 128);
}

TEST_F(OldWorldFixture, Version19ExtentList) {
    OldWorld o = TwoDevices(19);
    Bytes body;
    body.u8(0).u32(0);
    body.u32(2);
    body.f32(0).f32(0).f32(2).f32(2).fixed("First", 32);
    // Forty letters do not fit the 32-byte name field. The name has to come back with 31, leaving
    // one place for the terminating zero.
    body.f32(1).f32(1).f32(2).f32(3).fixed(std::string(40, 'L'), 32);
    o.body = body.data;
    DeviceWorld w;
    Prepare(w);
    ASSERT_TRUE(Load(w, OldRecord(o))) << w.GetRecordError();
    EXPECT_EQ(w.fields.author, "Ann");
    EXPECT_EQ(w.fields.description, "Old world");
    EXPECT_TRUE(w.fields.showInfoOnOpen);
    EXPECT_FALSE(w.fields.autoSaveSession);
    EXPECT_EQ(w.worldId, 0xABCDEFABCDEF0001ull);
    ASSERT_EQ(w.ExtentCount(), 2);   // the list replaced the default and the header's extent
    EXPECT_STREQ(w.fields.extents[0].name, "First");
    EXPECT_EQ(std::string(w.fields.extents[1].name), std::string(31, 'L'));
    EXPECT_EQ(w.fields.extents[1].y1, 3.0f);
    EXPECT_EQ(w.fields.extents[0].flags, 0);
    // no list resolution in this version's header: the header's grid size is used
    EXPECT_EQ(w.fields.extents[0].resolution, 300);
    const TiledBuildData& t = w.fields.extents[1].tiledData;   // from the header's 84-byte block
    EXPECT_EQ(t.tilesX, 3);
    EXPECT_EQ(t.tilesY, 2);
    EXPECT_EQ(t.startNumberX, 1);
    EXPECT_EQ(t.tileResolution, 128);
    EXPECT_STREQ(t.namingPattern, "_old%x");
    // The tiled-build settings stand once in the header and not in the extents of the list; they
    // are checked here on the second extent, so a reader that gave them to the first one alone
    // would be caught.
    EXPECT_EQ(t.selection.CountSelected(), 2);   // (0, 1) and (1, 1)
    EXPECT_TRUE(t.selection.IsSelected(1, 1));
    EXPECT_EQ(w.fields.activeExtent, 0);
}

TEST_F(OldWorldFixture, Version23) {
    OldWorld o = TwoDevices(23);
    Bytes body;
    Link(body, 23, 0, 0, 1, 0);
    body.u8(0);
    body.u32(1).i32(1).f32(0).f32(0).f32(1).f32(1).str32("G").str32("d").u8(0);
    body.u32(2);
    // From version 22 on, each extent ends with its flags; the resolution is still missing from
    // the list and comes from the header, 1024 here. Active extent 1 after the list is the second
    // one, B.
    body.f32(0).f32(0).f32(2).f32(1).fixed("A", 32).i32(1);
    body.f32(0).f32(0).f32(1).f32(1).fixed("B", 32).i32(0);
    body.i32(1);   // activeExtent
    o.body = body.data;
    DeviceWorld w;
    Prepare(w);
    // The record stores another value for this word. Finding 1 after the load shows that the bytes
    // were passed over without being taken.
    w.fields.formatWord = 1;
    ASSERT_TRUE(Load(w, OldRecord(o))) << w.GetRecordError();
    EXPECT_TRUE(w.fields.autoSaveSession);
    EXPECT_EQ(w.fields.formatWord, 1);              // the stored 7 is skipped
    EXPECT_EQ(w.worldId, o.id);
    EXPECT_EQ(w.fields.settings.elevationBase, 0.25f);
    EXPECT_EQ(w.fields.settings.realElevationUnits, 1);
    ASSERT_EQ(w.ExtentCount(), 2);
    EXPECT_EQ(w.fields.extents[0].flags, 1);
    EXPECT_EQ(w.fields.extents[0].resolution, 1024);   // the list resolution of the header
    EXPECT_EQ(w.fields.extents[0].tiledData.tilesX, 3);
    EXPECT_EQ(w.fields.extents[0].x1, 2.0f);   // non-square allowed
    EXPECT_EQ(w.fields.activeExtent, 1);
    EXPECT_EQ(w.fields.groups[0].opacity, 128);
    EXPECT_EQ(w.fields.lightDirection[0], 9.0f);
    EXPECT_TRUE(LinkedTo(w.Devices()[1]->Inputs()[0], w.Devices()[0], 0, PK_OUTPUT));
}

TEST_F(OldWorldFixture, Version24RoutesAndOldExtentRecords) {
    OldWorld o = TwoDevices(24);
    Bytes body;
    Link(body, 24, 0, 0, 1, 0);
    body.u8(0);
    // Three points of x, y and an in-use mark: point 0 at (1, 2), point 1 at (3, 4), point 2 at
    // (5, 6).
    body.u32(3).i32(1).i32(2).i32(1).i32(3).i32(4).i32(1).i32(5).i32(6).i32(1);
    body.u32(3);
    // A route names its two ends by device, port index and port kind, then its points. The point
    // that does not exist is left out of the list, giving 0 and 2, while a route whose end does
    // not exist is dropped whole. Point 1 is listed by those dropped routes alone, so it ends up
    // unused.
    body.u16(0).u8(0).u8(1).u16(1).u8(0).u8(0).u16(3).i32(0).i32(2).i32(99);   // 99: no such point
    body.u16(9).u8(0).u8(1).u16(1).u8(0).u8(0).u16(1).i32(1);                  // no device 9
    body.u16(0).u8(7).u8(1).u16(1).u8(0).u8(0).u16(1).i32(1);                  // no output 7
    body.u32(0);   // groups
    body.u32(1).f32(0).f32(0).f32(1).f32(1).i32(2048).fixed("Tiles", 32).i32(1);
    body.i32(1).i32(2).i32(4).i32(3).i32(64).i32(1).u8(0).u8(1).u8(1).zeros(1);
    // The selection is a rectangle with exclusive far edges: columns from 2 up to but not
    // including 4, rows from 0 up to but not including 2. That makes 2 x 2 = 4 tiles, so (3, 1) is
    // selected and (3, 2) is not.
    body.i32(2).i32(0).i32(4).i32(2).fixed("_t%x_%y", 32).i32(0x22);
    body.i32(0);   // activeExtent
    o.body = body.data;
    DeviceWorld w;
    Prepare(w);
    ASSERT_TRUE(Load(w, OldRecord(o))) << w.GetRecordError();
    EXPECT_EQ(w.fields.settings.elevationBase, 0.0f);   // 16-byte block: base becomes 0
    EXPECT_EQ(w.fields.settings.unitSystem, 1);
    WireRoute* r = w.FindRoute(w.Devices()[0]->Outputs()[0], w.Devices()[1]->Inputs()[0]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->points, (std::vector<int32_t>{0, 2}));
    int inUse = 0;
    for (const WireRoute& x : w.routes) inUse += x.inUse ? 1 : 0;
    EXPECT_EQ(inUse, 1);
    EXPECT_EQ(w.routePoints[1].inUse, 0);   // listed by no route: freed
    ASSERT_EQ(w.ExtentCount(), 1);
    const RenderExtent& e = w.fields.extents[0];
    EXPECT_EQ(e.resolution, 2048);
    EXPECT_EQ(e.flags, 1);
    EXPECT_EQ(e.tiledData.startNumberY, 2);
    EXPECT_EQ(e.tiledData.tilesX, 4);
    EXPECT_EQ(e.tiledData.tileResolution, 64);
    EXPECT_EQ(e.tiledData.sharedEdges, 1);
    EXPECT_EQ(e.tiledData.options, 0x22);
    EXPECT_EQ(e.tiledData.selection.CountSelected(), 4);   // columns 2, 3 of rows 0, 1
    EXPECT_TRUE(e.tiledData.selection.IsSelected(3, 1));
    EXPECT_FALSE(e.tiledData.selection.IsSelected(3, 2));
}

TEST_F(OldWorldFixture, Version26And29) {
    // The two versions share their layout except for the light direction, which only 29 has. The
    // value 9.0 from Prepare must therefore survive the load of version 26 and give way to 0.1 in
    // version 29.
    for (int version : {26, 29}) {
        OldWorld o = TwoDevices(version);
        Bytes body;
        Link(body, version, 0, 0, 1, 0);
        body.u8(0).u32(0).u32(0);   // links end, no route points, no routes
        body.u32(1).i32(1).f32(0).f32(0).f32(1).f32(1).str32("G").str32("d").u8(1).i32(77);
        std::ostringstream os(std::ios::binary);
        BinaryWriter ew(os);
        // From version 26 on an extent in the list has the form that RenderExtent::Save writes, so
        // the test lets it write the bytes instead of spelling out the fields. The resolution,
        // 640, is then the extent's own.
        RenderExtent("Rext", 0, 0, 1, 1, 640).Save(ew);
        body.u32(1).raw(os.str()).i32(0);
        if (version >= 28) body.f32(0.1f).f32(0.2f).f32(0.3f);
        o.body = body.data;
        DeviceWorld w;
        Prepare(w);
        ASSERT_TRUE(Load(w, OldRecord(o))) << version << ": " << w.GetRecordError();
        EXPECT_EQ(w.fields.settings.elevationBase, 0.75f) << version;
        EXPECT_EQ(w.fields.groups[0].opacity, 77) << version;
        EXPECT_EQ(w.fields.extents[0].resolution, 640) << version;
        EXPECT_EQ(w.fields.lightDirection[0], version >= 28 ? 0.1f : 9.0f) << version;
        EXPECT_EQ(w.fields.saveMemory, 0) << version;
        EXPECT_EQ(w.worldId, o.id) << version;
    }
}

TEST_F(OldWorldFixture, VersionCodeAndRefusedVersions) {
    // From version 29 on, a newer program's record is refused before any device is read.
    for (int version : {29, 30, 31}) {
        OldWorld o = TwoDevices(version);
        // One more than the 2049 that Save writes into its own records.
        o.versionCode = 2050;
        DeviceWorld w;
        try {
            Load(w, OldRecord(o));
            ADD_FAILURE() << version << ": no exception";
        } catch (const ComponentInputVersionException& e) {
            EXPECT_EQ(e.Message(),
                      "Sorry, but this world file was created with a newer version of Tellurix and cannot be loaded.");
            EXPECT_EQ(e.versionFound, 2050);
        }
        EXPECT_EQ(w.DeviceCount(), 0);
        // The loading mark has to be taken back even when an exception leaves Load; otherwise the
        // world would go on reporting a load in progress.
        EXPECT_FALSE(w.IsLoading());
        EXPECT_FALSE(w.GetRecordError().empty());
    }
    // Before version 29 the code is not looked at.
    OldWorld old = TwoDevices(26);
    old.versionCode = 9999;
    // The shortest body for version 26: one byte ends the links, twelve are the zero counts of
    // route points, routes and groups, four are the zero extent count and four the active extent.
    // A record with an empty extent list is accepted.
    old.body = std::string(1, '\0') + std::string(12, '\0') + std::string(4, '\0') + std::string(4, '\0');
    DeviceWorld w26;
    EXPECT_TRUE(Load(w26, OldRecord(old))) << w26.GetRecordError();

    // Version 31 with an acceptable code reads as version 30.
    DeviceWorld src;
    Add(src, "TGEN", 5);
    std::string bytes = Save(src);
    // Changes the version byte alone. The layout stays that of version 30, and the program code
    // stays the acceptable one that Save wrote.
    bytes[8] = 31;
    DeviceWorld w31;
    ASSERT_TRUE(Load(w31, bytes)) << w31.GetRecordError();
    EXPECT_EQ(At(w31, 0)->value, 5);

    // Version 10 is refused although 9 and 11 are read, so a plain lower bound on the version
    // would not do. The text must name the version as the cause.
    for (int version : {10, 5, 0}) {
        OldWorld o = TwoDevices(version);
        DeviceWorld w;
        EXPECT_FALSE(Load(w, OldRecord(o))) << version;
        EXPECT_EQ(w.DeviceCount(), 0);
        EXPECT_NE(w.GetRecordError().find("version"), std::string::npos);
    }
    DeviceWorld wrong;
    // Only the case of the last letter differs from the real signature.
    EXPECT_FALSE(Load(wrong, "SPRWorlD" + std::string(40, '\0')));
    EXPECT_EQ(wrong.DeviceCount(), 0);
}

// ---- links -----------------------------------------------------------------------------------

TEST_F(WorldRecordFixture, BadLinksShowTheMessageAndLoadingGoesOn) {
    // Nine links, of which the first two can be made. Each of the other seven is wrong in its own
    // way and has to cost one message without stopping the load or disturbing the good ones.
    OldWorld o;
    o.version = 30;
    o.devices = Record("TGEN", 1) + Record("TFLT", 2) + Record("TFLT", 3);
    o.deviceCount = 3;
    Bytes body;
    Link(body, 30, 0, 0, 1, 0);      // fine
    Link(body, 30, 1, 0, 2, 0);      // fine
    Link(body, 30, 2, 0, 1, 0);      // input already linked
    Link(body, 30, 2, 0, 2, 0);      // device 2 feeding itself: no
    Link(body, 30, 0, 0, 7, 0);      // no device 7
    Link(body, 30, 0, 3, 1, 0);      // no output 3
    Link(body, 30, 0, 0, 2, 5, 2);   // no parameter port 5
    Link(body, 30, 0, 0, 2, 0, 1);   // an output as target
    // Written byte by byte because the calls to Link give no kind for the source port: a 1
    // announces a link, then come device, port index and port kind for each end. Source kind 0 is
    // an input, target kind 3 the mask port.
    body.u8(1).u16(0).u8(0).u8(0).u16(2).u8(0).u8(3);   // source kind not an output
    // The rest of a version 30 body with nothing in it: end of links, the counts of route points,
    // routes, groups and extents, the active extent, three floats of light and the saveMemory
    // byte.
    body.u8(0).u32(0).u32(0).u32(0).u32(0).i32(0).f32(0).f32(0).f32(1).u8(0);
    o.body = body.data;
    DeviceWorld w;
    ASSERT_TRUE(Load(w, OldRecord(o))) << w.GetRecordError();
    EXPECT_EQ(ui.boxTexts.size(), 7u);
    for (const std::string& t : ui.boxTexts) EXPECT_EQ(t, kLinkError);
    EXPECT_TRUE(LinkedTo(w.Devices()[1]->Inputs()[0], w.Devices()[0], 0, PK_OUTPUT));
    EXPECT_TRUE(LinkedTo(w.Devices()[2]->Inputs()[0], w.Devices()[1], 0, PK_OUTPUT));
    EXPECT_TRUE(w.Devices()[2]->Outputs()[0]->FanOut().empty());
    EXPECT_EQ(w.Devices()[0]->Outputs()[0]->FanOut().size(), 1u);
    EXPECT_EQ(w.Devices()[2]->MaskPort().GetConnectedPort(), nullptr);
}

// A record of two filters linked both ways (the second link closes a ring), then `tail`.
std::string TwoFilterRing(WorldRecordFixture& f, const Bytes& tail) {
    OldWorld o;
    // The version is not set, so OldWorld's own default applies, and it has to agree with the 30
    // handed to Link below.
    o.devices = f.Record("TFLT", 1) + f.Record("TFLT", 2);
    o.deviceCount = 2;
    Bytes body;
    Link(body, 30, 0, 0, 1, 0);
    Link(body, 30, 1, 0, 0, 0);
    // The tail begins where the next link would, so its first byte decides: 0 ends the list, 1
    // announces a further link. The two callers use this for a whole record and for one cut inside
    // a link.
    body.bytes(tail);
    o.body = body.data;
    return OldRecord(o);
}

TEST_F(WorldRecordFixture, LinkClosingACycleIsUndoneWithOneMessage) {
    Bytes rest;
    rest.u8(0).u32(0).u32(0).u32(0).u32(0).i32(0).f32(0).f32(0).f32(1).u8(0);
    DeviceWorld w;
    ASSERT_TRUE(Load(w, TwoFilterRing(*this, rest)));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], kLinkError);
    // The link made first stays. The refused one is looked for at both ends, since the input's
    // connection and the output's FanOut are separate records of the same link and both have to be
    // taken back.
    EXPECT_TRUE(LinkedTo(w.Devices()[1]->Inputs()[0], w.Devices()[0], 0, PK_OUTPUT));
    EXPECT_EQ(w.Devices()[0]->Inputs()[0]->GetConnectedPort(), nullptr);
    EXPECT_TRUE(w.Devices()[1]->Outputs()[0]->FanOut().empty());
    EXPECT_FALSE(w.HasFeedback());
}

// Every link of the world as (source, output, target, port index, port kind), in device order.
using LinkTuple = std::array<int, 5>;
std::vector<LinkTuple> LinksOf(const DeviceWorld& w) {
    // Collects the links from the output side, so one that is known only to its input would be
    // missing here. The result is sorted because FanOut order depends on when links were made.
    std::vector<LinkTuple> links;
    for (int i = 0; i < w.DeviceCount(); ++i)
        for (int j = 0; j < w.Devices()[size_t(i)]->OutputCount(); ++j)
            for (const Port* p : w.Devices()[size_t(i)]->Outputs()[size_t(j)]->FanOut()) {
                int index = -1, kind = -1;
                EXPECT_TRUE(p->GetOwner()->FindPort(p, &index, &kind));
                links.push_back({i, j, w.IndexOf(p->GetOwner()), index, kind});
            }
    std::sort(links.begin(), links.end());
    return links;
}

// The record's links are made in their order; the ones that cannot be made or that close a
// cycle with those made before are left out with one message each, whatever the order, the
// ports or the devices already in the world (an import).
TEST_F(WorldRecordFixture, LinksClosingACycleAreRefusedInRecordOrder) {
    // The kept links have to be listed in sorted order, as they are compared directly with
    // LinksOf, even where the record gives them in another order. Kind 0 in a link is an input.
    struct Case {
        const char* what;
        std::vector<const char*> tags;
        std::vector<LinkTuple> links;   // source, output, target, index, kind
        int messages;
        std::vector<LinkTuple> kept;
    };
    std::vector<Case> cases = {
        {"a device feeding itself", {"TFLT"}, {{0, 0, 0, 0, 0}}, 1, {}},
        {"closed by the last link", {"TFLT", "TFLT", "TFLT"},
         {{0, 0, 1, 0, 0}, {1, 0, 2, 0, 0}, {2, 0, 0, 0, 0}}, 1, {{0, 0, 1, 0, 0}, {1, 0, 2, 0, 0}}},
        {"closed by the link read last, not the one read first", {"TFLT", "TFLT", "TFLT"},
         {{2, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {1, 0, 2, 0, 0}}, 1, {{0, 0, 1, 0, 0}, {2, 0, 0, 0, 0}}},
        {"a refused link leaves its input free for a later one", {"TFLT", "TFLT", "TFLT"},
         {{0, 0, 1, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}, 1, {{0, 0, 1, 0, 0}, {2, 0, 0, 0, 0}}},
        {"through a parameter port", {"TFLT", "TGEN"}, {{0, 0, 1, 0, PK_PARAMETER}, {1, 0, 0, 0, 0}}, 1,
         {{0, 0, 1, 0, PK_PARAMETER}}},
        {"through a mask port", {"TFLT", "MTRN"}, {{0, 0, 1, 0, PK_MASK}, {1, 0, 0, 0, 0}}, 1,
         {{0, 0, 1, 0, PK_MASK}}},
        {"two cycles and a bad link", {"TFLT", "TFLT", "TFLT", "TFLT"},
         {{0, 0, 1, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 3, 0, 0}, {0, 0, 9, 0, 0}, {3, 0, 2, 0, 0}}, 3,
         {{0, 0, 1, 0, 0}, {2, 0, 3, 0, 0}}},
        {"a diamond: no cycle", {"TGEN", "TFLT", "TFLT", "TCMB"},
         {{0, 0, 1, 0, 0}, {0, 0, 2, 0, 0}, {1, 0, 3, 0, 0}, {2, 0, 3, 1, 0}}, 0,
         {{0, 0, 1, 0, 0}, {0, 0, 2, 0, 0}, {1, 0, 3, 0, 0}, {2, 0, 3, 1, 0}}},
    };
    // A chain of 40 written from its end to its start, then closed back to its first device.
    Case backwards{"a long cycle through a chain written backwards", std::vector<const char*>(40, "TFLT"), {}, 1, {}};
    // Writes 38 to 39 first and 0 to 1 last, 39 links in all, then 39 back to 0. Each link joins a
    // chain that already exists behind it, and the closing one can be recognised as a cycle only
    // by following all the others.
    for (int i = 38; i >= 0; --i) backwards.links.push_back({i, 0, i + 1, 0, 0});
    backwards.kept = backwards.links;
    backwards.links.push_back({39, 0, 0, 0, 0});
    std::sort(backwards.kept.begin(), backwards.kept.end());
    cases.push_back(backwards);

    for (const Case& c : cases)
        for (int present : {0, 2}) {
            OldWorld o;
            for (const char* tag : c.tags) o.devices += Record(tag, 1);
            o.deviceCount = uint32_t(c.tags.size());
            Bytes body;
            for (const LinkTuple& l : c.links) Link(body, 30, l[0], l[1], l[2], l[3], l[4]);
            body.u8(0).u32(0).u32(0).u32(0).u32(0).i32(0).f32(0).f32(0).f32(1).u8(0);
            o.body = body.data;
            // The fixture's ui serves all the cases of this test, so messages of the case before
            // would be counted again.
            ui.boxTexts.clear();
            DeviceWorld w;
            std::vector<Device*> imported;
            std::vector<LinkTuple> kept = c.kept;
            if (present) {
                // Two linked devices already in the world: the record's indices move by two.
                Device* a = Add(w, "TGEN");
                Device* b = Add(w, "TFLT");
                ASSERT_TRUE(w.Connect(a->Outputs()[0], b->Inputs()[0], false));
                // Only the source and target devices move, ports stay: 0, 0, 1, 0, 0 becomes 2, 0,
                // 3, 0, 0. The link that was there before is then added to what is expected, and
                // the list sorted again.
                for (LinkTuple& l : kept) l[0] += present, l[2] += present;
                kept.push_back({0, 0, 1, 0, 0});
                std::sort(kept.begin(), kept.end());
            }
            ASSERT_TRUE(Load(w, OldRecord(o), present ? &imported : nullptr)) << c.what << ": " << w.GetRecordError();
            EXPECT_EQ(int(ui.boxTexts.size()), c.messages) << c.what << " (" << present << " present)";
            EXPECT_EQ(LinksOf(w), kept) << c.what << " (" << present << " present)";
            EXPECT_FALSE(w.HasFeedback()) << c.what;
        }
}

// A link list that ends inside a link keeps the links read before it, refused as they would be.
TEST_F(WorldRecordFixture, LinksBeforeDamageAreMadeAndChecked) {
    Bytes rest;
    // A 1 announces a third link, but the bytes end after its source device. The load reports
    // failure, yet the links already read have been made and checked: the ring's second link is
    // refused with its message here as well.
    rest.u8(1).u16(0);   // the record ends inside the third link
    DeviceWorld w;
    EXPECT_FALSE(Load(w, TwoFilterRing(*this, rest)));
    EXPECT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(LinksOf(w), (std::vector<LinkTuple>{{0, 0, 1, 0, 0}}));
}

// The format's largest world, a chain of 65,535 devices, comes back in its order with its
// links; a link closing the whole chain into a ring is refused, in the record and by hand.
TEST_F(WorldRecordFixture, LargestChainOpensWhole) {
    // Devices are numbered by two-byte words in the links, so the indices here run from 0 to
    // 65534. At this size a cycle check that recurses per device or walks the chain anew for each
    // link would show up as a crash or a very long run.
    constexpr int kCount = 65535;
    DeviceWorld made;
    for (int i = 0; i < kCount; ++i) {
        TestDevice* d = Add(made, i == 0 ? "TGEN" : "TFLT", i);
        if (i > 0) {
            // Links the ports directly instead of through the world. The ring further down is made
            // in the same way, since the world's own Connect refuses it.
            ASSERT_TRUE(made.Devices()[size_t(i) - 1]->Outputs()[0]->Connect(d->Inputs()[0]));
        }
    }
    std::string bytes = Save(made);
    DeviceWorld w;
    ASSERT_TRUE(Load(w, bytes)) << w.GetRecordError();
    ASSERT_EQ(w.DeviceCount(), kCount);
    std::set<int32_t> ids;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(At(w, i)->value, i);
        // Gathering the ids in a set shows that no two devices were given the same one.
        ids.insert(w.Devices()[size_t(i)]->GetId());
        if (i > 0) {
            ASSERT_TRUE(LinkedTo(w.Devices()[size_t(i)]->Inputs()[0], w.Devices()[size_t(i) - 1], 0, PK_OUTPUT)) << i;
        }
    }
    EXPECT_EQ(ids.size(), size_t(kCount));
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_TRUE(w.Devices().back()->Outputs()[0]->FanOut().empty());
    // Would lead from the last device back to the second and so close a ring. The refusal must
    // also leave the input's present link from device 0 in place, which the next check confirms.
    EXPECT_FALSE(w.Connect(w.Devices().back()->Outputs()[0], w.Devices()[1]->Inputs()[0], true));
    EXPECT_TRUE(LinkedTo(w.Devices()[1]->Inputs()[0], w.Devices()[0], 0, PK_OUTPUT));

    // The chain made a ring by the ports (the last device feeds the second), so that the
    // record's last link closes it: that one link is refused.
    ASSERT_TRUE(made.Devices().back()->Outputs()[0]->Connect(made.Devices()[1]->Inputs()[0]));
    // An input holds one link, so the new link took the place of the one from device 0 to device
    // 1: there are still 65,534 links. One is refused on loading, which leaves 65,533, or kCount -
    // 2. The single message counted below also means that the refusal by hand showed none.
    DeviceWorld ring;
    ASSERT_TRUE(Load(ring, Save(made))) << ring.GetRecordError();
    EXPECT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(LinksOf(ring).size(), size_t(kCount - 2));
    EXPECT_FALSE(ring.HasFeedback());
}

// ---- damaged records and failing streams ---------------------------------------------------

TEST_F(WorldRecordFixture, UnknownDeviceFailsWithAClearMessage) {
    OldWorld o;
    std::string rec = Record("TFLT", 2);
    // A device record starts with its four-letter type tag, so this names a type that is not
    // registered. The reader cannot know how long such a record is and has to stop there.
    std::memcpy(rec.data(), "XXXX", 4);
    o.devices = Record("TGEN", 1) + rec;
    o.deviceCount = 2;
    DeviceWorld w;
    EXPECT_FALSE(Load(w, OldRecord(o)));
    // rfind with start position 0 can match at the beginning only, so this is a test for how the
    // message starts.
    EXPECT_EQ(w.GetRecordError().rfind("Could not identify a device specified in this world!", 0), 0u)
        << w.GetRecordError();
    EXPECT_NE(w.GetRecordError().find("(device record 2 of 2: no device type \"XXXX\" is installed (a plug-in "
                                      "library may be missing))"),
              std::string::npos)
        << w.GetRecordError();
    EXPECT_EQ(w.DeviceCount(), 1);   // what was read stays; the caller clears
    EXPECT_FALSE(w.IsLoading());
    EXPECT_TRUE(w.MissingDeviceType());

    // A known type whose record is refused by the device itself says which record it was,
    // as damage, not as a type that no library gives.
    std::string damaged = Record("TFLT", 2);
    // The tag takes bytes 0 to 3, the version byte 4 and the value bytes 5 to 8, so the base
    // record starts at byte 9. The type is found and its reader runs, and MissingDeviceType has to
    // stay false.
    damaged[9] = 'Q';   // the base record's tag, after the tag, the version and the value
    o.devices = Record("TGEN", 1) + damaged;
    DeviceWorld w2;
    EXPECT_FALSE(Load(w2, OldRecord(o)));
    EXPECT_EQ(w2.GetRecordError().rfind("World record damaged: device record 2 of 2: the TFLT record \"TFLT\" is damaged",
                                        0),
              0u)
        << w2.GetRecordError();
    EXPECT_FALSE(w2.MissingDeviceType());
}

TEST_F(WorldRecordFixture, NewerDeviceRecordRaisesTheVersionException) {
    OldWorld o;
    std::string rec = Record("TFLT", 2);
    rec[4] = 2;   // the test type's record version
    o.devices = Record("TGEN", 1) + rec;
    o.deviceCount = 2;
    DeviceWorld w;
    // A device record newer than its type goes through as an exception instead of turning into a
    // false result. The device before it stays in the world, the unfinished one is not added, and
    // the loading mark is taken back.
    EXPECT_THROW(Load(w, OldRecord(o)), ComponentInputVersionException);
    EXPECT_EQ(w.DeviceCount(), 1);
    EXPECT_FALSE(w.IsLoading());
    EXPECT_EQ(w.GetRecordError(), "TestDevice::Load");
}

TEST_F(WorldRecordFixture, ExtentRecordFailuresReachTheCaller) {
    DeviceWorld src;
    Add(src, "TGEN", 1);
    const std::string good = Save(src);
    const size_t tbds = good.find("TBDS");
    ASSERT_NE(tbds, std::string::npos);
    std::string v0 = good;
    // The version byte follows the four-letter tag.
    v0[tbds + 4] = 0;   // a "TBDS" version no reader handles: the version exception goes through
    DeviceWorld w;
    EXPECT_THROW(Load(w, v0), ComponentInputVersionException);
    EXPECT_EQ(w.GetRecordError(), "the tiled-build settings record \"TBDS\" has version 0, which this program does not know");
    EXPECT_GE(w.ExtentCount(), 1);
    std::string tag = good;
    // Searches backwards from the tiled-build record for the extent record that encloses it, and
    // spoils the second letter of its tag. Unlike the unknown version above, a missing tag is
    // ordinary damage and gives false with a message.
    tag[good.rfind("REXT", tbds) + 1] = 'X';
    DeviceWorld w2;
    EXPECT_FALSE(Load(w2, tag));
    EXPECT_EQ(w2.GetRecordError(),
              "World record damaged: extent 1 of 1: the render extent record \"REXT\" is damaged: its \"REXT\" tag is missing");
}

TEST_F(WorldRecordFixture, EveryTruncationFailsCleanly) {
    DeviceWorld src;
    BuildRichWorld(*this, src);
    const std::string bytes = Save(src);
    // Stops one short of the full length, as the whole record would load. Each shorter one must
    // give false with an error text, keep at least one extent, and never be mistaken for a newer
    // version. The run time grows with the square of the record's size, so the rich world should
    // stay small.
    for (size_t n = 0; n < bytes.size(); ++n) {
        DeviceWorld w;
        bool ok = true;
        try {
            ok = Load(w, bytes.substr(0, n));
        } catch (const ComponentInputVersionException&) {
            ADD_FAILURE() << "version exception at " << n;
        }
        EXPECT_FALSE(ok) << "a record cut at " << n << " of " << bytes.size() << " loaded";
        EXPECT_FALSE(w.GetRecordError().empty()) << n;
        EXPECT_GE(w.ExtentCount(), 1) << n;
        EXPECT_FALSE(w.IsLoading());
    }
}

TEST_F(WorldRecordFixture, HostileCountsAreRefusedBeforeAllocating) {
    DeviceWorld src;
    Add(src, "TGEN", 1);
    const std::string good = Save(src);
    // offset of the route point count: after the header, the device record and the link end
    const size_t header = 44 + 2 + 1 + 2 + 2 + 1 + 4 + 8;
    // The three texts are empty here, so the header is 44 + 2 + 1 + 2 + 2 + 1 + 4 + 8 = 64 bytes.
    // One device record follows, then the byte that ends the links. The check below that a zero
    // count stands there guards this sum against a change of layout.
    const size_t points = header + Record("TGEN", 1).size() + 1;
    ASSERT_EQ(txtest::U32At(good, points), 0u);
    for (size_t field : {points, points + 4, points + 8}) {   // route points, routes, groups
        std::string bad = good;
        // Four bytes of 0xFF make a count of 4,294,967,295. The reader has to compare it with the
        // bytes that are left before it makes room for the entries.
        bad[field] = bad[field + 1] = bad[field + 2] = bad[field + 3] = char(0xFF);
        DeviceWorld w;
        EXPECT_FALSE(Load(w, bad)) << field;
        EXPECT_NE(w.GetRecordError().find("larger than the record"), std::string::npos) << w.GetRecordError();
    }
    // a text length past the end of the record
    std::string bad = good;
    // The first text's length lies at offset 44 and becomes 65,535.
    bad[44] = char(0xFF);
    bad[45] = char(0xFF);
    DeviceWorld w;
    EXPECT_FALSE(Load(w, bad));
}

// A stream buffer that takes `room` bytes and then refuses every further byte.
class FullDisk : public std::streambuf {
public:
    explicit FullDisk(size_t room) : room(room) {}
    std::string data;
protected:
    // The class sets no buffer of its own, so each byte written arrives here, and the limit holds
    // to the byte.
    int_type overflow(int_type c) override {
        // Being called with end-of-file means there is no byte to store; anything but end-of-file
        // in return reports success.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        // Returning end-of-file makes the stream on top turn bad, which is how the writer can
        // learn of the failure.
        if (data.size() >= room) return traits_type::eof();
        data.push_back(traits_type::to_char_type(c));
        return c;
    }
private:
    size_t room;
};

TEST_F(WorldRecordFixture, SaveReportsAFailingStream) {
    DeviceWorld w;
    BuildRichWorld(*this, w);
    const size_t full = Save(w).size();
    // From a stream that takes nothing to one that lacks room for the last byte alone. The latter
    // catches a Save that checks the stream before its final write. The exact size is tried
    // afterwards and has to succeed.
    for (size_t room : {size_t(0), size_t(20), full / 2, full - 1}) {
        FullDisk disk(room);
        std::ostream os(&disk);
        BinaryWriter out(os);
        EXPECT_FALSE(w.Save(out)) << room;
        EXPECT_FALSE(w.GetRecordError().empty());
    }
    FullDisk roomy(full);
    std::ostream os(&roomy);
    BinaryWriter out(os);
    EXPECT_TRUE(w.Save(out)) << w.GetRecordError();
}

TEST_F(WorldRecordFixture, SaveRefusesTextsTheRecordCannotHold) {
    DeviceWorld w;
    Add(w, "TGEN");
    // A text's length is stored in two bytes, so 65,535 is the longest that fits. Cut down to two
    // bytes, 70,000 would be written as 4,464, and the reader would take the remaining text for
    // other fields.
    w.fields.description.assign(70000, 'd');
    std::ostringstream os(std::ios::binary);
    BinaryWriter out(os);
    EXPECT_FALSE(w.Save(out));
    // The length has to be checked before the first byte goes out; a caller writing over an older
    // file would otherwise be left with half a record.
    EXPECT_TRUE(os.str().empty());   // nothing written
    EXPECT_NE(w.GetRecordError().find("65535"), std::string::npos);
    w.fields.description.assign(65535, 'd');
    DeviceWorld back;
    ASSERT_TRUE(Load(back, Save(w)));
    EXPECT_EQ(back.fields.description.size(), 65535u);
}

// A float parameter that is not a finite number is never written, and a record holding one
// (value, minimum or maximum; in a merged list a stored slot of another type too) is damage.
TEST_F(WorldRecordFixture, NonFiniteParametersAreNeitherWrittenNorRead) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float v : bad) {
        for (int slot = 0; slot < 3; ++slot) {
            DeviceWorld w;
            // Goes in first so that the generator is the second device: the messages count from
            // one and must say 2.
            Add(w, "TFLT");
            TestDevice* gen = Add(w, "TGEN");
            gen->SetName("Peaks");
            // Taken while the parameter is still finite, as the world cannot be saved once the bad
            // number is in. The damaged record below is made from it.
            const std::string good = Save(w);
            Parameter& p = gen->Parameters().parameters.at(0);
            (slot == 0 ? p.value : slot == 1 ? p.minimum : p.maximum).f = v;
            std::ostringstream os(std::ios::binary);
            BinaryWriter out(os);
            EXPECT_FALSE(w.Save(out));
            EXPECT_TRUE(os.str().empty()) << "nothing written";
            EXPECT_EQ(w.GetRecordError().rfind("Device 2 (Peaks, TGEN): the parameter Height holds a ", 0), 0u)
                << w.GetRecordError();

            // The same bytes in a record: the load fails naming the device and the parameter.
            std::string damaged = good;
            const size_t at = damaged.rfind("P1\x05");
            ASSERT_NE(at, std::string::npos);
            // Value, minimum and maximum follow the three marker bytes as four bytes each, so slot
            // 2 lies 3 + 8 = 11 bytes after the marker. The last marker is used because the
            // generator's record is the last one.
            std::memcpy(damaged.data() + at + 3 + 4 * slot, &v, 4);
            DeviceWorld back;
            EXPECT_FALSE(Load(back, damaged));
            EXPECT_NE(back.GetRecordError().find("device record 2 of 2: the TGEN record \"TGEN\" is damaged: device "
                                                 "\"Peaks\": the parameter Height holds a"),
                      std::string::npos)
                << back.GetRecordError();
            EXPECT_NE(back.GetRecordError().find("that is not a finite number"), std::string::npos);
        }
    }
}

// The world's own floats likewise: settings, water, light, extents and groups.
TEST_F(WorldRecordFixture, NonFiniteWorldFieldsAreNeitherWrittenNorRead) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Set = void (*)(DeviceWorld&, float);
    // Each entry pairs a part of the expected subject with a setter that spoils one field. The
    // setters capture nothing, which is what lets them convert to plain function pointers.
    const std::pair<const char*, Set> fields[] = {
        {"elevation range", [](DeviceWorld& w, float v) { w.fields.settings.elevationRange = v; }},
        {"water level", [](DeviceWorld& w, float v) { w.fields.waterLevel = v; }},
        {"light direction", [](DeviceWorld& w, float v) { w.fields.lightDirection[2] = v; }},
        {"render extent Main Extents", [](DeviceWorld& w, float v) { w.fields.extents[0].x1 = v; }},
        {"group G", [](DeviceWorld& w, float v) { w.fields.groups[0].y0 = v; }},
    };
    for (const auto& [what, set] : fields) {
        DeviceWorld w;
        Add(w, "TGEN");
        DeviceGroup g;
        g.name = "G";
        // The other numbers in the world stay finite, so the refusal can come only from the field
        // under test.
        g.x1 = g.y1 = 10.0f;
        w.fields.groups.push_back(g);
        set(w, nan);
        std::ostringstream os(std::ios::binary);
        BinaryWriter out(os);
        EXPECT_FALSE(w.Save(out)) << what;
        EXPECT_TRUE(os.str().empty()) << what;
        EXPECT_NE(w.GetRecordError().find("the world is not saved"), std::string::npos) << w.GetRecordError();
    }
    // In a record: the water level (offset 37) and the light direction (before the last byte).
    DeviceWorld w;
    Add(w, "TGEN");
    const std::string good = Save(w);
    // The record ends with three floats of light and one byte, 12 + 1 = 13, so the second offset
    // is the first component of the light direction.
    for (size_t at : {size_t(37), good.size() - 13}) {
        std::string damaged = good;
        std::memcpy(damaged.data() + at, &nan, 4);
        DeviceWorld back;
        EXPECT_FALSE(Load(back, damaged)) << at;
        EXPECT_NE(back.GetRecordError().find("a number that is not finite"), std::string::npos) << back.GetRecordError();
    }
}

// ---- every field of the world's list -------------------------------------------------------

} // namespace

namespace fieldtest {
// These overloads give a field a value that depends on k. The Tag argument belongs to this
// namespace, so the generic lambda in the test below finds them by argument even for fields of a
// standard type.
void Vary(WorldFields::Light& v, int k, Tag) { v = {0.0625f * float(k), -0.5f, 0.75f}; }
void Vary(WorldSettings& v, int k, Tag) {
    v.elevationRange += float(k);
    v.unitSystem = 1;
    v.realElevationUnits = 1;
}
// Renames the last extent, so the list must not be empty.
void Vary(WorldFields::Extents& v, int k, Tag) { v.back().SetName(("extent " + std::to_string(k)).c_str()); }
void Vary(WorldFields::Groups& v, int k, Tag) {
    v.push_back(DeviceGroup{1.0f, 2.0f, float(k), float(k), "group", "about", 0x112233, 90, true});
}
} // namespace fieldtest

namespace {

// Every field of the world's list, each given a value of its own on a world whose other fields
// differ from their defaults too: the record carries the recorded ones (save, then load), an
// undo image every one (taken, then restored either way), and a copy the copied ones, the
// others starting afresh. A field added to the list fails here until all three take it.
TEST_F(WorldRecordFixture, EveryWorldFieldIsRecordedRestoredAndCopiedAsItsListSays) {
    using fieldtest::Tag;
    DeviceWorld w;
    Add(w, "TGEN");
    w.fields.pathFolder = "/maps/";   // with a folder the record keeps useWorldFileFolder off
    // With the default extent this makes twenty, so activeExtent has other values to take that
    // still name an extent.
    for (int i = 1; i < 20; ++i) w.AddExtent(RenderExtent(("E" + std::to_string(i)).c_str(), 0, 0, 1, 1, 256));
    const WorldFields base = w.fields;
    // The image to undo to. It has to be taken before the loop, and so does base, the plain copy
    // of the fields that the restored ones are compared with.
    const Tellurix::WorldImage before = w.Capture(nullptr);
    Tellurix::WorldImage after = before;
    int k = 0;
    WorldFields::ForEachField(
        [&](const char* what, auto, auto& field, const auto& was) {
            // k grows with each field, so two fields of the same type get different values and a
            // mix-up between them shows.
            Vary(field, ++k, Tag{});
            EXPECT_FALSE(Same(field, was, Tag{})) << what;
            bool changed = false;
            // Each image is taken against the one before, which still holds the previous state of
            // this field. Comparing with the first image instead would report a change from the
            // second field on, even if the current one was overlooked.
            after = w.Capture(&after, &changed);
            EXPECT_TRUE(changed) << what << ": the undo image sees the change";
        },
        w.fields, base);
    const WorldFields varied = w.fields;

    DeviceWorld back, copy;
    ASSERT_TRUE(Load(back, Save(w))) << back.GetRecordError();
    copy.CopyFrom(w);
    const auto keep = [](const std::vector<Device*>&) {};
    // Restoring the first image and then the last tries both directions on the same world. The
    // fields are copied in between, because the second restore overwrites them.
    w.RestoreFrom(before, keep);
    const WorldFields undone = w.fields;
    w.RestoreFrom(after, keep);
    const WorldFields fresh;
    WorldFields::ForEachField(
        [&](const char* what, auto use, const auto& v, const auto& loaded, const auto& copied, const auto& undoneField,
            const auto& redone, const auto& baseField, const auto& otherwise) {
            SCOPED_TRACE(what);
            // The use arrives as a type with a constant value, so the branch is chosen at compile
            // time for each field.
            if constexpr ((use.value & kFieldRecorded) != 0) {
                EXPECT_TRUE(Same(loaded, v, Tag{})) << "the record";
            } else {
                // A field that is not recorded has to equal that of a newly made world, not merely
                // differ from the varied one.
                EXPECT_TRUE(Same(loaded, otherwise, Tag{})) << "not recorded";
            }
            if constexpr ((use.value & kFieldCopied) != 0) {
                EXPECT_TRUE(Same(copied, v, Tag{})) << "the copy";
            } else {
                EXPECT_TRUE(Same(copied, otherwise, Tag{})) << "a copy starts afresh";
            }
            EXPECT_TRUE(Same(undoneField, baseField, Tag{})) << "undo";
            EXPECT_TRUE(Same(redone, v, Tag{})) << "redo";
        },
        varied, back.fields, copy.fields, undone, w.fields, base, fresh);
}

} // namespace

// The routes in an undo image name their ends by device id and port: an image taken after a
// change of a route or of an end device holds the routes as they are, one taken after no change
// shares the fields of the one before.
TEST_F(WorldRecordFixture, UndoImagesHoldTheRoutesAsTheyAre) {
    DeviceWorld w;
    Device* g = Add(w, "TGEN");
    Device* f = Add(w, "TFLT");
    Device* c = Add(w, "TCMB");
    ASSERT_TRUE(g->Outputs()[0]->Connect(f->Inputs()[0]));
    ASSERT_TRUE(f->Outputs()[0]->Connect(c->Inputs()[1]));
    w.InsertRoutePoint(g->Outputs()[0], f->Inputs()[0], w.AddRoutePoint({10, 20}), -1);
    // The routes as ends (id, port index, port kind) and point positions.
    auto routesNow = [&w] {
        // Describes routes by ids and coordinates instead of pointers and point indices, because
        // both devices and points may be made anew by a restore.
        std::vector<std::vector<int32_t>> out;
        for (const WireRoute& r : w.routes) {
            // A removed route keeps its place in the vector with inUse off, so such entries are
            // passed over.
            if (!r.inUse) continue;
            std::vector<int32_t> row;
            for (const Port* p : {r.portA, r.portB}) {
                int index = -1, kind = -1;
                p->GetOwner()->FindPort(p, &index, &kind);
                row.insert(row.end(), {p->GetOwner()->GetId(), index, kind});
            }
            for (int32_t i : r.points) row.insert(row.end(), {w.routePoints[size_t(i)].x, w.routePoints[size_t(i)].y});
            out.push_back(row);
        }
        return out;
    };
    const auto keep = [](const std::vector<Device*>&) {};
    const Tellurix::WorldImage first = w.Capture(nullptr);
    Tellurix::WorldImage last = first;
    // The steps hold g, f and c by reference and run one after another on the same world. Each
    // sees the devices as looked up after the step before; copies of the pointers would go stale.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"nothing", [] {}},
        {"an end's id", [&] { f->SetId(f->GetId() + 40); }},
        {"the first end's id", [&] { g->SetId(g->GetId() + 40); }},
        {"a point moved", [&] { w.routePoints[0].y += 5; }},
        {"a route added", [&] { w.InsertRoutePoint(f->Outputs()[0], c->Inputs()[1], w.AddRoutePoint({30, 40}), -1); }},
        {"the other end's id", [&] { c->SetId(c->GetId() + 40); }},
        {"a route gone", [&] { w.RemoveRoute(g->Outputs()[0], f->Inputs()[0]); }},
    };
    for (const auto& [what, change] : steps) {
        change();
        const auto wanted = routesNow();
        bool changed = false;
        const Tellurix::WorldImage image = w.Capture(&last, &changed);
        // Changing an id touches neither the route nor its ports, yet the image names route ends
        // by id, so it must count as a change. The first step alone must not.
        EXPECT_EQ(changed, std::string(what) != "nothing") << what;
        if (!changed) {
            EXPECT_EQ(image.fields, last.fields) << what;
        }
        // A device whose id the step changed is made anew by each restore: looked up again.
        w.RestoreFrom(first, keep);
        w.RestoreFrom(image, keep);
        EXPECT_EQ(routesNow(), wanted) << what;
        last = image;
        ASSERT_EQ(w.Devices().size(), 3u);
        g = w.Devices()[0];
        f = w.Devices()[1];
        c = w.Devices()[2];
    }
}

// Seeded runs of edits (devices added and taken out at the end and elsewhere, links made and
// cut, moves), an image taken after each: restoring any image, in any order, gives back the
// world whose record was saved with it.
TEST_F(WorldRecordFixture, RestoringAnyImageInAnyOrderGivesItsWorldBack) {
    const auto keep = [](const std::vector<Device*>&) {};
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        // Gives 0 to n - 1 and must not be called with n = 0, which would divide by zero.
        auto pick = [&](size_t n) { return size_t(random() % uint32_t(n)); };
        DeviceWorld w;
        std::vector<Tellurix::WorldImage> images;
        std::vector<std::string> records;
        // DeleteSelf comes last: the links and the world's entry have to be gone before the device
        // is, or the world would keep a pointer to a destroyed device.
        auto takeOut = [&](Device* d) {
            w.DetachDevice(d);
            w.RemoveDevice(d);
            d->DeleteSelf();
        };
        for (int step = 0; step < 30; ++step) {
            const size_t count = w.Devices().size();
            // With fewer than three devices the step always adds some, so the other kinds of step
            // find a device to pick.
            const size_t op = count < 3 ? 0 : pick(6);
            if (op <= 1) {
                for (size_t k = 1 + pick(3); k-- > 0;) {
                    Device* d = Add(w, pick(2) ? "TFLT" : "TGEN", int32_t(pick(100)));
                    d->SetPosition({int32_t(pick(900)), int32_t(pick(600))});
                    // The new device is the last one and is left out of the pick, so it is linked
                    // from an earlier device and never from itself. A link that is refused does no
                    // harm here: the image records whatever state results.
                    if (!d->Inputs().empty() && w.Devices().size() > 1)
                        w.Connect(w.Devices()[pick(w.Devices().size() - 1)]->Outputs()[0], d->Inputs()[0], true);
                }
            } else if (op == 2) {
                for (size_t k = 1 + pick(3); k-- > 0 && w.Devices().size() > 1;) takeOut(w.Devices().back());
            } else if (op == 3) {
                takeOut(w.Devices()[pick(count)]);
            } else if (op == 4) {
                Device* from = w.Devices()[pick(count)];
                Device* to = w.Devices()[pick(count)];
                // Skips the image as well as the edit, so a run can end with fewer than 30 images.
                // Images and records are always added together and keep matching indices.
                if (to->Inputs().empty()) continue;
                if (to->Inputs()[0]->GetConnectedPort()) w.Disconnect(to->Inputs()[0]->GetConnectedPort(), to->Inputs()[0]);
                else if (from != to) w.Connect(from->Outputs()[0], to->Inputs()[0], true);
            } else {
                w.Devices()[pick(count)]->SetPosition({int32_t(pick(900)), int32_t(pick(600))});
            }
            // Each image builds on the one before, which is where shared parts could go wrong.
            // Capture has finished with the pointer to the last image before push_back can move
            // the vector's contents.
            images.push_back(w.Capture(images.empty() ? nullptr : &images.back()));
            records.push_back(Save(w));
        }
        for (int jump = 0; jump < 40; ++jump) {
            // Every third jump steps backwards from the newest image, as repeated undo would: with
            // 30 images, jumps 0, 3 and 6 go to 29, 28 and 27. The jumps between them go anywhere.
            const size_t to = jump % 3 == 0 ? images.size() - 1 - size_t(jump / 3) % images.size() : pick(images.size());
            w.RestoreFrom(images[to], keep);
            // The record includes the device ids, so equal bytes also mean that devices made anew
            // by the restore have their old ids back.
            ASSERT_EQ(Save(w), records[to]) << "restored to " << to << " at jump " << jump;
        }
    }
}
