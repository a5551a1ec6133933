/*
 * Turns a stored filter text into Qt's form in three steps, each built on the one before: pairs,
 * one Qt entry per pair, then the joined string. For example, "Bitmaps (*.bmp)|*.bmp;*.dib||"
 * becomes "Bitmaps (*.bmp *.dib)".
 */
#include "gui/FileFilters.h"

namespace Tellurix {

namespace {

// Keeps empty parts, which the caller needs to see the end mark: "a|b||" gives "a", "b", "" and
// "". The parts are views into the text and must not outlive it.
std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The description without the pattern list it ends with ("Bitmaps (*.bmp)" -> "Bitmaps"):
// the label shows the patterns once, as the filter applies them.
std::string_view WithoutPatternList(std::string_view description) {
    std::string_view d = description;
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    if (d.empty() || d.back() != ')') return description;
    const size_t open = d.rfind('(');
    // Only a last bracket holding a "*" counts as a pattern list, so "Maps (old)" keeps its
    // ending.
    if (open == std::string_view::npos || d.substr(open).find('*') == std::string_view::npos) return description;
    d = d.substr(0, open);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    // A description that is nothing but a pattern list stays whole, so that the label is not
    // blank.
    return d.empty() ? description : d;
}

} // namespace

std::vector<FileFilterEntry> ParseFileFilter(std::string_view text) {
    std::vector<FileFilterEntry> entries;
    std::vector<std::string_view> fields = SplitOn(text, '|');
    // Steps by pairs; a last description without a pattern field is ignored.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        // An empty description is the "||" that ends the list.
        if (fields[i].empty()) break;
        FileFilterEntry entry;
        entry.description = std::string(fields[i]);
        for (std::string_view pattern : SplitOn(fields[i + 1], ';'))
            if (!pattern.empty()) entry.patterns.emplace_back(pattern);
        if (!entry.patterns.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> QtFileFilters(std::string_view text) {
    std::vector<std::string> filters;
    for (const FileFilterEntry& entry : ParseFileFilter(text)) {
        std::string filter = std::string(WithoutPatternList(entry.description)) + " (";
        for (size_t i = 0; i < entry.patterns.size(); ++i) {
            if (i) filter += ' ';
            filter += entry.patterns[i];
        }
        filter += ')';
        filters.push_back(std::move(filter));
    }
    return filters;
}

std::string QtFileFilterString(std::string_view text) {
    std::string joined;
    for (const std::string& filter : QtFileFilters(text)) {
        if (!joined.empty()) joined += ";;";
        joined += filter;
    }
    return joined;
}

} // namespace Tellurix
