/*
 * Links and cuts device ports and checks both the resulting pointers and the reports their owners
 * receive, then tests the geometry helpers for hit testing and rotation. The Node devices append
 * their reports to one shared list, so a test can compare the order across devices. The fixture
 * clears that list before a test, and tests clear it again between steps. After a test the links
 * are cut before the global access is taken away.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"

using namespace Tellurix;

namespace {

// Every link-change report of every device, in the order they arrived.
std::vector<std::string> gReports;

class Node : public Device {
public:
    Node(const char* label, int in, int out) {
        SetName(label);
        SetupPorts(in, out, 4);
    }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return ""; }
    const char* GetTypeName() const override { return "Node"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
    void OnPortLinkChanged(int index, int kind, bool connected) override {
        // "src 1:0 +" means that port 0 of kind 1 on src was linked. The kinds seen here are 0 for
        // inputs, 1 for outputs, 3 for the mask and 4 for the coordinate port.
        gReports.push_back(std::string(name) + " " + std::to_string(kind) + ":" + std::to_string(index) +
                           (connected ? " +" : " -"));
    }
};

struct PortFixture : ::testing::Test {
    HostGlobalAccess host;
    Node src{"src", 0, 2};
    Node a{"a", 2, 0};
    Node b{"b", 1, 0};
    Node c{"c", 1, 0};
    void SetUp() override {
        SetGlobalAccess(&host);
        gReports.clear();
    }
    void TearDown() override {
        // A linked port holds a pointer to its peer, and the fixture's members are destroyed one
        // after another, so the links are cut while all four nodes still exist.
        for (Node* n : {&src, &a, &b, &c}) n->DisconnectAll();
        SetGlobalAccess(nullptr);
    }
    OutputPort* out() { return src.Outputs()[0]; }
};

} // namespace

TEST_F(PortFixture, FanOutAndReportsToBothOwners) {
    EXPECT_TRUE(out()->Connect(a.Inputs()[1]));
    // On linking through the output, its owner hears first; when the link is cut, the input's
    // owner does.
    EXPECT_EQ(gReports, (std::vector<std::string>{"src 1:0 +", "a 0:1 +"}));
    ASSERT_TRUE(out()->Connect(b.Inputs()[0]));
    ASSERT_TRUE(out()->Connect(c.Inputs()[0]));
    EXPECT_EQ(out()->fanOut, (std::vector<Port*>{a.Inputs()[1], b.Inputs()[0], c.Inputs()[0]}));
    EXPECT_EQ(out()->GetConnectedPort(), a.Inputs()[1]);
    EXPECT_EQ(out()->GetConnectedDevice(), &a);
    EXPECT_EQ(b.Inputs()[0]->GetConnectedPort(), out());
    EXPECT_EQ(b.Inputs()[0]->GetConnectedDevice(), &src);

    // Linking again changes nothing.
    gReports.clear();
    EXPECT_FALSE(out()->Connect(b.Inputs()[0]));
    EXPECT_FALSE(out()->Connect(nullptr));
    EXPECT_TRUE(gReports.empty());
    EXPECT_EQ(out()->fanOut.size(), 3u);

    // Cutting the middle link keeps the order of the others.
    EXPECT_TRUE(out()->Disconnect(b.Inputs()[0]));
    EXPECT_EQ(out()->fanOut, (std::vector<Port*>{a.Inputs()[1], c.Inputs()[0]}));
    EXPECT_EQ(b.Inputs()[0]->GetConnectedPort(), nullptr);
    EXPECT_EQ(gReports, (std::vector<std::string>{"b 0:0 -", "src 1:0 -"}));
    EXPECT_FALSE(out()->Disconnect(b.Inputs()[0]));

    // All links at once: each input, then the output once.
    gReports.clear();
    // Null stands for all links and succeeds even when there are none, whereas naming a port that
    // is not linked answers false.
    EXPECT_TRUE(out()->Disconnect(nullptr));
    EXPECT_TRUE(out()->fanOut.empty());
    EXPECT_EQ(gReports, (std::vector<std::string>{"a 0:1 -", "c 0:0 -", "src 1:0 -"}));
    EXPECT_EQ(c.Inputs()[0]->GetConnectedPort(), nullptr);
}

TEST_F(PortFixture, DisconnectingWhatIsNotLinkedReportsNothing) {
    EXPECT_TRUE(out()->Disconnect(nullptr));
    EXPECT_TRUE(a.Inputs()[0]->Disconnect(nullptr));
    EXPECT_TRUE(gReports.empty());
}

TEST_F(PortFixture, InputSideDisconnect) {
    ASSERT_TRUE(out()->Connect(a.Inputs()[0]));
    ASSERT_TRUE(out()->Connect(b.Inputs()[0]));
    gReports.clear();
    EXPECT_TRUE(a.Inputs()[0]->Disconnect(nullptr));
    EXPECT_EQ(gReports, (std::vector<std::string>{"a 0:0 -", "src 1:0 -"}));
    EXPECT_EQ(out()->fanOut, (std::vector<Port*>{b.Inputs()[0]}));
    EXPECT_EQ(a.Inputs()[0]->GetConnectedPort(), nullptr);
}

TEST_F(PortFixture, AnInputMovesBetweenOutputsCleanly) {
    ASSERT_TRUE(out()->Connect(a.Inputs()[0]));
    gReports.clear();
    // An input has room for one partner, so linking it elsewhere first cuts the old link. That
    // gives two minus reports before the two plus reports.
    ASSERT_TRUE(src.Outputs()[1]->Connect(a.Inputs()[0]));
    EXPECT_TRUE(out()->fanOut.empty());  // the old output no longer lists it
    EXPECT_EQ(a.Inputs()[0]->GetConnectedPort(), src.Outputs()[1]);
    EXPECT_EQ(gReports, (std::vector<std::string>{"a 0:0 -", "src 1:0 -", "src 1:1 +", "a 0:0 +"}));
    // Outputs never feed outputs.
    EXPECT_FALSE(out()->Connect(src.Outputs()[1]));
}

TEST_F(PortFixture, PlainPortLinks) {
    Port& mask = a.MaskPort();
    Port& coord = b.CoordinatePort();
    EXPECT_TRUE(mask.Connect(&coord));
    EXPECT_EQ(mask.GetConnectedPort(), &coord);
    EXPECT_EQ(coord.GetConnectedPort(), &mask);
    EXPECT_EQ(gReports, (std::vector<std::string>{"a 3:0 +", "b 4:0 +"}));

    // Connecting to null cuts the link and answers false.
    gReports.clear();
    EXPECT_FALSE(mask.Connect(nullptr));
    EXPECT_EQ(mask.GetConnectedPort(), nullptr);
    EXPECT_EQ(coord.GetConnectedPort(), nullptr);
    EXPECT_EQ(gReports, (std::vector<std::string>{"a 3:0 -", "b 4:0 -"}));

    // A plain port asked to link to an output goes through the output's fan-out list.
    gReports.clear();
    EXPECT_TRUE(c.Inputs()[0]->Connect(out()));
    EXPECT_EQ(out()->fanOut, (std::vector<Port*>{c.Inputs()[0]}));
    EXPECT_EQ(c.Inputs()[0]->GetConnectedPort(), out());
    EXPECT_FALSE(c.Inputs()[0]->Connect(out()));
}

TEST_F(PortFixture, SetLinkChangesOnlyTheOwnEnd) {
    OutputPort o;
    Port p, q, r;
    // The arguments are the new peer and the one it replaces. A null old peer replaces the whole
    // list, a null new peer removes the old one, and an old peer that is not listed changes
    // nothing. The peer's own pointer is left alone, as q.partner shows at the end.
    o.SetLink(&p, nullptr);
    o.SetLink(&q, nullptr);  // q alone
    EXPECT_EQ(o.fanOut, (std::vector<Port*>{&q}));
    o.fanOut = {&p, &q};
    o.SetLink(&r, &p);       // replaced in place
    EXPECT_EQ(o.fanOut, (std::vector<Port*>{&r, &q}));
    o.SetLink(nullptr, &r);  // removed
    EXPECT_EQ(o.fanOut, (std::vector<Port*>{&q}));
    o.SetLink(&p, &r);       // r missing: nothing
    EXPECT_EQ(o.fanOut, (std::vector<Port*>{&q}));
    o.SetLink(nullptr, nullptr);
    EXPECT_TRUE(o.fanOut.empty());
    p.SetLink(&q, &r);
    EXPECT_EQ(p.partner, &q);
    EXPECT_EQ(q.partner, nullptr);
}

TEST_F(PortFixture, PortsWithoutOwnersOrWorlds) {
    OutputPort o;
    Port p;
    EXPECT_TRUE(o.Connect(&p));  // nobody to tell
    EXPECT_EQ(p.GetConnectedDevice(), nullptr);
    EXPECT_FALSE(o.RemoveRoutes());
    EXPECT_FALSE(p.RemoveRoutes());
    EXPECT_TRUE(p.Disconnect(nullptr));
    EXPECT_TRUE(o.fanOut.empty());
    EXPECT_TRUE(gReports.empty());
    // The name keeps its first 23 characters, "A port name longer than", and drops the rest.
    Port named(nullptr, "A port name longer than twenty-three", 3);
    EXPECT_STREQ(named.name, "A port name longer than");
}

// ---- geometry -----------------------------------------------------------------------------

TEST(PortGeometry, PointNearSegment) {
    struct Case {
        IntPoint a, b, p;
        float t;
        bool near;
    };
    // The offset is measured along an axis, not at right angles: (5,7) is 2 away from the diagonal
    // in y and refused, though the perpendicular distance is about 1.41. The point must also lie
    // in the segment's box grown by t: (4,11) is within x 1.5 to 4.5 and y -1.5 to 11.5, while
    // (-3,0) misses a box that starts at -2.
    const Case cases[] = {
        {{0, 0}, {10, 10}, {5, 6}, 2, true},
        {{0, 0}, {10, 10}, {5, 8}, 2, false},
        {{10, 10}, {0, 0}, {5, 6}, 2, true},     // ends in either order
        {{0, 10}, {10, 0}, {5, 5}, 1, true},     // falling segment
        {{0, 10}, {10, 0}, {2, 2}, 1, false},
        {{0, 0}, {10, 10}, {5, 7}, 2, false},    // distance 2 is not within 2 (strict)
        {{3, 0}, {3, 10}, {4, 11}, 1.5f, true},  // vertical: the grown box is enough
        {{3, 0}, {3, 10}, {5, 5}, 1.5f, false},
        {{0, 0}, {10, 0}, {-3, 0}, 2, false},    // beyond the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPointNearSegment(c.a, c.b, c.p, c.t), c.near)
            << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y << " " << c.p.x << "," << c.p.y;
}

TEST(PortGeometry, Rotations) {
    std::vector<FloatPoint> pts{{1, 0}, {0, 2}};
    // Angles are in degrees and the points are changed in place. A quarter turn takes (x, y) to
    // (-y, x), so (0, 2) becomes (-2, 0).
    RotatePoints(pts, 90);
    EXPECT_NEAR(pts[0].x, 0, 1e-6);
    EXPECT_NEAR(pts[0].y, 1, 1e-6);
    EXPECT_NEAR(pts[1].x, -2, 1e-6);
    EXPECT_NEAR(pts[1].y, 0, 1e-6);
    std::vector<FloatPoint> none;
    RotatePoints(none, 45);
    EXPECT_TRUE(none.empty());

    Float3 v = RotateVector3({0, 1, 0}, 90, 0, 0);  // y onto z
    EXPECT_NEAR(v.y, 0, 1e-6);
    EXPECT_NEAR(v.z, 1, 1e-6);
    // The turn about y runs against the right-hand rule, which would take x onto -z; the turns
    // about x and z follow it.
    v = RotateVector3({1, 0, 0}, 0, 90, 0);         // x onto z
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.z, 1, 1e-6);
    v = RotateVector3({1, 0, 0}, 0, 0, 90);         // x onto y
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.y, 1, 1e-6);
    // The order counts: the turn about x comes before the one about y. The other way round, the
    // turn about y would leave (0, 1, 0) alone and the result would be (0, 0, 1).
    v = RotateVector3({0, 1, 0}, 90, 90, 0);        // y to z, then z onto -x
    EXPECT_NEAR(v.x, -1, 1e-6);
    EXPECT_NEAR(v.z, 0, 1e-6);
}
