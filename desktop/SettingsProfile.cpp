/*
 * Loads the recent-file list from its INI group on construction and writes the entries back after
 * each change, with the list in memory answering the callers in between.
 */
#include "desktop/SettingsProfile.h"

#include "core/platform/Paths.h"

namespace Tellurix {

namespace {
// Keys count from 1: index 0 is stored as File1.
QString RecentKey(size_t index) { return QStringLiteral("File%1").arg(index + 1); }
} // namespace

SettingsProfile::SettingsProfile(const std::string& userFolder)
    : settings(std::make_unique<QSettings>(QString::fromStdString(Paths::Join(userFolder, kFileName)),
                                           QSettings::IniFormat)) {
    std::vector<std::string> stored;
    settings->beginGroup(kRecentGroup);
    // Reads as many keys as the list can hold; a key not in the file comes back as an empty string
    // and is passed on to Assign as such.
    for (size_t i = 0; i < recent.Capacity(); ++i)
        stored.push_back(settings->value(RecentKey(i)).toString().toStdString());
    settings->endGroup();
    recent.Assign(stored);
}

SettingsProfile::~SettingsProfile() = default;

std::string SettingsProfile::FilePath() const { return settings->fileName().toStdString(); }

void SettingsProfile::AddRecentFile(const std::string& path) {
    recent.Add(path);
    WriteRecent();
}

void SettingsProfile::RemoveRecentFile(const std::string& path) {
    recent.Remove(path);
    WriteRecent();
}

void SettingsProfile::WriteRecent() {
    settings->beginGroup(kRecentGroup);
    settings->remove("");
    const std::vector<std::string>& entries = recent.Entries();
    for (size_t i = 0; i < entries.size(); ++i) settings->setValue(RecentKey(i), QString::fromStdString(entries[i]));
    settings->endGroup();
    // Written to disk now, not at the next automatic flush of QSettings.
    settings->sync();
}

} // namespace Tellurix
