/*
 * Reads the CSS of style sheets into rules and finds the declarations that apply to an element.
 * SvgStyleSheet::Add cuts a sheet into at-rules and blocks, stores the declarations of each block
 * once in `blocks`, and adds one rule for each selector it can read, pointing at its block by
 * index. Match then picks the rules that fit an element and returns their declarations weakest
 * first, so it sees only sheets added before it. The scanning helpers move a position through the
 * text, and the caller steps over the delimiter they stop on.
 */
#include "layout/files/SvgStyleSheet.h"

#include "layout/files/SvgSyntax.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace SvgSyntax {

namespace css {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The text without /* comments */ and the <!-- --> markers a sheet may be wrapped in.
std::string WithoutComments(const std::string& css)
{
    std::string out;
    out.reserve(css.size());
    for (size_t i = 0; i < css.size();) {
        if (css.compare(i, 2, "/*") == 0) {
            // A comment that is never closed swallows the rest of the sheet.
            const size_t end = css.find("*/", i + 2);
            i = end == std::string::npos ? css.size() : end + 2;
            out += ' ';
        } else if (css.compare(i, 4, "<!--") == 0) {
            i += 4;
        } else if (css.compare(i, 3, "-->") == 0) {
            i += 3;
        } else {
            out += css[i++];
        }
    }
    return out;
}

// The text up to the first `stop` outside quotes and brackets, from `at`; `at` ends on it (or
// at the end of the text).
std::string Until(const std::string& s, size_t& at, const char* stops)
{
    const size_t from = at;
    int depth = 0;
    char quote = 0;
    for (; at < s.size(); ++at) {
        const char c = s[at];
        if (quote) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++at;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            // Only an open bracket can be closed; a stray one leaves the depth at 0, and the stops
            // still count. Inside "url(data:x;y)" the depth is 1, so that semicolon does not end a
            // declaration.
            --depth;
        } else if (depth == 0 && std::strchr(stops, c)) {
            break;
        }
    }
    return s.substr(from, at - from);
}

// Past the block that opens at `at` ('{'), nested blocks included.
void SkipBlock(const std::string& s, size_t& at)
{
    int depth = 0;
    for (; at < s.size(); ++at) {
        if (s[at] == '{')
            ++depth;
        else if (s[at] == '}' && --depth == 0) {
            ++at;
            return;
        }
    }
}

bool NameChar(char c)
{
    // Bytes from 0x80 up belong to non-ASCII characters in UTF-8 and count as part of a name. The
    // casts matter because isalnum is undefined for negative values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

} // namespace css

using namespace css;

std::string SvgName(const XMLElement* e)
{
    const char* name = e->Name();
    const char* colon = std::strchr(name, ':');
    const std::string prefix = colon ? std::string(name, colon) : std::string();
    const std::string binding = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    // The nearest ancestor that binds the prefix decides, even when it binds it to another
    // namespace; "svg:rect" looks for "xmlns:svg", a plain "rect" for "xmlns".
    for (const tinyxml2::XMLNode* n = e; n; n = n->Parent()) {
        const XMLElement* a = n->ToElement();
        if (!a)
            break;
        if (const char* uri = a->Attribute(binding.c_str()))
            return std::strcmp(Trimmed(uri).c_str(), kSvgNamespace) == 0 ? std::string(colon ? colon + 1 : name) : std::string();
    }
    return prefix.empty() ? std::string(name) : std::string();
}

std::vector<StyleDeclaration> ParseDeclarations(const std::string& text)
{
    std::vector<StyleDeclaration> out;
    size_t at = 0;
    while (at < text.size()) {
        const std::string decl = Until(text, at, ";");
        ++at;
        // The first colon separates name and value, so later colons stay in the value.
        const size_t colon = decl.find(':');
        if (colon == std::string::npos)
            continue;
        StyleDeclaration d;
        d.property = Lower(Trimmed(decl.substr(0, colon)));
        d.value = Trimmed(decl.substr(colon + 1));
        // For "#000 !important" the last "!" is at 5 and the rest reads "important", so the value
        // becomes "#000". Any other text after the "!" leaves the value whole.
        const size_t bang = d.value.rfind('!');
        if (bang != std::string::npos && Lower(Trimmed(d.value.substr(bang + 1))) == "important") {
            d.important = true;
            d.value = Trimmed(d.value.substr(0, bang));
        }
        if (!d.property.empty())
            out.push_back(std::move(d));
    }
    return out;
}

