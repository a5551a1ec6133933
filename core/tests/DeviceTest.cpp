/*
 * Checks the device base class through a small concrete device: ports and parameters, box
 * geometry, editing, copying and the versioned base record. DeviceFixture installs the host, a
 * recording document and a scripted user interface before a test makes its devices. TestDevice
 * logs link changes, so a test can see which ports were cut as well as what is left. The record
 * tests feed hand-built bytes from BaseRecord to LoadBase, or send a saved device back through
 * Load. The Vary and Same overloads serve the field walk that compares a copy and a reloaded
 * device with their source.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/tests/FieldValues.h"
#include "core/world/DeviceWorld.h"
#include "WorldRecordTestBytes.h"

using namespace Tellurix;

namespace fieldtest {
// The static world gives a non-null address that stays valid after the call; the test sets the
// pointers back to null before its devices are destroyed.
void Vary(DeviceWorld*& v, int, Tag) {
    static DeviceWorld elsewhere;
    v = &elsewhere;
}
void Vary(ParameterList& v, int k, Tag) { v.parameters.at(0).value.i += k; }
void Vary(Device::PortList& v, int k, Tag) {
    v.at(0)->SetName(("port " + std::to_string(k)).c_str());
    v.at(0)->style = 1;
    v.at(0)->acceptedTypes = 2;
}
bool Same(const ParameterList& a, const ParameterList& b, Tag) {
    return a.parameters.size() == b.parameters.size() && a.parameters.at(0).value.i == b.parameters.at(0).value.i;
}
// Compares what Vary changes in a port (name, style and accepted types) and leaves out the owner,
// which differs between a device and its copy.
bool Same(const Device::PortList& a, const Device::PortList& b, Tag) {
    return a.size() == b.size() && std::strcmp(a.at(0)->name, b.at(0)->name) == 0 && a.at(0)->style == b.at(0)->style &&
           a.at(0)->acceptedTypes == b.at(0)->acceptedTypes;
}
} // namespace fieldtest

namespace {

struct LinkReport {
    int index, kind;
    bool connected;
    bool operator==(const LinkReport&) const = default;
};

// Shared by the tests of this file, so a test that counts destructions sets it to 0 first.
int gDestroyed = 0;
void DestroyTestDevice(Device* d) {
    ++gDestroyed;
    delete d;
}

class TestDevice : public Device {
public:
    TestDevice(int in = 1, int out = 1) {
        SetIdentity("TDEV", nullptr, &DestroyTestDevice);
        SetupPorts(in, out, 4);
    }
    // A four-letter tag and one version byte come before the base record, so that record starts at
    // offset 5 of a saved device.
    bool Load(BinaryReader& in) override {
        uint8_t version = 0;
        if (!in.ExpectTag("TDEV") || !in.Read(version)) return false;
        return LoadBase(in);
    }
    bool Save(BinaryWriter& out) override {
        out.WriteTag("TDEV");
        out.Write<uint8_t>(1);
        return SaveBase(out);
    }
    const char* GetDescription() const override { return "A device for tests"; }
    const char* GetTypeName() const override { return "Test Device"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
    bool HasMaskInput() const override { return mask; }
    bool HasCoordinateInput() const override { return coordinate; }
    // Reports are kept in order of arrival; tests clear the log after wiring up, so what remains
    // comes from the call under test.
    void OnPortLinkChanged(int index, int kind, bool connected) override {
        reports.push_back({index, kind, connected});
    }
    bool mask = false;
    bool coordinate = false;
    std::vector<LinkReport> reports;
};

using txtest::Bytes;

// A "PAR2" list holding one integer parameter "Count" with the value 5.
std::string CountList() {
    Bytes b;
    b.u8(0xCE).u8(0xFF).tag("PAR2").u8(1).i32(1);
    b.tag("P1").u8(5).i32(5).i32(0).i32(100).i32(PT_INTEGER).i32(0).fixed("Count", 32).i32(0).i32(0);
    return b.data;
}

// A base record of version v with the fields that version has.
std::string BaseRecord(uint8_t v) {
    Bytes b;
    b.tag("SPRK").u8(v).i32(10).i32(-20);
    if (v < 3) return b.data;
    b.fixed("Loaded", 24);
    if (v == 3) return b.data;
    if (v >= 5) b.u8(0x02);  // disabled, bypassed
    if (v >= 8) b.u8(2).u8(1).f32(0.25f).f32(0.75f);
    if (v >= 9) b.i32(555);
    return b.data + CountList();
}

bool LoadBaseFrom(Device& d, const std::string& bytes, uint64_t* left = nullptr) {
    MemoryInputStream in(bytes.data(), bytes.size());
    BinaryReader reader(in);
    bool ok = d.LoadBase(reader);
    if (left) *left = reader.Remaining();
    return ok;
}

class EditingUI : public ScriptedUI {
public:
    int RunGenericDialog(Device* device, bool* changed) override {
        // The edit hits the live parameters before the scripted answer comes back, as a user's
        // typing would before a button is pressed.
        if (edit) edit(device);
        return ScriptedUI::RunGenericDialog(device, changed);
    }
    std::function<void(Device*)> edit;
};

struct DeviceFixture : ::testing::Test {
    HostGlobalAccess host;
    RecordingDocument doc;
    EditingUI ui;
    // Runs before the test body, and TearDown after the body's locals are gone, so devices made
    // there are built and destroyed with the services in place.
    void SetUp() override {
        SetGlobalAccess(&host);
        SetDocument(&doc);
        SetUIServices(&ui);
    }
    void TearDown() override {
        SetDocument(nullptr);
        SetUIServices(nullptr);
        SetGlobalAccess(nullptr);
    }
};

} // namespace

// ---- construction, names, sizes -----------------------------------------------------------

TEST_F(DeviceFixture, ConstructionDefaults) {
    TestDevice d(0, 0);
    EXPECT_STREQ(d.GetTag(), "TDEV");
    EXPECT_EQ(d.world, nullptr);
    EXPECT_EQ(d.enabled, 1);
    EXPECT_EQ(d.bypassed, 0);
    EXPECT_EQ(d.id, 0);
    EXPECT_EQ(d.GetParameterList().owner, &d);
    EXPECT_STREQ(d.maskPort.name, "Mask Input");
    EXPECT_EQ(d.maskPort.acceptedTypes, 4);
    EXPECT_EQ(d.maskPort.style, PORT_STYLE_OWN);
    EXPECT_STREQ(d.coordinatePort.name, "Coordinate Input");
    EXPECT_EQ(d.coordinatePort.acceptedTypes, 32);
    EXPECT_EQ(d.originX, 0.5f);
    EXPECT_EQ(d.originMode, ORIGIN_WORLD);
    EXPECT_EQ(d.GetColor(), 0x7F7F7F);
    EXPECT_EQ(d.ReservedGroupCode(), 3);
}

TEST_F(DeviceFixture, NamesAndBoxSizes) {
    TestDevice d(2, 1);
    // An unnamed device answers with its type name.
    EXPECT_STREQ(d.GetName(), "Test Device");
    d.SetName("A name of thirty characters!!!");
    // 23 characters are kept, which with the terminator fills the 24 bytes the name takes in a
    // record.
    EXPECT_STREQ(d.GetName(), "A name of thirty charac");
    EXPECT_STREQ(d.GetInputName(5), "Primary Input");
    EXPECT_STREQ(d.GetInputName(-1), "Primary Input");
    EXPECT_STREQ(d.GetOutputName(3), "Primary Output");
    d.inputs[1]->SetName("Second");
    EXPECT_STREQ(d.GetInputName(1), "Second");

    struct Case {
        int inputs, outputs, params, width, height;
    };
    // The expected heights fit 10 plus 12 for each row of the longer port side, with 24 as the
    // least: four outputs give 10 + 48 = 58. The widths fit 44 plus 7 per parameter, with 64 as
    // the least: three give 65, ten give 114.
    const Case cases[] = {{1, 1, 0, 64, 24}, {2, 1, 3, 65, 34}, {0, 0, 0, 64, 24}, {1, 4, 10, 114, 58}};
    for (const Case& c : cases) {
        TestDevice e(c.inputs, c.outputs);
        for (int k = 0; k < c.params; ++k) e.AddParameter(Parameter::Integer(("P" + std::to_string(k)).c_str(), 0, 0, 1));
        EXPECT_EQ(e.GetWidth(), c.width);
        EXPECT_EQ(e.GetHeight(), c.height);
    }
}

TEST_F(DeviceFixture, IdsComeFromTheDeviceCore) {
    TestDevice a, b;
    int first = a.AssignNewId();
    EXPECT_GT(first, 0);
    EXPECT_EQ(b.AssignNewId(), first + 1);
}

TEST_F(DeviceFixture, DeleteSelfUsesTheDestroyFunction) {
    gDestroyed = 0;
    (new TestDevice)->DeleteSelf();
    EXPECT_EQ(gDestroyed, 1);
}

// ---- ports and parameters -----------------------------------------------------------------

TEST_F(DeviceFixture, SetupAndResizePorts) {
    TestDevice d(3, 1), up(0, 1);
    // One output feeds inputs 0 and 2, so shrinking to one input has one link to keep and one to
    // cut.
    up.outputs[0]->Connect(d.inputs[0]);
    up.outputs[0]->Connect(d.inputs[2]);
    d.inputs[0]->SetName("Kept");
    d.reports.clear();

    // Type 8 applies to ports the call adds; input 0 stays and keeps type 4, its name and its
    // link.
    d.ResizePorts(1, 1, 8);
    ASSERT_EQ(d.InputCount(), 1);
    EXPECT_STREQ(d.inputs[0]->name, "Kept");
    EXPECT_EQ(d.inputs[0]->acceptedTypes, 4);
    EXPECT_EQ(d.inputs[0]->GetConnectedPort(), up.outputs[0]);
    ASSERT_EQ(up.outputs[0]->fanOut.size(), 1u);  // input 2 was cut
    // The extra parentheses keep the commas of the initializer list from splitting the macro's
    // arguments.
    EXPECT_EQ((d.reports), (std::vector<LinkReport>{{2, PK_INPUT, false}}));

    d.ResizePorts(3, 2, 8);
    ASSERT_EQ(d.InputCount(), 3);
    EXPECT_STREQ(d.inputs[2]->name, "Default");
    EXPECT_EQ(d.inputs[2]->acceptedTypes, 8);
    EXPECT_EQ(d.inputs[2]->owner, &d);
    EXPECT_STREQ(d.outputs[1]->name, "Default");

    // Unlike ResizePorts, this starts the ports afresh: the link that survived the shrinking is
    // cut, and the names are the primary ones again.
    d.SetupPorts(2, 3, 12);
    EXPECT_TRUE(up.outputs[0]->fanOut.empty());
    ASSERT_EQ(d.OutputCount(), 3);
    EXPECT_STREQ(d.inputs[1]->name, "Primary Input");
    EXPECT_STREQ(d.outputs[2]->name, "Primary Output");
    EXPECT_EQ(d.outputs[2]->acceptedTypes, 12);
    EXPECT_EQ(d.inputs[0]->style, PORT_STYLE_NORMAL);
}

TEST_F(DeviceFixture, AddAndRemovePorts) {
    TestDevice d(2, 1);
    Port* first = d.inputs[0];
    Port* second = d.inputs[1];
    // Position 1 inserts between the two old ports and moves the second to index 2. The Port
    // objects themselves stay, so pointers held to them remain good.
    d.AddPort(PK_INPUT, 8, 1);
    ASSERT_EQ(d.InputCount(), 3);
    EXPECT_EQ(d.inputs[0], first);
    EXPECT_STREQ(d.inputs[1]->name, "Default");
    EXPECT_EQ(d.inputs[2], second);
    d.AddPort(PK_OUTPUT, 4, -1);
    EXPECT_EQ(d.OutputCount(), 2);
    d.AddPort(PK_PARAMETER, 4, -1);  // other kinds add nothing
    EXPECT_EQ(d.parameterPorts.size(), 0u);

    TestDevice up(0, 1);
    up.outputs[0]->Connect(second);
    // Index 2 is now the port that was second, so its link has to go with it.
    d.RemovePort(PK_INPUT, 2);
    EXPECT_TRUE(up.outputs[0]->fanOut.empty());
    EXPECT_EQ(d.InputCount(), 2);
    d.RemovePort(PK_INPUT, 7);  // out of range: nothing
    EXPECT_EQ(d.InputCount(), 2);
    d.RemovePort(PK_OUTPUT, 0);
    EXPECT_EQ(d.OutputCount(), 1);
}

TEST_F(DeviceFixture, ParametersBringTheirPorts) {
    TestDevice d;
    d.AddParameter(Parameter::Integer("A", 1, 0, 5, "first"));
    // Even with PF_NO_PORT a Port object is made, which keeps parameterPorts and the parameter
    // list on the same indices.
    d.AddParameter(Parameter::Float("B", 0.5f, 0, 1), PF_NO_PORT | PF_PORT_HIDDEN);
    ASSERT_EQ(d.parameterPorts.size(), 2u);
    EXPECT_STREQ(d.parameterPorts[0]->name, "Default");
    EXPECT_EQ(d.parameterPorts[0]->acceptedTypes, 3);
    EXPECT_EQ(d.parameterPorts[0]->owner, &d);
    EXPECT_EQ(d.GetParameterList().parameters[1].flags, PF_NO_PORT | PF_PORT_HIDDEN);
    EXPECT_STREQ(d.GetParameterList().parameters[0].GetText(), "first");

    TestDevice src(0, 1);
    src.outputs[0]->Connect(d.parameterPorts[0]);
    EXPECT_EQ(d.CountConnectedParameterPorts(), 1);
    d.RemoveParameter(0);
    EXPECT_TRUE(src.outputs[0]->fanOut.empty());
    ASSERT_EQ(d.ParameterCount(), 1);
    EXPECT_STREQ(d.GetParameterList().parameters[0].name, "B");
    EXPECT_EQ(d.parameterPorts.size(), 1u);
}

TEST_F(DeviceFixture, PortLookUps) {
    TestDevice d(2, 2), up(0, 1), down(1, 0);
    d.AddParameter(Parameter::Integer("A", 0, 0, 1));
    up.outputs[0]->Connect(d.inputs[1]);
    d.outputs[1]->Connect(down.inputs[0]);

    int index = -1, kind = -1;
    struct Case {
        const Port* port;
        int index, kind;
    };
    // Mask and coordinate ports are single members, so their index is 0. Each row is checked both
    // ways: FindPort turns the pointer into index and kind, and GetPort turns those back into the
    // pointer.
    const Case cases[] = {{d.inputs[1], 1, PK_INPUT},       {d.outputs[0], 0, PK_OUTPUT},
                          {d.parameterPorts[0], 0, PK_PARAMETER}, {&d.maskPort, 0, PK_MASK},
                          {&d.coordinatePort, 0, PK_COORDINATE}};
    for (const Case& c : cases) {
        ASSERT_TRUE(d.FindPort(c.port, &index, &kind));
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(d.GetPort(c.index, c.kind), c.port);
    }
    EXPECT_FALSE(d.FindPort(down.inputs[0], &index, &kind));
    EXPECT_FALSE(d.FindPort(nullptr, &index, &kind));
    EXPECT_EQ(d.GetPort(2, PK_INPUT), nullptr);
    EXPECT_EQ(d.GetPort(0, 7), nullptr);

    EXPECT_TRUE(d.IsPortConnected(1, PK_INPUT));
    EXPECT_FALSE(d.IsPortConnected(0, PK_INPUT));
    EXPECT_FALSE(d.IsPortConnected(0, 5));
    EXPECT_EQ(d.FirstFreePort(PK_INPUT), 0);
    EXPECT_EQ(d.FirstFreePort(PK_OUTPUT), 0);
    EXPECT_EQ(d.FirstFreePort(PK_PARAMETER), 0);
    EXPECT_EQ(d.FirstFreePort(PK_MASK), -1);
    EXPECT_EQ(d.CountConnectedInputs(), 1);
    EXPECT_EQ(d.CountConnectedOutputs(), 1);
    EXPECT_EQ(d.FindOutputIndexOf(down.inputs[0]), 1);
    EXPECT_EQ(d.FindOutputIndexOf(d.inputs[0]), -1);

    d.DisconnectAll();
    EXPECT_EQ(d.CountConnectedInputs(), 0);
    EXPECT_EQ(d.CountConnectedOutputs(), 0);
    EXPECT_EQ(down.inputs[0]->GetConnectedPort(), nullptr);
    EXPECT_TRUE(up.outputs[0]->fanOut.empty());
}

TEST_F(DeviceFixture, SetOutputTypeOutsideAWorldReportsNothing) {
    TestDevice d(0, 1), down(1, 0);
    d.outputs[0]->Connect(down.inputs[0]);
    down.reports.clear();
    d.SetOutputType(0, 8);
    EXPECT_EQ(d.outputs[0]->acceptedTypes, 8);
    EXPECT_TRUE(down.reports.empty());
    d.SetOutputType(3, 8);  // no such output: nothing
}

// ---- box geometry -------------------------------------------------------------------------

TEST_F(DeviceFixture, PortPositions) {
    TestDevice d(2, 1);  // 64 x 34
    d.AddParameter(Parameter::Integer("A", 0, 0, 1));
    d.AddParameter(Parameter::Integer("B", 0, 0, 1));
    ASSERT_EQ(d.GetWidth(), 64);
    ASSERT_EQ(d.GetHeight(), 34);
    // Positions are relative to the box centre, with the top left corner at (-32, -17). Input 0
    // lies 5 right and 8 down from it, giving (-27, -9); input 1 is 12 lower. The mask port sits 4
    // above the bottom edge: 17 - 4 = 13.
    EXPECT_EQ(d.GetPortPosition(0, PK_INPUT), (IntPoint{-27, -9}));
    EXPECT_EQ(d.GetPortPosition(1, PK_INPUT), (IntPoint{-27, 3}));
    EXPECT_EQ(d.GetPortPosition(0, PK_OUTPUT), (IntPoint{27, -9}));
    EXPECT_EQ(d.GetPortPosition(1, PK_PARAMETER), (IntPoint{5, -13}));
    EXPECT_EQ(d.GetPortPosition(0, PK_MASK), (IntPoint{-5, 13}));
    EXPECT_EQ(d.GetPortPosition(0, PK_COORDINATE), (IntPoint{-16, -13}));
    EXPECT_EQ(d.GetPortPosition(0, 9), (IntPoint{0, 0}));

    TestDevice up(0, 1);
    up.outputs[0]->Connect(d.inputs[1]);
    EXPECT_EQ(d.GetPortPositionOf(d.inputs[1]), (IntPoint{-27, 3}));
    EXPECT_EQ(d.GetPortPositionOf(up.outputs[0]), (IntPoint{-27, 3}));  // through the link
    EXPECT_EQ(d.GetPortPositionOf(&d.maskPort), (IntPoint{-5, 13}));
    EXPECT_EQ(d.GetPortPositionOf(&up.maskPort), (IntPoint{0, 0}));
}

TEST_F(DeviceFixture, PortAtPoint) {
    TestDevice d(1, 1);  // 64 x 24 box at (0, 0): corner (-32, -12)
    d.AddParameter(Parameter::Integer("A", 0, 0, 1));
    Parameter hidden = Parameter::Integer("B", 0, 0, 1);
    hidden.flags = PF_NO_PORT;
    d.AddParameter(hidden);
    ASSERT_EQ(d.GetWidth(), 64);

    struct Case {
        IntPoint p;
        bool mask, coordinate;
        int index, kind;
    };
    // Each point minus the corner (-32, -12) gives the offsets dx and dy: (-27, -4) becomes 5 and
    // 8, the anchor of input 0. A miss can still change kind, as at (3, -10), where the parameter
    // strip is hit but no port is shown. The points (-5, 10) and (-16, -8) come twice, with their
    // flag on and off.
    const Case cases[] = {
        {{-27, -4}, false, false, 0, PK_INPUT},        // input 0's anchor
        {{-31, 4}, false, false, -1, PK_INPUT},        // left strip below the input row
        {{27, -4}, false, false, 0, PK_OUTPUT},
        {{0, -5}, false, false, -1, PK_INPUT},          // 7 below the top in the middle: -1, kind unchanged
        {{-4, -10}, false, false, 0, PK_PARAMETER},    // dx 28, dy 2
        {{3, -10}, false, false, -1, PK_PARAMETER},     // parameter 1 has no port
        {{-5, 10}, true, false, 0, PK_MASK},            // dx 27, dy 22
        {{-5, 10}, false, false, -1, PK_INPUT},
        {{-16, -8}, false, true, 0, PK_COORDINATE},    // dx 16, dy 4
        {{-16, -8}, false, false, -1, PK_PARAMETER},
        {{40, 0}, false, false, -1, PK_INPUT},          // outside the box: kind unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        d.mask = c.mask;
        d.coordinate = c.coordinate;
        int kind = PK_INPUT;
        EXPECT_EQ(d.PortAtPoint(c.p, &kind), c.index);
        EXPECT_EQ(kind, c.kind);
    }
    // The position moves the box.
    d.position = {100, 50};
    // Starting from -1 shows that the hit writes kind; (73, 46) is again 5 right and 8 down from
    // the corner, now at (68, 38).
    int kind = -1;
    EXPECT_EQ(d.PortAtPoint({73, 46}, &kind), 0);
    EXPECT_EQ(kind, PK_INPUT);
}

// ---- editing and copying ------------------------------------------------------------------

TEST_F(DeviceFixture, EditParametersRestoresTheSnapshotOnCancel) {
    TestDevice d;
    d.AddParameter(Parameter::Integer("A", 1, 0, 10));
    ui.edit = [](Device* dev) { dev->GetParameterList().parameters[0].value.i = 9; };

    ui.dialogAnswers.push_back({TX_IDCANCEL, true});
    EXPECT_FALSE(d.EditParameters());
    EXPECT_EQ(d.GetParameterList().parameters[0].value.i, 1);
    EXPECT_EQ(d.GetParameterList().owner, &d);
    ASSERT_EQ(doc.Calls().size(), 1u);
    EXPECT_EQ(doc.Calls()[0].rfind("OnDeviceChanged", 0), 0u);

    doc.ClearCalls();
    ui.dialogAnswers.push_back({TX_IDOK, true});
    EXPECT_TRUE(d.EditParameters());
    EXPECT_EQ(d.GetParameterList().parameters[0].value.i, 9);
    EXPECT_TRUE(doc.Calls().empty());

    // Nothing changed: false whichever button closed it, and the live list is what it was.
    ui.edit = nullptr;
    ui.dialogAnswers.push_back({TX_IDOK, false});
    EXPECT_FALSE(d.EditParameters());
    EXPECT_EQ(d.GetParameterList().parameters[0].value.i, 9);
}

TEST_F(DeviceFixture, RenameAndDescriptionThroughTheUserInterfaceCore) {
    TestDevice d;
    ui.names.push_back("A very long name that will be cut");
    EXPECT_TRUE(host.uiImpl.RenameDialog(&d));
    EXPECT_STREQ(d.GetName(), "A very long name that w");
    EXPECT_FALSE(host.uiImpl.RenameDialog(&d));  // cancelled: unchanged
    EXPECT_STREQ(d.GetName(), "A very long name that w");
    EXPECT_FALSE(host.uiImpl.RenameDialog(nullptr));

    // An empty name makes the text fall back on the type name. The null device below adds no box,
    // hence the single text.
    d.SetName("");
    d.ShowDescription();
    host.uiImpl.ShowDeviceDescription(nullptr);
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("About device: Test Device\n\nA device for tests"), std::string::npos);
}

TEST_F(DeviceFixture, CopyFrom) {
    TestDevice src(1, 1), dst(2, 2);
    src.AddParameter(Parameter::Integer("A", 3, 0, 5));
    src.parameterPorts[0]->SetName("Renamed");
    src.parameterPorts[0]->style = 1;
    src.parameterPorts[0]->acceptedTypes = 2;
    src.position = {5, 6};
    src.SetName("Source");
    src.enabled = 0;
    src.bypassed = 1;
    src.displayHint = 2;
    src.originMode = ORIGIN_LOCAL;
    src.originX = 0.1f;
    src.id = 42;
    dst.AddParameter(Parameter::Integer("A", 0, 0, 5));

    dst.CopyFrom(&dst);  // itself: nothing
    EXPECT_EQ(dst.GetParameterList().parameters[0].value.i, 0);

    dst.CopyFrom(&src);
    EXPECT_EQ(dst.position, (IntPoint{5, 6}));
    EXPECT_STREQ(dst.GetName(), "Source");
    EXPECT_EQ(dst.GetParameterList().parameters[0].value.i, 3);
    // Values and port settings come from src, but the owner pointers must stay with dst.
    EXPECT_EQ(dst.GetParameterList().owner, &dst);
    EXPECT_STREQ(dst.parameterPorts[0]->name, "Renamed");
    EXPECT_EQ(dst.parameterPorts[0]->owner, &dst);
    EXPECT_EQ(dst.parameterPorts[0]->style, 1);
    EXPECT_EQ(dst.parameterPorts[0]->acceptedTypes, 2);
    EXPECT_EQ(dst.enabled, 0);
    EXPECT_EQ(dst.bypassed, 1);
    EXPECT_EQ(dst.displayHint, 2);
    EXPECT_EQ(dst.originMode, ORIGIN_LOCAL);
    EXPECT_EQ(dst.originX, 0.1f);
    EXPECT_EQ(dst.id, 42);
    EXPECT_EQ(dst.InputCount(), 2);  // ports are not copied
}

// Every field of the device's list that a record or a copy takes, each given a value of its
// own: CopyFrom carries the copied ones (those it takes in its own code too) and the base record,
// read under recorded ids, the recorded ones. A field added to the list fails here until both
// take it as its use says.
TEST_F(DeviceFixture, EveryDeviceFieldIsCopiedAndRecordedAsItsListSays) {
    // A generic lambda wraps the member template so that it can be passed as an argument; the pack
    // lets several devices be walked side by side.
    const auto walk = [](auto&& fn, auto&... devices) { Device::ForEachField(fn, devices...); };
    TestDevice src(1, 1), copy(1, 1), back(1, 1);
    // Vary and Same read element 0 of a parameter list, so the devices need a parameter. The bound
    // of 50 leaves room above 3 for what Vary adds, since loading clamps a value to the device's
    // own range.
    for (TestDevice* d : {&src, &copy, &back}) d->AddParameter(Parameter::Integer("A", 3, 0, 50));
    fieldtest::VaryTheTakenFields(walk, src, copy);
    copy.CopyFrom(&src);
    std::ostringstream out;
    BinaryWriter w(out);
    ASSERT_TRUE(src.SaveBase(w));
    {
        // Within this scope LoadBase keeps the recorded id, which the comparison needs; outside it
        // a loaded device gets a fresh one.
        Device::RecordedIdsScope ids;
        ASSERT_TRUE(LoadBaseFrom(back, out.str()));
    }
    fieldtest::ExpectTheCopyAndTheRecordCarryThem(walk, src, copy, back);
    src.world = copy.world = nullptr;   // the world was a stand-in
}

// ---- the base record ----------------------------------------------------------------------

TEST_F(DeviceFixture, BaseRecordEveryVersion) {
    for (uint8_t v = 1; v <= 9; ++v) {
        SCOPED_TRACE(int(v));
        TestDevice d;
        d.AddParameter(Parameter::Integer("Count", 2, 1, 16));
        d.id = 777;
        d.bypassed = 0;
        // Neither ORIGIN_LOCAL nor 0.1 is a default, so versions below 8 show that loading resets
        // the origin to ORIGIN_WORLD and 0.5 and does not leave what was there.
        d.originMode = ORIGIN_LOCAL;
        d.originX = 0.1f;
        d.displayHint = 0;
        uint64_t left = 0;
        ASSERT_TRUE(LoadBaseFrom(d, BaseRecord(v) + "#", &left));
        EXPECT_EQ(left, 1u);  // exactly this version's bytes were read
        EXPECT_EQ(d.position, (IntPoint{10, -20}));
        EXPECT_STREQ(d.name, v >= 3 ? "Loaded" : "");
        EXPECT_EQ(d.GetParameterList().parameters[0].value.i, v >= 4 ? 5 : 2);
        EXPECT_EQ(d.enabled, v >= 5 ? 0 : 1);
        // The flag byte 0x02 is in the record from version 5 on, but versions 5 and 6 still load
        // as not bypassed.
        EXPECT_EQ(d.bypassed, v >= 7 ? 1 : 0);
        EXPECT_EQ(d.displayHint, v >= 8 ? 2 : 0);
        EXPECT_EQ(d.originMode, v >= 8 ? ORIGIN_LOCAL : ORIGIN_WORLD);
        EXPECT_EQ(d.originX, v >= 8 ? 0.25f : 0.5f);
        EXPECT_EQ(d.originY, v >= 8 ? 0.75f : 0.5f);
        // From version 5 on a device gets a fresh id, neither its old 777 nor the 555 that version
        // 9 records, so loading one record twice does not give two devices the same id.
        if (v >= 5) {
            EXPECT_NE(d.id, 777);
            EXPECT_NE(d.id, 555);
            EXPECT_GT(d.id, 0);
        } else {
            EXPECT_EQ(d.id, 777);
        }
    }
}

TEST_F(DeviceFixture, BaseRecordRoundTripAndLayout) {
    TestDevice d(1, 1);
    d.AddParameter(Parameter::Integer("Count", 4, 1, 16));
    d.position = {-3, 8};
    d.SetName("Saved");
    d.bypassed = 1;
    d.displayHint = 1;
    d.originMode = ORIGIN_LOCAL;
    d.originX = 0.3f;
    d.id = 99;
    std::ostringstream out;
    BinaryWriter w(out);
    ASSERT_TRUE(d.Save(w));
    std::string bytes = out.str();
    ASSERT_EQ(bytes.substr(0, 5), std::string("TDEV\x01", 5));
    std::string base = bytes.substr(5);
    EXPECT_EQ(base.substr(0, 5), std::string("SPRK\x09", 5));
    // Offset 37 follows from 4 tag, 1 version, 8 position and 24 name bytes. After the flags come
    // hint, origin mode, two floats and the id, which puts the list at 38 + 2 + 8 + 4 = 52.
    EXPECT_EQ(static_cast<uint8_t>(base[37]), 3);  // enabled | bypassed
    EXPECT_EQ(static_cast<uint8_t>(base[38]), 1);
    EXPECT_EQ(static_cast<uint8_t>(base[39]), 1);
    EXPECT_EQ(base.substr(52, 6), std::string("\xCE\xFFPAR2", 6));

    TestDevice e(1, 1);
    e.AddParameter(Parameter::Integer("Count", 2, 1, 16));
    MemoryInputStream in(bytes.data(), bytes.size());
    BinaryReader r(in);
    ASSERT_TRUE(e.Load(r));
    EXPECT_EQ(e.position, d.position);
    EXPECT_STREQ(e.name, "Saved");
    EXPECT_EQ(e.bypassed, 1);
    EXPECT_EQ(e.originX, 0.3f);
    EXPECT_EQ(e.GetParameterList().parameters[0].value.i, 4);
    EXPECT_NE(e.id, 99);
}

TEST_F(DeviceFixture, BaseRecordFailures) {
    TestDevice d;
    d.AddParameter(Parameter::Integer("Count", 2, 1, 16));
    EXPECT_FALSE(LoadBaseFrom(d, "SPRX" + BaseRecord(9).substr(4)));
    // A failing parameter list fails the record; fields read before keep their values.
    std::string bad = BaseRecord(9);
    // Two marker bytes come before the list's tag, so offset 54 is its first letter.
    bad[52 + 2] = 'X';  // "XAR2"
    EXPECT_FALSE(LoadBaseFrom(d, bad));
    EXPECT_STREQ(d.name, "Loaded");
    std::string full = BaseRecord(9);
    // Cuts the record at each length from 0 to one byte short of whole: no prefix may pass as a
    // shorter valid record, the one that ends just before the list included.
    for (size_t n = 0; n < full.size(); ++n) {
        TestDevice t;
        t.AddParameter(Parameter::Integer("Count", 2, 1, 16));
        EXPECT_FALSE(LoadBaseFrom(t, full.substr(0, n))) << n;
    }
}

TEST_F(DeviceFixture, LoadedCountIsClampedBeforePortsAreBuilt) {
    // A device whose output count follows a parameter, rebuilt after loading.
    struct Router : TestDevice {
        Router() : TestDevice(1, 2) { AddParameter(Parameter::Integer("Number of Outputs", 2, 1, 16), PF_NO_PORT); }
        bool Load(BinaryReader& in) override {
            bool ok = TestDevice::Load(in);
            // Must come after the base load, which has by then clamped the value to the range 1 to
            // 16 set in the constructor. With the raw 2000000000 this call would try to build that
            // many ports.
            SetupPorts(1, GetParameterList().Find("Number of Outputs")->value.i, 0);
            return ok;
        }
    };
    Bytes b;
    // Takes the version 9 record without its list, which starts at 52. The list put in its place
    // claims a maximum of 2000000000 too, so a clamp to the recorded range would let the value
    // through.
    b.tag("TDEV").u8(1).raw(BaseRecord(9).substr(0, 52));
    b.u8(0xCE).u8(0xFF).tag("PAR2").u8(1).i32(1);
    b.tag("P1").u8(5).i32(2000000000).i32(0).i32(2000000000).i32(PT_INTEGER).i32(0)
        .fixed("Number of Outputs", 32).i32(0).i32(0);
    Router r;
    MemoryInputStream in(b.data.data(), b.data.size());
    BinaryReader reader(in);
    ASSERT_TRUE(r.Load(reader));
    EXPECT_EQ(r.OutputCount(), 16);
}
