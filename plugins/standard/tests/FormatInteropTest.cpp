// Our files as other programs read them, and their files as we read them: ImageMagick for the
// image formats, GDAL for the elevation formats. Skipped where the tools are not installed
// (tools/setup.sh installs them for the test runs).
#include <cmath>
#include <regex>

#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// 5 x 3 cells over 2.5 x 1.5 world units (c = 2), height scale 0.1: no power of two anywhere.
constexpr int kW = 5, kH = 3;
float Height(int x, int y) { return float(x + kW * y) / float(kW * kH - 1); }

class FormatInterop : public FormatFixture {
protected:
    void SetUp() override {
        FormatFixture::SetUp();
        field = MakeField(kW, kH, Height, 2.5f, 1.5f, 0.1f);
    }
    void TearDown() override {
        field.Reset();   // while the packet core is still there
        FormatFixture::TearDown();
    }
    std::string Q(const std::string& name) { return "'" + Path(name) + "'"; }

    // 16-bit grey samples, top row first, as ImageMagick decodes the file.
    std::vector<uint16_t> Magick(const std::string& input) {
        std::string out = RunCommand("convert " + input + " -endian LSB -depth 16 gray:-");
        std::vector<uint16_t> v(out.size() / 2);
        std::memcpy(v.data(), out.data(), v.size() * 2);
        return v;
    }
    std::vector<uint16_t> Expected(int bits) {
        std::vector<uint16_t> v;
        for (int y = kH - 1; y >= 0; --y)
            for (int x = 0; x < kW; ++x)
                v.push_back(bits == 8 ? uint16_t(uint8_t(Height(x, y) * 255.0f) * 257) : uint16_t(Height(x, y) * 65535.0f));
        return v;
    }

    struct Info {
        int w = -1, h = -1;
        double min = NAN, max = NAN, mean = NAN;
        std::string driver;
    };
    Info Gdal(const std::string& name) {
        Info i;
        std::string out = RunCommand("gdalinfo -stats -nomd " + Q(name));
        std::smatch m;
        if (std::regex_search(out, m, std::regex("Size is (\\d+), (\\d+)"))) {
            i.w = std::stoi(m[1]);
            i.h = std::stoi(m[2]);
        }
        if (std::regex_search(out, m, std::regex("Minimum=([-0-9.e+]+), Maximum=([-0-9.e+]+), Mean=([-0-9.e+]+)"))) {
            i.min = std::stod(m[1]);
            i.max = std::stod(m[2]);
            i.mean = std::stod(m[3]);
        }
        if (std::regex_search(out, m, std::regex("Driver: ([^/\\n]+)"))) i.driver = m[1];
        std::filesystem::remove(Path(name + ".aux.xml"));
        return i;
    }
    template <class F>
    static double Mean(F value) {
        double s = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) s += value(x, y);
        return s / (kW * kH);
    }

    HFieldRef field;
};

