/*
 * Checks how a parameter list is stored, loaded and changed, and how its rules switch parameters
 * on and off. Byte records are either built by hand, which allows old versions and damaged fields,
 * or produced by saving a list, and then go through the same loading helper. With replace mode
 * set, the stored list becomes the content; without it, stored values are merged by name into the
 * parameters already declared. Many tests start from one declared list and rely on its order,
 * because rules and look-ups work with positions. A host must be registered first, since its
 * packet core supplies and counts the memory for texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/device/ParameterList.h"
#include "core/io/BinaryStream.h"
#include "WorldRecordTestBytes.h"

using namespace Tellurix;

namespace {

// Little-endian record bytes, built field by field.
using txtest::Bytes;

// A "P1" record of any version; the caller picks which optional fields exist.
struct P1 {
    // The numeric fields are raw 32-bit patterns, so a test can store a negative bound through a
    // cast. Encode writes a field only if the version has it, even when the member is set, so one
    // set of values serves all versions.
    uint8_t version = 5;
    uint32_t value = 0, minimum = 0, maximum = 0;
    int32_t type = PT_INTEGER, style = 0, flags = 0;
    std::string name = "P";
    const char* text = nullptr;
    std::vector<std::string> labels;
    std::string Encode() const {
        Bytes b;
        b.tag("P1").u8(version).i32(value).i32(minimum).i32(maximum);
        // Versions below 4 carry one more 32-bit field after the maximum. It gets a conspicuous
        // value, so a reader that fails to skip it would take 0x7777 as the type.
        if (version < 4) b.i32(0x7777);
        b.i32(type).i32(style).fixed(name.c_str(), 32);
        if (version >= 5) {
            // The stored length includes the terminator: "description" has 11 characters and is
            // written as 12 followed by 12 bytes. A length of 0 means no text.
            if (text) b.i32(static_cast<int32_t>(std::strlen(text) + 1)).raw(std::string(text, std::strlen(text) + 1));
            else b.i32(0);
        }
        if (version >= 3) b.i32(flags);
        // Labels depend on both version and type. Other parameter types have no label count at
        // all, not even a zero, so a reader must know the type before it gets here.
        if (version >= 2 && type == PT_CHOICE) {
            b.u16(static_cast<uint16_t>(labels.size()));
            for (const std::string& l : labels) b.fixed(l.c_str(), 32);
        }
        return b.data;
    }
};

// Layout: two marker bytes, a four-character tag, a version byte for "PAR2" only, a 32-bit record
// count, then the records back to back. The part before the count is 7 bytes long with the default
// tag, which later tests use to cut the header.
std::string ListRecord(const std::vector<std::string>& records, const char* tag = "PAR2") {
    Bytes b;
    b.u8(0xCE).u8(0xFF).tag(tag);
    if (std::strcmp(tag, "PAR2") == 0) b.u8(1);
    b.i32(static_cast<int32_t>(records.size()));
    for (const std::string& r : records) b.raw(r);
    return b.data;
}

// Reads from memory, where the input size is known, so counts and lengths can be held against the
// bytes that are left.
bool LoadList(ParameterList& list, const std::string& bytes) {
    MemoryInputStream in(bytes.data(), bytes.size());
    BinaryReader reader(in);
    return list.Load(reader);
}

std::string SaveList(const ParameterList& list) {
    std::ostringstream out;
    BinaryWriter w(out);
    EXPECT_TRUE(list.Save(w));
    return out.str();
}

// Does nothing; its address is a recognisable value for checking whether a button kept its
// function.
void PressA(Device*) {}

struct ParameterFixture : ::testing::Test {
    HostGlobalAccess host;
    uint64_t bytesBefore = 0;
    void SetUp() override {
        SetGlobalAccess(&host);
        // The baseline is taken once the host is in place and before a test creates texts, so a
        // later return to it shows that they were all given back.
        bytesBefore = host.packetImpl.GetBytesInUse();
    }
    void TearDown() override { SetGlobalAccess(nullptr); }

    // A list as a device declares it.
    ParameterList Declared() {
        // Positions matter to the tests: Count 0, Scale 1, Press 2, Path 3, Fixed 4, Label 5, Mode
        // 6. Inserting or reordering entries would shift the indices used with SetParameter,
        // ApplyRules and the rule checks. Fixed and Label are read-only as a number and as a text,
        // because the two are treated differently.
        ParameterList list;
        list.parameters.push_back(Parameter::Integer("Count", 2, 1, 16, "how many"));
        list.parameters.push_back(Parameter::Float("Scale", 5.0f, 0.0f, 100.0f, "scale"));
        list.parameters.push_back(Parameter::Button("Press", &PressA));
        list.parameters.push_back(Parameter::Text("Path", "declared"));
        Parameter ro = Parameter::Integer("Fixed", 7, 0, 10);
        ro.flags = PF_READ_ONLY;
        list.parameters.push_back(ro);
        Parameter roText = Parameter::Text("Label", "old");
        roText.flags = PF_READ_ONLY;
        list.parameters.push_back(roText);
        list.parameters.push_back(Parameter::Choice("Mode", 0, {"a", "b", "c"}));
        return list;
    }
};

} // namespace

// ---- the "P1" record ----------------------------------------------------------------------

TEST_F(ParameterFixture, P1VersionsReadTheirOwnFields) {
    struct Case {
        uint8_t version;
        bool hasText, hasFlags, hasLabels;
    };
    // Labels exist from version 2, flags from version 3 and the text from version 5. Version 4
    // stores the same optional fields as 3 but no longer has the extra 32-bit field.
    const Case cases[] = {
        {1, false, false, false}, {2, false, false, true}, {3, false, true, true},
        {4, false, true, true},   {5, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        P1 rec;
        rec.version = c.version;
        rec.type = PT_CHOICE;
        rec.value = 1;
        rec.maximum = 2;
        rec.style = 0x2;
        rec.flags = 0x8;
        rec.name = "Choice";
        rec.text = "description";
        rec.labels = {"zero", "one", "two"};
        // One more parameter after it shows that the reader consumed exactly this version's bytes.
        P1 next;
        next.version = c.version;
        next.name = "Next";
        next.value = 42;

        ParameterList list;
        // The list starts empty, so merging by name would find nothing to fill; replace mode makes
        // the records themselves the content.
        list.replaceMode = 1;
        ASSERT_TRUE(LoadList(list, ListRecord({rec.Encode(), next.Encode()})));
        ASSERT_EQ(list.Count(), 2);
        const Parameter& p = list.parameters[0];
        EXPECT_STREQ(p.name, "Choice");
        EXPECT_EQ(p.type, PT_CHOICE);
        EXPECT_EQ(p.value.i, 1);
        EXPECT_EQ(p.maximum.i, 2);
        EXPECT_EQ(p.style, 0x2);
        // Encode drops the 0x8 for versions 1 and 2, so the loaded parameter must show the default
        // 0.
        EXPECT_EQ(p.flags, c.hasFlags ? 0x8 : 0);
        if (c.hasText) {
            EXPECT_STREQ(p.GetText(), "description");
        } else {
            EXPECT_EQ(p.GetText(), nullptr);
        }
        // A version 1 choice is still a choice but has no labels, so code that displays it has to
        // cope with a count of 0.
        EXPECT_EQ(p.GetChoiceCount(), c.hasLabels ? 3 : 0);
        if (c.hasLabels) {
            EXPECT_STREQ(p.GetChoiceLabel(2), "two");
        }
        EXPECT_STREQ(list.parameters[1].name, "Next");
        EXPECT_EQ(list.parameters[1].value.i, 42);
    }
}

TEST_F(ParameterFixture, P1RoundTripOfEveryTypeAndButtonsStoreNoAddress) {
    ParameterList list;
    list.replaceMode = 1;
    Parameter f = Parameter::Float("F", 0.25f, -1.0f, 2.0f, "float");
    f.style = PS_EXPONENTIAL | PS_DISTANCE;
    f.flags = PF_RAW_OVERRIDE;
    list.parameters.push_back(f);
    list.parameters.push_back(Parameter::Integer("I", -3, -10, 10));
    list.parameters.push_back(Parameter::Boolean("B", true));
    list.parameters.push_back(Parameter::Button("Btn", &PressA));
    list.parameters.push_back(Parameter::Choice("C", 1, {"x", "y", "z"}));
    list.parameters.push_back(Parameter::Text("T", "some text"));
    list.parameters.push_back(Parameter::Color("Col", 0x123456));
    std::string bytes = SaveList(list);

    // The button's value field (bytes 3..6 of its record) is zero.
    size_t at = bytes.find(std::string("P1\x05", 3), 0);
    // The first match is record 0; three further searches, each starting one byte later, lead to
    // record 3, the button.
    for (int k = 0; k < 3; ++k) at = bytes.find(std::string("P1\x05", 3), at + 1);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(at + 3, 4), std::string(4, '\0'));
    // The name starts at byte 23: 2 for the tag, 1 for the version and five 32-bit fields.
    EXPECT_EQ(bytes.substr(at + 23, 3), "Btn");

    ParameterList back;
    back.replaceMode = 1;
    ASSERT_TRUE(LoadList(back, bytes));
    ASSERT_EQ(back.Count(), 7);
    EXPECT_FLOAT_EQ(back.parameters[0].value.f, 0.25f);
    EXPECT_FLOAT_EQ(back.parameters[0].minimum.f, -1.0f);
    EXPECT_EQ(back.parameters[0].style, PS_EXPONENTIAL | PS_DISTANCE);
    EXPECT_EQ(back.parameters[0].flags, PF_RAW_OVERRIDE);
    EXPECT_STREQ(back.parameters[0].GetText(), "float");
    EXPECT_EQ(back.parameters[1].value.i, -3);
    EXPECT_EQ(back.parameters[2].value.b, 1);
    EXPECT_EQ(back.parameters[3].type, PT_BUTTON);
    // The function comes back as null. An address is valid only within the process that stored it,
    // so a device has to supply the function again, which merging into its declaration does.
    EXPECT_EQ(back.parameters[3].value.button, nullptr);
    EXPECT_EQ(back.parameters[4].GetChoiceCount(), 3);
    EXPECT_STREQ(back.parameters[4].GetChoiceLabel(1), "y");
    EXPECT_STREQ(back.parameters[5].GetText(), "some text");
    EXPECT_EQ(back.parameters[6].value.color, 0x123456u);
    // Saving again gives the same bytes except for the button (already 0).
    EXPECT_EQ(SaveList(back), bytes);
}

TEST_F(ParameterFixture, ChoiceLabelsAreReadByPositionWithinTheRange) {
    // Range 0..2 with four stored labels: the fourth lies outside and is skipped.
    P1 rec;
    rec.type = PT_CHOICE;
    rec.maximum = 2;
    rec.name = "C";
    rec.labels = {"a", "b", "c", "outside"};
    ParameterList list;
    list.replaceMode = 1;
    ASSERT_TRUE(LoadList(list, ListRecord({rec.Encode()})));
    const Parameter& p = list.parameters[0];
    // All four labels are counted because all four are in the record, but position 3 exceeds the
    // maximum of 2 and reads as an empty string. The bytes of a skipped label must still be
    // consumed, or the next record would start in the wrong place.
    ASSERT_EQ(p.GetChoiceCount(), 4);
    EXPECT_STREQ(p.GetChoiceLabel(0), "a");
    EXPECT_STREQ(p.GetChoiceLabel(2), "c");
    EXPECT_STREQ(p.GetChoiceLabel(3), "");
}

TEST_F(ParameterFixture, HostileChoiceRangesCannotWritePastTheLabels) {
    struct Case {
        int32_t minimum, maximum;
    };
    // The second range spans 2^32 values, so computing its size in 32 bits would overflow. The
    // third is inverted and contains no value. The smallest integer is written as a subtraction
    // because 2147483648 does not fit an int literal.
    const Case cases[] = {{-5, 10}, {-2147483647 - 1, 2147483647}, {5, 1}, {0, 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        P1 rec;
        rec.type = PT_CHOICE;
        rec.minimum = static_cast<uint32_t>(c.minimum);
        rec.maximum = static_cast<uint32_t>(c.maximum);
        rec.labels = {"a", "b"};
        ParameterList list;
        list.replaceMode = 1;
        ASSERT_TRUE(LoadList(list, ListRecord({rec.Encode()})));
        // The label count follows the two stored labels, not the range, so a huge maximum cannot
        // enlarge it.
        EXPECT_LE(list.parameters[0].GetChoiceCount(), 2);
    }
}

TEST_F(ParameterFixture, FixedNamesAndTextsAreForcedToEnd) {
    Bytes b;
    std::string name(32, 'N');  // no terminator in the field
    // Neither the name nor the text ends in a zero. The last byte of each is overwritten by the
    // terminator, so 32 characters become 31 and "abcd" with length 4 becomes "abc".
    b.tag("P1").u8(5).i32(1).i32(0).i32(9).i32(PT_TEXT).i32(0).raw(name).i32(4).raw("abcd").i32(0);
    ParameterList list;
    list.replaceMode = 1;
    ASSERT_TRUE(LoadList(list, ListRecord({b.data})));
    EXPECT_EQ(std::strlen(list.parameters[0].name), 31u);
    EXPECT_STREQ(list.parameters[0].GetText(), "abc");
}

TEST_F(ParameterFixture, HostileParameterRecordsFailWithoutAllocating) {
    // Whatever length is claimed, only the two bytes "xy" follow.
    auto textRecord = [](int32_t length) {
        Bytes b;
        b.tag("P1").u8(5).i32(0).i32(0).i32(0).i32(PT_TEXT).i32(0).fixed("T", 32).i32(length).raw("xy");
        return b.data;
    };
    // Ends right after the label count, so any count above 0 promises data that is not there.
    auto labelRecord = [](uint16_t count) {
        Bytes b;
        b.tag("P1").u8(5).i32(0).i32(0).i32(3).i32(PT_CHOICE).i32(0).fixed("C", 32).i32(0).i32(0).u16(count);
        return b.data;
    };
    // The first three entries are single records and get a list header in the loop. The last two
    // are complete lists already: the 7 header bytes before the count, then a bad count.
    const std::string cases[] = {
        textRecord(-1),                    // negative text length
        textRecord(0x7FFFFFFF),            // text longer than the input
        labelRecord(0xFFFF),               // more labels than the input holds
        ListRecord({}).substr(0, 7) + Bytes().i32(-4).data,          // negative count
        ListRecord({}).substr(0, 7) + Bytes().i32(0x7FFFFFFF).data,  // huge count, no records
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        ParameterList list;
        list.replaceMode = 1;
        std::string bytes = k < 3 ? ListRecord({cases[k]}) : cases[k];
        EXPECT_FALSE(LoadList(list, bytes));
        // The limit is 1 MiB. 65535 labels of 32 bytes would take 2097120 bytes, so reserving
        // memory before checking the input would show. The peak belongs to the host and covers all
        // cases so far.
        EXPECT_LT(host.packetImpl.GetPeakBytes(), 1u << 20);
    }
}

TEST_F(ParameterFixture, EveryTruncationOfAListFailsCleanly) {
    std::string bytes = SaveList(Declared());
    // Runs over each proper prefix, from no bytes up to one byte short. Each length is tried
    // twice, merging into declared parameters and replacing an empty list, because the two modes
    // store what they read differently.
    for (size_t n = 0; n < bytes.size(); ++n) {
        ParameterList list = Declared();
        EXPECT_FALSE(LoadList(list, bytes.substr(0, n))) << n;
        ParameterList replaced;
        replaced.replaceMode = 1;
        EXPECT_FALSE(LoadList(replaced, bytes.substr(0, n))) << n;
    }
}

// ---- list loading: merge and replace ------------------------------------------------------

TEST_F(ParameterFixture, MergeTakesOnlyWhatTheDeclarationAllows) {
    // Each stored entry differs from its declared namesake in value, text or range, so the checks
    // can tell which side won. "Unknown" has no declaration.
    ParameterList stored;
    stored.parameters.push_back(Parameter::Integer("Count", 9, 0, 50));
    stored.parameters.push_back(Parameter::Float("Scale", 7.5f, 0.0f, 10.0f, "stored text"));
    stored.parameters.push_back(Parameter::Button("Press", nullptr));
    Parameter path = Parameter::Text("Path", "stored/path");
    path.flags = PF_SHOW_DISABLED;
    stored.parameters.push_back(path);
    stored.parameters.push_back(Parameter::Integer("Fixed", 1, 0, 10));
    stored.parameters.push_back(Parameter::Text("Label", "new"));
    stored.parameters.push_back(Parameter::Integer("Unknown", 3, 0, 5));
    stored.parameters.push_back(Parameter::Choice("Mode", 2, {"a", "b", "c"}));
    std::string bytes = SaveList(stored);

    ParameterList list = Declared();
    ASSERT_TRUE(LoadList(list, bytes));
    // Still seven: a stored parameter without a declared one of that name is read and dropped, not
    // appended.
    ASSERT_EQ(list.Count(), 7);
    // An ordinary parameter takes the value only.
    EXPECT_EQ(list.Find("Count")->value.i, 9);
    // The stored maximum was 50. The declaration keeps its own range and description, so an old
    // file cannot widen what the device accepts.
    EXPECT_EQ(list.Find("Count")->maximum.i, 16);
    EXPECT_STREQ(list.Find("Count")->GetText(), "how many");
    EXPECT_FLOAT_EQ(list.Find("Scale")->value.f, 7.5f);
    EXPECT_FLOAT_EQ(list.Find("Scale")->maximum.f, 100.0f);
    EXPECT_STREQ(list.Find("Scale")->GetText(), "scale");
    // A button keeps its function.
    EXPECT_EQ(list.Find("Press")->value.button, &PressA);
    // A text parameter takes everything.
    EXPECT_STREQ(list.Find("Path")->GetText(), "stored/path");
    EXPECT_EQ(list.Find("Path")->flags, PF_SHOW_DISABLED);
    // Read-only: kept, except for text parameters.
    EXPECT_EQ(list.Find("Fixed")->value.i, 7);
    EXPECT_STREQ(list.Find("Label")->GetText(), "new");
    EXPECT_EQ(list.Find("Unknown"), nullptr);
    EXPECT_EQ(list.Find("Mode")->value.i, 2);
    EXPECT_EQ(list.Find("Mode")->GetChoiceCount(), 3);
}

TEST_F(ParameterFixture, MergeClampsCountsAndChoicesToTheDeclaredRange) {
    ParameterList stored;
    stored.parameters.push_back(Parameter::Integer("Count", 1000000000, 0, 2000000000));
    stored.parameters.push_back(Parameter::Choice("Mode", -7, {"a"}));
    ParameterList list = Declared();
    ASSERT_TRUE(LoadList(list, SaveList(stored)));
    // The stored range would allow 1000000000, but the declared 1 to 16 applies, giving 16. For
    // the choice, -7 is raised to the lowest position, 0.
    EXPECT_EQ(list.Find("Count")->value.i, 16);
    EXPECT_EQ(list.Find("Mode")->value.i, 0);
}

TEST_F(ParameterFixture, ReplaceMakesTheStoredListTheContent) {
    ParameterList stored;
    stored.parameters.push_back(Parameter::Float("Only", 0.5f, 0.0f, 1.0f));
    ParameterList list = Declared();
    list.replaceMode = 1;
    ASSERT_TRUE(LoadList(list, SaveList(stored)));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_STREQ(list.parameters[0].name, "Only");
}

TEST_F(ParameterFixture, ListMarkersAndTags) {
    P1 rec;
    rec.name = "Count";
    rec.value = 5;
    // Bytes 0 and 1 are the markers, 2 to 5 the tag and 6 the version, which explains the offsets
    // 2 and 6 in the cases below.
    std::string body = ListRecord({rec.Encode()});
    struct Case {
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        {body, true},
        {std::string("\x01") + body.substr(2), true},                          // one other leading byte
        {ListRecord({rec.Encode()}, "PARM"), true},                            // no version byte
        {std::string("\xCE\xFF") + "PARX" + body.substr(6), false},           // unknown tag
    };
    for (const Case& c : cases) {
        ParameterList list = Declared();
        EXPECT_EQ(LoadList(list, c.bytes), c.ok);
        // Count is declared as 2 and stored as 5, so a refused header must leave 2.
        EXPECT_EQ(list.Find("Count")->value.i, c.ok ? 5 : 2);
    }
    // A wrong "P1" tag stops the load; what was read before stays.
    P1 second;
    second.name = "Fixed";
    std::string broken = ListRecord({rec.Encode(), "Q1" + second.Encode().substr(2)});
    ParameterList list = Declared();
    EXPECT_FALSE(LoadList(list, broken));
    // A failed load is not rolled back. Count was merged before the bad second record was reached,
    // so a caller that needs the old values after a failure has to keep a copy.
    EXPECT_EQ(list.Find("Count")->value.i, 5);
}

// ---- look-ups, SetParameter, rules --------------------------------------------------------

TEST_F(ParameterFixture, LookUpsAndSetParameter) {
    ParameterList list = Declared();
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    // Names are compared with regard to case.
    EXPECT_EQ(list.IndexOf("count"), -1);
    EXPECT_EQ(list.IndexOf("Count"), 0);
    EXPECT_EQ(list.GetParameter(-1), nullptr);
    EXPECT_EQ(list.GetParameter(7), nullptr);

    Parameter newInt = Parameter::Integer("Count", 3, 0, 3);
    EXPECT_FALSE(list.SetParameter(99, newInt));
    EXPECT_TRUE(list.SetParameter(0, newInt));
    // SetParameter takes over the whole parameter including its range, unlike merging a stored
    // list, which keeps the declared one.
    EXPECT_EQ(list.parameters[0].maximum.i, 3);
    // A button: true and nothing changes.
    EXPECT_TRUE(list.SetParameter(2, newInt));
    EXPECT_EQ(list.parameters[2].type, PT_BUTTON);
    EXPECT_STREQ(list.parameters[2].name, "Press");
    // Read-only integer refuses; read-only text accepts.
    EXPECT_FALSE(list.SetParameter(4, newInt));
    EXPECT_EQ(list.parameters[4].value.i, 7);
    EXPECT_TRUE(list.SetParameter(5, Parameter::Text("Label", "changed")));
    EXPECT_STREQ(list.parameters[5].GetText(), "changed");
}

namespace {
struct RuleCall {
    Device* owner;
    int source;
    bool matched;
};
// The rule callback is a plain function and cannot capture test variables, so its calls are
// collected here. The list outlives a single test and has to be cleared before use.
std::vector<RuleCall> gRuleCalls;
void RecordRule(Device* owner, ParameterRule* rule, bool matched) { gRuleCalls.push_back({owner, rule->source, matched}); }
} // namespace

TEST_F(ParameterFixture, RulesEnableAndDisableTargets) {
    ParameterList list = Declared();
    // The arguments are target, then source. A rule needs both names to exist and to differ,
    // otherwise nothing is added.
    EXPECT_FALSE(list.AddRule("Count", "Missing", 0, ParameterValue::Int(0)));
    EXPECT_FALSE(list.AddRule("Count", "Count", 0, ParameterValue::Int(0)));
    ASSERT_TRUE(list.AddRule("Count", "Scale", ParameterRule::EnableWhenEqual, ParameterValue::Float(0.5f)));
    ASSERT_TRUE(list.AddRule("Fixed", "Mode", ParameterRule::EnableWhenDifferent, ParameterValue::Int(1)));
    // The argument is the position of the source that changed, and false says that no rule depends
    // on it.
    EXPECT_FALSE(list.ApplyRules(0));  // no rule has Count as its source

    struct Case {
        float scale;
        bool countEnabled;
    };
    // Floats compare with a small tolerance: 0.500005 is 0.000005 away from 0.5 and counts as
    // equal, 0.5001 is 0.0001 away and does not. The last value shows that the disabled flag is
    // cleared again.
    for (Case c : {Case{0.500005f, true}, Case{0.5001f, false}, Case{0.5f, true}}) {
        list.Find("Scale")->value.f = c.scale;
        EXPECT_TRUE(list.ApplyRules(1));
        EXPECT_EQ((list.Find("Count")->flags & PF_RULE_DISABLED) == 0, c.countEnabled) << c.scale;
    }
    list.Find("Mode")->value.i = 1;
    // -1 applies the rules of all sources. Mode is 1, which equals the rule's value, so a rule
    // that enables on difference disables Fixed.
    list.ApplyRules(-1);
    EXPECT_NE(list.Find("Fixed")->flags & PF_RULE_DISABLED, 0);
    list.Find("Mode")->value.i = 2;
    list.ApplyRules(6);
    EXPECT_EQ(list.Find("Fixed")->flags & PF_RULE_DISABLED, 0);
}

TEST_F(ParameterFixture, RuleCallbacksReplaceTheFlagChange) {
    gRuleCalls.clear();
    ParameterList list = Declared();
    // The list's address serves only as an identity to compare; nothing may dereference it as a
    // Device.
    Device* owner = reinterpret_cast<Device*>(&list);  // only passed along
    list.owner = owner;
    ASSERT_TRUE(list.AddRule("Count", "Scale", ParameterRule::EnableWhenEqual, ParameterValue::Float(1.0f), &RecordRule));
    ASSERT_TRUE(list.AddRule("Fixed", "Path", ParameterRule::Callback, ParameterValue::Int(0), &RecordRule));
    ASSERT_TRUE(list.AddRule("Fixed", "Path", ParameterRule::EnableWhenEqual, ParameterValue::Int(0)));
    EXPECT_TRUE(list.ApplyRules(-1));
    // The third rule has no callback, so it changes the flag itself and records nothing. The calls
    // arrive in the order in which the rules were added.
    ASSERT_EQ(gRuleCalls.size(), 2u);
    EXPECT_EQ(gRuleCalls[0].owner, owner);
    EXPECT_EQ(gRuleCalls[0].source, 1);
    EXPECT_FALSE(gRuleCalls[0].matched);       // 5.0 is not 1.0
    EXPECT_EQ(list.Find("Count")->flags & PF_RULE_DISABLED, 0);  // the callback decides
    EXPECT_EQ(gRuleCalls[1].source, 3);
    // A text source never compares equal: its target is disabled.
    EXPECT_NE(list.Find("Fixed")->flags & PF_RULE_DISABLED, 0);
}

TEST_F(ParameterFixture, RemovingAParameterRenumbersItsRules) {
    ParameterList list = Declared();
    ASSERT_TRUE(list.AddRule("Fixed", "Mode", ParameterRule::EnableWhenEqual, ParameterValue::Int(0)));
    ASSERT_TRUE(list.AddRule("Count", "Scale", ParameterRule::EnableWhenEqual, ParameterValue::Float(0)));
    // The rule that reads Scale goes with it; left behind, its source index 1 would now mean
    // Press. The remaining rule has both positions lowered by one, since they lay behind the
    // removed entry.
    list.Remove(1);  // Scale
    ASSERT_EQ(list.rules.size(), 1u);
    EXPECT_EQ(list.rules[0].target, 3);  // Fixed moved from 4 to 3
    EXPECT_EQ(list.rules[0].source, 5);  // Mode moved from 6 to 5
}

// ---- ownership of texts -------------------------------------------------------------------

TEST_F(ParameterFixture, TextsAreCopiedAndReturnedToThePacketCore) {
    {
        // The inner block makes the parameters go out of scope before the final byte count is
        // compared with the baseline.
        Parameter a = Parameter::Text("T", "hello");
        Parameter b = a;
        EXPECT_NE(a.GetText(), b.GetText());
        EXPECT_STREQ(b.GetText(), "hello");
        Parameter c = Parameter::Integer("I", 1, 0, 2, "desc");
        // The target already owns "desc", which has to be released on assignment, or the total at
        // the end would stay above the baseline.
        c = a;
        EXPECT_STREQ(c.GetText(), "hello");
        c = std::move(b);
        // Moving hands the text over and leaves the source with null, so the same memory is not
        // returned twice.
        EXPECT_EQ(b.GetText(), nullptr);
        a.SetText(nullptr);
        EXPECT_EQ(a.GetText(), nullptr);
        EXPECT_GT(host.packetImpl.GetBytesInUse(), bytesBefore);
    }
    EXPECT_EQ(host.packetImpl.GetBytesInUse(), bytesBefore);
}

TEST_F(ParameterFixture, ClampByType) {
    Parameter i = Parameter::Integer("I", 20, 0, 10);
    // The return value is the parameter's type, not whether the value changed.
    EXPECT_EQ(i.Clamp(), PT_INTEGER);
    EXPECT_EQ(i.value.i, 10);
    Parameter f = Parameter::Float("F", -1.0f, 0.0f, 1.0f);
    f.Clamp();
    EXPECT_EQ(f.value.f, 0.0f);
    Parameter c = Parameter::Color("C", 0xFFFFFF);
    c.value.color = 0x7FFFFFFF;
    c.Clamp();
    // Colors have no range to enforce, so even a value above 0xFFFFFF passes through unchanged.
    EXPECT_EQ(c.value.color, 0x7FFFFFFFu);
}
