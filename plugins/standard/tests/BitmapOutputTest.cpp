// Bitmap output: the BMP, TIFF and PNG writers with and without alpha, the checkerboard
// preview, extensions that follow the format, tile names and failures.
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "plugins/standard/devices/BitmapOutput.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// Runs the BitmapOutput device on small computed bitmaps and checks the files it leaves in formats
// 0 to 4: BMP, 16-bit TIFF, 16-bit PNG, 8-bit TIFF and 8-bit PNG. A typical test makes a bitmap
// here, sets format and file name with Configure, wraps the bitmap and an optional alpha field
// with ListOf, and calls WriteList or Write. The result is then read as raw bytes or through
// libpng and libtiff. Other tests cover the preview packet, writing from a row source, file
// naming, failures that must keep the old file, and the saved record.
BMPacketRef MakeBitmap(int w, int h, rgb96_data_element (*fn)(int, int)) {
    WorldArea a;
    a.SetExtents(0, 0, 1, 1);
    a.SetSize(w, h);
    BMPacketRef b = BMPacket::CreateWithArea(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->At(x, y) = fn(x, y);
    return b;
}

// The bitmap goes in slot 0 and the alpha in slot 1. The list has both entries even without an
// alpha, whose packet is then empty.
PacketList ListOf(const PacketRef& bitmap, const PacketRef& alpha = PacketRef(), int mode = PacketList::SingleBuild) {
    PacketList list;
    list.mode = mode;
    list.packets.emplace_back(bitmap);
    list.packets.emplace_back(alpha);
    return list;
}

// Little-endian. The top byte is cast before the shift because a uint8_t promotes to int, where a
// value of 128 or more shifted by 24 would reach the sign bit.
uint32_t U32(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); }

class BitmapOutputTest : public FormatFixture {
protected:
    // Writes the values straight into the parameters without applying their rules, so the file
    // name may still carry an extension that does not match the format. Find is dereferenced
    // unchecked: the parameter names must match exactly.
    void Configure(BitmapOutput& d, int format, const std::string& name) {
        d.Parameters().Find("File Format")->value.i = format;
        d.Parameters().Find("File Name")->SetText(name.c_str());
    }
};

// A write the system refuses (here past a file size limit) names the file and the reason, in
// every format; the old file stays.
TEST_F(BitmapOutputTest, AWriteTheSystemRefusesSaysWhy) {
    WorldArea a;
    a.SetExtents(0, 0, 1, 1);
    a.SetSize(96, 96);
    BMPacketRef b = BMPacket::CreateWithArea(a);
    // Even at 8 bits the samples take 96 * 96 * 3 = 27648 bytes against a limit of 4096. The
    // values have to compress badly, or a PNG might fit under the limit and the write would
    // succeed.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) b->At(x, y) = {Scrambled(x, y), Scrambled(y, x), Scrambled(x + 7, y)};
    struct Result {
        int format;
        bool written;
        std::string file, why, kept;
    };
    // Outcomes are only collected inside the callback and are checked after WithFileSizeLimit
    // returns, so no failure message has to be printed under the limit.
    std::vector<Result> results;
    auto nameOf = [&](int format) {
        // Format 0 is BMP, odd formats are TIFF and the other even ones PNG: format 3 gives
        // full3.tif.
        return Path("full" + std::to_string(format) + (format == 0 ? ".bmp" : format % 2 ? ".tif" : ".png"));
    };
    ASSERT_TRUE(WithFileSizeLimit(4096, [&] {
        for (int format : {0, 1, 2, 3, 4}) {
            Result r{format, false, {}, {}, {}};
            BitmapOutput d;
            const std::string name = nameOf(format);
            // Three bytes fit under the limit. Finding them again afterwards shows that the failed
            // write did not truncate or replace the target.
            WriteText(name, "old");
            Configure(d, format, name);
            PacketList list = ListOf(b);
            r.written = d.WriteList(list, &r.file, &r.why);
            Bytes kept = ReadFile(name);
            r.kept.assign(kept.begin(), kept.end());
            results.push_back(std::move(r));
        }
    }));
    for (const Result& r : results) {
        SCOPED_TRACE(r.format);
        EXPECT_FALSE(r.written);
        EXPECT_EQ(r.file, nameOf(r.format));
        // The system's own text for exceeding the file size limit has to reach the caller, not
        // just a general failure.
        EXPECT_NE(r.why.find("File too large"), std::string::npos) << r.why;
        EXPECT_EQ(r.kept, "old");
    }
}