TEST_F(FormatInterop, ImageMagickReadsOurImages) {
    if (!HaveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    TerrainFileWriter w(field);
    ASSERT_TRUE(w.WritePGM(Path("a.pgm")));
    ASSERT_TRUE(w.WriteBMP(Path("a.bmp")));
    ASSERT_TRUE(w.WriteTGA(Path("a.tga")));
    ASSERT_TRUE(w.WriteRaw8(Path("a.raw")));
    ASSERT_TRUE(w.WriteRaw16(Path("a.r16")));
    for (const char* name : {"a.pgm", "a.bmp", "a.tga"})
        EXPECT_EQ(RunCommand("identify -format '%w %h' " + Q(name)), "5 3") << name;
    EXPECT_EQ(RunCommand("identify -format '%m' " + Q("a.pgm")), "PGM");
    EXPECT_EQ(Magick(Q("a.pgm")), Expected(16));
    EXPECT_EQ(Magick(Q("a.bmp")), Expected(8));
    EXPECT_EQ(Magick(Q("a.tga")), Expected(8));
    EXPECT_EQ(Magick("-size 5x3 -depth 8 gray:" + Q("a.raw")), Expected(8));
    EXPECT_EQ(Magick("-size 5x3 -depth 16 -endian LSB gray:" + Q("a.r16")), Expected(16));
    // Povray TGA: ImageMagick sees red = high byte, green = low byte of the 16-bit height.
    ASSERT_TRUE(w.WritePovrayTGA(Path("p.tga")));
    std::string rgb = RunCommand("convert " + Q("p.tga") + " -depth 8 rgb:-");
    ASSERT_EQ(rgb.size(), size_t(kW * kH * 3));
    const uint16_t top0 = uint16_t(Height(0, kH - 1) * 65535.0f);
    EXPECT_EQ(uint8_t(rgb[0]), top0 >> 8);
    EXPECT_EQ(uint8_t(rgb[1]), top0 & 0xFF);
}

TEST_F(FormatInterop, GdalReadsOurElevationFiles) {
    if (!HaveTool("gdalinfo")) GTEST_SKIP() << "GDAL is not installed";
    TerrainFileWriter w(field);
    for (const char* name : {"a.ter", "a.bt", "a.hf2", "a.hfz", "a.png", "a.tif"}) {
        bool ok = std::string(name) == "a.ter" ? w.WriteTerragen(Path(name))
                  : std::string(name) == "a.bt" ? w.WriteBT(Path(name))
                  : std::string(name) == "a.png" ? w.WritePNG(Path(name))
                  : std::string(name) == "a.tif" ? w.WriteTIFF16(Path(name))
                                                 : w.WriteHF2(Path(name));
        ASSERT_TRUE(ok) << name << ": " << w.GetLastError();
    }
    ASSERT_TRUE(w.WriteLeveller(Path("l.ter")));

    // Terragen: metres (800 m span) through the file's scale and offset; the steps are coarse
    // here, the span being a fifth of the 4 km spacing.
    Info t = Gdal("a.ter");
    EXPECT_EQ(t.driver, "Terragen");
    EXPECT_EQ(t.w, kW);
    EXPECT_EQ(t.h, kH);
    int status = -1;
    RunCommand("gdal_translate -q -unscale -ot Float32 " + Q("a.ter") + " " + Q("ter.tif"), &status);
    ASSERT_EQ(status, 0);
    Info tm = Gdal("ter.tif");
    EXPECT_NEAR(tm.min, 0.0, 0.05);
    EXPECT_NEAR(tm.max, 800.0, 0.05);
    EXPECT_NEAR(tm.mean, 400.0, 0.05);
    // Leveller: height scale x h x c world units.
    Info l = Gdal("l.ter");
    EXPECT_EQ(l.driver, "Leveller");
    EXPECT_EQ(l.w, kW);
    EXPECT_NEAR(l.max, 0.2, 1e-4);
    EXPECT_NEAR(l.mean, 0.1, 1e-4);
    // BT: the 0..1 samples; HF2 and HFZ: metres (8 km per unit x 0.1 x 1000 = 800 m span).
    Info b = Gdal("a.bt");
    EXPECT_EQ(b.driver, "BT");
    EXPECT_EQ(b.h, kH);
    EXPECT_NEAR(b.max, 1.0, 1e-6);
    EXPECT_NEAR(b.mean, 0.5, 1e-6);
    for (const char* name : {"a.hf2", "a.hfz"}) {
        Info h = Gdal(name);
        EXPECT_EQ(h.driver, "HF2") << name;
        EXPECT_EQ(h.w, kW);
        EXPECT_NEAR(h.min, 0.0, 0.01);
        EXPECT_NEAR(h.max, 800.0, 0.01);
        EXPECT_NEAR(h.mean, 400.0, 0.01);
    }
    const double mean16 = Mean([](int x, int y) { return double(uint16_t(Height(x, y) * 65535.0f)); });
    for (const char* name : {"a.png", "a.tif"}) {
        Info i = Gdal(name);
        EXPECT_EQ(i.w, kW) << name;
        EXPECT_EQ(i.min, 0);
        EXPECT_EQ(i.max, 65535);
        EXPECT_NEAR(i.mean, mean16, 0.01);
    }
}

TEST_F(FormatInterop, WeReadWhatGdalWrites) {
    if (!HaveTool("gdal_translate")) GTEST_SKIP() << "GDAL is not installed";
    TerrainFileWriter w(field);
    ASSERT_TRUE(w.WriteHF2(Path("a.hf2")));
    ASSERT_TRUE(w.WritePNG(Path("a.png")));
    int status = -1;
    RunCommand("gdal_translate -q -of GTiff -ot Float32 " + Q("a.hf2") + " " + Q("f32.tif"), &status);
    ASSERT_EQ(status, 0);
    RunCommand("gdal_translate -q -of GTiff -ot UInt16 " + Q("a.png") + " " + Q("u16.tif"), &status);
    ASSERT_EQ(status, 0);
    RunCommand("gdal_translate -q -of GTiff -ot Float32 -co TILED=NO -co COMPRESS=DEFLATE " + Q("a.hf2") + " " + Q("z.tif"),
        &status);
    ASSERT_EQ(status, 0);
    TerrainFileReader r;
    for (const char* name : {"f32.tif", "z.tif"}) {
        // Metres above 1 are normalised back to the heights written.
        PacketRef p = r.ReadTIFF(Path(name));
        ASSERT_TRUE(AsField(p)) << name << ": " << r.GetLastError();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) EXPECT_NEAR(Cell(p, x, y), Height(x, y), 2e-5f) << name << x << "," << y;
    }
    PacketRef p = r.ReadTIFF(Path("u16.tif"));
    ASSERT_TRUE(AsField(p)) << r.GetLastError();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(Cell(p, x, y), float(uint16_t(Height(x, y) * 65535.0f)) / 65535.0f);
}

} // namespace
