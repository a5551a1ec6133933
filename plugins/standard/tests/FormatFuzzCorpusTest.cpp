// The seeds of the heightfield-file fuzz target: valid files made by our writers, the preset
// library and by hand,
// then truncated, mutated and given hostile headers. Every seed is read here as the fuzz
// target reads it; with TX_WRITE_FUZZ_CORPUS=1 the seeds are also written to
// fuzz/corpus/heightfield_files/ (each file is the reader's selector byte and the file).
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/device/Device.h"
#include "core/image/Bitmap.h"
#include "core/io/BinaryStream.h"
#include "core/preset/PresetLibrary.h"
#include "core/platform/ClassicRandom.h"
#include "fuzz/FuzzDevice.h"
#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// Selectors of the fuzz target: index into its reader table; bit 7 asks for a bitmap.
enum Selector : uint8_t { TER, RAW, R16, R32, BT, BMP, TGA, TIF, PNG, HF2, GFX, META, PRESET };

using FuzzSeeds::FuzzDevice;

// Indexed by the selector without bit 7, so the order has to match the enum from TER to HF2. GFX,
// META and PRESET have no entry here and must be handled before a lookup.
const char* const kExt[] = {".ter", ".raw", ".r16", ".r32", ".bt", ".bmp", ".tga", ".tif", ".png", ".hf2"};

// The name doubles as the file name in the corpus folder, so two seeds with one name would share a
// file. The bytes are the plain file; the selector byte is put in front only when the corpus is
// written.
struct Seed {
    std::string name;
    uint8_t selector;
    Bytes bytes;
};

// Valid() builds the intact seeds, Variants() derives the damaged ones from them, and Replay()
// feeds any seed to the code its selector names. Scratch files go through Path(), and several
// steps reuse one name, so each file is read into memory before the next write.
class FormatFuzzCorpus : public FormatFixture {
protected:
    // Runs one writer method, passed as a member pointer, on a 7 x 5 field with heights from 0 to
    // 1 and returns the file's bytes. A writer that fails is reported with its own error text.
    Bytes Written(bool (TerrainFileWriter::*fn)(const std::string&), const std::string& metadata = "") {
        HFieldRef f = MakeField(7, 5, [](int x, int y) { return std::fabs(std::sin(x * 0.9f + y * 0.4f)); }, 1.75f,
                                1.25f, 0.2f);
        TerrainFileWriter w(f);
        w.metadata = metadata;
        EXPECT_TRUE((w.*fn)(Path("seed"))) << w.GetLastError();
        return ReadFile(Path("seed"));
    }

