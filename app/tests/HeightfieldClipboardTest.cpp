// The heightfield clipboard block byte for byte, its "y" scale and size limit, and the copy
// command's messages with a clipboard of the test's own.
#include "app/tests/AppTestSupport.h"

#include <cstring>

#include "app/doc/HeightfieldClipboard.h"
#include "core/packet/Packets.h"
#include "core/world/BuildContext.h"

using namespace Tellurix;

namespace {

// The block as the record table gives it, assembled field by field.
class HfClipExpected {
public:
    // The 36-byte header starts zeroed: name at 0, value length at 16, flags at 32, type at 34. A
    // name must stay under 16 characters, or the length would overwrite its end. The value follows
    // unpadded, so the next header starts right behind it.
    void Record(const char* name, uint16_t flags, uint16_t type, const std::vector<uint8_t>& value) {
        std::vector<uint8_t> header(36, 0);
        std::memcpy(header.data(), name, std::strlen(name));
        Put(header, 16, value.size(), 4);
        Put(header, 32, flags, 2);
        Put(header, 34, type, 2);
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    static std::vector<uint8_t> Int(int32_t v) {
        std::vector<uint8_t> b(4);
        Put(b, 0, uint32_t(v), 4);
        return b;
    }
    // Copies the bit pattern, since converting the double to an integer would drop its fraction.
    static std::vector<uint8_t> Real(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        std::vector<uint8_t> b(8);
        Put(b, 0, bits, 8);
        return b;
    }
    // Stores the low byte first whatever the host's byte order: 636 (0x027C) in four bytes becomes
    // 7C 02 00 00. The buffer must already hold at + size bytes.
    static void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int size) {
        for (int i = 0; i < size; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> bytes;
};

WorldArea HfClipArea(int32_t w, int32_t h, float x0, float x1, float scale) {
    WorldArea a;
    a.SetSize(w, h);
    a.SetExtents(x0, 0.0f, x1, 1.0f);
    a.elevationRange = scale;
    return a;
}

TEST(HeightfieldClipboardTest, TwoByTwoBlockMatchesTheRecordTable) {
    const WorldArea area = HfClipArea(2, 2, 1.0f, 4.0f, 0.3f);
    // Cells (column, row): (0,0) (1,0) (0,1) (1,1).
    const float cells[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The block starts with seven junk bytes, so a builder that appended instead of replacing
    // would give 643 bytes and fail.
    std::vector<uint8_t> block(7, 0xAB);
    ASSERT_TRUE(BuildHeightfieldClipboard(cells, area, block));

    // Width 2 over an extent of 4 - 1 = 3, times the elevation range 0.3.
    const double y = double(0.3f) * double(2.0f / 3.0f);
    HfClipExpected e;
    const std::vector<uint8_t> none;
    e.Record("hf10", 2, 0, none);
    e.Record("header", 3, 0, none);
    e.Record("version", 0, 7, e.Int(0));
    e.Record("body", 1, 0, none);
    e.Record("heixels", 1, 0, none);
    e.Record("extents", 3, 0, none);
    e.Record("width", 2, 7, e.Int(2));
    e.Record("breadth", 2, 7, e.Int(2));
    e.Record("scale", 1, 0, none);
    e.Record("x", 2, 9, e.Real(1.0));
    e.Record("y", 2, 9, e.Real(y));
    e.Record("z", 0, 9, e.Real(1.0));
    e.Record("format", 3, 0, none);
    e.Record("depth", 2, 7, e.Int(32));
    e.Record("fp", 0, 7, e.Int(1));
    std::vector<uint8_t> data(16);
    for (int i = 0; i < 4; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &cells[i], 4);
        HfClipExpected::Put(data, size_t(i) * 4, bits, 4);
    }
    e.Record("data", 0, 1, data);

    // Sixteen headers of 36 bytes make 576, and the fixed values add 44 (five integers, three
    // doubles minus none left out), giving 620 ahead of the cells. Four floats add 16.
    ASSERT_EQ(block.size(), 636u);
    EXPECT_EQ(block, e.bytes);
    EXPECT_EQ(HeightfieldClipboardSize(2, 2), 636u);
}

TEST(HeightfieldClipboardTest, YIsZeroUnlessTheRightEdgeIsRightOfTheLeft) {
    // Equal edges would divide by zero and reversed edges would turn the scale negative; both give
    // 0 instead.
    EXPECT_EQ(HeightfieldClipboardYScale(HfClipArea(4, 2, 3.0f, 3.0f, 2.0f)), 0.0);
    EXPECT_EQ(HeightfieldClipboardYScale(HfClipArea(4, 2, 3.0f, 1.0f, 2.0f)), 0.0);
    // The division in single precision, the product in double.
    EXPECT_EQ(HeightfieldClipboardYScale(HfClipArea(5, 2, 0.0f, 3.0f, 0.7f)), double(0.7f) * double(5.0f / 3.0f));
}

TEST(HeightfieldClipboardTest, CellsBeyondTheThirtyTwoBitLengthAreRefused) {
    // Size 0 means refused. The limit applies to the cell bytes alone: 1 x 1073741823 needs
    // 4294967292 bytes and is accepted, although the 620 bytes before them take the whole block
    // past 2^32. The last case comes to just under 2^64 bytes, which a signed 64-bit product could
    // not hold.
    struct Case {
        int64_t w, h;
        uint64_t size;
    } cases[] = {
        {32767, 32768, 620 + 32767ull * 32768 * 4},   // 4,294,836,224 bytes of cells
        {32768, 32768, 0},                            // exactly 2^32
        {65536, 16384, 0},
        {1, 1073741823, 620 + 4294967292ull},
        {0, 5, 0},
        {5, -1, 0},
        {2147483647, 2147483647, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(HeightfieldClipboardSize(c.w, c.h), c.size) << c.w << " x " << c.h;
    const float cell = 0.0f;
    std::vector<uint8_t> block;
    EXPECT_FALSE(BuildHeightfieldClipboard(&cell, HfClipArea(0, 0, 0.0f, 1.0f, 1.0f), block));
    EXPECT_TRUE(block.empty());
}

// A generator of a 3 x 2 ramp, and a text device for the wrong-packet case.
class HfClipSource : public Device {
public:
    HfClipSource(const char* name, int type) : type(type) {
        SetIdentity("THCS", &Create, &Destroy);
        SetupPorts(0, 1, type);
        SetName(name);
    }
    static Device* Create() { return new HfClipSource("", PACKET_HEIGHTFIELD); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "source"; }
    const char* GetTypeName() const override { return "Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    // Both branches return true, so a text source counts as built and differs from a heightfield
    // in its packet alone.
    bool Activate(BuildContext& c) override {
        if (type != PACKET_HEIGHTFIELD) {
            SetOutput(TextPacket::Create(), 0, c);
            return true;
        }
        // The size is set on a copy of the build's area, so the output is 3 x 2 at whatever
        // resolution the world builds.
        WorldArea a = c.area;
        a.SetSize(3, 2);
        HFieldRef h = HField::CreateWithArea(a);
        for (int i = 0; i < 6; ++i) h->cells[i] = 0.125f * float(i);
        SetOutput(h, 0, c);
        return true;
    }
    int type;
};

class HeightfieldCopyTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        // Stands in for the system clipboard: it keeps what the copy command hands over and
        // returns the test's chosen result, where 0 means success.
        doc->dialogs.clipboard = [this](const char* mime, std::vector<uint8_t> block) {
            placedType = mime;
            placed = std::move(block);
            return answer;
        };
    }
    HfClipSource* Add(const char* name, int type) {
        auto* d = new HfClipSource(name, type);
        doc->AddDevice(&doc->WorldForTest(), d, IntPoint{0, 0});
        return d;
    }
    // Boxes are recorded as "title|text". With none shown the result is empty, so a comparison
    // fails cleanly instead of reading the back of an empty vector.
    std::string LastBox() { return ui.boxTexts.empty() ? std::string() : ui.boxTexts.back(); }
    std::string placedType;
    std::vector<uint8_t> placed;
    int answer = 0;
};

TEST_F(HeightfieldCopyTest, MessagesForNoSelectionUnbuiltAndNonHeightfieldDevices) {
    doc->OnCopyHeightfield();
    EXPECT_EQ(LastBox(), std::string("Tellurix|") + CTellurixDoc::kNoDeviceToCopy);
    HfClipSource* field = Add("Field", PACKET_HEIGHTFIELD);
    doc->SetSelectedDevice(field);
    doc->OnCopyHeightfield();
    EXPECT_EQ(LastBox(), std::string("Tellurix|") + CTellurixDoc::kBuildBeforeCopy);
    HfClipSource* text = Add("Text", PACKET_TEXT);
    // Now both devices are built, so the refusal below comes from the text packet and not from a
    // missing output. It shares its message with the unbuilt case.
    doc->BuildWorld(nullptr, true);
    doc->SetSelectedDevice(text);
    ui.boxTexts.clear();
    doc->OnCopyHeightfield();
    EXPECT_EQ(LastBox(), std::string("Tellurix|") + CTellurixDoc::kBuildBeforeCopy);
    EXPECT_TRUE(placed.empty());
}

TEST_F(HeightfieldCopyTest, ABuiltHeightfieldIsPlacedAndClipboardFailuresAreTold) {
    HfClipSource* field = Add("Field", PACKET_HEIGHTFIELD);
    doc->BuildWorld(nullptr, true);
    doc->SetSelectedDevice(field);
    ui.boxTexts.clear();
    doc->OnCopyHeightfield();
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_EQ(placedType, kHeightfieldClipboardMimeType);
    // 3 x 2 floats take 24 bytes after the 620 that do not depend on the size. The assertion also
    // guards the copy out of the block below.
    ASSERT_EQ(placed.size(), 620u + 24u);
    float cells[6];
    std::memcpy(cells, placed.data() + 620, sizeof cells);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cells[i], 0.125f * float(i));

    // A positive result is quoted in the message, while -1 and an absent hook both say that the
    // clipboard cannot be accessed.
    answer = 5;
    doc->OnCopyHeightfield();
    EXPECT_EQ(LastBox(), "Tellurix|Cannot put data on clipboard. Error 5");
    answer = -1;
    doc->OnCopyHeightfield();
    EXPECT_EQ(LastBox(), "Tellurix|Cannot access clipboard");
    doc->dialogs.clipboard = nullptr;
    doc->OnCopyHeightfield();
    EXPECT_EQ(LastBox(), "Tellurix|Cannot access clipboard");
}

} // namespace
