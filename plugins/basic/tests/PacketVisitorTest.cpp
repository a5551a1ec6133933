// The cell visitor: positions and indices handed to the functor, threaded and unthreaded
// runs, stops through the progress function, failures and bad packets.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

#include "core/TXException.h"
#include "core/device/DeviceBuild.h"
#include "plugins/basic/devices/BasicDevice.h"
#include "plugins/basic/devices/PacketVisitor.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using Tellurix::PacketVisitor;
using Tellurix::VisitCursor;

namespace {

using PacketVisitorTest = WorldFixture;

// A filter whose build runs one visit over its input with a given functor.
class VisitingDevice : public Brisel::BasicDevice<Filter> {
public:
    using Functor = std::function<void(const VisitCursor<float>&)>;
    // The functor is kept in the device, so the same visit can be repeated by later builds.
    explicit VisitingDevice(Functor f) : BasicDevice("TVIS", nullptr, 1), fn(std::move(f)) {
        SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    }
    const char* GetDescription() const override { return "visiting device"; }
    const char* GetTypeName() const override { return "Visiting Device"; }
    // The visit writes into the field that was retrieved, and that field becomes the output. A
    // missing input or a stopped visit returns false before SetOutput, so no half-written result
    // is published. An exception from the functor is not caught here and reaches the caller.
    bool Activate(BuildContext& context) override {
        HFieldRef field = CastToHField(RetrieveInput(0, context));
        if (!field) return false;
        PacketVisitor<HField> visitor(field);
        // Constructing the visitor on a field does not put it in the list. It has to be added as
        // well, and so becomes Cell(0) for the functor.
        visitor.AddPacket(field);
        // Ties the visit to the build context, through which it reports its rows and learns that
        // it should stop.
        visitor.SetCallback(this, context);
        if (!visitor.Visit(fn)) return false;
        SetOutput(std::move(field), 0, context);
        return true;
    }
    Functor fn;
};

} // namespace

TEST_F(PacketVisitorTest, CursorCarriesPositionIndicesAndOnePointerPerPacket) {
    const WorldArea a = Area(5, 3, 1.0f, 2.0f, 3.0f, 6.0f);
    // The fields start at -1, which is none of the expected positions or indices, so a cell that
    // was skipped would show.
    HFieldRef xs = FieldOf(a, [](uint64_t) { return -1.0f; });
    HFieldRef ys = FieldOf(a, [](uint64_t) { return -1.0f; });
    HFieldRef ids = FieldOf(a, [](uint64_t) { return -1.0f; });
    PacketVisitor<HField> v(xs);
    // AddPacket returns the number under which the functor reaches that packet through Cell.
    EXPECT_EQ(v.AddPacket(xs), 0);
    EXPECT_EQ(v.AddPacket(ys), 1);
    EXPECT_EQ(v.AddPacket(ids), 2);
    EXPECT_TRUE(v.Visit([](const VisitCursor<float>& c) {
        EXPECT_EQ(c.index, static_cast<uint64_t>(c.row) * 5 + static_cast<uint64_t>(c.column));
        *c.Cell(0) = c.x;
        *c.Cell(1) = c.y;
        *c.Cell(2) = static_cast<float>(c.index);
    }));
    // Steps (x1 - x0) / (w - 1) = 0.5 and (y1 - y0) / (h - 1) = 2; x accumulates along a row.
    for (int row = 0; row < 3; ++row) {
        // The sum restarts with every row and grows by the step, the way the visitor does it. A
        // step of 0.5 is exact in binary, so the values can be compared for equality.
        float x = 1.0f;
        for (int col = 0; col < 5; ++col) {
            SCOPED_TRACE(testing::Message() << "cell " << col << "," << row);
            EXPECT_EQ(xs->At(col, row), x);
            EXPECT_EQ(ys->At(col, row), static_cast<float>(row) * 2.0f + 2.0f);
            EXPECT_EQ(ids->At(col, row), static_cast<float>(row * 5 + col));
            x += 0.5f;
        }
    }
}

