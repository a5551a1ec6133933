// The output manager without its window: the state texts of its rows and the export of a
// list of devices (skips, failures, the message of each outcome).
#include "app/tests/AppTestSupport.h"

#include "app/frame/OutputManagerState.h"
#include "core/device/Output.h"
#include "core/packet/Packets.h"
#include "core/world/BuildContext.h"

using namespace Tellurix;

namespace {

// A heightfield generator of 0.5 over the build's area.
class OutMgrSource : public Device {
public:
    // With no input and one heightfield output, the source can feed any number of outputs through
    // its port 0.
    explicit OutMgrSource(const char* name) {
        SetIdentity("TOMS", &Create, &Destroy);
        SetupPorts(0, 1, PACKET_HEIGHTFIELD);
        SetName(name);
    }
    static Device* Create() { return new OutMgrSource(""); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "source"; }
    const char* GetTypeName() const override { return "Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    // Reaching the writers needs a real packet on port 0. The field takes its size from the build
    // context, so it fits whatever area the build asks for.
    bool Activate(BuildContext& c) override {
        HFieldRef h = HField::CreateWithArea(c.area);
        h->Fill(0.5f);
        SetOutput(h, 0, c);
        return true;
    }
};

// An output that records the order of its writes and answers as the test says.
class OutMgrOutput : public Output {
public:
    // The log is borrowed and may be null, as it is for a device made through Create. In the tests
    // it is the fixture's `written` vector, so devices of one test share a single sequence.
    OutMgrOutput(const char* name, std::vector<std::string>* log) : log(log) {
        SetIdentity("TOMO", &Create, &Destroy);
        SetupPorts(1, 0, PACKET_HEIGHTFIELD);
        SetName(name);
    }
    static Device* Create() { return new OutMgrOutput("", nullptr); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "output"; }
    const char* GetTypeName() const override { return "Output"; }
    // The name is logged and the packet noted before the exception or the answer, so a failed
    // attempt also shows up in the log. A device that is skipped leaves no entry.
    bool Write(PacketList& list) override {
        if (log) log->push_back(GetName());
        sawPacket = static_cast<bool>(list.Get(0));
        if (throws) throw FileAccessException("/nowhere/out.ter");
        return writes;
    }
    bool ShouldWrite(int) const override { return willing; }
    // The configured path goes out first and the base class then runs the export and decides the
    // result. `written` may be null, so it is tested before use.
    bool WriteList(PacketList& list, std::string* written, std::string* why) override {
        if (written) *written = file;
        return Output::WriteList(list, written, why);
    }
    std::string file;   // the file it says it wrote ("" names none)
    bool willing = true;
    bool writes = true;
    bool throws = false;
    bool sawPacket = false;
    std::vector<std::string>* log;
};

class OutputManagerTest : public apptest::DocFixture {
protected:
    // Hangs a new output on the document's world and, unless told otherwise, joins it to the
    // source made in SetUp. With `linked` false the input stays open, which leaves the device
    // unbuilt after Build. The fixture keeps no list of these devices and does not delete them;
    // the pointer is returned so that a test can change its flags.
    OutMgrOutput* AddOutput(const char* name, bool linked = true) {
        auto* o = new OutMgrOutput(name, &written);
        doc->AddDevice(&doc->WorldForTest(), o, IntPoint{0, 0});
        if (linked) {
            EXPECT_TRUE(doc->WorldForTest().Connect(source->outputs[0], o->inputs[0], false));
        }
        return o;
    }
    // The base SetUp has to run first, because `doc` is used straight after it. The source must
    // exist before the first AddOutput, which links to its output.
    void SetUp() override {
        DocFixture::SetUp();
        source = new OutMgrSource("Source");
        doc->AddDevice(&doc->WorldForTest(), source, IntPoint{0, 0});
    }
    void Build() { doc->BuildWorld(nullptr, true); }
    // A new state is made for each call, so the text reflects the device's flags at that moment
    // and not rows collected earlier.
    std::string Text(const Device* d) { return OutputManagerState(doc->WorldForTest()).StateText(d); }

