#pragma once
// The project settings sheet without its windows: what each of its three pages reports when
// it closes, and the session that keeps copies of the main world's settings and extents so
// that OK commits and Cancel restores.
#include <array>
#include <string>
#include <vector>

#include "core/world/RenderExtent.h"
#include "core/world/WorldSettings.h"

class DeviceWorld;

namespace Tellurix {

// What a page tells the sheet. A page that reports no change leaves the world as it is.
class ProjectSettingsPage {
public:
    virtual ~ProjectSettingsPage() = default;
    virtual bool Changed() const { return false; }
    // Extents page: the memory-saving setting.
    virtual bool SaveMemory() const { return false; }
    // Scale page: relative paths follow the world file's folder, else the folder text.
    virtual bool UseWorldFileFolder() const { return true; }
    virtual std::string FolderText() const { return {}; }
};

// A page's report, copied out before its window goes.
struct ProjectSettingsReport {
    bool changed = false;
    bool saveMemory = false;
    bool useWorldFileFolder = true;
    std::string folder;

    static ProjectSettingsReport Of(const ProjectSettingsPage& page) {
        return {page.Changed(), page.SaveMemory(), page.UseWorldFileFolder(), page.FolderText()};
    }
};

// The extents page, the tiles page, the scale page.
using ProjectSettingsReports = std::array<ProjectSettingsReport, 3>;

class ProjectSettingsSession {
public:
    // Takes the copies: the settings block, the active extent's tiled-build data, every extent.
    explicit ProjectSettingsSession(DeviceWorld& world);

    bool AnyChanged(const ProjectSettingsReports& pages) const;
    // OK: the first and third pages' values into the world. The caller refreshes.
    void Commit(const ProjectSettingsReports& pages);
    // Cancel after a change: settings, extent 0 and the active extent's tiled-build data put
    // back, extent 0 made active, the extents from index 1 replaced by the copies.
    void Restore();

    DeviceWorld& world;
    WorldSettings settings;
    TiledBuildData tiledData;
    std::vector<RenderExtent> extents;
};

// The folder relative paths are based on: the document's path up to its last separator,
// else the documents folder.
std::string ProjectBaseFolder(const std::string& documentPath, const std::string& documentsFolder);

} // namespace Tellurix
