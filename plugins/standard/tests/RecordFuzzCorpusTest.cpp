// Writes the seed corpus of fuzz/plugin_records.cpp from records and side files our own
// devices and writers make:
//   txstandard_tests --gtest_also_run_disabled_tests --gtest_filter='*WritePluginRecordsCorpus*'
// Each seed is the reader's selector byte and its input.
#include <sstream>

#include "core/io/BinaryStream.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/filters/ParamBank.h"
#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

enum PluginRecordSelector : char { GradientSeed, ColorizerSeed, BankSeed, ProjectionSeed };

template <class F>
std::string PluginSeedRecord(F write) {
    std::ostringstream os(std::ios::binary);
    Tellurix::BinaryWriter out(os);
    write(out);
    EXPECT_TRUE(out.Flush());
    return os.str();
}

class PluginRecordsCorpus : public FormatFixture {};

TEST_F(PluginRecordsCorpus, DISABLED_WritePluginRecordsCorpus) {
    std::vector<std::pair<std::string, std::string>> seeds;
    auto add = [&](const std::string& name, char selector, const std::string& bytes) {
        seeds.emplace_back(name, std::string(1, selector) + bytes);
    };

    // A gradient with an inactive key, and the Colorizer holding it with imported colours.
    Colorizer colorizer;
    colorizer.gradient.add(0.4f, {0.2f, 0.6f, 0.1f});
    const int64_t off = colorizer.gradient.add(0.7f, {0.9f, 0.3f, 0.3f});
    for (auto& k : colorizer.gradient.keys)
        if (k.id == off) k.active = false;
    add("gradient", GradientSeed, PluginSeedRecord([&](auto& out) { colorizer.gradient.Write(out); }));
    add("colorizer_default", ColorizerSeed, PluginSeedRecord([](auto& out) { Colorizer().Save(out); }));
    colorizer.Parameters().Find("Method")->value.i = Colorizer::ImportedColors;
    colorizer.importFile = "colors.tga";
    colorizer.importRow = 3;
    colorizer.importedColors = {{0.1f, 0.2f, 0.3f}, {0.5f, 0.5f, 0.0f}, {1.0f, 0.9f, 0.8f}, {0.0f, 0.0f, 1.0f}};
    add("colorizer_imported", ColorizerSeed, PluginSeedRecord([&](auto& out) { colorizer.Save(out); }));

    // Bank Selectors: empty, and two banks of three variables.
    add("bank_empty", BankSeed, PluginSeedRecord([](auto& out) { ParamBank().Save(out); }));
    ParamBank bank;
    bank.table.AddBank("Low");
    bank.table.AddBank("High");
    for (const char* v : {"Height", "Roughness", "A name longer than the field holds"}) bank.table.AddVariable(v);
    for (int b = 0; b < 2; ++b)
        for (int v = 0; v < 3; ++v) bank.table.SetValue(b, v, 0.1f * float(b + 1) * float(v + 1));
    add("bank_table", BankSeed, PluginSeedRecord([&](auto& out) { bank.Save(out); }));

    // The ".prj" side file the BT writer makes beside a file whose metadata holds a projection.
    Metadata::BtFacts bt;
    bt.externalProjection = 1;
    TerrainFileWriter w(MakeField(3, 3, [](int x, int y) { return float(x + y) / 4.0f; }));
    w.metadata = Metadata::BtBlock(bt) +
                 "<metadata type=\"EXTERNALPRJFILE\"><<![CDATA[PROJCS[\"UTM 33N\",GEOGCS[\"WGS 84\"]]\r\nUNIT[1]]]> "
                 "</metadata>\r\n";
    ASSERT_TRUE(w.WriteBT(Path("seed.bt"))) << w.GetLastError();
    const Bytes prj = ReadFile(Path("seed.prj"));
    ASSERT_FALSE(prj.empty());
    add("projection", ProjectionSeed, std::string(prj.begin(), prj.end()));

    const std::filesystem::path folder = std::filesystem::path(TX_SOURCE_DIR) / "fuzz" / "corpus" / "plugin_records";
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace
