// The records of the macro and its boundary devices: "MACR" versions 3 to 8, "MACI"/"MACO"
// versions 2 to 4, "MACP" and "MACH" with its icon, each from a fixture made here, and the
// refusals of damaged or hostile records.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "buildengine/tests/MacroTestDevices.h"
#include "core/tests/FieldValues.h"

using namespace macrotest;
using namespace Tellurix;

namespace fieldtest {
void Vary(DeviceWorld& v, int k, Tag) { Vary(v.fields.author, k, Tag{}); }
void Vary(MacroDev::Presets& v, int k, Tag) { v.push_back(MacroPreset{"preset " + std::to_string(k), ParameterList()}); }
void Vary(MacroGuid& v, int k, Tag) { v.data1 += uint32_t(k); }
bool Same(const DeviceWorld& a, const DeviceWorld& b, Tag) {
    return a.fields.author == b.fields.author && a.DeviceCount() == b.DeviceCount();
}
bool Same(const MacroDev::Presets& a, const MacroDev::Presets& b, Tag) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MacroPreset& x, const MacroPreset& y) { return x.name == y.name; });
}
} // namespace fieldtest

namespace {

using Bytes = std::string;

template <class F>
Bytes Record(F write) {
    std::ostringstream os(std::ios::binary);
    BinaryWriter out(os);
    write(out);
    return os.str();
}

void Put32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char(uint32_t(v) >> (8 * i)));
}

struct MacroRecord : MacroFixture {
    // Reads one device record the way a world does; null when it is refused.
    DevicePtr Read(const Bytes& bytes) {
        MemoryInputStream is(bytes.data(), bytes.size());
        BinaryReader in(is);
        DeviceWorld scratch;
        return DevicePtr(scratch.ReadDevice(in));
    }
    template <class T>
    std::unique_ptr<T, DeviceDeleter> ReadAs(const Bytes& bytes) {
        DevicePtr d = Read(bytes);
        T* t = dynamic_cast<T*>(d.get());
        if (t) d.release();
        return std::unique_ptr<T, DeviceDeleter>(t);
    }

    // A macro with an optional bitmap input "Elev", an output, a parameter "Gain", a preset
    // and documentation.
    DevicePtr MakeMacro() {
        DevicePtr owner(CreateMacroDev());
        auto* m = static_cast<MacroDev*>(owner.get());
        m->GetInputsDevice()->ApplyPortRows({MacroPortRow{"Elev", 1, 8, MACRO_ROW_NEW}});
        m->GetOutputsDevice()->ApplyPortRows({MacroPortRow{"Out", 0, 4, MACRO_ROW_NEW}});
        m->GetParametersDevice()->ApplyParameterRows(
            {MacroParameterRow{Parameter::Float("Gain", 0.4f, 0.0f, 2.0f), MACRO_ROW_NEW}});
        Device* inner = Add("MTAD", {300, 256}, &m->innerWorld);
        Link(m->GetInputsDevice(), 0, inner, 0);
        Link(inner, 0, m->GetOutputsDevice(), 0);
        m->AddPreset("soft");
        m->GetParameterList().GetParameter(0)->value.f = 1.5f;
        m->AddPreset("hard");
        m->reserved = 0x12345678;
        m->identifier = NewMacroGuid();
        m->GetHelpDevice()->author = "Ann";
        m->GetHelpDevice()->description = "Lifts the ground";
        m->SetName("Lifter");
        return owner;
    }
    static MacroDev* AsMacro(const DevicePtr& d) { return static_cast<MacroDev*>(d.get()); }

