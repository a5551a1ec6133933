// The devices' records: tag, version and base record for seven of them, the splitter's
// version 2 with its type mask and version 1 without, counts from hostile records held to
// 2..16, and refused records (a foreign tag, an early end) that leave the device as it was
// with a reason on the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "plugins/scalar/devices/CoordGenerator.h"
#include "plugins/scalar/devices/IntegerGenerator.h"
#include "plugins/scalar/devices/ScalarArithmetic.h"
#include "plugins/scalar/devices/ScalarClamp.h"
#include "plugins/scalar/devices/ScalarCombiner.h"
#include "plugins/scalar/devices/ScalarGenerator.h"
#include "plugins/scalar/devices/ScalarInverter.h"
#include "plugins/scalar/devices/ScalarSplitter.h"
#include "plugins/scalar/tests/ScalarTestSupport.h"

using namespace ScalarTest;

namespace {

using ScalarRecords = ScalarWorld;

std::unique_ptr<Device> MakeScalarDevice(int i) {
    switch (i) {
    case 0: return std::make_unique<ScalarGenerator>();
    case 1: return std::make_unique<ScalarClamp>();
    case 2: return std::make_unique<ScalarInverter>();
    case 3: return std::make_unique<ScalarSplitter>();
    case 4: return std::make_unique<ScalarArithmetic>();
    case 5: return std::make_unique<ScalarCombiner>();
    case 6: return std::make_unique<IntegerGenerator>();
    default: return std::make_unique<CoordGenerator>();
    }
}

// The reader's verdict on a record: loaded or not, and the reason it keeps.
struct LoadOutcome {
    bool ok;
    std::string error;
};
LoadOutcome LoadWithReason(Device& d, const std::string& bytes) {
    Tellurix::MemoryInputStream in(bytes.data(), bytes.size());
    Tellurix::BinaryReader reader(in);
    const bool ok = d.Load(reader);
    return {ok, reader.Error()};
}

// A splitter record: tag, version, the mask when given, and the device's base record.
std::string SplitterRecord(ScalarSplitter& s, uint8_t version, const int32_t* mask) {
    std::string extra;
    if (mask) extra.assign(reinterpret_cast<const char*>(mask), sizeof *mask);
    return RecordOf(s, "SSPL", version, extra);
}

} // namespace

TEST_F(ScalarRecords, EveryDeviceWritesTagVersionAndBaseAndReadsItBack) {
    for (int i = 0; i < 8; ++i) {
        std::unique_ptr<Device> a = MakeScalarDevice(i);
        SCOPED_TRACE(a->GetTag());
        a->SetName("named");
        a->SetPosition({12, -7});
        for (Parameter& p : a->Parameters().parameters) {
            if (p.type == PT_FLOAT) p.value.f = 0.625f;
            else p.value.i = p.maximum.i;
        }
        const std::string bytes = SaveRecord(*a);
        ASSERT_GE(bytes.size(), 5u);
        EXPECT_EQ(bytes.substr(0, 4), a->GetTag());
        const bool splitter = i == 3;
        EXPECT_EQ(bytes[4], splitter ? 2 : 1);
        if (splitter) {
            int32_t mask = 0;
            std::memcpy(&mask, bytes.data() + 5, 4);
            EXPECT_EQ(mask, 35);
            EXPECT_EQ(bytes.substr(9, 4), "SPRK");
        } else {
            EXPECT_EQ(bytes.substr(5, 4), "SPRK");
        }
        std::unique_ptr<Device> b = MakeScalarDevice(i);
        uint64_t left = 1;
        ASSERT_TRUE(LoadRecord(*b, bytes, &left));
        EXPECT_EQ(left, 0u);
        EXPECT_STREQ(b->GetName(), "named");
        EXPECT_EQ(b->GetPosition(), (IntPoint{12, -7}));
        for (int k = 0; k < a->ParameterCount(); ++k)
            EXPECT_EQ(b->Parameters().parameters[k].value.raw, a->Parameters().parameters[k].value.raw)
                << a->Parameters().parameters[k].name;
        if (splitter) {
            EXPECT_EQ(b->OutputCount(), 16);
        }
    }
}

