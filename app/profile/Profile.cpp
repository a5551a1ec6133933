/*
 * Keeps recent paths newest first, without duplicates and within the capacity; Add relies on
 * Remove for uniqueness, while Assign filters stored entries itself.
 */
#include "app/profile/Profile.h"

#include <algorithm>

namespace Tellurix {

void RecentFileList::Add(const std::string& path) {
    if (path.empty() || capacity == 0) return;
    // Makes a repeat a move: adding b to a, b, c gives b, a, c.
    Remove(path);
    entries.insert(entries.begin(), path);
    if (entries.size() > capacity) entries.resize(capacity);
}

void RecentFileList::Remove(const std::string& path) {
    entries.erase(std::remove(entries.begin(), entries.end(), path), entries.end());
}

void RecentFileList::Assign(const std::vector<std::string>& stored) {
    entries.clear();
    for (const std::string& path : stored) {
        if (entries.size() >= capacity) break;
        if (path.empty() || std::find(entries.begin(), entries.end(), path) != entries.end()) continue;
        entries.push_back(path);
    }
}

} // namespace Tellurix
