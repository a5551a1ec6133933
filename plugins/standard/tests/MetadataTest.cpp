// Metadata blocks: the readers' exact templates and the writers' parsing of them.
#include <clocale>
#include <sstream>

#include "core/TXException.h"
#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// The blocks are compared as whole strings, so indentation, CRLF line ends and the six decimals
// are all fixed. TER and SCALE indent their elements by two spaces, BT and PNG do not.
TEST(Metadata, TemplatesAreExact) {
    Metadata::TerFacts ter;
    ter.radius = 6370.5f;
    ter.curveMode = 1;
    ter.baseHeight = -3;
    EXPECT_EQ(Metadata::TerBlock(ter),
              "<metadata type=\"TER\">\r\n  <CRAD>6370.500000</CRAD>\r\n  <CRVM>1</CRVM>\r\n  <ALTW>-3</ALTW>\r\n"
              "</metadata>\r\n");
    Metadata::BtFacts bt;
    bt.units = 2;
    bt.utmZone = -17;
    bt.datum = 6326;
    bt.left = -1.5;
    bt.right = 2.25;
    bt.bottom = 0;
    // A large value shows that extents are written in fixed notation: 1000000.000000, not 1e+06.
    bt.top = 1e6;
    bt.externalProjection = 1;
    EXPECT_EQ(Metadata::BtBlock(bt),
              "<metadata type=\"BT\">\r\n<units>2</units>\r\n<UTM>-17</UTM>\r\n<datum>6326</datum>\r\n"
              "<extents left=\"-1.500000\" right=\"2.250000\" bottom=\"0.000000\" top=\"1000000.000000\"/>\r\n"
              "<EXTPROJ>1</EXTPROJ>\r\n</metadata>\r\n");
    EXPECT_EQ(Metadata::ScaleBlock(-10.0f, 90.5f),
              "<metadata type=\"SCALE\" unit=\"meter\">\r\n  <min>-10.000000</min>\r\n  <max>90.500000</max>\r\n"
              "</metadata>\r\n");
    EXPECT_EQ(Metadata::PngBlock({{"Title", "Hills"}, {"Author", "me"}}),
              "<metadata type=\"PNG\">\r\n<entry keyword=\"Title\">Hills</entry>\r\n"
              "<entry keyword=\"Author\">me</entry>\r\n</metadata>\r\n");
}

// The answer tells whether a block was added. Without a scale the existing text stays as it is;
// with one, the block goes after it.
TEST(Metadata, ScaleBlockIsAppendedOnlyWithAScale) {
    TerrainFileReader r;
    r.metadata = "x";
    EXPECT_FALSE(r.AppendScaleMetadata());
    EXPECT_EQ(r.metadata, "x");
    r.hasScale = true;
    r.minElevation = 1.0f;
    r.maxElevation = 2.0f;
    EXPECT_TRUE(r.AppendScaleMetadata());
    EXPECT_EQ(r.metadata, "x" + Metadata::ScaleBlock(1.0f, 2.0f));
}

TEST(Metadata, AdvanceIndexThrowsOnAMissingCharacter) {
    EXPECT_EQ(advanceIndex("ab<c", 0, '<'), 2u);
    // The start index itself is searched: starting on the '<' at 2 gives 2, not the position after
    // it.
    EXPECT_EQ(advanceIndex("ab<c", 2, '<'), 2u);
    try {
        advanceIndex("abc", 0, '<');
        FAIL();
    } catch (const Tellurix::ComponentIOException& e) {
        EXPECT_STREQ(e.what(), "advanceIndex:: String malformed");
    }
    // A start beyond the text throws as well, although 'a' stands at index 0: the search does not
    // wrap round.
    EXPECT_THROW(advanceIndex("abc", 10, 'a'), Tellurix::ComponentIOException);
}

