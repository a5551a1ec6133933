/*
 * Saves and loads a world's build session and remembers which worlds have one. The list is read
 * from the profile on construction and written back by WriteList, at the latest in the destructor,
 * so the profile must outlive this object. LoadSession and SaveSession set the current session
 * file, which DiscardCurrent later deletes.
 */
#include "app/session/RecentSessionList.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/platform/Paths.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

int SessionOfferThreshold(int deviceCount) {
    // Whole division: 57 devices give 5, so six must be built. Below 20 devices the threshold is
    // 1, so two are enough.
    const int tenth = deviceCount / 10;
    return tenth >= 2 ? tenth : 1;
}

bool ShouldOfferSession(const std::string& worldPath, int deviceCount, int builtDevices) {
    return !worldPath.empty() && builtDevices > SessionOfferThreshold(deviceCount);
}

int CountBuiltDevices(DeviceWorld& world) {
    int built = 0;
    for (Device* d : world.Devices())
        if (world.IsBuilt(d, 0)) ++built;
    return built;
}

long long SessionSizeMB(unsigned long long bytes) { return static_cast<long long>(bytes >> 20); }

long long SessionFileSizeMB(const std::string& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // A file under one megabyte also gives 0, so 0 does not prove that the file is missing.
    return ec ? 0 : SessionSizeMB(size);
}

std::string SessionMenuText(const std::string& path, size_t length) {
    if (path.size() <= length) return path;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The search starts at 1 to skip a leading slash. "/data/projects/alpine/worlds/ridge.abc" has
    // 38 characters and becomes "/data/.../ridge.abc".
    const size_t first = path.find('/', 1);
    if (first != std::string::npos && first < slash) {
        const std::string shortened = path.substr(0, first + 1) + ".../" + name;
        if (shortened.size() <= length) return shortened;
    }
    return name;
}

RecentSessionList::RecentSessionList(DeviceWorld& world, Profile* profile) : world(world), profile(profile) {
    if (profile) list.Assign(profile->ReadList(kSection, kEntryFormat, kEntries));
}

RecentSessionList::~RecentSessionList() { WriteList(); }

void RecentSessionList::WriteList() {
    if (profile) profile->WriteList(kSection, kEntryFormat, list.Entries());
}

bool RecentSessionList::SessionExists(const std::string& worldPath) const {
    std::string why;
    return Paths::IsReadableFile(SessionFilePath(worldPath), why);
}

int RecentSessionList::LoadSession(const std::string& worldPath, ProgressFunctor* progress, std::string* error) {
    const std::string file = SessionFilePath(worldPath);
    if (!SessionExists(worldPath)) {
        if (error) *error = "The session file " + file + " could not be opened.";
        return 0;
    }
    // Set before the load, so DiscardCurrent can delete the file even when loading it fails.
    currentSessionFile = file;
    return LoadSessionFile(world, file, progress, error);
}

bool RecentSessionList::SaveSession(const std::string& worldPath, ProgressFunctor* progress, std::string* error) {
    const std::string file = SessionFilePath(worldPath);
    if (!SaveSessionFile(world, file, progress, error)) return false;
    currentSessionFile = file;
    list.Add(worldPath);
    return true;
}

void RecentSessionList::DiscardCurrent() {
    constexpr size_t kSuffix = 8;   // ".session"
    // Cutting the suffix gives back the world path under which SaveSession listed the entry. The
    // size test keeps the subtraction from wrapping when no file is current.
    if (currentSessionFile.size() > kSuffix)
        list.Remove(currentSessionFile.substr(0, currentSessionFile.size() - kSuffix));
    if (!currentSessionFile.empty()) std::remove(currentSessionFile.c_str());
    currentSessionFile.clear();
}

} // namespace Tellurix