TEST_F(ScalarRecords, RefusedRecordsLeaveTheDeviceAsItWasWithAReason) {
    for (int i = 0; i < 8; ++i) {
        std::unique_ptr<Device> source = MakeScalarDevice(i);
        SCOPED_TRACE(source->GetTag());
        source->SetName("from the file");
        const std::string good = SaveRecord(*source);

        std::unique_ptr<Device> d = MakeScalarDevice(i);
        d->SetName("kept");
        d->SetPosition({3, 4});
        if (d->ParameterCount() > 0) d->Parameters().parameters.back().value.raw = 1;
        const int32_t id = d->GetId();
        const std::string before = SaveRecord(*d);

        std::string foreign = good;
        foreign[0] = 'X';
        struct Bad {
            const char* what;
            std::string bytes;
            const char* reason;
        } bad[] = {
            {"foreign tag", foreign, "record: the tag is not"},
            // The base record's own reasons: an early end, a field longer than what is left.
            {"cut in the head", good.substr(0, 4), "unexpected end of input"},
            {"cut in the base record", good.substr(0, good.size() - 3), ""},
            {"cut after the name", good.substr(0, good.size() / 2), ""},
        };
        for (const Bad& b : bad) {
            SCOPED_TRACE(b.what);
            const LoadOutcome outcome = LoadWithReason(*d, b.bytes);
            EXPECT_FALSE(outcome.ok);
            EXPECT_FALSE(outcome.error.empty());
            EXPECT_NE(outcome.error.find(b.reason), std::string::npos) << outcome.error;
            EXPECT_EQ(SaveRecord(*d), before);
            EXPECT_STREQ(d->GetName(), "kept");
            EXPECT_EQ(d->GetId(), id);
        }
    }
}

TEST_F(ScalarRecords, SplitterMaskByVersionAndHeldCount) {
    ScalarSplitter heights;
    Param(heights, "Outputs")->value.i = 5;
    const int32_t four = PACKET_HEIGHTFIELD;
    {
        // Version 2: the stored mask on every output, the input open to any type.
        ScalarSplitter s;
        ASSERT_TRUE(LoadRecord(s, SplitterRecord(heights, 2, &four)));
        EXPECT_EQ(s.TypeMask(), 4);
        ASSERT_EQ(s.OutputCount(), 5);
        ASSERT_EQ(s.InputCount(), 1);
        EXPECT_EQ(s.Inputs()[0]->acceptedTypes, 0);
        for (OutputPort* p : s.Outputs()) EXPECT_EQ(p->acceptedTypes, 4);
    }
    {
        // Version 1 has no mask: the default 35.
        ScalarSplitter s;
        uint64_t left = 1;
        ASSERT_TRUE(LoadRecord(s, SplitterRecord(heights, 1, nullptr), &left));
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(s.TypeMask(), 35);
        ASSERT_EQ(s.OutputCount(), 5);
        for (OutputPort* p : s.Outputs()) EXPECT_EQ(p->acceptedTypes, 35);
    }
    // A hostile count (and range) is held to 2..16 before any port is made.
    for (int32_t count : {2000000000, -5, 0, 1, 17}) {
        SCOPED_TRACE(count);
        ScalarSplitter hostile;
        Parameter* p = Param(hostile, "Outputs");
        p->value.i = count;
        p->minimum.i = count;
        p->maximum.i = count;
        const std::string bytes = SaveRecord(hostile);
        for (uint8_t replace : {0, 1}) {
            ScalarSplitter s;
            s.Parameters().replaceMode = replace;   // as a whole-list preset reads it
            ASSERT_TRUE(LoadRecord(s, bytes));
            const int want = count > 16 ? 16 : 2;
            EXPECT_EQ(s.OutputCount(), want);
            EXPECT_EQ(Param(s, "Outputs")->value.i, want);
            EXPECT_GE(Param(s, "Outputs")->minimum.i, 2);
            EXPECT_EQ(Param(s, "Outputs")->maximum.i, 16);
        }
    }
}
