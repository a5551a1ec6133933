// Whole-field passes split into cell bands: the same extremes and cells threaded or not,
// including NaN cells at the start of the field and of a band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/HostGlobalAccess.h"
#include "core/device/CellBands.h"
#include "core/packet/HField.h"

using namespace Tellurix;

namespace {

struct CellBandsFixture : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override {
        SetGlobalAccess(&host);
        host.poolImpl.Start(4, 0);
    }
    void TearDown() override {
        host.poolImpl.Stop();
        SetGlobalAccess(nullptr);
    }
    // Three bands and a bit, heights rolling over -0.3..1.3.
    HFieldRef BandedField() {
        WorldArea a;
        a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
        a.SetSize(1000, static_cast<int>(3 * kBandCells / 1000 + 7));
        HFieldRef h = HField::CreateWithArea(a);
        for (uint64_t i = 0; i < h->CellCount(); ++i) h->cells[i] = 0.5f + 0.8f * std::sin(0.001f * static_cast<float>(i));
        return h;
    }
};

constexpr float kBandNaN = std::numeric_limits<float>::quiet_NaN();

TEST_F(CellBandsFixture, ExtremesMatchOneSequentialScan) {
    HFieldRef h = BandedField();
    struct Case {
        const char* what;
        uint64_t nanAt;   // a NaN cell placed here (beyond the field: none)
    } cases[] = {{"plain", ~0ull}, {"NaN opening a band", kBandCells}, {"NaN first cell", 0}};
    for (const Case& c : cases) {
        HFieldRef f = CastToHField(h->Clone());
        if (c.nanAt < f->CellCount()) f->cells[c.nanAt] = kBandNaN;
        float mn = 0, mx = 0, tmn = 0, tmx = 0;
        // reference: the scan as written before the bands
        float rmn = f->cells[0], rmx = f->cells[0];
        for (uint64_t i = 1; i < f->CellCount(); ++i) {
            if (f->cells[i] < rmn) rmn = f->cells[i];
            if (f->cells[i] > rmx) rmx = f->cells[i];
        }
        f->GetMinMax(mn, mx, false);
        f->GetMinMax(tmn, tmx, true);
        EXPECT_EQ(std::memcmp(&mn, &rmn, 4), 0) << c.what;
        EXPECT_EQ(std::memcmp(&mx, &rmx, 4), 0) << c.what;
        EXPECT_EQ(std::memcmp(&tmn, &rmn, 4), 0) << c.what;
        EXPECT_EQ(std::memcmp(&tmx, &rmx, 4), 0) << c.what;
    }
}

TEST_F(CellBandsFixture, NormaliseClampAndFillGiveTheSameCellsThreaded) {
    HFieldRef h = BandedField();
    h->cells[kBandCells + 1] = kBandNaN;
    HFieldRef one = CastToHField(h->Clone()), many = CastToHField(h->Clone());
    one->Normalize(false);
    many->Normalize(true);
    EXPECT_EQ(std::memcmp(one->cells, many->cells, one->CellCount() * 4), 0);
    EXPECT_FLOAT_EQ(one->cells[0], (h->cells[0] - (0.5f - 0.8f)) / 1.6f);
    one->Clamp01(false);
    many->Clamp01(true);
    EXPECT_EQ(std::memcmp(one->cells, many->cells, one->CellCount() * 4), 0);
    EXPECT_EQ(many->cells[kBandCells + 1], 1.0f);   // NaN becomes 1
    many->Fill(0.25f, true);
    for (uint64_t i : {uint64_t(0), kBandCells, many->CellCount() - 1}) EXPECT_EQ(many->cells[i], 0.25f);
}

} // namespace
