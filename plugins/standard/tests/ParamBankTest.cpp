// Bank Selector: the table's layout and resizing, builds with the selection from the device
// and from its port, the dialog's OK and cancel, previews, copies, and records (layout,
// replacement on load, hostile counts and names).
#include <gtest/gtest.h>

#include <cstring>

#include "core/packet/ParamPacket.h"
#include "core/platform/MessageBoxCodes.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/ParamBank.h"
#include "plugins/standard/tests/SelectorsTestSupport.h"

using namespace SelectorsSupport;

namespace {

struct ParamBankTest : WorldFixture {
    // The value sent on output i, NaN when there is no parameter packet there.
    float Sent(Device* d, int i) {
        ParamPacketRef p = PacketCast<ParamPacket>(results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, i));
        if (!p) return std::nanf("");
        EXPECT_EQ(p->parameter.type, PT_FLOAT);
        return p->parameter.value.f;
    }
};

// A table of B banks and V variables whose value(b, j) is b + j / 10.
ParamBankTable Table(int B, int V) {
    ParamBankTable t;
    for (int b = 0; b < B; ++b) t.AddBank(std::to_string(b + 1).c_str());
    for (int j = 0; j < V; ++j) t.AddVariable(("var" + std::to_string(j)).c_str());
    for (int b = 0; b < B; ++b)
        for (int j = 0; j < V; ++j) t.SetValue(b, j, static_cast<float>(b) + static_cast<float>(j) / 10.0f);
    return t;
}

void Give(ParamBank& d, const ParamBankTable& t) {
    d.table = t;
    d.SetupPorts(0, t.VariableCount(), PACKET_PARAMETER);
    d.UpdateSelectionRange();
}

// A dialog that adds a variable (and with it the first bank) and a second bank, then ends.
int gAnswer = 1;
int AddingDialog(Device* d, bool* changed) {
    auto& bank = static_cast<ParamBank&>(*d);
    auto hold = bank.editLock.Lock();
    if (bank.table.BankCount() == 0) bank.table.AddBank("1");
    bank.table.AddVariable("Default");
    bank.table.AddBank("2");
    *changed = true;
    return gAnswer;
}

// A dialog that only picks bank 1, then is cancelled.
int SelectingDialog(Device* d, bool*) {
    auto& bank = static_cast<ParamBank&>(*d);
    auto hold = bank.editLock.Lock();
    bank.Parameters().Find("Current Selection")->value.i = 1;
    return 2;
}

} // namespace

TEST_F(ParamBankTest, CancelAfterASelectionChangeReportsTheDevice) {
    auto* d = Add<ParamBank>();
    Give(*d, Table(3, 1));
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    ASSERT_TRUE(world().IsBuilt(d, 0));
    EXPECT_FLOAT_EQ(Sent(d, 0), 0.0f);
    doc.ClearCalls();
    Corvex::SetDialogHook("P_BA", &SelectingDialog);
    EXPECT_FALSE(d->EditParameters());
    Corvex::SetDialogHook("P_BA", nullptr);
    EXPECT_EQ(Param(*d, "Current Selection")->value.i, 1);
    // The old selection's results are stale and the application hears of the change.
    EXPECT_FALSE(world().IsBuilt(d, 0));
    int reports = 0;
    for (const std::string& call : doc.Calls()) reports += call.rfind("OnDeviceChanged", 0) == 0;
    EXPECT_EQ(reports, 1);
}

TEST_F(ParamBankTest, IdentityAndAFreshDevice) {
    auto* d = Add<ParamBank>();
    EXPECT_STREQ(d->GetTag(), "P_BA");
    EXPECT_STREQ(d->GetTypeName(), "Bank Selector");
    EXPECT_STREQ(d->GetDescription(), "Output scalar values depending on the input integer");
    EXPECT_EQ(d->GetCategory(), 17);
    EXPECT_EQ(d->GetColor(), 0xF4DDDD);
    EXPECT_FALSE(d->IsPreviewable());
    EXPECT_TRUE(d->SupportsPresets());
    EXPECT_FALSE(d->HasMaskInput());
    EXPECT_EQ(d->InputCount(), 0);
    EXPECT_EQ(d->OutputCount(), 0);
    ExpectParameters(*d, {{"Current Selection", PT_INTEGER, 0, 0, 0, 0x10}});
    // No banks, no variables: the build succeeds and sends nothing.
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    EXPECT_TRUE(std::isnan(Sent(d, 0)));
}