TEST(Metadata, EntriesAreParsedAsTheWritersExpect) {
    std::string key, value;
    // Single quotes; blanks before the value are skipped, the one after it kept.
    const std::string t = "<entry keyword='Title'>  Hills </entry>\r\n<entry keyword=\"B\">\r\n\tx</entry>";
    // The result is the index just past the closing tag, to be passed in as the next start. Zero
    // means no entry, and cannot be mistaken for an end, since an entry has a length.
    size_t next = NextMetadataEntry(t, 0, key, value);
    ASSERT_NE(next, 0u);
    EXPECT_EQ(key, "Title");
    EXPECT_EQ(value, "Hills ");
    EXPECT_EQ(t.substr(next, 2), "\r\n");
    next = NextMetadataEntry(t, next, key, value);
    EXPECT_EQ(key, "B");
    // The CR, LF and tab before the value count as blanks too.
    EXPECT_EQ(value, "x");
    EXPECT_EQ(next, t.size());
    EXPECT_EQ(NextMetadataEntry(t, next, key, value), 0u);

    // Each text breaks off at a different stage: in the value, in the keyword, before its quote,
    // before the bracket, or with no entry at all.
    for (const char* bad : {"<entry keyword=\"k\">value without end", "<entry keyword=\"never closed",
                            "<entry keyword=", "<entry keyword=\"k\" no bracket", "nothing here"}) {
        key.clear();
        EXPECT_EQ(NextMetadataEntry(bad, 0, key, value), 0u) << bad;
    }
    // A malformed entry may leave the keyword filled.
    NextMetadataEntry("<entry keyword=\"k\">value without end", 0, key, value);
    // The keyword is stored before the end of the value is found, so a caller has to test the
    // result before using it.
    EXPECT_EQ(key, "k");
}

TEST(Metadata, TerBlockIsReadFromTheStartOnly) {
    Metadata::TerFacts in;
    in.radius = 6000.25f;
    in.curveMode = 1;
    in.baseHeight = 100;
    Metadata::TerFacts out;
    ASSERT_TRUE(Metadata::ParseTer(Metadata::TerBlock(in) + Metadata::ScaleBlock(0, 1), out));
    EXPECT_FLOAT_EQ(out.radius, 6000.25f);
    EXPECT_EQ(out.curveMode, 1);
    EXPECT_EQ(out.baseHeight, 100);
    // The same two blocks in the other order fail, as the TER block is no longer first.
    EXPECT_FALSE(Metadata::ParseTer(Metadata::ScaleBlock(0, 1) + Metadata::TerBlock(in), out));
    // All three numbers are needed.
    EXPECT_FALSE(Metadata::ParseTer("<metadata type=\"TER\"><CRAD>1</CRAD><CRVM>2</CRVM></metadata>", out));
    // White space of any kind and amount between the elements.
    ASSERT_TRUE(Metadata::ParseTer("<metadata type=\"TER\"><CRAD> 5</CRAD>\n\n<CRVM>0</CRVM><ALTW>7</ALTW>", out));
    // The blank before the 5 is skipped, and the closing metadata tag is not required.
    EXPECT_FLOAT_EQ(out.radius, 5.0f);
}

TEST(Metadata, BtFieldsReplaceDefaultsUntilTheFirstMismatch) {
    Metadata::BtFacts in;
    in.units = 0;
    in.utmZone = 33;
    in.datum = 4326;
    in.left = 10.5;
    in.right = 20.25;
    in.bottom = -5;
    in.top = 5;
    in.externalProjection = 1;
    Metadata::BtFacts out;
    // The result counts the values read: units, zone, datum, four extents and the projection flag
    // make 8. Unlike the TER block, this one may follow other text.
    EXPECT_EQ(Metadata::ParseBt("prefix " + Metadata::BtBlock(in), out), 8);
    EXPECT_EQ(out.utmZone, 33);
    EXPECT_EQ(out.datum, 4326);
    EXPECT_DOUBLE_EQ(out.right, 20.25);
    EXPECT_EQ(out.externalProjection, 1);

    Metadata::BtFacts partial;
    // Units are read, then "x" is no number, so reading stops with a count of 1 and the later
    // fields keep their defaults.
    EXPECT_EQ(Metadata::ParseBt("<metadata type=\"BT\">\r\n<units>2</units>\r\n<UTM>x</UTM>", partial), 1);
    EXPECT_EQ(partial.units, 2);
    EXPECT_EQ(partial.utmZone, 1);   // default kept
    EXPECT_EQ(partial.datum, 6326);
    Metadata::BtFacts none;
    EXPECT_EQ(Metadata::ParseBt("no block", none), 0);
}

