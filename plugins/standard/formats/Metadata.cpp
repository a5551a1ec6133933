/*
 * Turns facts about a terrain into tagged text blocks and reads such blocks back. TER and BT
 * blocks are printed from a format string and parsed by ScanTemplate against a matching template,
 * so a change to a tag or to the order of the fields has to be made on both sides. PNG entries are
 * read one at a time, each search starting where the last one ended. Projection text is wrapped
 * and found again by its marks. No state is kept between calls.
 */
#include "plugins/standard/formats/Metadata.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/TXException.h"
#include "core/platform/Numbers.h"

using Tellurix::Numbers::Format;

// Finds `ch` at or after `start` and throws when there is none. NextMetadataEntry can therefore
// chain its searches without testing each one, and catches once.
size_t advanceIndex(const std::string& text, size_t start, char ch) {
    size_t at = start < text.size() ? text.find(ch, start) : std::string::npos;
    if (at == std::string::npos) throw Tellurix::ComponentIOException("advanceIndex:: String malformed");
    return at;
}

// Returns the position just past the entry's closing tag, or 0 when no complete entry follows. 0
// can serve as the end mark because a found entry always ends beyond it: <entry
// keyword="A">b</entry> at position 0 returns 28. `keyword` may already have been overwritten when
// the result is 0.
size_t NextMetadataEntry(const std::string& text, size_t position, std::string& keyword,
                         std::string& value) {
    static const std::string pattern = "<entry keyword=";
    try {
        size_t at = position <= text.size() ? text.find(pattern, position) : std::string::npos;
        if (at == std::string::npos) return 0;
        size_t quoteAt = at + pattern.size();
        if (quoteAt >= text.size()) return 0;
        // Whatever character follows the equals sign also has to close the keyword, so single and
        // double quotes both work.
        char quote = text[quoteAt];
        size_t close = advanceIndex(text, quoteAt + 1, quote);
        keyword = text.substr(quoteAt + 1, close - quoteAt - 1);
        size_t gt = advanceIndex(text, close, '>');
        size_t v = gt + 1;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\r' || text[v] == '\n' || text[v] == '\t')) ++v;
        // The value runs to the next '<'. White space before it has been skipped, but white space
        // after it is kept.
        size_t lt = advanceIndex(text, v, '<');
        value = text.substr(v, lt - v);
        return advanceIndex(text, lt, '>') + 1;
    } catch (const Tellurix::ComponentIOException&) {
        return 0;
    }
}

