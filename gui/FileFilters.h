#pragma once
// File-dialog filters. The stored texts list "description|pattern;pattern|...|" pairs and end
// with "||"; Qt wants one "description (pattern pattern)" entry per pair, joined by ";;".
#include <string>
#include <string_view>
#include <vector>

namespace Tellurix {

struct FileFilterEntry {
    std::string description;
    std::vector<std::string> patterns;   // as written, empty ones dropped
};

// The pairs of a filter text, up to its "||" end. A pair without any pattern is dropped.
std::vector<FileFilterEntry> ParseFileFilter(std::string_view text);
// One Qt entry per pair: the description without a pattern list of its own at the end, then
// the patterns in parentheses.
std::vector<std::string> QtFileFilters(std::string_view text);
// The Qt entries joined by ";;", as QFileDialog takes them.
std::string QtFileFilterString(std::string_view text);

} // namespace Tellurix