TEST_F(PacketVisitorTest, BitmapCursorAddressesWholeCells) {
    const WorldArea a = Area(4, 2);
    BMPacketRef b = BitmapOf(a, [](uint64_t i) { return rgb96_data_element{float(i), float(i) + 0.25f, 0.0f}; });
    PacketVisitor<HField> v(b);
    v.AddPacket(b);
    // The functor changes blue alone. Red and green keeping their values shows that the pointer
    // moves by whole cells: cell 3 has red 3 and gets blue 6. The cell type comes from
    // VisitBitmap, not from the template argument.
    EXPECT_TRUE(v.VisitBitmap([](const VisitCursor<rgb96_data_element>& c) { c.Cell(0)->b = c.Cell(0)->r * 2.0f; }));
    for (uint64_t i = 0; i < b->CellCount(); ++i) {
        EXPECT_EQ(b->cells[i].r, float(i));
        EXPECT_EQ(b->cells[i].g, float(i) + 0.25f);
        EXPECT_EQ(b->cells[i].b, float(i) * 2.0f);
    }
}

TEST_F(PacketVisitorTest, SingleRowOrColumnLiesAtTheFirstCoordinate) {
    // With one column or row the divisor w - 1 or h - 1 is 0. An unguarded division would give an
    // infinite step, and infinity times 0 is NaN, hence the checks below.
    for (const WorldArea& a : {Area(1, 4, 2.0f, 3.0f, 4.0f, 5.0f), Area(4, 1, 2.0f, 3.0f, 4.0f, 5.0f)}) {
        HFieldRef xs = FieldOf(a, [](uint64_t) { return 0.0f; });
        HFieldRef ys = FieldOf(a, [](uint64_t) { return 0.0f; });
        PacketVisitor<HField> v(xs);
        v.AddPacket(xs);
        v.AddPacket(ys);
        v.Visit([](const VisitCursor<float>& c) {
            *c.Cell(0) = c.x;
            *c.Cell(1) = c.y;
        });
        EXPECT_EQ(xs->cells[0], 2.0f);
        EXPECT_EQ(ys->cells[0], 3.0f);
        for (uint64_t i = 0; i < xs->CellCount(); ++i) {
            EXPECT_FALSE(std::isnan(xs->cells[i]));
            EXPECT_FALSE(std::isnan(ys->cells[i]));
        }
    }
}

TEST_F(PacketVisitorTest, ThreadedVisitEqualsUnthreaded) {
    // Uneven sizes and limits make rounding visible, so the threaded run must reach the same x and
    // y in a row whichever thread handles it.
    const WorldArea a = Area(301, 217, -3.0f, 1.0f, 7.0f, 4.5f);
    auto run = [&](bool threads) {
        HFieldRef out = FieldOf(a, [](uint64_t) { return 0.0f; });
        PacketVisitor<HField> v(out);
        v.AddPacket(out);
        v.SetThreadsAllowed(threads);
        // The counter is atomic because a threaded visit may call the progress function from
        // several threads at once.
        std::atomic<int> rows{0};
        v.SetProgress([&](int, int) {
            ++rows;
            return true;
        });
        EXPECT_TRUE(v.Visit([](const VisitCursor<float>& c) { *c.Cell(0) = std::sin(c.x * 3.1f) * std::cos(c.y) + c.x; }));
        // One call for each row is expected, 217 in total, with and without threads.
        EXPECT_EQ(rows.load(), a.height);
        return out;
    };
    // The pool is started before both runs; the first stays serial because its visitor is told not
    // to use threads.
    StartPool();
    HFieldRef serial = run(false);
    HFieldRef threaded = run(true);
    EXPECT_TRUE(SameCells(serial, threaded));
}