TEST_F(BitmapOutputTest, BmpRowsArePaddedAndStoredBottomUp) {
    // Row 0 red, row 1 half green; 1.0 gives 255, 0.5 gives 127, out-of-range values clamp.
    BMPacketRef b = MakeBitmap(3, 2, [](int, int y) {
        return y == 0 ? rgb96_data_element{1.0f, -1.0f, 0.0f} : rgb96_data_element{0.0f, 0.5f, 7.0f};
    });
    // Both passes write the same file, so the second also replaces an existing one.
    for (bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha);
        BitmapOutput d;
        Configure(d, 0, Path("a.bmp"));
        HFieldRef alpha = MakeField(3, 2, [](int x, int) { return x * 0.5f; });
        PacketList list = ListOf(b, withAlpha ? PacketRef(alpha) : PacketRef());
        std::string why;
        ASSERT_TRUE(d.WriteList(list, nullptr, &why)) << why;
        Bytes f = ReadFile(Path("a.bmp"));
        const size_t row = 12;   // 9 bytes and 3 of padding, or 3 x 4
        ASSERT_EQ(f.size(), 54 + 2 * row);
        EXPECT_EQ(U32(f, 2), f.size());            // the real file size
        EXPECT_EQ(U32(f, 34), 2 * row);
        // Offset 28 is the low byte of the bits per pixel field.
        EXPECT_EQ(f[28], withAlpha ? 32 : 24);
        const size_t px = withAlpha ? 4 : 3;
        EXPECT_EQ(f[54 + 0], 0);      // row 0 first: blue, green, red
        EXPECT_EQ(f[54 + 1], 0);
        EXPECT_EQ(f[54 + 2], 255);
        // Row 1 starts 12 bytes after row 0. Its green 0.5 becomes 127.5 and is truncated, and its
        // blue 7.0 clamps to 255 on the next line.
        EXPECT_EQ(f[54 + row + 1], 127);
        EXPECT_EQ(f[54 + row + 0], 255);
        if (withAlpha) {
            // Alpha is the fourth byte of each pixel; the field's 0, 0.5 and 1.0 give 0, 127 and
            // 255 across the row.
            EXPECT_EQ(f[54 + 3], 0);
            EXPECT_EQ(f[54 + px + 3], 127);
            EXPECT_EQ(f[54 + 2 * px + 3], 255);
        }
    }
}

