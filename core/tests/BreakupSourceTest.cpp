/*
 * Checks a lookup that reads single cells of a height field, or gives a constant when it has no
 * field or the field has no cells. Read and the call operator take the row first, while the
 * field's own At takes the column first. Field therefore fills each cell with 10 * row + column,
 * so a value tells which cell was read and swapped indices show up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/packet/Packets.h"
#include "core/noise/BreakupSource.h"

namespace {

struct BreakupSourceTest : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { Tellurix::SetGlobalAccess(&host); }
    void TearDown() override { Tellurix::SetGlobalAccess(nullptr); }

    static HFieldRef Field(int w, int h)
    {
        WorldArea a;
        a.SetExtents(0, 0, 1, 1);
        a.SetSize(w, h);
        HFieldRef f = HField::CreateWithArea(a);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->At(x, y) = static_cast<float>(10 * y + x);
        return f;
    }
};

TEST_F(BreakupSourceTest, ReadsCellsInTheFieldsOwnRowsOrTheConstant)
{
    BreakupSource source;
    // Before the first Assign the constant is 0.
    EXPECT_EQ(source.Read(3, 4), 0.0f);

    source.Assign(HFieldRef(), 0.5f);
    EXPECT_FALSE(source.HasField());
    EXPECT_EQ(source.Read(0, 0), 0.5f);
    EXPECT_EQ(source(100, -7), 0.5f);

    HFieldRef field = Field(4, 3);
    source.Assign(field, 0.5f);
    ASSERT_TRUE(source.HasField());
    EXPECT_EQ(source.Read(0, 0), 0.0f);
    EXPECT_EQ(source.Read(2, 3), 23.0f);  // row 2, column 3 of a 4-wide field
    EXPECT_EQ(source(1, 2), 12.0f);
    // The source keeps the field alive and in memory after the caller lets go.
    EXPECT_GT(field->GetPinCount(), 0);
    // Drops only the test's reference; the read after it works through the one the source holds.
    field.Reset();
    EXPECT_EQ(source.Read(1, 1), 11.0f);
    source.Assign(HFieldRef(), 0.0f);
    EXPECT_FALSE(source.HasField());
}

TEST_F(BreakupSourceTest, PositionsOutsideTheFieldReadItsNearestEdge)
{
    BreakupSource source;
    source.Assign(Field(4, 3), 0.0f);
    struct Case { int row, column; float expected; };
    // Row and column are clamped separately: {1, 7} keeps row 1 and takes column 3, giving 13,
    // while {3, 0} falls back to row 2, giving 20.
    const Case cases[] = {
        {-1, 0, 0.0f}, {0, -5, 0.0f}, {3, 0, 20.0f}, {2, 4, 23.0f}, {99, 99, 23.0f}, {1, 7, 13.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(source.Read(c.row, c.column), c.expected) << c.row << ", " << c.column;
}

TEST_F(BreakupSourceTest, FieldWithoutCellsFallsBackToTheConstant)
{
    BreakupSource source;
    source.Assign(HField::Create(), 0.25f);
    EXPECT_FALSE(source.HasField());
    EXPECT_EQ(source.Read(0, 0), 0.25f);
}

} // namespace