namespace Metadata {

std::string TerBlock(const TerFacts& f) {
    return Format("<metadata type=\"TER\">\r\n  <CRAD>%f</CRAD>\r\n  <CRVM>%d</CRVM>\r\n  <ALTW>%d</ALTW>\r\n"
                  "</metadata>\r\n",
                  static_cast<double>(f.radius), f.curveMode, f.baseHeight);
}

// The extents are printed with %f but read with %lf in ParseBt; ScanTemplate skips the l and reads
// both forms as double.
std::string BtBlock(const BtFacts& f) {
    return Format("<metadata type=\"BT\">\r\n<units>%hd</units>\r\n<UTM>%hd</UTM>\r\n<datum>%hd</datum>\r\n"
                  "<extents left=\"%f\" right=\"%f\" bottom=\"%f\" top=\"%f\"/>\r\n<EXTPROJ>%hd</EXTPROJ>\r\n"
                  "</metadata>\r\n",
                  f.units, f.utmZone, f.datum, f.left, f.right, f.bottom, f.top, f.externalProjection);
}

std::string ScaleBlock(float minElevation, float maxElevation) {
    return Format("<metadata type=\"SCALE\" unit=\"meter\">\r\n  <min>%f</min>\r\n  <max>%f</max>\r\n</metadata>\r\n",
                  static_cast<double>(minElevation), static_cast<double>(maxElevation));
}

// Entries keep the order of `chunks`, and duplicate keywords are written as they come. An empty
// list still gives a block, without entries.
std::string PngBlock(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string s = "<metadata type=\"PNG\">\r\n";
    for (const auto& [key, text] : chunks) s += "<entry keyword=\"" + key + "\">" + text + "</entry>\r\n";
    return s + kEnd;
}

// Line ends are dropped and nothing takes their place, so the lines "A" and "B" become "AB". The
// result is false only when the stream is not good on entry, and `block` is then untouched.
bool ProjectionBlock(std::istream& in, std::string& block) {
    if (!in.good()) return false;
    block = std::string(kProjectionTag) + kProjectionOpen;
    std::string line;
    // Lines are taken whole; reading ends at the end of the stream or at a read error.
    while (std::getline(in, line)) block += line;
    block += "]]> </metadata>\r\n";
    return true;
}

// Works in the manner of sscanf: literal characters must match, white space in the template
// matches any run of it or none, and the result is the number of values read before the first
// mismatch. A mismatch after the last number does not lower the count.
int ScanTemplate(const std::string& text, size_t start, const char* format, std::vector<double>& values) {
    values.clear();
    // A start beyond the text points at the closing zero, so the scan ends at the first literal.
    const char* s = start <= text.size() ? text.c_str() + start : text.c_str() + text.size();
    auto skipSpace = [&] { while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s; };
    for (const char* f = format; *f;) {
        if (std::isspace(static_cast<unsigned char>(*f))) {
            while (*f && std::isspace(static_cast<unsigned char>(*f))) ++f;
            skipSpace();
            continue;
        }
        if (*f != '%') {
            if (*s != *f) break;
            ++s;
            ++f;
            continue;
        }
        ++f;
        bool shortInt = false;
        // An h narrows %d to the 16-bit range, while an l changes nothing.
        if (*f == 'h') { shortInt = true; ++f; }
        else if (*f == 'l') ++f;
        char conv = *f ? *f++ : '\0';
        skipSpace();
        // The number is the whole text up to what the template puts after it, read whole:
        // "12abc" in "<ALTW>%d</ALTW>" is no number, and a value outside its type is refused
        // rather than cut.
        size_t used = 0;
        // For "-5</CRVM>" the template continues with '<', found at offset 2, so the token is
        // "-5". At the end of the template the rest of the text is taken, and before white space
        // the run up to it. If the expected character is absent, the scan stops.
        if (!*f) used = std::strlen(s);
        else if (std::isspace(static_cast<unsigned char>(*f)))
            while (s[used] && !std::isspace(static_cast<unsigned char>(s[used]))) ++used;
        else if (const char* next = std::strchr(s, *f)) used = static_cast<size_t>(next - s);
        else break;
        const std::string token(s, used);
        if (conv == 'd') {
            // With %hd a value of 32768 is refused and ends the scan, so the casts to int16_t in
            // ParseBt lose nothing.
            const long long lo = shortInt ? INT16_MIN : INT_MIN, hi = shortInt ? INT16_MAX : INT_MAX;
            long long v = 0;
            if (Tellurix::Numbers::ReadInteger(token.c_str(), lo, hi, v) != Tellurix::Numbers::WholeRead::Ok) break;
            // A double holds each 32-bit integer exactly, so integers and fractions can share one
            // list.
            values.push_back(static_cast<double>(v));
        } else if (conv == 'f') {
            double v = 0.0;
            if (Tellurix::Numbers::ReadNumber(token.c_str(), v) != Tellurix::Numbers::WholeRead::Ok) break;
            values.push_back(v);
        } else {
            break;
        }
        s += used;
    }
    return static_cast<int>(values.size());
}

// All or nothing: `facts` is left alone unless all three numbers were read. The text has to begin
// with the block, as the scan starts at 0.
bool ParseTer(const std::string& text, TerFacts& facts) {
    std::vector<double> v;
    if (ScanTemplate(text, 0,
                     "<metadata type=\"TER\">\r\n<CRAD>%f</CRAD>\r\n<CRVM>%d</CRVM>\r\n<ALTW>%d</ALTW>\r\n</metadata>\r\n",
                     v) != 3)
        return false;
    facts.radius = static_cast<float>(v[0]);
    facts.curveMode = static_cast<int>(v[1]);
    facts.baseHeight = static_cast<int>(v[2]);
    return true;
}

// Finds the block anywhere in the text and accepts a partial one. The result is the number of
// fields filled, in template order; the others keep the values they had on entry.
int ParseBt(const std::string& text, BtFacts& facts) {
    size_t at = text.find(kBtTag);
    if (at == std::string::npos) return 0;
    std::vector<double> v;
    int n = ScanTemplate(text, at,
                         "<metadata type=\"BT\">\r\n<units>%hd</units>\r\n<UTM>%hd</UTM>\r\n<datum>%hd</datum>\r\n"
                         "<extents left=\"%lf\" right=\"%lf\" bottom=\"%lf\" top=\"%lf\"/>\r\n<EXTPROJ>%hd</EXTPROJ>\r\n"
                         "</metadata>\r\n",
                         v);
    // These arrays follow the order of the template: values 0 to 2 are the shorts, 3 to 6 the
    // extents and 7 the projection flag. A field added to the template shifts these indices.
    int16_t* shorts[] = {&facts.units, &facts.utmZone, &facts.datum};
    double* extents[] = {&facts.left, &facts.right, &facts.bottom, &facts.top};
    for (int i = 0; i < n; ++i) {
        if (i < 3) *shorts[i] = static_cast<int16_t>(v[i]);
        else if (i < 7) *extents[i - 3] = v[i];
        else facts.externalProjection = static_cast<int16_t>(v[i]);
    }
    return n;
}

// Each search starts from the mark before it, so an opening or closing mark earlier in the text is
// not taken. `content` is set only on success.
bool FindProjection(const std::string& text, std::string& content) {
    size_t tag = text.find(kProjectionTag);
    if (tag == std::string::npos) return false;
    size_t open = text.find(kProjectionOpen, tag);
    if (open == std::string::npos) return false;
    size_t from = open + std::strlen(kProjectionOpen);
    size_t close = text.find(kProjectionClose, from);
    if (close == std::string::npos) return false;
    content = text.substr(from, close - from);
    return true;
}

// `hadBlock` tells a block without entries from no block at all, as the list is empty in both
// cases.
std::vector<std::pair<std::string, std::string>> PngEntries(const std::string& text, bool& hadBlock) {
    std::vector<std::pair<std::string, std::string>> entries;
    size_t at = text.find(kPngTag);
    if (at == std::string::npos) at = text.find(kPngTagSingleQuotes);
    hadBlock = at != std::string::npos;
    if (!hadBlock) return entries;
    std::string key, value;
    // The returned position is the next start, and it lies beyond the entry just read, so the loop
    // advances until 0 ends it.
    for (size_t pos = at; (pos = NextMetadataEntry(text, pos, key, value)) != 0;) entries.emplace_back(key, value);
    return entries;
}

} // namespace Metadata