    std::vector<Seed> Valid() {
        using W = TerrainFileWriter;
        Metadata::TerFacts ter;
        ter.radius = 6370;
        ter.curveMode = 1;
        Metadata::BtFacts bt;
        bt.externalProjection = 1;
        const std::string png = Metadata::PngBlock({{"Title", "seed"}, {"Comment", "two chunks"}});
        // A braced list is evaluated from left to right, so the Written() calls can share one
        // scratch file. Selectors with 0x80 added are replayed as bitmaps.
        std::vector<Seed> s = {
            {"terragen", TER, Written(&W::WriteTerragen, Metadata::TerBlock(ter))},
            {"leveller", TER, Written(&W::WriteLeveller)},
            {"raw8", RAW, Written(&W::WriteRaw8)},
            {"raw16", R16, Written(&W::WriteRaw16)},
            {"raw32", R32, Written(&W::WriteRaw32)},
            {"bt13", BT, Written(&W::WriteBT, Metadata::BtBlock(bt))},
            {"bmp24", BMP, Written(&W::WriteBMP)},
            {"tga32", TGA, Written(&W::WriteTGA)},
            {"povray", TGA | 0x80, Written(&W::WritePovrayTGA)},
            {"tiff16", TIF, Written(&W::WriteTIFF16)},
            {"png16", PNG | 0x80, Written(&W::WritePNG, png)},
            {"hfz", HF2, Written(&W::WriteHF2)},
        };
        // Square RAW grids the readers take.
        HFieldRef sq = MakeField(6, 6, [](int x, int y) { return (x * y) / 25.0f; });
        // The 6 x 6 heights peak at 5 * 5 / 25 = 1. One writer makes all four files, and each is
        // read back before the next one replaces it.
        TerrainFileWriter w(sq);
        w.WriteRaw8(Path("sq"));
        s.push_back({"raw8sq", RAW, ReadFile(Path("sq"))});
        w.WriteRaw16(Path("sq"));
        s.push_back({"raw16sq", R16, ReadFile(Path("sq"))});
        w.WriteRaw32(Path("sq"));
        s.push_back({"raw32sq", R32, ReadFile(Path("sq"))});
        w.WriteHF2(Path("sq.hf2"));
        s.push_back({"hf2plain", HF2, ReadFile(Path("sq.hf2"))});
        // Voids: a float TIFF with the NoData tag, a BT with its void value.
        {
            TIFF* t = TIFFOpen(Path("voids.tif").c_str(), "w");
            static const TIFFFieldInfo kNoData = {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("NoData")};
            // libtiff stores only tags it knows, so the private tag has to be registered on this
            // handle before TIFFSetField can set it.
            TIFFMergeFieldInfo(t, &kNoData, 1);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 3u);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP));
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
            TIFFSetField(t, 42113, "-9999");
            for (uint32_t row = 0; row < 3; ++row) {
                // Column 0 is void in each row and column 3 in row 1 only, so 4 of the 12 samples
                // equal the NoData text.
                float line[4] = {-9999.0f, 120.5f + row, 300.0f, row == 1 ? -9999.0f : 80.0f};
                TIFFWriteScanline(t, line, row, 0);
            }
            // Closing writes the TIFF directory, so the file is complete only after this and must
            // not be read earlier.
            TIFFClose(t);
            s.push_back({"tiff32voids", TIF, ReadFile(Path("voids.tif"))});
            // Every third diagonal is void, which is 7 of the 20 cells. The others hold real
            // heights, such as 403 at (4, 3).
            HFieldRef v = MakeField(5, 4, [](int x, int y) { return (x + y) % 3 == 0 ? -32768.0f : 100.0f * x + y; });
            TerrainFileWriter bw(v);
            EXPECT_TRUE(bw.WriteBT(Path("voids.bt"))) << bw.GetLastError();
            s.push_back({"btvoids", BT, ReadFile(Path("voids.bt"))});
        }
        // Kinds no writer makes: a 16-bit TGA, a BT 1.0 file with 2-byte integers.
        Bytes tga16 = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 16, 0x20};
        // The 18 header bytes describe a 2 x 2 true-colour image of 16 bits per pixel. The pixels
        // are 0x1234, 0x2468, 0x369C and 0x48D0.
        for (int i = 0; i < 4; ++i) Put16(tga16, uint16_t(0x1234 * (i + 1)));
        s.push_back({"tga16", TGA | 0x80, tga16});
        Bytes bt10;
        PutText(bt10, "binterr1.0");
        Put32(bt10, 2);
        Put32(bt10, 2);
        Put32(bt10, 2);
        Put16(bt10, 0);
        Put16(bt10, 0);
        for (int i = 0; i < 4; ++i) PutF(bt10, float(i));
        Put16(bt10, 0);
        // A BT header takes 256 bytes, so the unused rest is filled with zeros and the heights
        // begin at offset 256.
        bt10.resize(256, 0);
        // The cast keeps the two's complement bits, so -10 is stored as 0xFFF6 and reads back as
        // -10 from a signed sample.
        for (int16_t v : {-10, 90, 5, 7}) Put16(bt10, uint16_t(v));
        s.push_back({"bt10", BT, bt10});
        // A "GFX2" record and a metadata text with every block.
        Bitmap bmp;
        bmp.Create(2, 2);
        bmp.SetName("seed.gfx");
        std::ostringstream rec;
        bmp.Save(rec);
        const std::string r = rec.str();
        s.push_back({"gfx2", GFX, Bytes(r.begin(), r.end())});
        // The last block is typed by hand. Its text ends in a bracket right before the closing
        // mark, so three brackets stand in a row, and a search for the first "]]>" gives PROJCS[]
        // as the content.
        const std::string meta = Metadata::TerBlock(ter) + Metadata::BtBlock(bt) + png + Metadata::ScaleBlock(-1, 1) +
                                 "<metadata type=\"EXTERNALPRJFILE\"><<![CDATA[PROJCS[]]]> </metadata>\r\n";
        s.push_back({"metadata", META, Bytes(meta.begin(), meta.end())});
        // Presets of both versions.
        FuzzDevice device;
        PresetFileEntry entry;
        std::memcpy(entry.tag, "FUZZ", 4);
        entry.name = "seed";
        PresetLibrary lib;
        // Opened without a device the library saves the first preset version, and with one the
        // second. Both saves use the same entry and folder, so the first file is read before the
        // second save.
        lib.Open(nullptr, "FUZZ", Path("presets"));
        EXPECT_TRUE(lib.SavePreset(entry, device.Parameters()));
        s.push_back({"preset1", PRESET, ReadFile(lib.PresetPath(entry))});
        lib.Open(&device, "FUZZ", Path("presets"));
        EXPECT_TRUE(lib.SavePreset(entry, device.Parameters()));
        s.push_back({"preset2", PRESET, ReadFile(lib.PresetPath(entry))});
        return s;
    }

    // Truncations, byte flips and a hostile header for each valid seed.
    static std::vector<Seed> Variants(const std::vector<Seed>& valid) {
        // Each valid seed gives eight: itself, three cuts, three flipped copies and one with a
        // damaged header. The 24 valid seeds make 192.
        std::vector<Seed> out;
        // The fixed start value makes the flips repeat from run to run, as long as the seeds and
        // their order stay the same.
        Tellurix::ClassicSrand(17);
        for (const Seed& s : valid) {
            out.push_back(s);
            // A 264-byte seed is cut to 132, 30 and 263 bytes. One shorter than 30 bytes keeps its
            // full length in the second cut. Seeds must not be empty here, since size() - 1 would
            // wrap around.
            for (size_t cut : {s.bytes.size() / 2, std::min<size_t>(s.bytes.size(), 30), s.bytes.size() - 1})
                out.push_back({s.name + "_cut" + std::to_string(cut), s.selector, Bytes(s.bytes.begin(), s.bytes.begin() + long(cut))});
            for (int m = 0; m < 3; ++m) {
                Seed v{s.name + "_flip" + std::to_string(m), s.selector, s.bytes};
                // The mask is 1 to 255, never 0, so each step changes the byte it hits. Positions
                // may repeat, so up to eight bytes differ. The emptiness test also guards the
                // modulo.
                for (int k = 0; k < 8 && !v.bytes.empty(); ++k)
                    v.bytes[size_t(Tellurix::ClassicRand()) % v.bytes.size()] ^= uint8_t(1 + Tellurix::ClassicRand() % 255);
                out.push_back(v);
            }
            Seed h{s.name + "_header", s.selector, s.bytes};
            // The first six bytes stay, so the start of a signature survives while the size fields
            // after it turn huge or negative. In the 16-bit TGA the width becomes 0xFFFF.
            for (size_t i = 6; i < std::min<size_t>(h.bytes.size(), 30); ++i) h.bytes[i] = 0xFF;
            out.push_back(h);
        }
        return out;
    }

    // What the fuzz target does with a seed.
    void Replay(const Seed& s) {
        const int kind = s.selector & 0x7F;
        if (kind == GFX) {
            std::istringstream in(std::string(s.bytes.begin(), s.bytes.end()));
            Bitmap b;
            // The result is not checked, because a damaged record may be refused; what counts is
            // that loading returns.
            b.Load(in);
            return;
        }
        if (kind == PRESET) {
            PresetLibrary lib;
            lib.Open(nullptr, "FUZZ", Path("replay_presets"));
            PresetFileEntry entry;
            std::memcpy(entry.tag, "FUZZ", 4);
            entry.name = "seed";
            WriteFile(lib.PresetPath(entry), s.bytes);
            // The same stored file is loaded without a device and then with one, so presets of
            // both versions meet both ways of opening. The second load works on the list the first
            // one left.
            ParameterList target;
            lib.LoadPreset(entry, target);
            FuzzDevice device;
            lib.Open(&device, "FUZZ", Path("replay_presets"));
            lib.LoadPreset(entry, target);
            return;
        }
        if (kind == META) {
            Metadata::TerFacts t;
            Metadata::ParseTer(std::string(s.bytes.begin(), s.bytes.end()), t);
            return;
        }
        WriteFile(Path("replay") + kExt[kind], s.bytes);
        TerrainFileReader r;
        r.asBitmap = (s.selector & 0x80) != 0;
        PacketRef p = r.Read(Path("replay") + kExt[kind]);
        // A damaged file may still be readable, so success is not demanded. A refusal has to leave
        // an error text.
        if (!p) {
            EXPECT_FALSE(r.GetLastError().empty()) << s.name;
        }
    }
};

