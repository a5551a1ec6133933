// The coverage dialog's edits of the hierarchy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/platform/ClassicRandom.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"
#include "plugins/tiled/devices/CoverageTreeModel.h"

namespace C = CoverageTree;

namespace {

// Walks only the direct children in sibling order, so one comparison checks both which entries are
// there and where each one sits.
std::vector<std::string> Children(const CoverageEntry* e) {
    std::vector<std::string> names;
    for (const CoverageEntry* c = e->firstChild; c; c = c->nextSibling) names.emplace_back(c->name);
    return names;
}

TEST(CoverageTree, CreateAppendsLayersUnderTheParent) {
    CoverageMaker d;
    CoverageEntry* base = d.Base();
    CoverageEntry* a = C::Create(d, base, 1, "Mask 2", 0x123456);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "Layer (Mask 2)");
    EXPECT_EQ(a->inputIndex, 1);
    EXPECT_FLOAT_EQ(a->strength, 1.0f);
    EXPECT_FLOAT_EQ(a->breakup, 0.0f);
    EXPECT_FLOAT_EQ(a->childrenThreshold, 0.5f);
    EXPECT_EQ(a->color, 0x123456);
    // Names are cut to 31 characters. "Layer (" takes 7, which leaves 24 of the mask name, so the
    // closing bracket is lost here.
    C::Create(d, base, 0, "A very long mask name that goes on and on", 0);
    EXPECT_EQ(Children(base), (std::vector<std::string>{"Layer (Mask 2)", "Layer (A very long mask name th"}));
    // The new entry hangs under a, itself a child of the base, so level 2 means that the base
    // counts as level 0.
    EXPECT_EQ(C::LevelOf(*C::Create(d, a, 3, "Mask 4", 0)), 2);
    EXPECT_TRUE(CoverageMaker::WithinBounds(*base));
}

TEST(CoverageTree, MovesGoToTheFrontAndKeepATree) {
    CoverageMaker d;
    CoverageEntry* base = d.Base();
    CoverageEntry* a = C::Create(d, base, 0, "A", 0);
    CoverageEntry* b = C::Create(d, base, 1, "B", 0);
    CoverageEntry* a1 = C::Create(d, a, 2, "A1", 0);
    CoverageEntry* a2 = C::Create(d, a, 3, "A2", 0);
    CoverageEntry* a11 = C::Create(d, a1, 0, "A11", 0);

    // A moved entry becomes the first child of its new parent, while Create appends. B therefore
    // lands ahead of A1 and A2.
    EXPECT_TRUE(C::Move(d, b, a));
    EXPECT_EQ(Children(a), (std::vector<std::string>{"Layer (B)", "Layer (A1)", "Layer (A2)"}));
    EXPECT_EQ(Children(base), (std::vector<std::string>{"Layer (A)"}));
    EXPECT_EQ(b->parent, a);
    // The subtree moves with its entry.
    EXPECT_TRUE(C::Move(d, a1, base));
    EXPECT_EQ(Children(base), (std::vector<std::string>{"Layer (A1)", "Layer (A)"}));
    EXPECT_EQ(a11->parent, a1);

    // Refused: the base, a drop on the entry itself, on its parent, on its descendants.
    EXPECT_FALSE(C::Move(d, base, a));
    EXPECT_FALSE(C::Move(d, a, a));
    // a2 is already a child of a, so the move is refused outright and does not bring it to the
    // front.
    EXPECT_FALSE(C::Move(d, a2, a));
    // Accepting this would hang a1 below its own child and cut the pair off from the base in a
    // loop. The next line is the same case, since b became a child of a earlier in this test.
    EXPECT_FALSE(C::Move(d, a1, a11));
    EXPECT_FALSE(C::Move(d, a, b));
    // Refused moves must leave both sibling lists exactly as the two accepted moves left them.
    EXPECT_EQ(Children(base), (std::vector<std::string>{"Layer (A1)", "Layer (A)"}));
    EXPECT_EQ(Children(a), (std::vector<std::string>{"Layer (B)", "Layer (A2)"}));
    EXPECT_TRUE(CoverageMaker::WithinBounds(*base));
}