    Bytes InnerWorld(MacroDev* m) { return Record([&](BinaryWriter& o) { m->innerWorld.Save(o); }); }
    Bytes Base(MacroDev* m) { return Record([&](BinaryWriter& o) { m->SaveBase(o); }); }
    Bytes Presets(MacroDev* m) {
        return Record([&](BinaryWriter& o) {
            o.Write<uint8_t>(uint8_t(m->presets.size()));
            for (const MacroPreset& p : m->presets) {
                o.Write<uint8_t>(uint8_t(p.name.size()));
                o.WriteBytes(p.name.data(), p.name.size());
                p.parameters.Save(o);
            }
        });
    }
    static Bytes Head(int version) { return Bytes("MACR") + char(version); }
    static Bytes Int(int32_t v) {
        Bytes b;
        Put32(b, v);
        return b;
    }
    static Bytes Text(const std::string& s) { return Int(int32_t(s.size())) + s; }
};

TEST_F(MacroRecord, EveryVersionReadsFromItsFixture) {
    DevicePtr source = MakeMacro();
    MacroDev* m = AsMacro(source);
    const Bytes full = Record([&](BinaryWriter& o) { ASSERT_TRUE(m->Save(o)); });
    ASSERT_EQ(full.substr(0, 5), Head(7));
    const Bytes world = InnerWorld(m), base = Base(m), reserved = Int(m->reserved);
    const auto guid = m->identifier.ToBytes();
    Bytes v8 = full;
    v8[4] = 8;

    struct Case {
        int version;
        Bytes bytes;
        bool presets, identifier, reservedKept;
    };
    const Case cases[] = {
        {8, v8, true, true, true},
        {7, full, true, true, true},
        {6, Head(6) + reserved + Presets(m) + world + base, true, false, true},
        {5, Head(5) + reserved + world + base, false, false, true},
        {4, Head(4) + world + base, false, false, false},
    };
    for (const Case& c : cases) {
        auto loaded = ReadAs<MacroDev>(c.bytes);
        ASSERT_TRUE(loaded) << "version " << c.version;
        EXPECT_STREQ(loaded->GetName(), "Lifter");
        ASSERT_EQ(loaded->InputCount(), 1);
        EXPECT_STREQ(loaded->inputs[0]->name, "Elev");
        EXPECT_EQ(loaded->inputs[0]->acceptedTypes, 8);
        EXPECT_EQ(loaded->inputs[0]->style, 1);
        EXPECT_STREQ(loaded->GetInputName(0), "Elev");
        EXPECT_STREQ(loaded->GetOutputName(0), "Out");
        ASSERT_EQ(loaded->ParameterCount(), 1);
        EXPECT_EQ(loaded->parameterPorts.size(), 1u);
        EXPECT_FLOAT_EQ(loaded->GetParameterList().GetParameter(0)->value.f, 1.5f);
        EXPECT_STREQ(loaded->GetParametersDevice()->GetOutputName(0), "Gain");
        EXPECT_EQ(loaded->GetHelpDevice()->author, "Ann");
        EXPECT_EQ(loaded->GetInputsDevice()->GetOwner(), loaded.get());
        EXPECT_EQ(loaded->PresetCount(), c.presets ? 2 : 0);
        if (c.presets) {
            EXPECT_EQ(loaded->presets[0].name, "soft");
            EXPECT_EQ(loaded->presets[1].name, "hard");
            EXPECT_FLOAT_EQ(loaded->presets[0].parameters.GetParameter(0)->value.f, 0.4f);
        }
        EXPECT_EQ(loaded->identifier.ToBytes() == guid, c.identifier) << c.version;
        EXPECT_EQ(loaded->reserved, c.reservedKept ? 0x12345678 : 0) << c.version;
    }
}