// PNG and TIFF read back through their libraries: samples, channel count and row order.
TEST_F(BitmapOutputTest, PngAndTiffHoldTheSamplesTopRowFirst) {
    // Red varies only with x and green only with y, so a swapped axis or a flipped row order
    // changes the samples checked below.
    BMPacketRef b = MakeBitmap(4, 3, [](int x, int y) { return rgb96_data_element{x / 3.0f, y / 2.0f, 0.5f}; });
    // Alpha is 1 only in packet row 2, which makes it a second witness of the row order.
    HFieldRef alpha = MakeField(4, 3, [](int, int y) { return y == 2 ? 1.0f : 0.0f; });
    struct Case {
        int format, bits;
        const char* name;
    } cases[] = {{1, 16, "b.tif"}, {2, 16, "b.png"}, {3, 8, "c.tif"}, {4, 8, "c.png"}};
    for (const Case& c : cases)
        for (bool withAlpha : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withAlpha ? " alpha" : ""));
            BitmapOutput d;
            Configure(d, c.format, Path(c.name));
            PacketList list = ListOf(b, withAlpha ? PacketRef(alpha) : PacketRef());
            std::string why;
            ASSERT_TRUE(d.WriteList(list, nullptr, &why)) << why;
            const int spp = withAlpha ? 4 : 3;
            // The largest sample of the depth. The expectations below are written in terms of it,
            // so they serve both depths.
            const uint32_t full = c.bits == 8 ? 255 : 65535;
            std::vector<uint32_t> top(4 * spp);   // image row 0 = packet row 2
            if (c.format == 2 || c.format == 4) {
                png_image im{};
                // The simplified libpng reader requires the version to be set before it opens the
                // file.
                im.version = PNG_IMAGE_VERSION;
                ASSERT_TRUE(png_image_begin_read_from_file(&im, Path(c.name).c_str()));
                EXPECT_EQ(PNG_IMAGE_SAMPLE_CHANNELS(im.format), spp);
                EXPECT_EQ(im.width, 4u);
                // Only the header was needed. Releasing the image here ends this read before the
                // file is opened again below.
                png_image_free(&im);
                // Raw bytes through the simplified reader would convert: read the rows instead.
                FILE* fp = std::fopen(Path(c.name).c_str(), "rb");
                png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
                png_infop info = png_create_info_struct(png);
                png_init_io(png, fp);
                png_read_info(png, info);
                EXPECT_EQ(png_get_bit_depth(png, info), c.bits);
                // The row size is known only after png_read_info has parsed the header.
                std::vector<png_byte> row(png_get_rowbytes(png, info));
                png_read_row(png, row.data(), nullptr);
                // PNG stores 16-bit samples high byte first, so bytes 2k and 2k + 1 are joined in
                // that order.
                for (int k = 0; k < 4 * spp; ++k)
                    top[k] = c.bits == 8 ? row[k] : (uint32_t(row[2 * k]) << 8 | row[2 * k + 1]);
                png_destroy_read_struct(&png, &info, nullptr);
                std::fclose(fp);
            } else {
                TIFF* t = TIFFOpen(Path(c.name).c_str(), "r");
                ASSERT_TRUE(t);
                uint16_t s = 0, bps = 0;
                TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &s);
                TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
                EXPECT_EQ(s, spp);
                EXPECT_EQ(bps, c.bits);
                std::vector<uint8_t> row(TIFFScanlineSize(t));
                ASSERT_GE(TIFFReadScanline(t, row.data(), 0, 0), 0);
                for (int k = 0; k < 4 * spp; ++k) {
                    uint16_t v16 = 0;
                    // Unlike the PNG rows, libtiff delivers 16-bit samples in the machine's byte
                    // order, so they are copied as they are. memcpy avoids reading a uint16_t
                    // through a byte pointer.
                    if (c.bits != 8) std::memcpy(&v16, row.data() + 2 * k, 2);
                    top[k] = c.bits == 8 ? row[k] : v16;
                }
                TIFFClose(t);
            }
            EXPECT_EQ(top[1], full);            // g of packet row 2 is 1.0
            // Index 3 * spp skips three whole pixels, with or without alpha, and lands on the red
            // sample of the fourth.
            EXPECT_EQ(top[3 * spp], full);      // r of column 3 is 1.0
            EXPECT_EQ(top[2], full / 2);        // 0.5 truncates to 127 / 32767
            if (withAlpha) {
                EXPECT_EQ(top[3], full);
            }
        }
}

// A merged grid's rows, as the tiled merge hands them over.
class BitmapRowsOfPacket : public GridRowSource {
public:
    // Keeps a reference, not a copy: the packet must outlive this source.
    explicit BitmapRowsOfPacket(const BMPacket& b) : bitmap(b) {}
    int GetType() const override { return PACKET_BITMAP; }
    int32_t Width() const override { return bitmap.Width(); }
    int32_t Height() const override { return bitmap.Height(); }
    // Points straight into the packet, so the pointer is good for as long as the packet is, and
    // the cells of a row must lie next to each other. y counts packet rows, while a PNG starts
    // with the highest one.
    const void* Row(int32_t y) override { return &bitmap.At(0, y); }
private:
    const BMPacket& bitmap;
};

