// The document's display engine: its settings come from the document (ramp row, water,
// mode, light), and conversions on another thread keep the ramps they started with while
// the GUI thread rebuilds them.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "app/tests/AppTestSupport.h"
#include "core/packet/HField.h"

using namespace Tellurix;

namespace {

class ViewEngineTest : public apptest::DocFixture {
protected:
    // A two-row colour table: row 0 all (10, 20, 30), row 1 a ramp from black to white.
    void LoadTwoRowTable() {
        Bitmap b;
        b.Create(2, 2);
        const uint8_t bgr[2][2][3] = {{{30, 20, 10}, {30, 20, 10}}, {{0, 0, 0}, {255, 255, 255}}};
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 2; ++k)
                for (int c = 0; c < 3; ++c) b.data[(r * 2 + k) * 4 + c] = bgr[r][k][c];
        const std::string path = scratch.path + "two.tga";
        ASSERT_TRUE(b.SaveTGA(path));
        ASSERT_TRUE(doc->LoadColorTable(path));
        doc->BuildColorRamps();
    }
    static HFieldRef EngineField(float value) {
        WorldArea a;
        a.SetSize(8, 8);
        HFieldRef f = HField::CreateWithArea(a);
        for (uint64_t i = 0; i < f->CellCount(); ++i) f->cells[i] = value;
        return f;
    }
    static uint32_t FirstPixel(const std::unique_ptr<Bitmap>& image) {
        return image ? *reinterpret_cast<const uint32_t*>(image->data) : 0xDEADu;
    }
};

} // namespace

TEST_F(ViewEngineTest, SettingsComeFromTheDocument) {
    LoadTwoRowTable();
    HFieldRef f = EngineField(0.5f);
    doc->colorRow = 0;
    EXPECT_EQ(FirstPixel(doc->viewEngine.RenderHeightfield(f)), 0x0A141Eu);
    doc->colorRow = 1;
    const uint32_t mid = FirstPixel(doc->viewEngine.RenderHeightfield(f));
    EXPECT_EQ(mid, doc->GetColorRamps()->Row(1)[RampIndex(0.5f)] & 0xFFFFFFu);

    doc->mainWorld.showWater = true;
    doc->mainWorld.waterLevel = 0.5f;
    EXPECT_EQ(FirstPixel(doc->viewEngine.RenderHeightfield(f)), kWaterColor);
    EXPECT_EQ(FirstPixel(doc->viewEngine.RenderColorTable(f, false)), mid);

    doc->viewEngine.displayMode = 1;
    EXPECT_EQ(FirstPixel(doc->viewEngine.RenderHeightfield(f)), 0xAEAEAEu) << "174 under the initial light";
    doc->viewEngine.displayMode = 5;
    EXPECT_EQ(doc->viewEngine.RenderHeightfield(f), nullptr);
}

TEST_F(ViewEngineTest, AConversionKeepsTheRampsItStartedWith) {
    LoadTwoRowTable();
    doc->colorRow = 1;
    // The worker gets its settings from the GUI thread, as the mesh worker does.
    const DisplaySettings settings = doc->viewEngine.Settings();
    const uint32_t expected = settings.ramp[RampIndex(0.75f)] & 0xFFFFFFu;
    std::atomic<bool> stop{false};
    std::atomic<int> conversions{0};
    std::set<uint32_t> seen;
    std::thread worker([&] {
        HFieldRef f = EngineField(0.75f);
        while (!stop || conversions < 2) {
            seen.insert(FirstPixel(RenderColorTable(f, settings, false)));
            ++conversions;
        }
    });
    for (int i = 1; i <= 30; ++i) {
        doc->mainWorld.settings.elevationBase = 0.02f * static_cast<float>(i);
        doc->BuildColorRamps();
    }
    stop = true;
    worker.join();
    EXPECT_EQ(seen, std::set<uint32_t>{expected});
    EXPECT_NE(doc->GetColorRamps()->Row(1)[RampIndex(0.75f)] & 0xFFFFFFu, expected) << "the ramps did change";
}

TEST_F(ViewEngineTest, ASixteenBitTableFallsBackToGrey) {
    // An uncompressed 16-bit TGA of 4 x 2 pixels.
    std::vector<char> tga(18 + 4 * 2 * 2, '\x7f');
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 16, 0x20};
    for (int i = 0; i < 18; ++i) tga[size_t(i)] = static_cast<char>(header[i]);
    const std::string path = scratch.path + "sixteen.tga";
    apptest::WriteBytes(path, tga);
    doc->colorRow = 1;
    EXPECT_FALSE(doc->LoadColorTable(path));
    doc->BuildColorRamps();
    EXPECT_EQ(doc->colorTable.format, Bitmap::Format32);
    EXPECT_EQ(doc->colorTable.width, 256);
    EXPECT_EQ(doc->GetColorRamps()->Rows(), 1);
    EXPECT_EQ(doc->colorRow, 0);
    const uint32_t top = FirstPixel(doc->viewEngine.RenderColorTable(EngineField(1.0f), false));
    EXPECT_EQ(top, doc->GetColorRamps()->Row(0)[4095] & 0xFFFFFFu);
    EXPECT_EQ(top & 0xFF, (top >> 8) & 0xFF) << "grey";
}
