// File types, reader dispatch, shared conventions, project-relative names and safe replacement.
#include <sys/stat.h>

#include <filesystem>

#include "core/platform/Paths.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

class FormatType : public FormatFixture {
protected:
    // A sparse file of the given size (no data is written).
    std::string FileOfSize(const std::string& name, uint64_t size) {
        std::string p = Path(name);
        WriteFile(p, {});
        std::filesystem::resize_file(p, size);
        return p;
    }
};

TEST_F(FormatType, NamesMapToTypeCodes) {
    struct Case { const char* name; int code; };
    const Case cases[] = {
        {"t.ter", 1},         {"a.b.ter", 1},     {"t.r16", 3},          {"t.R32", 4},      {"t.bt", 5},
        {"t.bmp", 6},         {"t.TGA", 7},       {"t.tif", 8},          {"t.tiff", 8},     {"t.png", 9},
        {"t.hf2", 10},        {"t.hfz", 10},      {"t.HF2.GZ", 10},      {"dir/t.hf2.gz", 10}, {"terrain", 0},
        {"t.gz", 0},          {"t.pgm", 0},       {"maps.ter/terrain", 0}, {"", 0},          {"t.", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTerrainFileType(c.name), c.code) << c.name;
    EXPECT_EQ(GetTerrainFileType(static_cast<const char*>(nullptr)), 0);
    // ".raw" files that cannot be opened count as 8-bit, in any case of the extension.
    for (const char* n : {"terrain.RAW", "terrain.Raw", "terrain.raw"}) EXPECT_EQ(GetTerrainFileType(Path(n)), 2);
}

TEST_F(FormatType, RawSizeDecidesTheSampleWidth) {
    struct Case { uint64_t size; int code; };
    const Case cases[] = {
        {1048576, 2},              // 1024^2
        {524288, 3},               // 2 * 512^2
        {4194304, 2},              // 2048^2, also 4 * 1024^2: the 8-bit test runs first
        {4 * 1001 * 1001, 2},      // 4 k^2 is always a square: ".raw" never reads as float
        {12345, 2},                // none of them
        {2 * 3 * 3, 3},
        // Beyond 32-bit products: twice 50000^2 bytes is the 16-bit grid of 50000^2 samples.
        {uint64_t(2) * 50000 * 50000, 3},
        {uint64_t(65536) * 65536, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTerrainFileType(FileOfSize("s.raw", c.size)), c.code) << c.size;
}

TEST_F(FormatType, DispatchReadsByTypeAndReportsWhy) {
    HFieldRef f = MakeField(3, 3, [](int x, int y) { return (x + 3 * y) / 8.0f; });
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteHF2(Path("a.HF2.GZ")));
    ASSERT_TRUE(w.WriteRaw16(Path("b.raw")));

    TerrainFileReader r;
    PacketRef p = r.Read(Path("a.HF2.GZ"));
    ASSERT_TRUE(AsField(p));
    EXPECT_TRUE(r.hasScale);
    EXPECT_EQ(r.GetLastError(), "");
    PacketRef q;
    r.Read(q, Path("b.raw"));   // 18 bytes: twice 3^2, so 16-bit
    ASSERT_TRUE(AsField(q));
    EXPECT_NEAR(Cell(q, 2, 2), 1.0f, 1e-6f);

    // Missing, unknown and damaged files: null with a reason.
    EXPECT_FALSE(r.Read(Path("missing.raw")));
    EXPECT_NE(r.GetLastError().find("cannot open"), std::string::npos);
    EXPECT_FALSE(r.Read(Path("x.unknown")));
    EXPECT_NE(r.GetLastError().find("unknown"), std::string::npos);
    WriteText(Path("bad.ter"), "not a terrain");
    r.hasScale = true;
    EXPECT_FALSE(r.Read(Path("bad.ter")));
    EXPECT_FALSE(r.hasScale);
    EXPECT_FALSE(r.GetLastError().empty());

    // A pipe where a tile or a heightfield should be is refused at once, in every format.
    for (const char* ext : {".tga", ".r32", ".bmp", ".raw", ".r16", ".bt", ".png", ".tif", ".hf2", ".hfz", ".ter"}) {
        const std::string pipe = Path(std::string("pipe") + ext);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0) << pipe;
        EXPECT_FALSE(r.Read(pipe)) << ext;
        EXPECT_NE(r.GetLastError().find("cannot read " + pipe + ": it is a pipe, not a regular file"), std::string::npos)
            << ext << ": " << r.GetLastError();
    }
}

TEST_F(FormatType, ReadersGiveTheUnitSquare) {
    HFieldRef f = MakeField(4, 4, [](int x, int y) { return x * 0.25f + y * 0.01f; }, 9.0f, 9.0f);
    TerrainFileWriter w(f);
    ASSERT_TRUE(w.WriteRaw32(Path("a.r32")));
    TerrainFileReader r;
    PacketRef p = r.Read(Path("a.r32"));
    const HField* h = AsField(p);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->area.x0, 0.0f);
    EXPECT_EQ(h->area.x1, 1.0f);
    EXPECT_EQ(h->area.y1, 1.0f);
    EXPECT_EQ(h->area.elevationRange, 0.0f);
    EXPECT_FLOAT_EQ(h->area.invWidth, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(h->area.invDx, 1.0f);
    // Rows keep their order: top-row-first files are reversed on the way out and back in.
    EXPECT_EQ(h->At(1, 3), f->At(1, 3));
    EXPECT_EQ(h->At(3, 0), f->At(3, 0));
}

