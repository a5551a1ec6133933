// Scalar, coordinate, text, terrain combination and mesh packets, and the binary streams.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/io/BinaryStream.h"
#include "core/packet/Packets.h"
#include "core/tests/FilledField.h"

using namespace Tellurix;

namespace {

// The host is a member, so each test gets a fresh one with its own packet core, and counts start
// anew. It is registered before a test creates its first packet and unregistered before it is
// destroyed.
struct PacketValueFixture : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { SetGlobalAccess(&host); }
    void TearDown() override { SetGlobalAccess(nullptr); }

    // Uses EXPECT because a gtest ASSERT returns without a value and so cannot stand in a function
    // returning a string. A failed Save still hands back whatever was written.
    static std::string Saved(const TXPacket& p) {
        std::ostringstream out(std::ios::binary);
        EXPECT_TRUE(p.Save(out));
        return out.str();
    }
    // Builds a w by h bitmap whose three channels all hold fill, so a test can check one channel
    // of one cell and know the expected value.
    static BMPacketRef Bitmap(int w, int h, float fill) {
        WorldArea a;
        a.SetSize(w, h);
        BMPacketRef b = BMPacket::CreateWithArea(a);
        for (uint64_t i = 0; i < b->CellCount(); ++i) b->cells[i] = {fill, fill, fill};
        return b;
    }
};

// Layout: one version byte, an eight-byte character count in host byte order, then the characters
// without a terminator. The count n is independent of chars, so a record can promise more than it
// holds, such as 5 with only "ab" behind it.
std::string TextRecord(uint8_t version, uint64_t n, const std::string& chars) {
    std::string s(1, static_cast<char>(version));
    s.append(reinterpret_cast<const char*>(&n), 8);
    return s + chars;
}

// An input that cannot seek (a pipe): its size is unknown.
class PipeBuffer : public std::streambuf {
public:
    // The get area points into the member string, so the bytes live as long as the buffer. No seek
    // function is overridden, and the std::streambuf defaults report failure, which is what makes
    // the size unknown to a reader.
    explicit PipeBuffer(std::string bytes) : data(std::move(bytes)) {
        setg(data.data(), data.data(), data.data() + data.size());
    }
private:
    std::string data;
};

} // namespace

TEST_F(PacketValueFixture, ScalarAndCoordinateClones) {
    ScalarPacketRef s = ScalarPacket::Create();
    EXPECT_EQ(s->value, 0.0f);
    s->value = 0.75f;
    s->SetTag("source");
    ScalarPacketRef c = PacketCast<ScalarPacket>(s->Clone());
    EXPECT_EQ(c->value, 0.75f);
    // A scalar clone carries the value but starts with the default tag, unlike the coordinate
    // clone below, which also takes over tag, display hint, area and reserved bytes.
    EXPECT_STREQ(c->tag, "UnTagged");
    std::ostringstream out;
    // A scalar packet has no stored form: Save reports false and must leave the stream untouched,
    // so a caller does not end up with a partial record.
    EXPECT_FALSE(s->Save(out));
    EXPECT_TRUE(out.str().empty());

    CoordPacketRef p = CoordPacket::Create();
    p->x = 1.5f;
    p->y = -2;
    p->reserved[7] = 9;
    p->SetTag("coord");
    p->displayHint = 3;
    p->area.SetExtents(1, 2, 3, 4);
    CoordPacketRef q = CastToCoordPacket(p->Clone());
    EXPECT_EQ(q->x, 1.5f);
    EXPECT_EQ(q->y, -2.0f);
    EXPECT_EQ(q->reserved[7], 9);
    EXPECT_STREQ(q->tag, "coord");
    EXPECT_EQ(q->displayHint, 3);
    EXPECT_EQ(q->area, p->area);
}

