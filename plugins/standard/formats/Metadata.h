#pragma once
// The metadata text that travels with a heightfield: blocks in an XML-like form that readers
// print from fixed templates and writers take apart again with the same templates. The text
// is not XML and is not parsed as such.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

// Index of the first `ch` at or after `start`; throws Tellurix::ComponentIOException
// "advanceIndex:: String malformed" when there is none.
size_t advanceIndex(const std::string& text, size_t start, char ch);

// Reads one "<entry keyword=...>value</entry>" at or after `position`. Returns the index just
// after the entry, or 0 when there is none or it is malformed (the keyword may then already be
// filled). The value keeps trailing blanks and never contains '<'.
size_t NextMetadataEntry(const std::string& text, size_t position, std::string& keyword,
                         std::string& value);

namespace Metadata {

constexpr const char* kEnd = "</metadata>\r\n";
constexpr const char* kTerTag = "<metadata type=\"TER\">";
constexpr const char* kBtTag = "<metadata type=\"BT\">";
constexpr const char* kPngTag = "<metadata type=\"PNG\">";
constexpr const char* kPngTagSingleQuotes = "<metadata type='PNG'>";
constexpr const char* kProjectionTag = "<metadata type=\"EXTERNALPRJFILE\">";
constexpr const char* kProjectionOpen = "<<![CDATA[";   // two '<': writers skip all ten characters
constexpr const char* kProjectionClose = "]]>";

struct TerFacts {
    float radius = 0.0f;
    int curveMode = 0;
    int baseHeight = 0;   // ALTW: the base height of the file's height chunk
};

struct BtFacts {
    int16_t units = 1;
    int16_t utmZone = 1;
    int16_t datum = 6326;
    double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
    int16_t externalProjection = 0;
};

std::string TerBlock(const TerFacts& facts);
std::string BtBlock(const BtFacts& facts);
std::string ScaleBlock(float minElevation, float maxElevation);
std::string PngBlock(const std::vector<std::pair<std::string, std::string>>& chunks);

// The projection block for a projection file: its lines (ending at LF, the LF dropped, a CR
// kept) joined without line breaks. False when the stream is not in a good state.
bool ProjectionBlock(std::istream& in, std::string& block);

// TER facts from the start of the text; true only when radius, curve mode and base height
// were all read.
bool ParseTer(const std::string& text, TerFacts& facts);
// BT facts from the first BT block anywhere in the text: each field read in order replaces
// the one in `facts`, reading stops at the first that does not match. Returns the number of
// fields read (0 without a block).
int ParseBt(const std::string& text, BtFacts& facts);
// The content of the projection block (between "<<![CDATA[" and "]]>"); false without one.
bool FindProjection(const std::string& text, std::string& content);
// Entries of the PNG block. `hadBlock` tells whether a PNG block was there at all.
std::vector<std::pair<std::string, std::string>> PngEntries(const std::string& text, bool& hadBlock);

// A scanf-like reader of the fixed templates in the C locale: blank characters of the
// template match any run of white space (including none), %d %hd read integers, %f %lf
// numbers; any other character must match itself. Returns how many values were read before
// the first mismatch; `values` receives them.
int ScanTemplate(const std::string& text, size_t start, const char* format,
                 std::vector<double>& values);

} // namespace Metadata
