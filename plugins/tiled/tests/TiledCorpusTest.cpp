// Writes the seed corpus of fuzz/tiled_records.cpp from records our own device makes and
// from specifiers of every accepted and refused form:
//   txtiled_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteTiledRecordsCorpus*'
// Each seed is the reader's selector byte and its input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "plugins/tiled/devices/CoverageMaker.h"
#include "plugins/tiled/devices/TextOutput.h"
#include "plugins/tiled/tests/TiledTestSupport.h"

using namespace TiledTest;

namespace {

enum TiledRecordSelector : char { RecordSeed = 0, SpecifierSeed = 1, CoverageSeed = 2, TextOutputSeed = 3 };

struct TiledRecordsCorpus : TiledWorld {};

} // namespace

TEST_F(TiledRecordsCorpus, DISABLED_WriteTiledRecordsCorpus) {
    std::vector<std::pair<std::string, std::string>> seeds;
    auto add = [&](const std::string& name, char selector, const std::string& bytes) {
        seeds.emplace_back(name, std::string(1, selector) + bytes);
    };

    // Records: a fresh device; a detected 2 x 2 tileset in RGB mode with a range; hand-set
    // counts with a selection; version 2 and the old block of versions 0 and 1.
    TiledFileInput fresh;
    add("record_default", RecordSeed, NoiseTest::SaveRecord(fresh));
    WriteTileset("seed%d_%d.png", 2, 2, 5, 5, true, Ramp);
    TiledFileInput* d = Input("seed%d_%d.png");
    TilesetBlock b = d->GetBlock();
    b.data.altitudeMode = TiledFileInput::AltitudeSpecificRange;
    d->SetBlock(b);
    EXPECT_EQ(d->DetectTileset(false), 1);
    add("record_detected", RecordSeed, NoiseTest::SaveRecord(*d));
    b = d->GetBlock();
    b.common.tilesX = 3;
    b.common.tilesY = 2;
    b.common.options = TiledFileInput::kFlagHandSet | TiledFileInput::kFlagSelectedOnly;
    b.common.selection = Tellurix::TileSelectionContainer(3, 2);
    b.common.selection.Set(2, 1, true);
    b.data.rgb = 1;
    d->SetBlock(b);
    add("record_hand_set_rgb", RecordSeed, NoiseTest::SaveRecord(*d));
    const std::string base = NoiseTest::BaseRecord(fresh);
    add("record_v2", RecordSeed, std::string("TFLI") + char(2) + std::string(1120, '\0') + base);
    std::string block(1084, '\0');
    const std::string spec = "tiles/t%.2d_%.2d.ter";
    std::memcpy(&block[1], spec.data(), spec.size());
    const int32_t counts[2] = {3, 2};
    const int32_t rect[4] = {0, 0, 1, 1};
    std::memcpy(&block[1032], counts, sizeof counts);
    std::memcpy(&block[1064], rect, sizeof rect);
    block[1082] = 1;
    add("record_v0", RecordSeed, std::string("TFLI") + char(0) + block + base);
    add("record_v1", RecordSeed, std::string("TFLI") + char(1) + block + base);

    // Specifiers: accepted forms, refused conversions and counts, a literal percent.
    const char* specifiers[] = {"tiles/t%d_%d.png", "c:\\t\\x%.3d_y%-+05d.r16", "100%%/t%#8.4d_% d.bt",
                                "t%s_%d.png",       "t%*d_%n",                  "t%d.png",
                                "t%d_%d_%d.tif",    "t%4095d_%d.hfz"};
    int k = 0;
    for (const char* s : specifiers) add("specifier_" + std::to_string(k++), SpecifierSeed, s);

    // Coverage Maker records: a fresh device, a tree two levels deep on three inputs, the
    // version 4 record without a hierarchy, and the refused forms (an input index of 255 on a
    // child, a chain one level too deep).
    CoverageMaker cover;
    add("coverage_default", CoverageSeed, NoiseTest::SaveRecord(cover));
    CoverageEntry* rock = cover.Base()->AddChild();
    rock->inputIndex = 0;
    rock->color = 0x807060;
    rock->breakup = 0.3f;
    CoverageEntry* snow = rock->AddChild();
    snow->inputIndex = 2;
    snow->childrenThreshold = 0.8f;
    cover.Base()->AddChild()->inputIndex = 1;
    cover.SetInputCount(3);
    const std::string tree = NoiseTest::SaveRecord(cover);
    add("coverage_tree", CoverageSeed, tree);
    const std::string coverBase = NoiseTest::BaseRecord(cover);
    std::string v4 = std::string("PR_C") + char(4) + char(1) + "Peaks" + std::string(27, '\0') + coverBase;
    add("coverage_v4", CoverageSeed, v4);
    // Entries start after tag, version, count, three names and the entry count; each is 56
    // bytes with the input index at 36.
    std::string wide = tree;
    const size_t firstChild = 4 + 1 + 1 + 3 * 32 + 4 + 56;
    const int32_t wideIndex = 255;
    std::memcpy(&wide[firstChild + 36], &wideIndex, 4);
    add("coverage_input_255", CoverageSeed, wide);
    CoverageMaker chain;
    CoverageEntry* at = chain.Base();
    for (int i = 0; i < CoverageMaker::kMaxDepth; ++i) {
        at = at->AddChild();
        at->inputIndex = i % 4;
    }
    add("coverage_chain_64", CoverageSeed, NoiseTest::SaveRecord(chain));
    at->AddChild()->inputIndex = 0;
    add("coverage_chain_65", CoverageSeed, NoiseTest::SaveRecord(chain));

    // Text Output records.
    TextOutput text;
    add("text_default", TextOutputSeed, NoiseTest::SaveRecord(text));
    text.Parameters().Find("File Name")->SetText("out.d/notes.txt");
    text.Parameters().Find("Output File on every Build")->value.b = 1;
    add("text_named", TextOutputSeed, NoiseTest::SaveRecord(text));

    const std::filesystem::path folder = std::filesystem::path(TX_SOURCE_DIR) / "fuzz" / "corpus" / "tiled_records";
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}
