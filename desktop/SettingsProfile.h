#pragma once
// The profile kept as an INI file in the user folder.
#include <QSettings>

#include <memory>

#include "app/profile/Profile.h"

namespace Tellurix {

class SettingsProfile : public Profile {
public:
    static constexpr const char* kFileName = "Tellurix.ini";
    static constexpr const char* kRecentGroup = "Recent File List";

    // Reads "<userFolder>Tellurix.ini"; the file is written when something changes.
    explicit SettingsProfile(const std::string& userFolder);
    ~SettingsProfile() override;

    std::vector<std::string> RecentFiles() const override { return recent.Entries(); }
    void AddRecentFile(const std::string& path) override;
    void RemoveRecentFile(const std::string& path) override;
    std::string FilePath() const;
    std::vector<std::string> ReadList(const std::string& section, const std::string& entryFormat,
                                      size_t count) const override;
    void WriteList(const std::string& section, const std::string& entryFormat,
                   const std::vector<std::string>& entries) override;

private:
    void WriteRecent();
    std::unique_ptr<QSettings> settings;
    RecentFileList recent;
};

} // namespace Tellurix