TEST_F(FormatFuzzCorpus, SeedsReplayCleanly) {
    const std::vector<Seed> valid = Valid();
    for (const Seed& s : valid) {
        const int kind = s.selector & 0x7F;
        // Leveller files are written only; RAW grids of 7 x 5 are not square.
        if (kind >= GFX || s.name == "leveller" || s.name == "raw8" || s.name == "raw16" || s.name == "raw32") continue;
        // Before any damage, the intact files must be read successfully; otherwise their variants
        // would test little beyond an early refusal.
        WriteFile(Path("v") + kExt[kind], s.bytes);
        TerrainFileReader r;
        r.asBitmap = (s.selector & 0x80) != 0;
        EXPECT_TRUE(r.Read(Path("v") + kExt[kind])) << s.name << ": " << r.GetLastError();
    }
    const std::vector<Seed> all = Variants(valid);
    for (const Seed& s : all) Replay(s);

    // The pointer is tested before the string is built, since getenv returns null for an unset
    // variable. Any value other than "1" writes nothing.
    if (const char* flag = std::getenv("TX_WRITE_FUZZ_CORPUS"); flag && std::string(flag) == "1") {
        const std::filesystem::path folder = std::filesystem::path(TX_SOURCE_DIR) / "fuzz/corpus/heightfield_files";
        // An existing folder is kept as it is, so files of seeds that were since renamed or
        // dropped remain in it.
        std::filesystem::create_directories(folder);
        for (const Seed& s : all) {
            Bytes b = {s.selector};
            b.insert(b.end(), s.bytes.begin(), s.bytes.end());
            WriteFile((folder / s.name).string(), b);
        }
    }
}

} // namespace
