/*
 * Lists the world's output devices as rows, describes the state of a device and exports chosen
 * rows or all of them. A row is just an index into the world's list, which is fetched anew on each
 * call, so a row number kept across a change of devices may mean another device. Both export calls
 * end in ExportDevices, which runs the export and turns the results into one message and a count
 * of failures.
 */
#include "app/frame/OutputManagerState.h"

#include <algorithm>

#include "core/device/Output.h"
#include "core/device/OutputExport.h"
#include "core/platform/Paths.h"
#include "core/world/DeviceWorld.h"
#include "core/world/WorldBuildAccess.h"

namespace Tellurix {

namespace {

std::string JoinOutputNames(const std::vector<Device*>& devices, const char* separator) {
    std::string text;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i) text += separator;
        text += devices[i]->GetName();
    }
    return text;
}

// Where the written files went: the file when there is one, else their folders.
std::string WhereWritten(const std::vector<OutputExport>& results) {
    std::vector<std::string> files, folders;
    for (const OutputExport& r : results)
        if (r.result == OutputExportResult::Written && !r.file.empty()) files.push_back(r.file);
    if (files.empty()) return std::string();
    if (files.size() == 1) return "\n\nFile: " + files[0];
    // Each folder is named once, in the order first met, so two files written to the same folder
    // give the singular "Folder" line.
    for (const std::string& f : files) {
        const std::string folder = Paths::Folder(f);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    std::string text = folders.size() == 1 ? "\n\nFolder: " : "\n\nFolders: ";
    for (size_t i = 0; i < folders.size(); ++i) text += (i ? ", " : "") + folders[i];
    return text;
}

} // namespace

std::vector<const Device*> OutputManagerState::Rows() const { return world.GetOutputDevices(); }

const Device* OutputManagerState::RowDevice(int row) const {
    const std::vector<const Device*> rows = Rows();
    return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : nullptr;
}

const char* OutputManagerState::StateText(const Device* device) const {
    // The first reason that applies wins, so a disabled output that is also not built shows as
    // Disabled.
    if (!device->IsEnabled()) return "Disabled";
    auto* output = dynamic_cast<const Output*>(device);
    if (!output || !output->ShouldWrite(0)) return "Not exporting";
    if (!world.IsBuilt(device, 0)) return "Not Built";
    return "Ready";
}

// An export writes files from the world's results and changes no device's record.
OutputExportOutcome OutputManagerState::ExportRows(std::vector<int> rows) const {
    // Sorting brings equal rows together for unique, so 3, 1, 3 exports rows 1 and 3 once each.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<Device*> devices;
    // Row numbers from Rows are used as indexes here, so both lists must hold the devices in the
    // same order.
    const std::vector<Device*> all = WorldBuildAccess::OutputDevices(world);
    for (int row : rows)
        if (row >= 0 && size_t(row) < all.size()) devices.push_back(all[size_t(row)]);
    return ExportDevices(devices);
}

OutputExportOutcome OutputManagerState::ExportAll() const {
    return ExportDevices(WorldBuildAccess::OutputDevices(world));
}

OutputExportOutcome OutputManagerState::ExportDevices(const std::vector<Device*>& devices) {
    OutputExportOutcome outcome;
    if (devices.empty()) {
        outcome.message = kNotExportable;
        return outcome;
    }
    const std::vector<OutputExport> results = ExportOutputs(devices, false);
    std::vector<Device*> exported, failed;
    std::string reasons;
    // Results are matched to devices by index. A device that is not exporting goes into neither
    // list.
    for (size_t i = 0; i < devices.size(); ++i) {
        if (results[i].result == OutputExportResult::Written) exported.push_back(devices[i]);
        else if (results[i].result != OutputExportResult::NotExporting) {
            failed.push_back(devices[i]);
            if (!results[i].why.empty())
                reasons += (reasons.empty() ? "\n\n" : "\n") + ExportFailureLine(devices[i]->GetName(), results[i]);
        }
    }
    outcome.failed = static_cast<int>(failed.size());
    // Failures take over the message: with two devices written and one failed, only the failed one
    // is named and the count is 1.
    if (!failed.empty()) outcome.message = kFailedPrefix + JoinOutputNames(failed, ", ") + reasons;
    else if (!exported.empty()) outcome.message = kExportedPrefix + JoinOutputNames(exported, "\n") + WhereWritten(results);
    else outcome.message = kNotExportable;
    return outcome;
}

} // namespace Tellurix
