/*
 * Carries the project settings sheet's OK and Cancel over to the main world. Constructing the
 * session copies the state before the pages edit it; afterwards the caller either commits the page
 * reports or, when one of them reports a change, restores the copies.
 */
#include "app/doc/ProjectSettings.h"

#include "core/platform/Paths.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

ProjectSettingsSession::ProjectSettingsSession(DeviceWorld& world)
    : world(world), settings(world.fields.settings), tiledData(world.GetActiveExtent().tiledData),
      extents(world.fields.extents) {}

bool ProjectSettingsSession::AnyChanged(const ProjectSettingsReports& pages) const {
    for (const ProjectSettingsReport& page : pages)
        if (page.changed) return true;
    return false;
}

void ProjectSettingsSession::Commit(const ProjectSettingsReports& pages) {
    // The tiles page, pages[1], has nothing to carry over here because it edits the world
    // directly.
    if (pages[0].changed) world.fields.saveMemory = pages[0].saveMemory ? 1 : 0;
    if (pages[2].changed) {
        world.fields.useWorldFileFolder = pages[2].useWorldFileFolder;
        // While the world file's folder is in use, the stored folder stays as it was.
        if (!world.fields.useWorldFileFolder) world.fields.pathFolder = pages[2].folder;
    }
}

void ProjectSettingsSession::Restore() {
    world.GetActiveExtent().tiledData = tiledData;
    world.fields.settings = settings;
    if (!extents.empty()) world.fields.extents.front() = extents.front();
    // Extent 0 stays in place throughout, so the world keeps at least one extent. The active index
    // is reset before a removal so that it cannot name a removed extent.
    while (world.ExtentCount() > 1) {
        if (world.fields.activeExtent >= 1) world.fields.activeExtent = 0;
        world.RemoveExtent(1);
    }
    for (size_t i = 1; i < extents.size(); ++i) world.AddExtent(extents[i]);
}

std::string ProjectBaseFolder(const std::string& documentPath, const std::string& documentsFolder) {
    const std::string folder = Paths::Folder(documentPath);
    return folder.empty() ? documentsFolder : folder;
}

} // namespace Tellurix