TEST(ParamBankTableTest, LayoutAndResizing) {
    ParamBankTable t = Table(3, 2);
    ASSERT_EQ(t.values.size(), 6u);
    // value(b, j) at b + j x B.
    EXPECT_FLOAT_EQ(t.values[1 + 1 * 3], 1.1f);
    t.Resize(4, 3);
    EXPECT_EQ(t.BankCount(), 4);
    EXPECT_EQ(t.VariableCount(), 3);
    EXPECT_STREQ(t.BankName(3), "4");
    EXPECT_STREQ(t.VariableName(2), "Default");
    for (int b = 0; b < 4; ++b)
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(t.Value(b, j), b < 3 && j < 2 ? b + j / 10.0f : 0.5f) << b << "," << j;
    t.Resize(2, 1);
    EXPECT_FLOAT_EQ(t.Value(1, 0), 1.0f);
    EXPECT_FLOAT_EQ(t.Value(5, 0), 0.5f);   // outside: the value of a new cell
    t.AddVariable("a name longer than twenty-three characters");
    EXPECT_EQ(std::strlen(t.VariableName(1)), 23u);
}

TEST_F(ParamBankTest, SelectionFromTheDeviceAndFromItsPort) {
    auto* d = Add<ParamBank>();
    Give(*d, Table(3, 2));
    EXPECT_EQ(Param(*d, "Current Selection")->maximum.i, 2);
    EXPECT_STREQ(d->GetOutputName(1), "var1");
    Param(*d, "Current Selection")->value.i = 1;
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    EXPECT_FLOAT_EQ(Sent(d, 0), 1.0f);
    EXPECT_FLOAT_EQ(Sent(d, 1), 1.1f);

    // 7 at the port of a 3-bank selector: the last bank. A negative one: the first.
    for (auto [arriving, bank] : {std::pair{7, 2}, std::pair{-4, 0}, std::pair{1, 1}}) {
        world().Clear();
        d = Add<ParamBank>();
        Give(*d, Table(3, 2));
        auto* src = Add<IntegerSource>(arriving);
        ASSERT_TRUE(world().Connect(src->Outputs()[0], d->ParameterPorts()[0], false));
        ASSERT_TRUE(BuildWorld(Area(4, 4), false));
        EXPECT_FLOAT_EQ(Sent(d, 1), bank + 0.1f) << arriving;
    }

    // A stored selection beyond the banks is clamped as well.
    Param(*d, "Current Selection")->value.i = 50;
    d->ParameterPorts()[0]->Disconnect(nullptr);
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    EXPECT_FLOAT_EQ(Sent(d, 0), 2.0f);
}

TEST_F(ParamBankTest, DialogOkAddsScalarOutputsAndCancelRestoresTheTable) {
    auto* d = Add<ParamBank>();
    Corvex::SetDialogHook("P_BA", &AddingDialog);
    gAnswer = 1;
    EXPECT_TRUE(d->EditParameters());
    ASSERT_EQ(d->OutputCount(), 1);
    EXPECT_EQ(d->Outputs()[0]->acceptedTypes, PACKET_SCALAR);
    EXPECT_STREQ(d->GetOutputName(0), "Default");
    EXPECT_EQ(Param(*d, "Current Selection")->maximum.i, 1);
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    EXPECT_FLOAT_EQ(Sent(d, 0), 0.5f);

    // Cancel after adding: the table comes back, the ports stay.
    const ParamBankTable before = d->table;
    Param(*d, "Current Selection")->value.i = 1;
    gAnswer = 2;
    EXPECT_FALSE(d->EditParameters());
    EXPECT_TRUE(d->table == before);
    EXPECT_EQ(d->OutputCount(), 1);
    EXPECT_EQ(Param(*d, "Current Selection")->value.i, 1);   // the selection made stays
    Corvex::SetDialogHook("P_BA", nullptr);
}