TEST_F(PacketValueFixture, TextRecord) {
    TextPacketRef t = TextPacket::Create();
    EXPECT_EQ(t->GetText(), nullptr);
    // The explicit length 9 is needed because the literal contains zeros, at which a plain string
    // construction would stop. No text is stored as version 1 and a count of 0.
    EXPECT_EQ(Saved(*t), std::string("\x01\0\0\0\0\0\0\0\0", 9));
    t->SetText("abc");
    // 1 version byte, 8 count bytes (3, then seven zeros) and 3 characters make 12; the terminator
    // is neither counted nor stored.
    EXPECT_EQ(Saved(*t), std::string("\x01\x03\0\0\0\0\0\0\0abc", 12));

    TextPacketRef u = TextPacket::Create();
    std::istringstream in(Saved(*t));
    ASSERT_TRUE(u->Load(in));
    EXPECT_STREQ(u->GetText(), "abc");
    std::istringstream empty(std::string("\x01\0\0\0\0\0\0\0\0", 9));
    // A zero count replaces the "abc" loaded just before with no text at all: GetText gives null,
    // not an empty string.
    ASSERT_TRUE(u->Load(empty));
    EXPECT_EQ(u->GetText(), nullptr);

    // Refused records keep the old text; none allocates what the input cannot hold.
    struct Case { const char* name; std::string bytes; };
    // Each record breaks one rule. "length cut" has only two of the eight count bytes. "length
    // wraps" uses the largest 64-bit count, where adding one for a terminator would give 0 and
    // make a tiny allocation look sufficient.
    const Case cases[] = {
        {"version 2", TextRecord(2, 1, "x")},
        {"version 0", TextRecord(0, 1, "x")},
        {"length cut", std::string("\x01\x03\0", 3)},
        {"chars cut", TextRecord(1, 5, "ab")},
        {"length wraps", TextRecord(1, std::numeric_limits<uint64_t>::max(), "abc")},
        {"length huge", TextRecord(1, uint64_t(1) << 62, "abc")},
        {"empty", ""},
    };
    // The same packet t takes every bad record in turn, so damage done by one case would also show
    // in those after it.
    for (const Case& c : cases) {
        std::istringstream bad(c.bytes);
        EXPECT_FALSE(t->Load(bad)) << c.name;
        EXPECT_STREQ(t->GetText(), "abc") << c.name;
    }

    // An embedded zero ends the text but the record is read whole.
    std::istringstream zero(TextRecord(1, 3, std::string("a\0b", 3)) + "Z");
    // The record is 1 + 8 + 3 = 12 bytes long, so the next byte read must be the Z. Advancing by
    // the visible text length instead would leave the stream in the middle of the record.
    ASSERT_TRUE(u->Load(zero));
    EXPECT_STREQ(u->GetText(), "a");
    EXPECT_EQ(zero.get(), 'Z');

    // Without a known input size, a length beyond the limit is refused without allocating.
    PipeBuffer pipe(TextRecord(1, uint64_t(1) << 40, "abc"));
    std::istream piped(&pipe);
    EXPECT_FALSE(t->Load(piped));
    PipeBuffer goodPipe(TextRecord(1, 2, "hi"));
    std::istream goodPiped(&goodPipe);
    ASSERT_TRUE(u->Load(goodPiped));
    EXPECT_STREQ(u->GetText(), "hi");

    t->SetTag("text tag");
    TextPacketRef c = CastToTextPacket(t->Clone());
    EXPECT_STREQ(c->GetText(), "abc");
    // Different addresses show that the clone owns its characters, so changing or clearing one
    // packet cannot affect the other.
    EXPECT_NE(c->GetText(), t->GetText());
    EXPECT_STREQ(c->tag, "text tag");
    // Self-assignment must keep the text; releasing the old characters before copying them would
    // lose it.
    c->AssignFrom(*c);
    EXPECT_STREQ(c->GetText(), "abc");
    c->Clear();
    EXPECT_EQ(c->GetText(), nullptr);
}

