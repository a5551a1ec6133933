#pragma once
// The worlds whose build session was saved, most recent first, kept in the profile; and the
// session file work of the document's main world (the session dialog runs it on its thread).
#include <string>
#include <vector>

#include "app/profile/Profile.h"
#include "core/world/BuildSession.h"

class DeviceWorld;

namespace Tellurix {

// A session is offered on close when more devices than this are built.
int SessionOfferThreshold(int deviceCount);
// Whether closing the world at `worldPath` offers to save its session.
bool ShouldOfferSession(const std::string& worldPath, int deviceCount, int builtDevices);
// The devices of result set 0 that are built.
int CountBuiltDevices(DeviceWorld& world);
// Whole megabytes of a size on disk, rounded down; 0 for a missing file.
long long SessionSizeMB(unsigned long long bytes);
long long SessionFileSizeMB(const std::string& file);

// A menu entry's text for a path: whole when it fits in `length` characters, else its first
// folder, "..." and the file name, else the file name alone.
std::string SessionMenuText(const std::string& path, size_t length = 30);

class RecentSessionList {
public:
    static constexpr const char* kSection = "Recent Sessions";
    static constexpr const char* kEntryFormat = "File%d";
    static constexpr size_t kEntries = 8;
    static constexpr size_t kDisplayLength = 30;

    // `profile` may be null: the list then lives for the run only.
    RecentSessionList(DeviceWorld& world, Profile* profile);
    ~RecentSessionList();   // writes the list
    RecentSessionList(const RecentSessionList&) = delete;
    RecentSessionList& operator=(const RecentSessionList&) = delete;

    bool SessionExists(const std::string& worldPath) const;
    // 0 when the file cannot be opened, else DeviceWorld::LoadSession's answer.
    int LoadSession(const std::string& worldPath, ProgressFunctor* progress, std::string* error = nullptr);
    // True when the whole session was written: the world then enters the list. A cancel or a
    // failure keeps an earlier session file and its entry.
    bool SaveSession(const std::string& worldPath, ProgressFunctor* progress, std::string* error = nullptr);
    // Forgets and deletes the session file last opened.
    void DiscardCurrent();
    void Remove(const std::string& worldPath) { list.Remove(worldPath); }
    void WriteList();

    const std::vector<std::string>& Entries() const { return list.Entries(); }
    const std::string& CurrentSessionFile() const { return currentSessionFile; }

private:
    DeviceWorld& world;
    Profile* profile;
    RecentFileList list{kEntries};
    std::string currentSessionFile;
};

} // namespace Tellurix