TEST_F(MacroRecord, Version3AddsTheDocumentationDevice) {
    // A version 3 world holds MacroIn, MacroOut and MacroParam only; the documentation
    // follows as two texts.
    DeviceWorld three;
    auto* in = static_cast<MacroIn*>(CreateMacroIn());
    three.AddDevice(in);
    in->ApplyPortRows({MacroPortRow{"Elev", 1, 8, MACRO_ROW_NEW}});
    auto* out = static_cast<MacroOut*>(CreateMacroOut());
    three.AddDevice(out);
    out->ApplyPortRows({MacroPortRow{"Out", 0, 64, MACRO_ROW_NEW}});
    three.AddDevice(CreateMacroParam());
    Device* inner = Add("MTAD", {}, &three);
    Link(in, 0, inner, 0);
    const Bytes world = Record([&](BinaryWriter& o) { three.Save(o); });
    DevicePtr plain(CreateMacroDev());
    plain->SetName("Old");
    const Bytes base = Base(AsMacro(plain));

    auto loaded = ReadAs<MacroDev>(Head(3) + world + Text("Bob") + Text("Old docs") + base);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->innerWorld.DeviceCount(), 5);
    MacroHelp* help = loaded->GetHelpDevice();
    ASSERT_EQ(loaded->innerWorld.Devices()[3], help);
    EXPECT_EQ(help->author, "Bob");
    EXPECT_EQ(help->description, "Old docs");
    EXPECT_EQ(help->GetPosition(), (IntPoint{256, 48}));
    EXPECT_EQ(help->GetOwner(), loaded.get());
    ASSERT_EQ(loaded->InputCount(), 1);
    EXPECT_STREQ(loaded->inputs[0]->name, "Primary Input");
    EXPECT_EQ(loaded->inputs[0]->acceptedTypes, 4);
    EXPECT_STREQ(loaded->outputs[0]->name, "Primary Output");
    EXPECT_EQ(loaded->outputs[0]->acceptedTypes, 4);

    // Documentation lengths that are negative or larger than what follows are refused.
    EXPECT_FALSE(Read(Head(3) + world + Int(-1) + Text("x") + base));
    EXPECT_FALSE(Read(Head(3) + world + Int(1 << 30) + "abc"));
}

TEST_F(MacroRecord, DamagedAndForeignRecordsAreRefused) {
    DevicePtr source = MakeMacro();
    MacroDev* m = AsMacro(source);
    const Bytes full = Record([&](BinaryWriter& o) { m->Save(o); });
    const Bytes base = Base(m);
    Bytes v2 = full;
    v2[4] = 2;
    // A world whose first device is not the inputs device.
    DeviceWorld outFirst;
    outFirst.AddDevice(CreateMacroOut());
    outFirst.AddDevice(CreateMacroIn());
    outFirst.AddDevice(CreateMacroParam());
    outFirst.AddDevice(CreateMacroHelp());
    const Bytes swapped = Head(5) + Int(0) + Record([&](BinaryWriter& o) { outFirst.Save(o); }) + base;
    DeviceWorld short3;
    short3.AddDevice(CreateMacroIn());
    short3.AddDevice(CreateMacroOut());
    const Bytes twoDevices = Head(4) + Record([&](BinaryWriter& o) { short3.Save(o); }) + base;

    for (const Bytes& bad : {v2, swapped, twoDevices, Bytes("MACX") + full.substr(4), full.substr(0, full.size() / 2)})
        EXPECT_FALSE(Read(bad));
    // Every cut of a good record is refused without harm.
    for (size_t n = 0; n < full.size(); n += 7) EXPECT_FALSE(Read(full.substr(0, n))) << n;
}