TEST_F(PacketValueFixture, TerrainComboRecord) {
    TerrainComboRef combo = TerrainComboPacket::Create();
    BMPacketRef b = Bitmap(2, 1, 0.5f);
    ASSERT_TRUE(combo->SetBitmap(b));
    EXPECT_STREQ(b->tag, "TCP BMP");
    std::string rec = Saved(*combo);
    std::string bitmapRecord = Saved(*b);
    // The combination starts with a four-byte tag, a version byte and a byte of part bits, where 2
    // stands for the bitmap. The part follows exactly as the bitmap would save itself, with no
    // length in between.
    EXPECT_EQ(rec, std::string("PCTD\x01\x02", 6) + bitmapRecord);

    TerrainComboRef back = TerrainComboPacket::Create();
    std::istringstream in(rec);
    ASSERT_TRUE(back->Load(in));
    EXPECT_TRUE(back->heightfield.IsNull());
    ASSERT_TRUE(back->bitmap);
    // The "TCP BMP" tag is put on by SetBitmap and is not part of the record, so a bitmap created
    // by Load has the default tag.
    EXPECT_STREQ(back->bitmap->tag, "UnTagged");
    EXPECT_FALSE(back->bitmap->GetPageable());
    EXPECT_EQ(back->bitmap->cells[1].g, 0.5f);

    // Both parts, loaded into a combination that already holds a heightfield.
    ASSERT_TRUE(combo->SetHeightfield(coretest::FilledField(2, 2, 0.25f)));
    std::string both = Saved(*combo);
    HFieldRef existing = coretest::FilledField(1, 1, 9);
    TerrainComboRef target = TerrainComboPacket::Create();
    target->SetHeightfield(existing);
    std::istringstream in2(both);
    ASSERT_TRUE(target->Load(in2));
    // Loading refills the heightfield already held instead of swapping in a new one. Whoever else
    // refers to that packet sees its content change, here from 1 by 1 to 2 by 2 cells.
    EXPECT_EQ(target->heightfield.Get(), existing.Get()) << "loaded in place";
    EXPECT_EQ(existing->area.width, 2);
    // The heightfield has 4 cells of one float, 16 bytes; the bitmap has 2 cells of three floats,
    // 24 bytes.
    EXPECT_EQ(target->GetDataSize(), 16u + 24u);

    // Refusals: tag, version 0, unknown parts, a part that fails.
    std::string cutPart = both.substr(0, both.size() - 4);
    // In order: a foreign tag, version 0, the undefined part bit 4, a header that ends before the
    // part byte, and a full record whose last part lacks its final four bytes.
    const std::string cases[] = {std::string("LFHD\x01\x01", 6), std::string("PCTD\x00\x01", 6),
                                 std::string("PCTD\x01\x04", 6), std::string("PCTD\x01", 5), cutPart};
    for (const std::string& c : cases) {
        TerrainComboRef t = TerrainComboPacket::Create();
        std::istringstream bad(c);
        EXPECT_FALSE(t->Load(bad)) << c.size();
        EXPECT_TRUE(t->bitmap.IsNull()) << "a part that failed is not kept";
    }
    // A version above 1 is accepted here, whereas the text record refuses version 2. With no part
    // bits set, the six header bytes are a complete record.
    std::istringstream versionTwo(std::string("PCTD\x02\x00", 6));
    EXPECT_TRUE(TerrainComboPacket::Create()->Load(versionTwo));
}

