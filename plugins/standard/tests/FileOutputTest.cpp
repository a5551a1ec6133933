// Height output: the thirteen writers by format index, file names (incremental, tiles,
// extensions after the last separator), the record's versions and failure reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/device/OutputExport.h"
#include "core/io/BinaryStream.h"
#include "core/packet/TextPacket.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

class FileOutputTest : public FormatFixture {
protected:
    HFieldRef Ramp(int w = 9, int h = 9) {
        // Cells count up row by row: on 9 x 9 the last is (8 + 72) / 80 = 1. No two cells are
        // equal, so a flipped or transposed file shows up on reading back.
        return MakeField(w, h, [=](int x, int y) { return float(x + y * w) / float(w * h - 1); }, 1.0f, 1.0f, 100.0f);
    }
    // The heightfield goes first and the text packet, which may be empty, second; mode says
    // whether the list is a whole build or a single tile.
    static PacketList ListOf(const PacketRef& p, int mode = PacketList::SingleBuild, const PacketRef& text = PacketRef()) {
        PacketList list;
        list.mode = mode;
        list.packets.emplace_back(p);
        list.packets.emplace_back(text);
        return list;
    }
};

// Each format's file reads back to the built heights within what it can hold.
TEST_F(FileOutputTest, EveryFormatWritesAFileThatReadsBack) {
    // The tolerance is one step of the stored type, for example 1/255 or about 0.0039 for eight
    // bits. Neighbouring ramp cells differ by 1/80 = 0.0125, so even the coarsest format cannot
    // hide a cell that landed one column off.
    struct Case {
        int format;
        float tolerance;   // 0: no reader of ours, only the file's presence is checked
    } cases[] = {{HOF_TERRAGEN, 1e-3f}, {HOF_RAW8, 1.0f / 255 + 1e-6f}, {HOF_RAW16, 1.0f / 65535 + 1e-6f},
                 {HOF_RAW32, 1e-7f},    {HOF_BT, 1e-3f},                  {HOF_BMP, 1.0f / 255 + 1e-6f},
                 {HOF_TGA, 1.0f / 255 + 1e-6f}, {HOF_TIFF16, 1.0f / 65535 + 1e-6f}, {HOF_LEVELLER, 0.0f},
                 {HOF_PGM, 0.0f},       {HOF_PNG, 1.0f / 65535 + 1e-6f}, {HOF_POVRAY_TGA, 1.0f / 65535 + 1e-6f},
                 {HOF_HFZ, 1e-3f}};
    HFieldRef field = Ramp();
    for (const Case& c : cases) {
        SCOPED_TRACE(FileOutput::FormatLabel(c.format));
        FileOutput out;
        out.format = c.format;
        // The name already carries the format's own extension, so WriteList has no reason to
        // change it and the reported path must equal it.
        const std::string name = Path("out" + std::to_string(c.format) + FileOutput::FormatExtension(c.format));
        out.SetFileName(name.c_str());
        PacketList list = ListOf(field);
        std::string written, why;
        ASSERT_TRUE(out.WriteList(list, &written, &why)) << why;
        EXPECT_EQ(written, name);
        ASSERT_TRUE(std::filesystem::exists(name));
        if (c.tolerance == 0.0f) continue;
        if (c.format == HOF_POVRAY_TGA) continue;   // its red/green split has no reader of ours
        TerrainFileReader reader;
        PacketRef back = reader.Read(name);
        HFieldRef h = CastToHField(back);
        ASSERT_TRUE(h) << reader.GetLastError();
        ASSERT_EQ(h->Width(), field->Width());
        ASSERT_EQ(h->Height(), field->Height());
        // Elevation formats come back scaled to their own range: compare normalised.
        if (c.format == HOF_TERRAGEN || c.format == HOF_BT || c.format == HOF_HFZ) h->Normalize();
        for (int y = 0; y < h->Height(); ++y)
            for (int x = 0; x < h->Width(); ++x) EXPECT_NEAR(h->At(x, y), field->At(x, y), c.tolerance) << x << "," << y;
    }
}