TEST_F(MacroRecord, PortRecordsOfEveryVersion) {
    DevicePtr in(CreateMacroIn());
    auto* mi = static_cast<MacroIn*>(in.get());
    mi->ApplyPortRows({MacroPortRow{"Heights", 0, 4, MACRO_ROW_NEW}, MacroPortRow{"Colours", 1, 8, MACRO_ROW_NEW}});
    const Bytes base = Record([&](BinaryWriter& o) { mi->SaveBase(o); });
    const Bytes v3 = Record([&](BinaryWriter& o) { ASSERT_TRUE(mi->Save(o)); });
    EXPECT_EQ(v3[4], 3);
    EXPECT_EQ(v3.size(), 6 + 2 * 26 + base.size());

    // Version 2: 32 bytes a port, the mask read as a heightfield whatever it says.
    Bytes v2 = Bytes("MACI") + char(2) + char(1);
    Bytes name(24, '\0');
    name.replace(0, 3, "Old");
    v2 += name + Int(1) + Int(64) + base;
    auto old = ReadAs<MacroIn>(v2);
    ASSERT_TRUE(old);
    ASSERT_EQ(old->OutputCount(), 1);
    EXPECT_STREQ(old->GetOutputName(0), "Old");
    EXPECT_EQ(old->outputs[0]->style, 1);
    EXPECT_EQ(old->outputs[0]->acceptedTypes, 4);

    auto again = ReadAs<MacroIn>(v3);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->OutputCount(), 2);
    EXPECT_STREQ(again->GetOutputName(1), "Colours");
    EXPECT_EQ(again->outputs[1]->acceptedTypes, 8);
    EXPECT_EQ(again->outputs[1]->style, 1);
    EXPECT_STREQ(again->GetOutputName(2), "");

    // A mask beyond one byte (meshes, any area packet) is kept through version 4, not cut.
    DevicePtr out(CreateMacroOut());
    auto* mo = static_cast<MacroOut*>(out.get());
    mo->ApplyPortRows({MacroPortRow{"Mesh", 0, 256, MACRO_ROW_NEW}, MacroPortRow{"Any", 1, 512 | 4, MACRO_ROW_NEW}});
    const Bytes v4 = Record([&](BinaryWriter& o) { ASSERT_TRUE(mo->Save(o)); });
    EXPECT_EQ(v4[4], 4);
    auto wide = ReadAs<MacroOut>(v4);
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->InputCount(), 2);
    EXPECT_EQ(wide->inputs[0]->acceptedTypes, 256);
    EXPECT_EQ(wide->inputs[1]->acceptedTypes, 516);
    EXPECT_STREQ(wide->GetInputName(0), "Mesh");

    Bytes v5 = v3, v1 = v3, huge = v3;
    v5[4] = 5;
    v1[4] = 1;
    huge[5] = char(200);   // more port records than the record holds
    for (const Bytes& bad : {v5, v1, huge}) EXPECT_FALSE(Read(bad));
    // A macro-output record is not read as an inputs device.
    const Bytes other = Bytes("MACO") + v3.substr(4);
    MemoryInputStream is(other.data(), other.size());
    BinaryReader reader(is);
    EXPECT_FALSE(mi->Load(reader));
}

TEST_F(MacroRecord, ParameterDeviceRecords) {
    DevicePtr par(CreateMacroParam());
    par->SetupPorts(0, 2, 1);
    const Bytes base = Record([&](BinaryWriter& o) { par->SaveBase(o); });
    const Bytes v3 = Record([&](BinaryWriter& o) { ASSERT_TRUE(par->Save(o)); });
    EXPECT_EQ(v3, Bytes("MACP") + char(3) + char(2) + base);
    auto back = ReadAs<MacroParam>(v3);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->OutputCount(), 2);
    EXPECT_EQ(back->outputs[1]->acceptedTypes, 1);
    // Version 2 carries 32 bytes per output that are skipped.
    auto old = ReadAs<MacroParam>(Bytes("MACP") + char(2) + char(2) + Bytes(64, 'x') + base);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->OutputCount(), 2);
    EXPECT_FALSE(Read(Bytes("MACP") + char(1) + char(0) + base));
    EXPECT_FALSE(Read(Bytes("MACP") + char(2) + char(2) + Bytes(10, 'x')));
}

// A "GFX2" record made by hand: sizes, the stored data size, name length and bytes.
Bytes IconRecord(int32_t w, int32_t h, int64_t size, int32_t nameLength, size_t pixelBytes) {
    Bytes b = "GFX2";
    for (int32_t v : {w, h, w, h}) Put32(b, v);
    Put32(b, int32_t(size));
    Put32(b, int32_t(size >> 32));
    Put32(b, 3);
    Put32(b, nameLength);
    b += Bytes(size_t(std::max(nameLength, 0)), 'n');
    b += Bytes(pixelBytes, '\x7f');
    return b;
}