TEST_F(PacketValueFixture, TerrainComboPartsAreShared) {
    TerrainComboRef combo = TerrainComboPacket::Create();
    HFieldRef h = coretest::FilledField(2, 2, 0.5f);
    BMPacketRef b = Bitmap(2, 2, 0.5f);
    combo->SetHeightfield(h);
    combo->SetBitmap(b);
    combo->area.SetExtents(3, 3, 4, 4);
    combo->SetTag("combo");
    EXPECT_STREQ(h->tag, "TCP HF");
    // One reference is the local h and the other the combination's; cloning below adds a third
    // without copying any cells.
    EXPECT_EQ(h->GetRefCount(), 2);

    TerrainComboRef clone = CastToTerrainComboPacket(combo->Clone());
    EXPECT_EQ(clone->heightfield.Get(), h.Get());
    EXPECT_EQ(clone->area, combo->area);
    EXPECT_STREQ(clone->tag, "combo");
    EXPECT_EQ(h->GetRefCount(), 3);
    // Clear first empties the contents of the parts and then drops the clone's references. The
    // original still points at the same heightfield, now zeroed, so clearing one combination
    // affects every holder of its parts.
    clone->Clear();
    EXPECT_TRUE(clone->heightfield.IsNull());
    EXPECT_EQ(combo->heightfield.Get(), h.Get());
    EXPECT_EQ(h->cells[0], 0.0f) << "clearing the clone clears the shared parts";
    EXPECT_EQ(b->cells[3].r, 0.0f);
    EXPECT_TRUE(CastToHField(combo).IsNull());

    // A paged-out heightfield is paged in and stays in memory; null empties; wrong types refused.
    HFieldRef paged = coretest::FilledField(3, 3, 0.125f);
    paged->SetPageable(true);
    ASSERT_TRUE(paged->PageOut());
    ASSERT_TRUE(combo->SetHeightfield(paged));
    EXPECT_FALSE(paged->IsPagedOut());
    EXPECT_FALSE(paged->GetPageable());
    EXPECT_STREQ(paged->tag, "TCP HF");
    EXPECT_EQ(paged->cells[8], 0.125f);
    // A refused packet leaves the current part in place, as the next line checks; only a null
    // reference empties the slot.
    EXPECT_FALSE(combo->SetHeightfield(b));
    EXPECT_EQ(combo->heightfield.Get(), paged.Get());
    EXPECT_FALSE(combo->SetBitmap(paged));
    EXPECT_TRUE(combo->SetHeightfield(PacketRef()));
    EXPECT_TRUE(combo->heightfield.IsNull());
    EXPECT_EQ(paged->GetRefCount(), 1);
    int before = host.packetImpl.GetPacketCount();
    combo.Reset();
    clone.Reset();
    // Exactly the two combinations disappear. The heightfields and the bitmap survive because the
    // local references still hold them.
    EXPECT_EQ(host.packetImpl.GetPacketCount(), before - 2);
    EXPECT_EQ(b->GetRefCount(), 1);
}

TEST_F(PacketValueFixture, MeshCloneCopiesArrays) {
    MeshPacketRef m = MeshPacket::Create();
    EXPECT_TRUE(m->IsType(PACKET_AREA));
    EXPECT_FALSE(TextPacket::Create()->IsType(PACKET_AREA));
    TerrainMesh& mesh = m->mesh;
    // A new mesh has its minimum above its maximum, a box that contains no point.
    EXPECT_EQ(mesh.bounds.minX, 10000.0f);
    EXPECT_EQ(mesh.bounds.maxZ, -10000.0f);
    auto* core = &host.packetImpl;
    mesh.vertexCount = 4;
    // The arrays come from the packet core's allocator, whose byte total is what shows at the end
    // of the test that Clear gives them back.
    mesh.vertices = static_cast<Vector3*>(core->Allocate(4 * sizeof(Vector3), false));
    mesh.faceCount = 2;
    mesh.faces = static_cast<MeshFace*>(core->Allocate(2 * sizeof(MeshFace), false));
    mesh.uv = static_cast<MeshUV*>(core->Allocate(4 * sizeof(MeshUV), false));
    for (int i = 0; i < 4; ++i) {
        mesh.vertices[i] = {float(i), float(2 * i), float(3 * i)};
        mesh.uv[i] = {i * 0.25f, 1 - i * 0.25f};
    }
    mesh.faces[0] = {{0, 1, 2, 0}};
    mesh.faces[1] = {{2, 1, 3, 0}};
    mesh.bounds = {0, 3, 0, 6, 0, 9};
    mesh.units = 3;
    mesh.quads = 0;
    mesh.hasUV = true;
    mesh.builderFlag = true;
    mesh.builderValue = 77;
    m->SetTag("mesh");
    // 2 faces of 16 bytes and 4 vertices of 12 bytes give 80. The texture coordinates, another 32
    // bytes, are not counted.
    EXPECT_EQ(m->GetDataSize(), 2u * 16 + 4u * 12);

    MeshPacketRef c = CastToMeshPacket(m->Clone());
    const TerrainMesh& k = c->mesh;
    EXPECT_STREQ(c->tag, "UnTagged");
    ASSERT_EQ(k.vertexCount, 4u);
    ASSERT_EQ(k.faceCount, 2u);
    EXPECT_NE(k.vertices, mesh.vertices);
    EXPECT_NE(k.uv, mesh.uv);
    EXPECT_EQ(std::memcmp(k.vertices, mesh.vertices, 48), 0);
    EXPECT_EQ(std::memcmp(k.faces, mesh.faces, 32), 0);
    EXPECT_EQ(std::memcmp(k.uv, mesh.uv, 32), 0);
    EXPECT_EQ(k.bounds.maxY, 6.0f);
    EXPECT_EQ(k.units, 3u);
    EXPECT_TRUE(k.hasUV);
    // The builder fields are not carried over: the source has true and 77, the clone starts at
    // false and 0.
    EXPECT_FALSE(k.builderFlag);
    EXPECT_EQ(k.builderValue, 0u);

    uint64_t inUse = host.packetImpl.GetBytesInUse();
    c->mesh.Clear();
    EXPECT_EQ(c->mesh.vertices, nullptr);
    EXPECT_EQ(c->mesh.uv, nullptr);
    EXPECT_EQ(c->mesh.vertexCount, 0u);
    EXPECT_LT(host.packetImpl.GetBytesInUse(), inUse);
}