TEST_F(FileOutputTest, PgmIsAsciiWithTheTopRowFirst) {
    FileOutput out;
    out.format = HOF_PGM;
    out.SetFileName(Path("a.pgm").c_str());
    // Row 0 is a flat 0.5 and row 1 holds 0 and 1, so the first two samples in the file reveal
    // which row was written first.
    HFieldRef f = MakeField(2, 2, [](int x, int y) { return y == 1 ? (x ? 1.0f : 0.0f) : 0.5f; });
    PacketList list = ListOf(f);
    ASSERT_TRUE(out.Write(list));
    // The two ReadFile results are separate temporaries, one giving the pointer and one the size;
    // both live until the string has copied the bytes.
    std::istringstream in(std::string(reinterpret_cast<const char*>(ReadFile(Path("a.pgm")).data()),
                                      ReadFile(Path("a.pgm")).size()));
    std::string magic, comment;
    int w = 0, h = 0, maxv = 0, a = 0, b = 0;
    in >> magic;
    // The extraction above stops in front of the line break, so this call takes the rest of the
    // first line and the next one gets the comment.
    std::getline(in, comment);
    std::getline(in, comment);   // the maker's comment line
    in >> w >> h >> maxv >> a >> b;
    EXPECT_EQ(magic, "P2");
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(a, 0);      // row 1 (the northern row) comes first
    EXPECT_EQ(b, maxv);
}

TEST_F(FileOutputTest, NullFormatWritesNothingAndIsNeverAsked) {
    FileOutput out;
    out.SetFileName(Path("none.ter").c_str());
    PacketList list = ListOf(Ramp());
    // A new device has no format chosen. That counts as success, so such a device does not show up
    // as a failed export.
    EXPECT_TRUE(out.Write(list));
    EXPECT_FALSE(std::filesystem::exists(Path("none.ter")));
    EXPECT_FALSE(out.ShouldWrite(0));
    EXPECT_FALSE(out.ShouldWrite(1));
    out.format = HOF_RAW16;
    EXPECT_TRUE(out.ShouldWrite(0));
    EXPECT_TRUE(out.ShouldWrite(1));
    // The answer for 1 depends on tiled, which a new device has switched on.
    out.tiled = 0;
    EXPECT_FALSE(out.ShouldWrite(1));
}

