#pragma once
// The output manager's values without a window: its rows (the output devices of the main
// world, looked up again on every use), each row's state text, and the export of a list of
// devices with the message that tells its outcome.
#include <string>
#include <vector>

class Device;
class DeviceWorld;

namespace Tellurix {

struct OutputExportOutcome {
    int failed = 0;
    std::string message;   // the box's text
};

class OutputManagerState {
public:
    static constexpr const char* kSelectTitle = "Select a Device";
    static constexpr const char* kSelectToExport =
        "You must first select an output from the list above before you can export";
    static constexpr const char* kSelectToEdit =
        "You must first select an output from the list above before you can edit its properties.";
    static constexpr const char* kNotExportable =
        "The selected devices were not exportable.\n\nDouble check that you assigned filenames and are exporting "
        "the correct device.";
    static constexpr const char* kFailedPrefix =
        "You may need to build the world or assign the outputs below new export settings. They could not be "
        "exported!\n\n  ";
    static constexpr const char* kExportedPrefix = "The following outputs successfully exported!\n\n ";

    explicit OutputManagerState(const DeviceWorld& world) : world(world) {}

    // The world's output devices in list order; row i is entry i.
    std::vector<const Device*> Rows() const;
    // The device of a row, null past the end.
    const Device* RowDevice(int row) const;
    // "Disabled", "Not exporting", "Not Built" or "Ready".
    const char* StateText(const Device* device) const;
    // ExportDevices over the devices of the rows, in list order whatever order the rows come
    // in; over every row.
    OutputExportOutcome ExportRows(std::vector<int> rows) const;
    OutputExportOutcome ExportAll() const;
    // Writes the devices' files in order (disabled and unwilling ones are skipped); a device
    // without a built first input, or whose write fails, is counted as failed.
    static OutputExportOutcome ExportDevices(const std::vector<Device*>& devices);

private:
    const DeviceWorld& world;
};

} // namespace Tellurix
