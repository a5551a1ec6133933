// The document's view engine: its settings come from the document, a 16-bit colour table
// falls back to grey, and ramps can be rebuilt while another thread converts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "app/doc/DocumentEdit.h"
#include "app/tests/AppTestSupport.h"
#include "core/packet/HField.h"
#include "core/tests/FilledField.h"

using namespace Tellurix;
using apptest::DocFixture;

namespace {

class ViewEngineTest : public DocFixture {
protected:
    static uint32_t EnginePixel(const Bitmap& b, int i) { return reinterpret_cast<const uint32_t*>(b.data)[i]; }
};

TEST_F(ViewEngineTest, ConversionsReadTheDocumentsSettings) {
    HFieldRef f = coretest::FilledField(4, 4, 0.5f);
    // The initial light: a flat field shades to 174.
    doc->SetDisplayMode(1);
    auto relief = doc->ViewEngine().RenderHeightfield(f);
    ASSERT_TRUE(relief);
    EXPECT_EQ(EnginePixel(*relief, 5), 174u * 0x010101u);

    // Colour table mode: the terrain row of the published ramps, water from the world.
    doc->SetDisplayMode(0);
    const uint32_t* row = doc->GetColorRamps()->Row(doc->GetColorRow());
    ASSERT_TRUE(row);
    EXPECT_EQ(EnginePixel(*doc->ViewEngine().RenderHeightfield(f), 0), row[2047]);
    doc->WorldForTest().fields.showWater = true;
    doc->WorldForTest().fields.waterLevel = 0.5f;
    EXPECT_EQ(EnginePixel(*doc->ViewEngine().RenderHeightfield(f), 0), kWaterPixel);
    EXPECT_EQ(EnginePixel(*doc->ViewEngine().RenderColorTable(f, false), 0), row[2047]);

    doc->SetDisplayMode(3);
    EXPECT_FALSE(doc->ViewEngine().RenderHeightfield(f));
}

TEST_F(ViewEngineTest, ASixteenBitTableGivesTheGreyRamp) {
    // An uncompressed 16-bit true-colour TGA, 4 x 2.
    std::vector<char> tga(18, 0);
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 2;
    tga[16] = 16;
    tga.resize(18 + 4 * 2 * 2, char(0x7F));
    const std::string path = scratch.path + "colors16.tga";
    apptest::WriteBytes(path, tga);
    EXPECT_FALSE(doc->LoadColorTable(path));
    EXPECT_EQ(doc->ColorTable().format, Bitmap::Format32);
    EXPECT_EQ(doc->ColorTable().width, 256);
    EXPECT_EQ(doc->ColorTable().height, 1);
    doc->BuildColorRamps();
    auto image = doc->ViewEngine().RenderColorTable(coretest::FilledField(2, 1, 1.0f), false);
    ASSERT_TRUE(image);
    const uint32_t top = EnginePixel(*image, 0);
    EXPECT_EQ(top & 0xFF, (top >> 8) & 0xFF);
    EXPECT_EQ(top & 0xFF, (top >> 16) & 0xFF);
    EXPECT_GT(top & 0xFF, 200u);
}

// Run under ThreadSanitizer: the GUI thread publishes new ramps and rows while the mesh
// worker's conversion (colour table without water, and grey) goes on.
TEST_F(ViewEngineTest, RampsRebuiltWhileAnotherThreadConverts) {
    HFieldRef f = coretest::FilledField(64, 64, 0.5f);
    std::atomic<bool> stop{false};
    std::atomic<int> converted{0};
    std::thread worker([&] {
        while (!stop.load()) {
            auto image = doc->ViewEngine().RenderColorTable(f, false);
            auto grey = CTellurixDoc::InternalViewEngine::RenderHeightfieldGrey(f);
            if (image && grey && EnginePixel(*grey, 0) == 127u * 0x010101u) ++converted;
        }
    });
    for (int i = 0; i < 200 || converted.load() < 20; ++i) {
        doc->WorldForTest().fields.settings.elevationRange = 100.0f + float(i % 7);
        doc->BuildColorRamps();
        doc->SetColorRows(0, i % 3);
        doc->SetDisplayMode(i % 3);
        DocumentEdit edit(*doc);
        edit.World().fields.lightDirection[0] = float(i % 5) / 5.0f;
        edit.Hint(ViewHint::LightChanged);
    }
    stop = true;
    worker.join();
    EXPECT_GE(converted.load(), 20);
}

} // namespace