    OutMgrSource* source = nullptr;
    std::vector<std::string> written;
};

TEST_F(OutputManagerTest, StateTextsFollowEnabledWillingAndBuilt) {
    OutMgrOutput* disabled = AddOutput("Disabled");
    OutMgrOutput* unwilling = AddOutput("Unwilling");
    OutMgrOutput* ready = AddOutput("Ready");
    unwilling->willing = false;
    // Asked before Build, a device that is enabled and willing still has no result, and that
    // decides its text.
    EXPECT_EQ(Text(ready), "Not Built");
    Build();
    ASSERT_TRUE(doc->WorldForTest().IsBuilt(disabled, 0));
    disabled->enabled = 0;
    EXPECT_EQ(Text(disabled), "Disabled");   // built and willing, but disabled
    // This device was built along with the others, so its refusal takes precedence over "Ready".
    EXPECT_EQ(Text(unwilling), "Not exporting");
    EXPECT_EQ(Text(ready), "Ready");
    // Rows are the output devices, in list order.
    OutputManagerState state(doc->WorldForTest());
    // The source was added to the same world but has no row, so row numbers count outputs alone.
    EXPECT_EQ(state.Rows(), (std::vector<const Device*>{disabled, unwilling, ready}));
    EXPECT_EQ(state.RowDevice(2), ready);
    // Three rows have the indices 0 to 2; the first index past them gives null.
    EXPECT_EQ(state.RowDevice(3), nullptr);
}

// The flags are set before Build and the calls below share one log, which is not cleared between
// them. The last check therefore covers the whole sequence, and adding or moving a call changes
// its list.
TEST_F(OutputManagerTest, ExportOutcomesAndTheirMessages) {
    OutMgrOutput* a = AddOutput("A");
    OutMgrOutput* b = AddOutput("B");
    OutMgrOutput* unbuilt = AddOutput("Unbuilt", false);
    OutMgrOutput* refuses = AddOutput("Refuses");
    OutMgrOutput* throws = AddOutput("Throws");
    OutMgrOutput* off = AddOutput("Off");
    refuses->writes = false;
    throws->throws = true;
    off->willing = false;
    Build();

    // One ready and one unbuilt: only the unbuilt one is told, in the failure box.
    OutputExportOutcome o = OutputManagerState::ExportDevices({a, unbuilt});
    EXPECT_EQ(o.failed, 1);
    // A was written, yet the message leaves it out: one failure turns the whole message into the
    // failure text.
    EXPECT_EQ(o.message, std::string(OutputManagerState::kFailedPrefix) + "Unbuilt");
    EXPECT_TRUE(a->sawPacket);

    // Failures joined by ", ", whether the writer answers false or throws; the reasons that
    // are known follow.
    o = OutputManagerState::ExportDevices({refuses, off, throws, a});
    // Two failures come from four devices: Off is skipped without counting, and A is still written
    // after Throws, so an exception ends one device's export and not the loop.
    EXPECT_EQ(o.failed, 2);
    // Refuses gives no reason and appears in the list of names alone; the text after the blank
    // line belongs to Throws.
    EXPECT_EQ(o.message, std::string(OutputManagerState::kFailedPrefix) + "Refuses, Throws\n\nOutput Throws FAILED to "
                                                                           "export. FileAccessException: The filename "
                                                                           "specified could not be accessed. "
                                                                           "(/nowhere/out.ter)");

    // Successes joined by "\n"; skipped devices are not named.
    o = OutputManagerState::ExportDevices({a, off, b});
    EXPECT_EQ(o.failed, 0);
    // Both `file` strings are still empty here, so no place is added after the names.
    EXPECT_EQ(o.message, std::string(OutputManagerState::kExportedPrefix) + "A\nB");
    // Where they went: one file by its name, several by their folders.
    a->file = "/out/a.png";
    o = OutputManagerState::ExportDevices({a, off});
    // Off is skipped, which leaves one written file, and that is shown with its full path.
    EXPECT_EQ(o.message, std::string(OutputManagerState::kExportedPrefix) + "A\n\nFile: /out/a.png");
    b->file = "/out/b.obj";
    o = OutputManagerState::ExportDevices({a, b});
    // Both files lie in /out/, so the folder is named once and in the singular.
    EXPECT_EQ(o.message, std::string(OutputManagerState::kExportedPrefix) + "A\nB\n\nFolder: /out/");
    b->file = "/elsewhere/b.obj";
    o = OutputManagerState::ExportDevices({a, b});
    EXPECT_EQ(o.message, std::string(OutputManagerState::kExportedPrefix) + "A\nB\n\nFolders: /out/, /elsewhere/");
    a->file = b->file = "";

    // Nothing to export: an empty list, or every device skipped.
    off->enabled = 0;
    // By now Off is both disabled and unwilling. Neither list leads to a write, and neither counts
    // as a failure.
    for (const std::vector<Device*>& list : {std::vector<Device*>{}, std::vector<Device*>{off}}) {
        o = OutputManagerState::ExportDevices(list);
        EXPECT_EQ(o.failed, 0);
        EXPECT_EQ(o.message, OutputManagerState::kNotExportable);
    }
    // Call by call this is A; Refuses, Throws, A; A, B; A; A, B; A, B. Unbuilt and Off are absent
    // because their Write was not reached.
    EXPECT_EQ(written,
              (std::vector<std::string>{"A", "Refuses", "Throws", "A", "A", "B", "A", "A", "B", "A", "B"}));
}

TEST_F(OutputManagerTest, ExportAllWithEveryOutputNotExportingIsNotExportable) {
    AddOutput("One")->willing = false;
    AddOutput("Two")->willing = false;
    Build();
    OutputManagerState state(doc->WorldForTest());
    for (const Device* d : state.Rows()) EXPECT_EQ(Text(d), "Not exporting");
    const OutputExportOutcome o = state.ExportAll();
    EXPECT_EQ(o.failed, 0);
    EXPECT_EQ(o.message, OutputManagerState::kNotExportable);
    // The message alone would not show that the writers were left alone; the empty log does.
    EXPECT_TRUE(written.empty());
}

TEST_F(OutputManagerTest, ASelectionIsExportedInListOrder) {
    AddOutput("First");
    AddOutput("Second");
    AddOutput("Third");
    Build();
    OutputManagerState state(doc->WorldForTest());
    // Row 2 is given twice and row 7 is past the three rows. The duplicate is written once, the
    // bad index is dropped without counting as a failure, and row 0 comes before row 2 despite the
    // order given.
    EXPECT_EQ(state.ExportRows({2, 0, 2, 7}).failed, 0);
    EXPECT_EQ(written, (std::vector<std::string>{"First", "Third"}));
}

} // namespace