TEST(Metadata, ProjectionBlockJoinsLines) {
    std::istringstream lf("PROJCS[\"x\",\nGEOGCS[\"y\"]]");   // last line without a line feed
    std::string block;
    ASSERT_TRUE(Metadata::ProjectionBlock(lf, block));
    // Lines are joined with nothing between them. The text's own two closing brackets run into the
    // CDATA end, which gives four in a row.
    EXPECT_EQ(block, "<metadata type=\"EXTERNALPRJFILE\"><<![CDATA[PROJCS[\"x\",GEOGCS[\"y\"]]]]> </metadata>\r\n");
    std::istringstream crlf("a\r\nb\r\n");
    ASSERT_TRUE(Metadata::ProjectionBlock(crlf, block));
    // Only the line feed is dropped; the carriage return of a CRLF file stays in the content and
    // comes back from FindProjection.
    EXPECT_NE(block.find("a\rb\r]]>"), std::string::npos);
    std::string content;
    ASSERT_TRUE(Metadata::FindProjection("junk" + block, content));
    EXPECT_EQ(content, "a\rb\r");
    // A CDATA section without its end is refused.
    EXPECT_FALSE(Metadata::FindProjection("<metadata type=\"EXTERNALPRJFILE\"><<![CDATA[open", content));
    std::istringstream bad;
    bad.setstate(std::ios::failbit);
    EXPECT_FALSE(Metadata::ProjectionBlock(bad, block));
    TerrainFileReader r;
    std::istringstream one("line");
    EXPECT_TRUE(r.AppendProjectionMetadata(one));
    EXPECT_NE(r.metadata.find("[CDATA[line]]>"), std::string::npos);
}

TEST(Metadata, PngEntriesAndTheirAbsence) {
    bool had = false;
    auto e = Metadata::PngEntries(Metadata::PngBlock({{"a", "1"}, {"b", "2"}}), had);
    EXPECT_TRUE(had);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1], (std::pair<std::string, std::string>("b", "2")));
    e = Metadata::PngEntries("<metadata type='PNG'>\r\n<entry keyword='k'>v</entry></metadata>", had);
    EXPECT_TRUE(had);
    ASSERT_EQ(e.size(), 1u);
    // A block without entries still counts as present, which the empty list alone could not tell.
    e = Metadata::PngEntries("<metadata type=\"PNG\">\r\n</metadata>\r\n", had);
    EXPECT_TRUE(had);
    EXPECT_TRUE(e.empty());
    // The flag was true from the call before, so this shows that it is also set back to false.
    Metadata::PngEntries("plain text", had);
    EXPECT_FALSE(had);
}

TEST(Metadata, TemplatesIgnoreTheProcessLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The name is copied because a later setlocale call may overwrite the string returned here.
    std::string saved = old ? old : "C";
    // Both locales write a decimal comma. Where neither is installed the checks are skipped and
    // the test passes.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
        EXPECT_NE(Metadata::ScaleBlock(1.5f, 2.0f).find("1.500000"), std::string::npos);
        Metadata::TerFacts t;
        EXPECT_TRUE(Metadata::ParseTer("<metadata type=\"TER\"><CRAD>1.5</CRAD><CRVM>0</CRVM><ALTW>0</ALTW>", t));
        // A parser that followed the locale would stop at the point and give 1.
        EXPECT_FLOAT_EQ(t.radius, 1.5f);
    }
    // The locale belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECTs, which do not return early and skip this.
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