TEST_F(BitmapOutputTest, PngFromRowsIsTheFileOfTheWholeBitmap) {
    BMPacketRef b = MakeBitmap(5, 4, [](int x, int y) { return rgb96_data_element{x / 4.0f, y / 3.0f, 0.25f}; });
    // The two PNG formats, 16 and 8 bits.
    for (int format : {2, 4}) {
        SCOPED_TRACE(format);
        BitmapOutput whole, rows;
        Configure(whole, format, Path("whole.png"));
        Configure(rows, format, Path("rows.png"));
        PacketList list = ListOf(b);
        std::string why;
        ASSERT_TRUE(whole.WriteList(list, nullptr, &why)) << why;
        BitmapRowsOfPacket source(*b);
        ASSERT_EQ(rows.WriteRows(source, nullptr, nullptr), 1);
        // The comparison covers every byte, so both ways must agree on the header and the
        // compressed data, not only on the pixels.
        EXPECT_EQ(ReadFile(Path("rows.png")), ReadFile(Path("whole.png")));
    }
    BitmapOutput bmp;   // other formats need the whole bitmap
    Configure(bmp, 0, Path("rows.bmp"));
    BitmapRowsOfPacket source(*b);
    EXPECT_EQ(bmp.WriteRows(source, nullptr, nullptr), Output::kRowsNotTaken);
}

TEST_F(BitmapOutputTest, AlphaPreviewIsACheckerboardStartingWhite) {
    BMPacketRef b = MakeBitmap(20, 10, [](int, int) { return rgb96_data_element{0.3f, 0.3f, 0.3f}; });
    // Alpha 0 everywhere hides the bitmap completely, so the preview shows pure black and white
    // and none of the 0.3 grey.
    HFieldRef alpha = MakeField(20, 10, [](int, int) { return 0.0f; });
    BitmapOutput d;
    PacketList list = ListOf(b, alpha);
    BMPacketRef preview = CastToBMPacket(d.GetFirstPacket(list));
    ASSERT_TRUE(preview);
    EXPECT_NE(preview.Get(), b.Get());                 // a clone: the input is left alone
    EXPECT_FLOAT_EQ(b->At(0, 0).r, 0.3f);
    // Squares are 8 cells wide, white where x / 8 + y / 8 is even: (7, 7) gives 0 and is white,
    // (8, 0) gives 1 and is black, (8, 8) gives 2 and is white again.
    EXPECT_FLOAT_EQ(preview->At(0, 0).r, 1.0f);
    EXPECT_FLOAT_EQ(preview->At(7, 7).g, 1.0f);
    EXPECT_FLOAT_EQ(preview->At(8, 0).b, 0.0f);
    EXPECT_FLOAT_EQ(preview->At(0, 8).r, 0.0f);
    EXPECT_FLOAT_EQ(preview->At(8, 8).r, 1.0f);
    PacketList plain = ListOf(b);
    // Without an alpha there is nothing to draw, and the very same packet comes back instead of a
    // clone.
    EXPECT_EQ(d.GetFirstPacket(plain).Get(), b.Get());
    PacketList empty;
    EXPECT_FALSE(d.GetFirstPacket(empty));
}

TEST_F(BitmapOutputTest, ExtensionFollowsTheFormat) {
    BitmapOutput d;
    ParameterList& params = d.Parameters();
    params.Find("File Format")->value.i = 2;
    // Assigning the value does not run the rules. They are applied by the index of the changed
    // parameter, and only then does the file name follow.
    params.ApplyRules(params.IndexOf("File Format"));
    EXPECT_STREQ(params.Find("File Name")->GetText(), "image.png");
    // The dot in the folder name is not taken for the start of an extension, so .tif is appended.
    // On the next line a real extension is replaced.
    EXPECT_EQ(BitmapOutput::ApplyFormatExtension("a.b/name", 1), "a.b/name.tif");
    EXPECT_EQ(BitmapOutput::ApplyFormatExtension("x.png", 0), "x.bmp");
    EXPECT_STREQ(d.GetCommandName(0), "Output Bitmap to Disk");
}

