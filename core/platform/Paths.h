#pragma once
// Path text rules: '/' separates, a folder text ends with '/', absolute means a leading
// '/', comparisons are case-sensitive, and '\' in names from old files reads as '/'.
#include <string>

namespace Tellurix::Paths {
std::string Normalize(const std::string& path);          // '\' -> '/'
bool IsAbsolute(const std::string& path);
std::string Join(const std::string& folder, const std::string& name);
std::string EnsureTrailingSeparator(const std::string& folder);
std::string FileName(const std::string& path);           // after the last separator
std::string Folder(const std::string& path);             // up to and including it
// The extension with its dot ("" when none); a dot counts only after the last separator.
std::string Extension(const std::string& path);
std::string ReplaceExtension(const std::string& path, const std::string& ext);
// `path` relative to `folder` when it lies inside it, else unchanged.
std::string MakeRelative(const std::string& path, const std::string& folder);
} // namespace Tellurix::Paths
