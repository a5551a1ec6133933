// Writes the seed corpus of fuzz/world_record.cpp (fuzz/corpus/world_record/):
//   txcore_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzCorpus*'
// Seeds: a full version-30 world, hand-made records of old versions, a build session, and
// damaged variants of them (cut short, wrong version bytes, scrambled bytes).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/io/BinaryStream.h"
#include "core/packet/Packets.h"
#include "core/platform/ClassicRandom.h"
#include "core/tests/WorldRecordTestBytes.h"
#include "core/tests/WorldRecordTestDevices.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

using namespace Tellurix;
using txtest::Bytes;

namespace {

// One corpus file: name becomes the file name in the corpus folder, so two seeds with the same
// name would overwrite each other.
struct Seed {
    std::string name;
    std::string bytes;
};

// The global access and UI pointers refer to members of this fixture, so TearDown resets them
// while host and ui still exist.
struct WorldRecordCorpus : ::testing::Test {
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
    Device* Add(DeviceWorld& w, const char* tag) {
        Device* d = txtest::MakeTestDevice(host.deviceImpl, tag, 3);
        w.AddDevice(d);
        return d;
    }
    // Gives the bytes of one device that never joins a world; nothing else would dispose of it,
    // hence DeleteSelf here, which Add does not call.
    std::string Record(const char* tag) {
        Device* d = txtest::MakeTestDevice(host.deviceImpl, tag, 1);
        std::string r = txtest::DeviceRecord(*d);
        d->DeleteSelf();
        return r;
    }
    template <class F>
    static std::string Written(F write) {
        std::ostringstream os(std::ios::binary);
        BinaryWriter out(os);
        write(out);
        return os.str();
    }
};

// The DISABLED_ prefix keeps a plain test run from writing into the source tree.
TEST_F(WorldRecordCorpus, DISABLED_WriteFuzzCorpus) {
    std::vector<Seed> seeds;

    // A version-30 world with every part filled.
    DeviceWorld w;
    Device* gen = Add(w, "TGEN");
    Device* flt = Add(w, "TFLT");
    Device* cmb = Add(w, "TCMB");
    Device* mtr = Add(w, "MTRN");
    Device* trc = Add(w, "TRCE");
    w.Connect(gen->Outputs()[0], flt->Inputs()[0], false);
    w.Connect(flt->Outputs()[0], cmb->Inputs()[0], false);
    w.Connect(gen->Outputs()[0], cmb->Inputs()[1], false);
    w.Connect(cmb->Outputs()[1], &mtr->MaskPort(), false);
    w.Connect(cmb->Outputs()[0], trc->Inputs()[1], false);
    w.Connect(mtr->Outputs()[0], gen->ParameterPorts()[0], false);
    w.InsertRoutePoint(gen->Outputs()[0], flt->Inputs()[0], w.AddRoutePoint({1, 2}), -1);
    w.InsertRoutePoint(gen->Outputs()[0], flt->Inputs()[0], w.AddRoutePoint({3, 4}), -1);
    DeviceGroup g;
    g.name = "group";
    g.description = "text";
    w.fields.groups.push_back(g);
    RenderExtent e("Second", 0, 0, 2, 1, 256);
    e.tiledData.selection.Resize(2, 2);
    e.tiledData.selection.Set(1, 0, true);
    w.AddExtent(e);
    w.fields.author = "seed";
    const std::string world30 = Written([&](BinaryWriter& out) { w.Save(out); });
    seeds.push_back({"v30_full", world30});

    // Old versions, hand-made.
    for (int version : {6, 9, 12, 16, 19, 23, 24, 26, 29}) {
        // The body follows the reader's order: links, route points and routes, groups, extents,
        // active extent, light. Each part is written only from the version that introduced it; a
        // part too many or too few would shift what follows.
        txtest::OldWorld o;
        o.version = version;
        o.devices = Record("TGEN") + Record("MTRN") + Record("TFLT");
        o.deviceCount = 3;
        Bytes body;
        txtest::Link(body, version, 0, 0, 1, 1);
        txtest::Link(body, version, 1, 0, 2, 0);
        body.u8(0);
        // One route point at (5, 5), then one route from output 0 of device 0 to port 0 of kind 3,
        // the mask port, on device 1, which lists point 0.
        if (version >= 24) body.u32(1).i32(5).i32(5).i32(1).u32(1).u16(0).u8(0).u8(1).u16(1).u8(0).u8(3).u16(1).i32(0);
        if (version >= 11) {
            body.u32(1).i32(7).f32(0).f32(0).f32(5).f32(5).str32("g");
            if (version >= 15) body.str32("d").u8(1);
            if (version >= 25) body.i32(90);
        }
        if (version >= 19) {
            body.u32(1);
            if (version >= 26) {
                body.raw(Written([](BinaryWriter& out) { RenderExtent("x", 0, 0, 1, 1, 128).Save(out); }));
            } else {
                body.f32(0).f32(0).f32(2).f32(1);
                if (version >= 24) body.i32(512);
                body.fixed("list", 32);
                if (version >= 22) body.i32(1);
                if (version >= 24) {
                    body.i32(0).i32(0).i32(2).i32(2).i32(256).i32(2).u8(0).u8(0).u8(0).zeros(1);
                    // The selection is stored as a rectangle whose far edges are exclusive: 0, 0,
                    // 2, 1 selects the two tiles of row 0 in the 2 x 2 grid.
                    body.i32(0).i32(0).i32(2).i32(1).fixed("_x%x", 32).i32(4);
                }
            }
        }
        if (version >= 21) body.i32(0);
        if (version >= 28) body.f32(0).f32(0).f32(1);
        o.body = body.data;
        seeds.push_back({"v" + std::to_string(version), txtest::OldRecord(o)});
    }

    // A build session of the world above.
    BuildResultSet set0;
    // The world is given the address of set0, which therefore has to outlive the SaveSession call
    // below.
    w.SetResultSet(0, &set0);
    WorldArea a;
    a.SetExtents(0, 0, 1, 1);
    a.SetSize(3, 2);
    set0.doGetDevice(gen).SetOutput(0, HField::CreateWithArea(a));
    // Cleared so that the seed does not depend on what CreateWithArea leaves in the field.
    CastToHField(set0.doGetDevice(gen).GetPacket(RESULT_SLOT_OUTPUT, 0))->Clear();
    set0.doGetDevice(cmb).SetPreviewPacket(set0.doGetDevice(gen).GetPacket(RESULT_SLOT_OUTPUT, 0));
    const std::string session = Written([&](BinaryWriter& out) { w.SaveSession(out, nullptr); });
    seeds.push_back({"session", session});
    w.Clear();
    // The whole seeds must be good records, or the fuzzer starts from nothing.
    for (const Seed& s : seeds) {
        // The session comes from SaveSession, not from Save, so ClearAndLoad is not its reader.
        if (s.name == "session") continue;
        DeviceWorld check;
        MemoryInputStream is(s.bytes.data(), s.bytes.size());
        BinaryReader in(is);
        ASSERT_TRUE(check.ClearAndLoad(in)) << s.name << ": " << check.GetRecordError();
        ASSERT_EQ(check.DeviceCount(), s.name == "v30_full" ? 5 : 3) << s.name;
    }

    // Damaged variants.
    for (size_t cut : {size_t(9), size_t(40), world30.size() / 3, world30.size() / 2, world30.size() - 30,
                       world30.size() - 1})
        seeds.push_back({"v30_cut" + std::to_string(cut), world30.substr(0, cut)});
    // Byte 8 is the version, right after the eight letters of the signature. With the hand-made
    // versions and 30 itself, this list gives each version byte from 5 to 31 a seed, including the
    // refused 5 and 10.
    for (int version : {5, 7, 8, 10, 11, 13, 14, 15, 17, 18, 20, 21, 22, 25, 27, 28, 31}) {
        std::string s = world30;
        s[8] = char(version);
        seeds.push_back({"v30_as_v" + std::to_string(version), s});
    }
    for (size_t cut : {size_t(15), session.size() / 2, session.size() - 2})
        seeds.push_back({"session_cut" + std::to_string(cut), session.substr(0, cut)});
    // A fixed start value makes the draws repeat from run to run. They are shared by s and t, so
    // changing a loop count changes the scrambled seeds that come after it.
    ClassicSrand(2024);
    for (int k = 0; k < 8; ++k) {
        std::string s = world30;
        std::string t = session;
        for (int i = 0; i < 6; ++i) {
            // The product of two draws can reach offsets beyond the largest single draw, and the
            // remainder keeps it inside the record.
            s[size_t(ClassicRand()) * size_t(ClassicRand()) % s.size()] = char(ClassicRand());
            // The first 10 bytes stay as they were, so the damage falls behind the start of the
            // session: offsets run from 10 to t.size() - 1.
            t[10 + size_t(ClassicRand()) * size_t(ClassicRand()) % (t.size() - 10)] = char(ClassicRand());
        }
        seeds.push_back({"v30_scrambled" + std::to_string(k), s});
        seeds.push_back({"session_scrambled" + std::to_string(k), t});
    }

    const std::filesystem::path folder = std::filesystem::path(TX_SOURCE_DIR) / "fuzz/corpus/world_record";
    std::filesystem::create_directories(folder);
    for (const Seed& s : seeds) {
        // A file of the same name is replaced, but nothing is deleted: the file of a seed that is
        // no longer produced stays in the folder.
        std::ofstream os(folder / s.name, std::ios::binary | std::ios::trunc);
        os.write(s.bytes.data(), static_cast<std::streamsize>(s.bytes.size()));
        ASSERT_TRUE(os.good()) << s.name;
    }
}

} // namespace