TEST_F(PacketValueFixture, BinaryStreams) {
    std::istringstream in(std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
    BinaryReader r(in);
    EXPECT_EQ(r.Remaining(), 7u);
    uint32_t v = 0;
    ASSERT_TRUE(r.Read(v));
    EXPECT_EQ(v, 0x04030201u);
    EXPECT_EQ(r.Remaining(), 3u);
    EXPECT_TRUE(r.Fits(3, 1));
    EXPECT_FALSE(r.Fits(2, 2));
    // 2^63 items of 4 bytes are 2^65 bytes, which wraps to 0 in 64 bits; a plain multiplication
    // would call that a fit. Zero items fit whatever their size, as the next line checks.
    EXPECT_FALSE(r.Fits(uint64_t(1) << 63, 4)) << "overflow";
    EXPECT_TRUE(r.Fits(0, UINT64_MAX));
    uint32_t w = 0xAAAAAAAA;
    // Four bytes are asked for and three remain, so the variable must keep its old value. After
    // that the reader stays failed, even for a single byte.
    EXPECT_FALSE(r.Read(w));
    EXPECT_EQ(w, 0xAAAAAAAAu) << "nothing half-read";
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Error(), "unexpected end of input");
    uint8_t b;
    EXPECT_FALSE(r.Read(b)) << "stays failed";

    // Relative to where the reader starts.
    std::istringstream mid("abcdef");
    mid.seekg(2);
    BinaryReader m(mid);
    EXPECT_EQ(m.Remaining(), 4u);
    EXPECT_TRUE(m.ExpectTag("cd"));
    // After the tag only "ef" is left, too little for a field of four.
    char field[4];
    EXPECT_FALSE(m.ReadFixedString(field, 4));

    const char raw[] = {'x', 'y', 'z', 0, 'q'};
    MemoryInputStream ms(raw, sizeof raw);
    BinaryReader mr(ms);
    EXPECT_EQ(mr.Remaining(), 5u);
    char name[4];
    ASSERT_TRUE(mr.ReadFixedString(name, 4));
    EXPECT_STREQ(name, "xyz");

    std::ostringstream out;
    BinaryWriter bw(out);
    // A fixed field of 4 keeps three characters and a terminator, so "toolong" becomes "too" and a
    // zero. The 16-bit -2 is 0xFFFE, stored low byte first.
    EXPECT_TRUE(bw.WriteFixedString("toolong", 4) && bw.Write(int16_t(-2)) && bw.Flush());
    EXPECT_EQ(out.str(), std::string("too\0\xFE\xFF", 6));
    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    BinaryWriter fw(failed);
    EXPECT_FALSE(fw.Write(1.0f));
    EXPECT_FALSE(fw.Flush());
}