TEST_F(FileOutputTest, FailuresAreReportedWithoutTouchingTheOldFile) {
    FileOutput out;
    out.format = HOF_RAW16;
    PacketList none = ListOf(PacketRef());
    EXPECT_FALSE(out.Write(none));                // no heightfield
    // One above 13, the highest position in use. The heightfield is valid this time, so the
    // failure can only come from the format.
    out.format = 14;
    PacketList list = ListOf(Ramp());
    EXPECT_FALSE(out.Write(list));                // unknown format

    // A missing folder is made; one that cannot be (below a file) fails, naming the file.
    out.format = HOF_RAW16;
    out.SetFileName(Path("missing/folder/x.r16").c_str());
    std::string why;
    EXPECT_TRUE(out.WriteList(list, nullptr, &why)) << why;
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("missing/folder/x.r16")));
    WriteText(Path("plain"), "a file");
    out.SetFileName(Path("plain/folder/x.r16").c_str());
    EXPECT_FALSE(out.WriteList(list, nullptr, &why));
    // The message must hold the full path, so that the user can see which output failed.
    EXPECT_NE(why.find(Path("plain/folder/x.r16")), std::string::npos) << why;

    // A file in place stays whole when the new write cannot complete (a heightfield without
    // cells fails in the writer).
    WriteText(Path("keep.r16"), "old");
    out.SetFileName(Path("keep.r16").c_str());
    PacketList empty = ListOf(HField::Create());
    // For the old bytes to survive, the target must not be truncated before the writer has
    // succeeded.
    EXPECT_FALSE(out.Write(empty));
    Bytes kept = ReadFile(Path("keep.r16"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
}

// A disk that refuses the bytes (a file size limit here; a full disk answers ENOSPC the same
// way): the writer names the file and the system's reason, and so does the export's line; the
// old file stays.
TEST_F(FileOutputTest, AWriteTheSystemRefusesNamesTheFileAndTheReason) {
    // There are 16384 cells with scrambled values, so the compressing formats cannot shrink the
    // file below the 4096-byte limit either.
    HFieldRef field = MakeField(128, 128, Scrambled);
    // Outcomes are collected while the limit is in force and judged after it is lifted, so that
    // failure output is not written under the limit itself.
    struct Result {
        int format;
        bool written;
        Tellurix::OutputExport failed;
        std::string kept;
    };
    std::vector<Result> results;
    ASSERT_TRUE(WithFileSizeLimit(4096, [&] {
        for (int format : {HOF_PNG, HOF_TERRAGEN, HOF_RAW16, HOF_BMP, HOF_TIFF16, HOF_HFZ, HOF_PGM}) {
            Result r{format, false, {}, {}};
            FileOutput out;
            out.format = format;
            const std::string name = Path("full" + std::to_string(format) + FileOutput::FormatExtension(format));
            // Three bytes fit under the limit, so the old file can be put in place even while it
            // is in force.
            WriteText(name, "old");
            out.SetFileName(name.c_str());
            PacketList list = ListOf(field);
            // WriteList fills in the file and the reason but not the result, which is set here so
            // that ExportFailureLine gets a complete record.
            r.failed.result = Tellurix::OutputExportResult::Failed;
            r.written = out.WriteList(list, &r.failed.file, &r.failed.why);
            Bytes kept = ReadFile(name);
            r.kept.assign(kept.begin(), kept.end());
            results.push_back(std::move(r));
        }
    }));
    for (const Result& r : results) {
        SCOPED_TRACE(FileOutput::FormatLabel(r.format));
        EXPECT_FALSE(r.written);
        // The path is reported even though nothing was written; the export line needs it.
        EXPECT_EQ(r.failed.file, Path("full" + std::to_string(r.format) + FileOutput::FormatExtension(r.format)));
        // This is the system's own wording for a write beyond the size limit, passed through by
        // the writer.
        EXPECT_NE(r.failed.why.find("File too large"), std::string::npos) << r.failed.why;
        const std::string line = Tellurix::ExportFailureLine("Height", r.failed);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // line's prefix.
        EXPECT_EQ(line.rfind("Output Height FAILED to export. ", 0), 0u) << line;
        EXPECT_NE(line.find(r.failed.file), std::string::npos) << line;
        EXPECT_EQ(r.kept, "old");
    }
}

TEST_F(FileOutputTest, IncrementalNamesCountFromTwo) {
    FileOutput out;
    out.format = HOF_RAW8;
    out.incremental = 1;
    out.SetFileName(Path("v.raw").c_str());
    PacketList list = ListOf(Ramp());
    std::string written;
    ASSERT_TRUE(out.WriteList(list, &written, nullptr));
    EXPECT_EQ(written, Path("v.raw"));
    ASSERT_TRUE(out.WriteList(list, &written, nullptr));
    // The plain name counts as the first, so there is no _1. The number is applied to the original
    // stem: the third file is v_3 and not v_2_2.
    EXPECT_EQ(written, Path("v_2.raw"));
    ASSERT_TRUE(out.WriteList(list, &written, nullptr));
    EXPECT_EQ(written, Path("v_3.raw"));
    EXPECT_TRUE(std::filesystem::exists(Path("v_3.raw")));
}

TEST_F(FileOutputTest, TileNamesPutTheSuffixBeforeTheExtension) {
    std::filesystem::create_directories(Path("dir.d"));
    FileOutput out;
    out.format = HOF_RAW8;
    HFieldRef tile = Ramp();
    // The tile's suffix travels as the heightfield's tag, and the OneTile mode below has it put
    // into the name.
    tile->SetTag("_x1_y2");
    out.SetFileName(Path("dir.d/t.raw").c_str());
    PacketList list = ListOf(tile, PacketList::OneTile);
    std::string written;
    ASSERT_TRUE(out.WriteList(list, &written, nullptr));
    EXPECT_EQ(written, Path("dir.d/t_x1_y2.raw"));
    // A name whose only dot lies in a folder name gets the format's extension first.
    out.SetFileName(Path("dir.d/t").c_str());
    // Taking the last dot of the whole path would split inside the folder name and give
    // dir_x1_y2.d/t.
    ASSERT_TRUE(out.WriteList(list, &written, nullptr));
    EXPECT_EQ(written, Path("dir.d/t_x1_y2.raw"));
}

// The file carries its format's extension whatever the stored name has: Terragen bytes never
// land in a ".png".
TEST_F(FileOutputTest, TheFileNameFollowsTheFormat) {
    // An extension that suits the format stays, whatever its case: h.TIFF and h.hf2 are untouched.
    // A foreign one is replaced, so h.r32 becomes h.r16 for 16-bit raw, and a missing one is
    // added.
    struct Case {
        int format;
        const char* stored;
        const char* written;
    } cases[] = {
        {HOF_TERRAGEN, "h.png", "h.ter"}, {HOF_PNG, "h", "h.png"},         {HOF_TIFF16, "h.TIFF", "h.TIFF"},
        {HOF_HFZ, "h.hf2", "h.hf2"},      {HOF_RAW16, "h.r32", "h.r16"},    {HOF_LEVELLER, "h.TER", "h.TER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        FileOutput out;
        out.format = c.format;
        out.SetFileName(Path(c.stored).c_str());
        PacketList list = ListOf(Ramp());
        std::string written, why;
        ASSERT_TRUE(out.WriteList(list, &written, &why)) << why;
        EXPECT_EQ(written, Path(c.written));
        EXPECT_TRUE(std::filesystem::is_regular_file(Path(c.written)));
        // Where the name changed, nothing may appear under the stored name as well.
        if (std::string(c.stored) != c.written) { EXPECT_FALSE(std::filesystem::exists(Path(c.stored))); }
    }
}

TEST(FileOutputNames, ExtensionsAreReplacedAfterTheLastSeparatorOnly) {
    EXPECT_EQ(OutputNames::ApplyExtension("a.b/name", ".tif"), "a.b/name.tif");
    EXPECT_EQ(OutputNames::ApplyExtension("a.b/name.png", ".tif"), "a.b/name.tif");
    // Backslashes count as separators and come back as forward slashes, so the dot in b.c is left
    // alone here too.
    EXPECT_EQ(OutputNames::ApplyExtension("a\\b.c\\n.x", ".bmp"), "a/b.c/n.bmp");
    // The two functions must undo each other for each position, or a format picked in the list
    // would come back as a different one.
    for (int p = 0; p < FileOutput::kFormatCount; ++p)
        EXPECT_EQ(FileOutput::RadioPositionOf(FileOutput::FormatAtRadioPosition(p)), p);
    EXPECT_EQ(FileOutput::FormatAtRadioPosition(1), HOF_TGA);
    EXPECT_EQ(FileOutput::RadioPositionOf(HOF_HFZ), 13);
}

class FileOutputRecord : public FormatFixture {};

TEST_F(FileOutputRecord, CurrentRecordRoundTrips) {
    FileOutput a;
    a.format = HOF_PNG;
    a.SetFileName("maps/height.png");
    a.saveEveryBuild = 1;
    a.incremental = 1;
    a.absolutePath = 1;
    // A new device has tiled on, so zero is the value that shows the field was really stored and
    // read.
    a.tiled = 0;
    std::stringstream s;
    Tellurix::BinaryWriter w(s);
    ASSERT_TRUE(a.Save(w));
    const std::string bytes = s.str();
    EXPECT_EQ(bytes.substr(0, 4), "OUTP");
    // The version word 0x1006 is stored low byte first, so its bytes read 06 10.
    EXPECT_EQ(uint8_t(bytes[4]), 0x06);
    EXPECT_EQ(uint8_t(bytes[5]), 0x10);
    FileOutput b;
    // A stringstream keeps separate read and write positions, so the reader starts at the first
    // byte without a rewind.
    Tellurix::BinaryReader r(s);
    ASSERT_TRUE(b.Load(r));
    EXPECT_EQ(b.format, HOF_PNG);
    EXPECT_STREQ(b.GetFileName(), "maps/height.png");
    EXPECT_EQ(b.saveEveryBuild, 1);
    EXPECT_EQ(b.incremental, 1);
    EXPECT_EQ(b.absolutePath, 1);
    EXPECT_EQ(b.tiled, 0);
}

// Older records: their fields, then the base record taken from a device of today.
std::string OldRecord(uint32_t word, const std::string& fields) {
    std::stringstream base;
    Tellurix::BinaryWriter bw(base);
    FileOutput d;
    EXPECT_TRUE(d.SaveBase(bw));
    std::string r = "OUTP";
    // The word is copied in the machine's byte order, which has to be little-endian to match the
    // records the device writes.
    r.append(reinterpret_cast<const char*>(&word), 4);
    return r + fields + base.str();
}
std::string NameField(const char* name, size_t size) {
    // A fixed-width field padded with zeros. The copy below is not bounded, so the name must not
    // be longer than size.
    std::string f(size, '\0');
    std::memcpy(f.data(), name, std::strlen(name));
    return f;
}
std::string Int(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST_F(FileOutputRecord, OlderVersionsReadTheirFields) {
    // The name field grows from 128 to 256 to 2048 bytes over the versions, and trailing one-byte
    // flags are added. What a version lacks gets a default: absolute 0 and tiled 1. In the flag
    // bytes the second is saveEveryBuild, the third absolutePath and the fourth tiled. Their
    // lengths are passed explicitly because the literals contain zeros and would otherwise end at
    // the first one.
    struct Case {
        const char* what;
        std::string record;
        int format;
        const char* name;
        int every, absolute, tiled;
    } cases[] = {
        {"oldest", OldRecord(7, NameField("old.tga", 128)), 7, "old.tga", 0, 0, 1},
        {"v2", OldRecord(0x1002, Int(3) + NameField("a.r16", 128) + std::string("\0\1", 2)), 3, "a.r16", 1, 0, 1},
        {"v3", OldRecord(0x1003, Int(5) + NameField("b.bt", 256) + std::string("\0\1", 2)), 5, "b.bt", 1, 0, 1},
        {"v4", OldRecord(0x1004, Int(6) + NameField("c.bmp", 2048) + std::string("\0\0", 2)), 6, "c.bmp", 0, 0, 1},
        {"v5", OldRecord(0x1005, Int(8) + NameField("d.tif", 2048) + std::string("\0\1\1", 3)), 8, "d.tif", 1, 1, 1},
        {"v6", OldRecord(0x1006, Int(11) + NameField("e.png", 2048) + std::string("\0\0\1\0", 4)), 11, "e.png", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::stringstream s(c.record);
        Tellurix::BinaryReader r(s);
        FileOutput d;
        ASSERT_TRUE(d.Load(r));
        EXPECT_EQ(d.format, c.format);
        EXPECT_STREQ(d.GetFileName(), c.name);
        EXPECT_EQ(d.saveEveryBuild, c.every);
        EXPECT_EQ(d.absolutePath, c.absolute);
        EXPECT_EQ(d.tiled, c.tiled);
    }
    // A full name field without a zero is cut, and a foreign tag or a cut record fails.
    std::stringstream full(OldRecord(0x1003, Int(5) + std::string(256, 'x') + std::string("\0\0", 2)));
    Tellurix::BinaryReader rf(full);
    FileOutput d;
    ASSERT_TRUE(d.Load(rf));
    // The field holds 256 characters and no zero; the last one gives way to the terminator.
    EXPECT_EQ(std::strlen(d.GetFileName()), 255u);
    std::string foreign = OldRecord(0x1006, Int(1));
    foreign[0] = 'X';
    std::stringstream sf(foreign);
    Tellurix::BinaryReader r2(sf);
    EXPECT_FALSE(d.Load(r2));
    std::stringstream cut(OldRecord(0x1006, Int(1)).substr(0, 100));
    Tellurix::BinaryReader r3(cut);
    // The name would start after 12 bytes and take 2048, so a record cut at 100 bytes ends long
    // before the name is complete.
    EXPECT_FALSE(d.Load(r3));
}

} // namespace