// Reads an optional type or "*", then classes and ids with nothing between them. "path.st0#a"
// weighs 1 + 100 + 10000 = 10101. On false, `out` may be partly filled and must be dropped.
bool SvgStyleSheet::ParseSelector(const std::string& text, Selector& out)
{
    const std::string t = Trimmed(text);
    if (t.empty())
        return false;
    size_t i = 0;
    auto name = [&]() {
        const size_t from = i;
        while (i < t.size() && NameChar(t[i]))
            ++i;
        return t.substr(from, i - from);
    };
    if (t[0] == '*') {
        // The type stays empty, which Matches takes as any element, and adds no weight.
        ++i;
    } else if (NameChar(t[0])) {
        out.type = name();
        out.specificity += 1;
    }
    while (i < t.size()) {
        const char c = t[i++];
        const std::string n = name();
        if (n.empty())
            return false;
        if (c == '.') {
            out.classes.push_back(n);
            out.specificity += 100;
        } else if (c == '#') {
            out.id = n;
            out.specificity += 10000;
        } else {
            return false;   // combinators, attribute selectors and pseudo-classes
        }
    }
    return true;
}

void SvgStyleSheet::Add(const std::string& text, std::vector<std::string>& notKept)
{
    const std::string css = WithoutComments(text);
    size_t at = 0;
    for (;;) {
        while (at < css.size() && IsBlank(css[at]))
            ++at;
        if (at >= css.size())
            break;
        if (css[at] == '@') {
            size_t end = at;
            const std::string prelude = Trimmed(Until(css, end, "{;"));
            // The keyword ends at a blank or bracket, so "@media(print)" gives "@media".
            const std::string keyword = Lower(prelude.substr(0, prelude.find_first_of(" \t\r\n(")));
            if (end < css.size() && css[end] == '{')
                SkipBlock(css, end);
            else
                ++end;
            // Fonts, imports and the sheet's encoding change no shape.
            if (keyword != "@font-face" && keyword != "@charset" && keyword != "@import" && keyword != "@namespace")
                notKept.push_back("style sheet " + keyword.substr(0, 40) + " rule");
            at = end;
            continue;
        }
        const std::string prelude = Until(css, at, "{");
        if (at >= css.size())
            break;
        ++at;
        const std::string body = Until(css, at, "}");
        ++at;
        // Stored before the selectors are read, so that every selector of a group shares this one
        // block. Rules keep an index because `blocks` can reallocate as it grows.
        blocks.push_back(ParseDeclarations(body));
        size_t p = 0;
        // Each round steps past a comma, so "a,b" (size 3) gives "a", then "b", and ends with p at
        // 4. The empty piece after a trailing comma is passed over without a note.
        while (p <= prelude.size()) {
            const std::string one = Until(prelude, p, ",");
            ++p;
            Selector s;
            if (ParseSelector(one, s))
                rules.push_back({std::move(s), blocks.size() - 1, rules.size()});
            else if (!Trimmed(one).empty())
                notKept.push_back("style selector \"" + Trimmed(one).substr(0, 40) + "\"");
        }
    }
}

// An empty type, id or class list sets no condition; all given ones must hold, and names compare
// case-sensitively.
bool SvgStyleSheet::Matches(const Selector& s, const XMLElement* e, const std::string& svgName,
                            const std::vector<std::string>& classes)
{
    if (!s.type.empty() && s.type != svgName)
        return false;
    if (!s.id.empty()) {
        const char* id = e->Attribute("id");
        if (!id || s.id != id)
            return false;
    }
    for (const std::string& c : s.classes)
        if (std::find(classes.begin(), classes.end(), c) == classes.end())
            return false;
    return true;
}

SheetDeclarations SvgStyleSheet::Match(const XMLElement* e, const std::string& svgName) const
{
    std::vector<std::string> classes;
    if (const char* cls = e->Attribute("class"))
        for (const char* p = cls; *p;) {
            while (*p && IsBlank(*p))
                ++p;
            const char* q = p;
            while (*q && !IsBlank(*q))
                ++q;
            if (q > p)
                classes.emplace_back(p, q);
            p = q;
        }
    std::vector<const Rule*> hits;
    for (const Rule& r : rules)
        if (Matches(r.selector, e, svgName, classes))
            hits.push_back(&r);
    // Ascending order puts the strongest rule last: ".st0" (100) comes after "path" (1) even if
    // written earlier. At equal weight the rule added later comes last, across sheets too, since
    // `order` runs on over all Add calls.
    std::stable_sort(hits.begin(), hits.end(), [](const Rule* a, const Rule* b) {
        return a->selector.specificity != b->selector.specificity ? a->selector.specificity < b->selector.specificity
                                                                  : a->order < b->order;
    });
    SheetDeclarations out;
    // Important declarations keep their flag but are not moved, so the order alone does not rank
    // them above normal ones.
    for (const Rule* r : hits)
        for (const StyleDeclaration& d : blocks[r->declarations])
            out.push_back(d);
    return out;
}

} // namespace SvgSyntax