TEST_F(BitmapOutputTest, TilesAndFailures) {
    BMPacketRef b = MakeBitmap(2, 2, [](int, int) { return rgb96_data_element{}; });
    b->SetTag("_x0_y1");
    BitmapOutput d;
    Configure(d, 4, Path("t.png"));
    // In OneTile mode the bitmap's tag goes between the base name and the extension: t.png becomes
    // t_x0_y1.png.
    PacketList tile = ListOf(b, PacketRef(), PacketList::OneTile);
    std::string written;
    ASSERT_TRUE(d.WriteList(tile, &written, nullptr));
    EXPECT_EQ(written, Path("t_x0_y1.png"));
    d.Parameters().Find("Participate in Tiled Builds")->value.b = 0;
    // Switching the parameter off stops mode 1 and the write of a tile list, but leaves mode 0
    // allowed.
    EXPECT_FALSE(d.ShouldWrite(1));
    EXPECT_TRUE(d.ShouldWrite(0));
    EXPECT_FALSE(d.Write(tile));
    d.Parameters().Find("Participate in Tiled Builds")->value.b = 1;
    // The name takes the format's extension, so the tile name goes before it.
    Configure(d, 4, Path("noext"));
    ASSERT_TRUE(d.WriteList(tile, &written, nullptr));
    EXPECT_EQ(written, Path("noext_x0_y1.png"));
    Configure(d, 0, Path("other.ter"));
    // The bitmap still carries its tag here. In a single build the tag must not enter the name, so
    // only the extension changes, from .ter to .bmp.
    PacketList single = ListOf(b);
    ASSERT_TRUE(d.WriteList(single, &written, nullptr));
    EXPECT_EQ(written, Path("other.bmp"));

    // The list is not empty: slot 0 exists but holds no packet, and the write must fail for that
    // reason.
    PacketList none = ListOf(PacketRef());
    EXPECT_FALSE(d.Write(none));
    // A mismatched alpha and an unwritable folder fail, and the old file stays.
    WriteText(Path("keep.png"), "old");
    Configure(d, 2, Path("keep.png"));
    // The alpha has 3 x 3 cells against the bitmap's 2 x 2.
    PacketList bad = ListOf(b, MakeField(3, 3, [](int, int) { return 1.0f; }));
    EXPECT_FALSE(d.Write(bad));
    // An ordinary file named plain makes a folder of that name impossible, so the write fails
    // whatever rights the user has.
    WriteText(Path("plain"), "a file");
    Configure(d, 0, Path("plain/dir/x.bmp"));
    PacketList good = ListOf(b);
    std::string why;
    EXPECT_FALSE(d.WriteList(good, nullptr, &why));
    EXPECT_FALSE(why.empty());
    Bytes kept = ReadFile(Path("keep.png"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
}

TEST_F(BitmapOutputTest, RecordKeepsTheParameters) {
    BitmapOutput a;
    a.Parameters().Find("File Format")->value.i = 3;
    a.Parameters().Find("Blend Across Tiles")->value.b = 0;
    std::stringstream s;
    Tellurix::BinaryWriter w(s);
    ASSERT_TRUE(a.Save(w));
    // The length 5 is four characters of tag and one version byte.
    EXPECT_EQ(s.str().substr(0, 5), std::string("PRBO\1", 5));
    BitmapOutput b;
    // Writing and str() leave the stream's read position at the start, so Load sees the record
    // from its tag onwards.
    Tellurix::BinaryReader r(s);
    ASSERT_TRUE(b.Load(r));
    EXPECT_EQ(b.Parameters().Find("File Format")->value.i, 3);
    EXPECT_FALSE(b.BlendAcrossTiles());
}

} // namespace

namespace {

// Whether a build writes the file is the parameter as it stands, without a build to copy it.
TEST_F(BitmapOutputTest, WritingOnEveryBuildFollowsItsParameter) {
    BitmapOutput d;
    // A reference to the same device, so each answer below has to reflect the parameter just
    // changed. Going through the const base class shows that asking needs no write access.
    const Output& output = d;
    EXPECT_FALSE(output.WritesEveryBuild());
    d.Parameters().Find("Output File on every Build")->value.b = 1;
    EXPECT_TRUE(output.WritesEveryBuild());
    d.Parameters().Find("Output File on every Build")->value.b = 0;
    EXPECT_FALSE(output.WritesEveryBuild());
}

} // namespace