TEST(CoverageTree, RemoveFreesASubtreeAndRenameSparesTheBase) {
    CoverageMaker d;
    CoverageEntry* base = d.Base();
    CoverageEntry* a = C::Create(d, base, 0, "A", 0);
    // The inner Create returns A1, which serves as the parent of A11, so a heads a subtree of
    // three entries.
    C::Create(d, C::Create(d, a, 1, "A1", 0), 2, "A11", 0);
    C::Create(d, base, 1, "B", 0);
    EXPECT_FALSE(C::Remove(d, base));
    EXPECT_TRUE(C::Remove(d, a));
    // Five entries fall to two: A, A1 and A11 go, and CountEntries includes the base itself along
    // with B.
    EXPECT_EQ(base->CountEntries(), 2u);
    EXPECT_EQ(Children(base), (std::vector<std::string>{"Layer (B)"}));

    EXPECT_FALSE(C::CanRename(d, base));
    EXPECT_FALSE(C::Rename(d, base, "Ground"));
    EXPECT_STREQ(base->name, "(Base Coverage)");
    CoverageEntry* b = base->firstChild;
    EXPECT_TRUE(C::CanRename(d, b));
    // Rename takes the text as it is, without the "Layer (...)" wrapping that Create adds, but
    // applies the same 31 character cut.
    EXPECT_TRUE(C::Rename(d, b, std::string(40, 'r')));
    EXPECT_EQ(std::string(b->name), std::string(31, 'r'));
}

TEST(CoverageTree, EditsStopAtTheRecordsBounds) {
    CoverageMaker d;
    CoverageEntry* base = d.Base();
    // A chain 64 levels below the base: one more level is refused, for a create and a move.
    CoverageEntry* deepest = base;
    for (int k = 0; k < CoverageMaker::kMaxDepth; ++k) deepest = C::Create(d, deepest, 0, "c", 0);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(C::Create(d, deepest, 0, "c", 0), nullptr);
    // A two-level subtree shows that Move measures the depth of the whole subtree and not just of
    // the moved entry.
    CoverageEntry* side = C::Create(d, base, 0, "side", 0);
    C::Create(d, side, 0, "below", 0);
    EXPECT_FALSE(C::Move(d, side, deepest->parent));   // side's child would be 65 down
    // This target is at level 62, so side goes to 63 and its child to 64, the deepest level
    // allowed.
    EXPECT_TRUE(C::Move(d, side, deepest->parent->parent));
    // The entry count.
    CoverageMaker wide;
    // Counting starts at 1 because the base already uses one of the kMaxEntries places.
    for (size_t k = 1; k < CoverageMaker::kMaxEntries; ++k) ASSERT_NE(C::Create(wide, wide.Base(), 0, "w", 0), nullptr);
    EXPECT_EQ(C::Create(wide, wide.Base(), 0, "w", 0), nullptr);
    EXPECT_EQ(wide.Base()->CountEntries(), CoverageMaker::kMaxEntries);
    // Whatever the edits made saves and loads again.
    for (CoverageMaker* m : {&d, &wide}) {
        CoverageMaker back;
        EXPECT_TRUE(NoiseTest::LoadRecord(back, NoiseTest::SaveRecord(*m)));
        EXPECT_EQ(back.Base()->CountEntries(), m->Base()->CountEntries());
    }
}

TEST(CoverageTree, WeightsInThirtySecondsAndClassicColours) {
    CoverageMaker d;
    CoverageEntry* base = d.Base();
    // Neither 0.7 nor 0.33 is a multiple of 1/32 (0.7 * 32 is 22.4), so rounding either one while
    // strength is set would show in the exact comparisons below.
    base->breakup = 0.7f;
    base->childrenThreshold = 0.33f;
    // The third argument picks the weight: 0 is strength, 1 breakup, 2 childrenThreshold. The last
    // is a position in 32nds, so 8 gives 8 / 32 = 0.25.
    C::SetWeight(d, base, 0, 8);
    EXPECT_FLOAT_EQ(base->strength, 0.25f);
    EXPECT_EQ(base->breakup, 0.7f);   // the other weights stay off the steps
    EXPECT_EQ(base->childrenThreshold, 0.33f);
    C::SetWeight(d, base, 1, 32);
    C::SetWeight(d, base, 2, 16);
    C::SetWeight(d, base, 3, 1);   // no such weight
    EXPECT_FLOAT_EQ(base->breakup, 1.0f);
    EXPECT_FLOAT_EQ(base->childrenThreshold, 0.5f);
    EXPECT_EQ(C::PositionOf(0.5f), 16);
    // The position is cut, not rounded: 0.99 * 32 is 31.68 and gives 31.
    EXPECT_EQ(C::PositionOf(0.99f), 31);
    // NewColour draws from this shared generator, so the seed has to be set first for the value
    // below to be predictable.
    Tellurix::ClassicSrand(1);
    EXPECT_EQ(C::NewColour(), 41);   // the classic generator's first value after srand(1)
    for (int k = 0; k < 100; ++k) EXPECT_EQ(C::NewColour() & 0xFF0000, 0);
}

} // namespace