TEST_F(PacketVisitorTest, ProgressCountsRowsAndFalseStopsTheVisit) {
    const WorldArea a = Area(3, 10);
    HFieldRef f = FieldOf(a, [](uint64_t) { return 0.0f; });
    PacketVisitor<HField> v(f);
    v.AddPacket(f);
    // A plain vector without a lock suits an unthreaded visit, where the calls come one after
    // another in row order.
    std::vector<std::pair<int, int>> calls;
    v.SetProgress([&](int done, int total) {
        calls.emplace_back(done, total);
        // The count includes the row just finished. The fourth call returns false, so rows 0 to 3
        // are written and row 4 is not begun.
        return done < 4;
    });
    EXPECT_FALSE(v.Visit([](const VisitCursor<float>& c) { *c.Cell(0) = 1.0f; }));
    ASSERT_EQ(calls.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(calls[k], std::make_pair(k + 1, 10));
    // Rows after the stop are untouched.
    for (int row = 0; row < 10; ++row) EXPECT_EQ(f->At(0, row), row < 4 ? 1.0f : 0.0f) << row;
}

TEST_F(PacketVisitorTest, BadPacketsAndCursorIndicesThrow) {
    const WorldArea a = Area(4, 4);
    HFieldRef f = FieldOf(a, [](uint64_t) { return 0.0f; });
    // Returns the text of the exception, or a plain marker when nothing was thrown, so that a
    // missing exception shows up as a failed comparison. BuildException comes first because its
    // text is taken from Detail.
    auto message = [](auto&& fn) {
        try {
            fn();
        } catch (const Tellurix::BuildException& e) {
            return e.Detail();
        } catch (const Tellurix::TXException& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([] { PacketVisitor<HField> v{PacketRef()}; }), "Instantiated with empty packet");
    // A field created without a size counts as empty, just like a null reference.
    EXPECT_EQ(message([] { PacketVisitor<HField> v{HField::Create()}; }), "Instantiated with empty packet");
    EXPECT_EQ(message([&] {
                  PacketVisitor<HField> v(f);
                  // The widths agree and the heights differ, 3 against 4, so comparing the width
                  // alone would not be enough.
                  v.AddPacket(FieldOf(Area(4, 3), [](uint64_t) { return 0.0f; }));
              }),
              "Size of packets don't match in PacketVisitor");
    EXPECT_EQ(message([&] {
                  PacketVisitor<HField> v(f);
                  v.AddPacket(f);
                  // The visitor accepts a heightfield; the clash appears when the visit asks for
                  // bitmap cells.
                  v.VisitBitmap([](const VisitCursor<rgb96_data_element>&) {});
              }),
              "Packet kinds don't match in PacketVisitor");
    // A functor asking for a packet that is not in the list fails the whole visit.
    EXPECT_EQ(message([&] {
                  PacketVisitor<HField> v(f);
                  v.AddPacket(f);
                  StartPool();
                  v.SetThreadsAllowed(true);
                  // One packet is in the list, so 0 is the only valid index. The error may arise
                  // on a pool thread and still has to come out of Visit on the calling thread.
                  v.Visit([](const VisitCursor<float>& c) { *c.Cell(1) = 0.0f; });
              }),
              "TXException: Iterator index value too large!");
}

TEST_F(PacketVisitorTest, StoppedVisitLeavesTheDeviceNotBuiltAndAFailedOneFailsTheBuild) {
    const WorldArea a = Area(8, 8);
    PacketSource* src = Source(FieldOf(a, [](uint64_t) { return 0.5f; }));
    auto* ok = Add<VisitingDevice>([](const VisitCursor<float>& c) { *c.Cell(0) += 0.25f; });
    auto* failing = Add<VisitingDevice>([](const VisitCursor<float>& c) {
        // One row out of eight throws, which must be enough to fail the whole build.
        if (c.row == 5) throw Tellurix::TXException("row broke");
    });
    ASSERT_TRUE(Link(src, 0, ok, 0));
    ASSERT_TRUE(Link(src, 0, failing, 0));

    RecordingBuilder stopping;
    stopping.stopAfter = 2;
    BuildContext c = Context(a, true, &stopping);
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    EXPECT_EQ(ok->Build(c), BUILD_NOT_BUILT);
    // Rows were already changed when the stop came, yet nothing may be published as the device's
    // output.
    EXPECT_FALSE(Output(ok));

    BuildContext plain = Context(a, true);
    EXPECT_EQ(failing->Build(plain), BUILD_FAILED);
    // The functor threw a TXException, but the recorded failure names a BuildException, so the
    // error was wrapped on its way out.
    EXPECT_NE(Tellurix::LastDeviceBuildFailure().find("BuildException"), std::string::npos);

    // Progress goes through the context as percentages of the rows.
    ResetResults();
    RecordingBuilder recorder;
    // Threads are off here, so the reports come in row order and the first and last can be
    // checked.
    BuildContext c2 = Context(a, false, &recorder);
    ASSERT_EQ(src->Build(c2), BUILD_DONE);
    ASSERT_EQ(ok->Build(c2), BUILD_DONE);
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 8u);
    // One row of eight is 12.5 percent, cut down to 12.
    EXPECT_EQ(reports.front(), std::make_pair(12, 8));
    EXPECT_EQ(reports.back(), std::make_pair(100, 8));
    HFieldRef out = CastToHField(Output(ok));
    ASSERT_TRUE(out);
    // One visit turns 0.5 into 0.75; both numbers are exact in binary, so plain equality holds.
    EXPECT_EQ(out->cells[63], 0.75f);
}