TEST_F(ParamBankTest, PreviewOfABankThroughAnOutput) {
    auto* d = Add<ParamBank>();
    Give(*d, Table(3, 1));
    auto* consumer = Add<ParamBank>();
    ASSERT_TRUE(world().Connect(d->Outputs()[0], consumer->ParameterPorts()[0], false));
    doc.ClearCalls();
    d->PreviewBank(2, 0);
    ASSERT_EQ(doc.Calls().size(), 1u);
    EXPECT_EQ(doc.Calls()[0].rfind("OnDeviceChanged", 0), 0u);
    EXPECT_EQ(Param(*d, "Current Selection")->value.i, 0);   // put back
    EXPECT_FALSE(d->previewOverride.load());
    doc.ClearCalls();
    d->PreviewBank(0, 5);   // no such output: nothing downstream to show
    EXPECT_TRUE(doc.Calls().empty());
}

TEST_F(ParamBankTest, CopyTakesTheTableAndItsOutputs) {
    ParamBank a;
    Give(a, Table(2, 3));
    ParamBank b;
    b.CopyFrom(&a);
    EXPECT_TRUE(b.table == a.table);
    EXPECT_EQ(b.OutputCount(), 3);
    EXPECT_EQ(b.Outputs()[0]->acceptedTypes, PACKET_PARAMETER);
}

TEST_F(ParamBankTest, RecordLayoutAndRoundTrip) {
    ParamBank a;
    Give(a, Table(2, 3));
    Param(a, "Current Selection")->value.i = 1;
    const std::string bytes = SaveRecord(a);
    const std::string base = BaseRecord(a);
    // 7 + 48 + 72 + 24 bytes before the base record.
    ASSERT_EQ(bytes.size(), 151u + base.size());
    EXPECT_EQ(bytes.substr(0, 4), "P_BA");
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[5], 2);
    EXPECT_EQ(bytes[6], 3);
    EXPECT_STREQ(bytes.data() + 7, "1");
    EXPECT_STREQ(bytes.data() + 7 + 48 + 24, "var1");
    float v = 0;
    std::memcpy(&v, bytes.data() + 7 + 120 + 4 * (1 * 3 + 2), 4);   // bank 1, variable 2
    EXPECT_FLOAT_EQ(v, 1.2f);

    // Loading replaces a table the device holds already.
    ParamBank b;
    Give(b, Table(4, 1));
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(b, bytes, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(b.table == a.table);
    EXPECT_EQ(b.OutputCount(), 3);
    EXPECT_EQ(b.Outputs()[2]->acceptedTypes, PACKET_PARAMETER);
    EXPECT_EQ(Param(b, "Current Selection")->maximum.i, 1);
    EXPECT_EQ(Param(b, "Current Selection")->value.i, 1);
}

TEST_F(ParamBankTest, HostileRecordsChangeNothing) {
    ParamBank a;
    Give(a, Table(2, 3));
    const std::string bytes = SaveRecord(a);

    ParamBank b;
    Give(b, Table(1, 1));
    const ParamBankTable kept = b.table;
    // Counts that do not fit the bytes.
    std::string big = bytes;
    big[5] = static_cast<char>(255);
    big[6] = static_cast<char>(255);
    EXPECT_FALSE(LoadRecord(b, big));
    EXPECT_TRUE(b.table == kept);
    EXPECT_EQ(b.OutputCount(), 1);
    // Truncated inside the values.
    EXPECT_FALSE(LoadRecord(b, bytes.substr(0, 100)));
    EXPECT_TRUE(b.table == kept);
    std::string wrong = bytes;
    wrong[0] = 'Q';
    EXPECT_FALSE(LoadRecord(b, wrong));

    // A name field without its terminator ends at 23 characters.
    std::string unterminated = bytes;
    std::memset(unterminated.data() + 7, 'A', 24);
    ASSERT_TRUE(LoadRecord(b, unterminated));
    EXPECT_EQ(std::string(b.table.BankName(0)), std::string(23, 'A'));
}
