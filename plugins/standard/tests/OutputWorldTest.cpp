// Height output inside a built world: a generator or a file input linked into "OUTP", written
// on the final build in every format, and the files read back against the built heights.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/formats/TerrainFileType.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

struct OutputWorld : WorldFixture {
    std::filesystem::path dir;

    void SetUp() override {
        WorldFixture::SetUp();
        // One folder per test and process: ctest runs the tests of this suite in parallel.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("tx_output_world_" + std::string(info->name()) + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        WorldFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const std::string& leaf) const { return (dir / leaf).string(); }

    // As BuildWorld, but a final build, so outputs set to write on builds do write.
    bool FinalBuild(const WorldArea& area) {
        for (auto& s : parts->sets) s.Clear();
        RecordingBuilder builder(&world());
        builder.SetPool(&host.poolImpl);
        builder.workerLimit = kWorkers;
        BuildContext context(&builder, &results());
        context.area = area;
        context.finalBuild = true;
        BuildQueue queue;
        if (!queue.CollectWorld(world())) return false;
        try {
            builder.Build(queue, context);
        } catch (const Tellurix::TXException&) {
            return false;
        }
        return !builder.AnyFailure();
    }

    static void ExpectHeights(const HFieldRef& got, const HFieldRef& want, float tolerance) {
        ASSERT_TRUE(got);
        ASSERT_EQ(got->Width(), want->Width());
        ASSERT_EQ(got->Height(), want->Height());
        for (int y = 0; y < got->Height(); ++y)
            for (int x = 0; x < got->Width(); ++x)
                EXPECT_NEAR(got->At(x, y), want->At(x, y), tolerance) << x << "," << y;
    }
};

} // namespace

TEST_F(OutputWorld, GeneratorThroughTheHeightOutputInEveryFormat) {
    // Raw files are square; the ramp spans 0..1 so elevation formats compare after normalising.
    const int n = 9;
    // A world gives its heightfields an elevation span; the HFZ writer stores metres from it.
    WorldArea area = Area(n, n);
    area.elevationRange = 100.0f;
    FieldSource* src = Source(FieldOf(area, [=](int i, int j) { return float(i + j * n) / float(n * n - 1); }));
    FileOutput* out = Add<FileOutput>();
    out->saveEveryBuild = 1;
    ASSERT_TRUE(Link(src, out, 0));

    const float byte = 1.0f / 255 + 1e-6f, word = 1.0f / 65535 + 1e-6f;
    struct Case {
        int format;
        float tolerance;   // 0: no reader of ours, only a non-empty file is checked
        bool normalise;    // the format stores elevations over its own range
    } cases[] = {{HOF_TERRAGEN, 1e-3f, true}, {HOF_RAW8, byte, false},   {HOF_RAW16, word, false},
                 {HOF_RAW32, 1e-6f, false},   {HOF_BT, 1e-3f, true},     {HOF_BMP, byte, false},
                 {HOF_TGA, byte, false},      {HOF_TIFF16, word, false}, {HOF_LEVELLER, 0.0f, false},
                 {HOF_PGM, 0.0f, false},      {HOF_PNG, word, false},    {HOF_POVRAY_TGA, 0.0f, false},
                 {HOF_HFZ, 1e-3f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(FileOutput::FormatLabel(c.format));
        out->format = c.format;
        const std::string name = Path("world" + std::to_string(c.format) + FileOutput::FormatExtension(c.format));
        out->SetFileName(name.c_str());
        ASSERT_TRUE(FinalBuild(area));
        HFieldRef built = Output(src);
        ASSERT_TRUE(built);
        ASSERT_TRUE(std::filesystem::exists(name));
        EXPECT_GT(std::filesystem::file_size(name), 0u);
        if (c.tolerance == 0.0f) continue;
        TerrainFileReader reader;
        HFieldRef back = CastToHField(reader.Read(name));
        ASSERT_TRUE(back) << reader.GetLastError();
        if (c.normalise) back->Normalize();
        ExpectHeights(back, built, c.tolerance);
    }

    // Not a final build: nothing is written.
    out->format = HOF_RAW16;
    out->SetFileName(Path("draft.r16").c_str());
    ASSERT_TRUE(BuildWorld(area, false));
    EXPECT_FALSE(std::filesystem::exists(Path("draft.r16")));
}

// The dialog changes the format and the name (under the device's lock) while builds write:
// every write uses one whole set of settings, one file or the other.
TEST_F(OutputWorld, SettingsEditedWhileBuildsWrite) {
    const WorldArea area = Area(33, 33);
    FieldSource* src = Source(FieldOf(area, [](int i, int j) { return 0.01f * float(i + j); }));
    FileOutput* out = Add<FileOutput>();
    out->saveEveryBuild = 1;
    out->format = HOF_RAW16;
    out->SetFileName(Path("a.r16").c_str());
    ASSERT_TRUE(Link(src, out, 0));

    std::atomic<bool> buildsOver{false};
    bool allBuilt = true;
    std::thread builds([&] {
        for (int i = 0; i < 4; ++i) allBuilt = FinalBuild(area) && allBuilt;
        buildsOver = true;
    });
    for (int i = 0; !buildsOver; ++i) {
        {
            std::lock_guard<std::recursive_mutex> g(out->Lock());
            out->format = i % 2 ? HOF_RAW16 : HOF_RAW8;
            out->SetFileName(Path(i % 2 ? "a.r16" : "b.raw").c_str());
        }
        std::this_thread::yield();
    }
    builds.join();
    EXPECT_TRUE(allBuilt);
    int files = 0;
    for (const char* leaf : {"a.r16", "b.raw"}) {
        if (!std::filesystem::exists(Path(leaf))) continue;
        ++files;
        EXPECT_EQ(std::filesystem::file_size(Path(leaf)), 33u * 33u * (leaf[0] == 'a' ? 2u : 1u)) << leaf;
    }
    EXPECT_GT(files, 0);
}

TEST_F(OutputWorld, FileInputThroughTheHeightOutputToTerragen) {
    const int w = 17, h = 9;
    const WorldArea area = Area(w, h);
    auto ramp = [](int i, int j) { return 0.05f + 0.05f * i + 0.01f * j; };
    const std::string png = Path("source.png");
    {
        TerrainFileWriter writer(FieldOf(area, ramp));
        writer.metadata = "";
        ASSERT_TRUE(writer.WritePNG(png)) << writer.GetLastError();
    }
    FileInput* in = Add<FileInput>();
    in->SetFileName(png.c_str());
    FileInputSettings s = in->GetSettings();
    s.flags = 0;   // place on Width x Height exactly
    in->SetSettings(s);
    FileOutput* out = Add<FileOutput>();
    out->saveEveryBuild = 1;
    out->format = HOF_TERRAGEN;
    const std::string ter = Path("converted.ter");
    out->SetFileName(ter.c_str());
    ASSERT_TRUE(Link(in, out, 0));
    ASSERT_TRUE(FinalBuild(area));
    ASSERT_TRUE(std::filesystem::exists(ter));

    TerrainFileReader reader;
    HFieldRef back = CastToHField(reader.Read(ter));
    ASSERT_TRUE(back) << reader.GetLastError();
    // Terragen keeps 16-bit heights over its own range: compare both normalised, allowing
    // the PNG's quantisation and the Terragen's.
    HFieldRef want = FieldOf(area, ramp);
    want->Normalize();
    back->Normalize();
    ExpectHeights(back, want, 3.0f / 65535.0f);
}