TEST_F(FormatType, EveryWriterRefusesAnEmptyWriter) {
    TerrainFileWriter none{PacketRef()};
    TerrainFileWriter empty{HField::Create()};
    using Fn = bool (TerrainFileWriter::*)(const std::string&);
    const Fn writers[] = {&TerrainFileWriter::WriteTerragen, &TerrainFileWriter::WriteLeveller,
                          &TerrainFileWriter::WriteRaw8,     &TerrainFileWriter::WriteRaw16,
                          &TerrainFileWriter::WriteRaw32,    &TerrainFileWriter::WritePGM,
                          &TerrainFileWriter::WriteBMP,      &TerrainFileWriter::WriteTGA,
                          &TerrainFileWriter::WritePovrayTGA, &TerrainFileWriter::WriteTIFF16,
                          &TerrainFileWriter::WritePNG,      &TerrainFileWriter::WriteBT,
                          &TerrainFileWriter::WriteHF2};
    for (Fn fn : writers) {
        EXPECT_FALSE((none.*fn)(Path("out.x")));
        EXPECT_FALSE(none.GetLastError().empty());
        EXPECT_FALSE((empty.*fn)(Path("out.x")));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(FormatType, FailedWritesKeepTheOldFile) {
    HFieldRef f = MakeField(2, 2, [](int, int) { return 0.5f; });
    TerrainFileWriter w(f);
    WriteText(Path("keep.raw"), "old");
    ASSERT_TRUE(w.WriteRaw8(Path("keep.raw")));
    EXPECT_EQ(ReadFile(Path("keep.raw")).size(), 4u);
    // A folder that refuses new files: the writer fails and the file stays as it was.
    std::filesystem::create_directory(Path("ro"));
    WriteText(Path("ro/t.raw"), "old");
    ::chmod(Path("ro").c_str(), 0555);
    if (::access(Path("ro").c_str(), W_OK) != 0) {   // root may write anyway
        EXPECT_FALSE(w.WriteRaw8(Path("ro/t.raw")));
        EXPECT_FALSE(w.GetLastError().empty());
        EXPECT_EQ(ReadFile(Path("ro/t.raw")), (Bytes{'o', 'l', 'd'}));
    }
    ::chmod(Path("ro").c_str(), 0755);
    EXPECT_FALSE(w.WriteRaw8(Path("no/such/folder/t.raw")));
    // No temporary file is left behind.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(FormatPaths, ProjectRelativeNames) {
    using Tellurix::Paths::MakeAbsolutePath;
    using Tellurix::Paths::MakeRelativePath;
    const std::string proj = "/home/u/Proj/";
    EXPECT_EQ(MakeRelativePath(proj, "/home/u/Proj/maps/a.ter"), "maps/a.ter");
    EXPECT_EQ(MakeAbsolutePath(proj, "maps/a.ter"), "/home/u/Proj/maps/a.ter");
    EXPECT_EQ(MakeRelativePath(proj, "/home/u/proj/maps/a.ter"), "/home/u/proj/maps/a.ter");   // case matters
    EXPECT_EQ(MakeRelativePath(proj, "/home/u/Proj/"), "");
    EXPECT_EQ(MakeAbsolutePath(proj, ""), proj);
    EXPECT_EQ(MakeRelativePath(proj, "/elsewhere/a.ter"), "/elsewhere/a.ter");
    EXPECT_EQ(MakeAbsolutePath(proj, "/elsewhere/a.ter"), "/elsewhere/a.ter");
    EXPECT_EQ(MakeRelativePath("", "/x/a.ter"), "/x/a.ter");
    // Old worlds: backslashes are separators, drive and network names stay as they are, and a
    // single leading backslash is still inside the project.
    EXPECT_EQ(MakeRelativePath("C:\\Terrain\\Proj\\", "C:/Terrain/Proj/maps/a.ter"), "maps/a.ter");
    EXPECT_EQ(MakeAbsolutePath(proj, "maps\\a.ter"), "/home/u/Proj/maps/a.ter");
    EXPECT_EQ(MakeAbsolutePath(proj, "D:\\maps\\a.ter"), "D:/maps/a.ter");
    EXPECT_EQ(MakeAbsolutePath(proj, "\\\\server\\share\\a.ter"), "//server/share/a.ter");
    EXPECT_EQ(MakeAbsolutePath(proj, "\\maps\\a.ter"), "/home/u/Proj/maps/a.ter");
    // A folder text without its separator never matches a longer folder name.
    EXPECT_EQ(MakeRelativePath("/a/proj", "/a/project2/x"), "/a/project2/x");
    EXPECT_EQ(MakeRelativePath("/a/proj", "/a/proj/x"), "x");
    EXPECT_EQ(MakeAbsolutePath("/a/proj", "x"), "/a/proj/x");
}

} // namespace