TEST_F(MacroRecord, HelpRecordsKeepTheIconAndRefuseBadFields) {
    DevicePtr help(CreateMacroHelp());
    auto* mh = static_cast<MacroHelp*>(help.get());
    ASSERT_EQ(mh->icon.width, 32);
    ASSERT_EQ(mh->icon.dataSize, 4096);
    EXPECT_EQ(mh->icon.format, 3);
    mh->author = "Ann";
    mh->description = "Two\nlines";
    for (int i = 0; i < 4096; ++i) mh->icon.data[i] = uint8_t(i * 7);
    const Bytes full = Record([&](BinaryWriter& o) { ASSERT_TRUE(mh->Save(o)); });
    auto back = ReadAs<MacroHelp>(full);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->author, "Ann");
    EXPECT_EQ(back->description, "Two\nlines");
    ASSERT_EQ(back->icon.dataSize, 4096);
    EXPECT_EQ(std::memcmp(back->icon.data, mh->icon.data, 4096), 0);

    const Bytes base = Record([&](BinaryWriter& o) { mh->SaveBase(o); });
    const Bytes head = Bytes("MACH") + char(2) + Text("Ann") + Text("D");
    // Versions 0 and 1 have no icon: the new device's blank one stays.
    auto v1 = ReadAs<MacroHelp>(Bytes("MACH") + char(1) + Text("Ann") + Text("D") + base);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->icon.width, 32);
    EXPECT_EQ(v1->icon.data[5], 0);
    // An icon of another size whose data matches is taken.
    auto small = ReadAs<MacroHelp>(head + IconRecord(2, 2, 16, 4, 16) + base);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->icon.width, 2);

    const Bytes refused[] = {
        Bytes("MACH") + char(2) + Int(-5) + Text("D") + base,           // negative author length
        Bytes("MACH") + char(2) + Text("Ann") + Int(1 << 28) + "D",     // description beyond the record
        head + IconRecord(2, 2, 16, 100, 16) + base,                    // name longer than its field
        head + IconRecord(2, 2, 20, 4, 20) + base,                      // data size not 2 x 2 x 4
        head + IconRecord(2, 2, 8, 4, 8) + base,                        // too few pixels
        head + IconRecord(300, 1, 1200, 4, 1200) + base,                // wider than an icon may be
        head + IconRecord(2, 2, 16, 4, 10),                             // pixels cut short
        head + "GFX9" + base,                                           // not an icon record
    };
    for (size_t i = 0; i < std::size(refused); ++i) EXPECT_FALSE(Read(refused[i])) << i;
}

// Every field of the macro's list after the Device part that a record or a copy takes, each
// given a value of its own: the "MACR" record carries the recorded ones and CopyFrom the copied
// ones (those it takes in its own code too). A field added to the list fails here until both
// take it as its use says.
TEST_F(MacroRecord, EveryMacroFieldIsRecordedAndCopiedAsItsListSays) {
    const auto walk = [](auto&& fn, auto&... macros) { MacroDev::ForEachMacroField(fn, macros...); };
    DevicePtr made = MakeMacro();
    DevicePtr other(CreateMacroDev());
    MacroDev* m = AsMacro(made);
    fieldtest::VaryTheTakenFields(walk, *m, *AsMacro(other));
    DevicePtr copy(CreateMacroDev());
    AsMacro(copy)->CopyFrom(m);
    DevicePtr back = Read(Record([&](BinaryWriter& o) { m->Save(o); }));
    ASSERT_NE(AsMacro(back), nullptr);
    fieldtest::ExpectTheCopyAndTheRecordCarryThem(walk, *m, *AsMacro(copy), *AsMacro(back));
}

} // namespace
