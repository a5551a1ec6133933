#include "core/platform/Paths.h"

namespace Tellurix::Paths {

std::string Normalize(const std::string& path) {
    std::string s = path;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

std::string EnsureTrailingSeparator(const std::string& folder) {
    std::string s = Normalize(folder);
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

std::string Join(const std::string& folder, const std::string& name) {
    std::string n = Normalize(name);
    if (folder.empty() || IsAbsolute(n)) return n;
    return EnsureTrailingSeparator(folder) + n;
}

std::string FileName(const std::string& path) {
    std::string s = Normalize(path);
    size_t p = s.rfind('/');
    return p == std::string::npos ? s : s.substr(p + 1);
}

std::string Folder(const std::string& path) {
    std::string s = Normalize(path);
    size_t p = s.rfind('/');
    return p == std::string::npos ? std::string() : s.substr(0, p + 1);
}

std::string Extension(const std::string& path) {
    std::string s = Normalize(path);
    size_t slash = s.rfind('/');
    size_t dot = s.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return s.substr(dot);
}

std::string ReplaceExtension(const std::string& path, const std::string& ext) {
    std::string e = Extension(path);
    std::string s = Normalize(path);
    return s.substr(0, s.size() - e.size()) + ext;
}

std::string MakeRelative(const std::string& path, const std::string& folder) {
    std::string p = Normalize(path), f = EnsureTrailingSeparator(folder);
    if (!f.empty() && p.size() >= f.size() && p.compare(0, f.size(), f) == 0) return p.substr(f.size());
    return p;
}

} // namespace Tellurix::Paths
