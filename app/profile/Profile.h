#pragma once
// The user's profile: what the program remembers between runs outside the preferences (the
// recent files now, later the recent sessions). The window layer keeps it in the user folder;
// headless runs have none.
#include <string>
#include <vector>

namespace Tellurix {

// Most recent first, at most `capacity` entries, each path once (compared as written).
class RecentFileList {
public:
    static constexpr size_t kDefaultCapacity = 8;
    explicit RecentFileList(size_t capacity = kDefaultCapacity) : capacity(capacity) {}

    // The path goes to the front; a copy further down goes, and the oldest beyond the
    // capacity drops. Empty paths are ignored.
    void Add(const std::string& path);
    void Remove(const std::string& path);
    // Replaces the list with stored entries, oldest last, skipping empty and repeated ones.
    void Assign(const std::vector<std::string>& stored);
    const std::vector<std::string>& Entries() const { return entries; }
    size_t Capacity() const { return capacity; }

private:
    size_t capacity;
    std::vector<std::string> entries;
};

class Profile {
public:
    virtual ~Profile() = default;
    virtual std::vector<std::string> RecentFiles() const = 0;
    virtual void AddRecentFile(const std::string& path) = 0;
    virtual void RemoveRecentFile(const std::string& path) = 0;
    // A further list of paths kept in its own section, entries named by `entryFormat` ("File%d",
    // counted from 1). Profiles without storage read nothing and drop what is written.
    virtual std::vector<std::string> ReadList(const std::string& /*section*/, const std::string& /*entryFormat*/,
                                              size_t /*count*/) const {
        return {};
    }
    virtual void WriteList(const std::string& /*section*/, const std::string& /*entryFormat*/,
                           const std::vector<std::string>& /*entries*/) {}
};

} // namespace Tellurix
