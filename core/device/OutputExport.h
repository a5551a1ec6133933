#pragma once
// Writing the files of output devices from the inputs of the last normal build: the loop
// shared by the script engine's output step and the output manager.
#include <string>
#include <vector>

class Device;

namespace Tellurix {

enum class OutputExportResult {
    NotExporting,   // disabled, not an output, or not written in a normal build
    NoInput,        // no packet at the first input in the main results
    Written,
    Failed,         // the writer answered false or threw
};

struct OutputExport {
    OutputExportResult result = OutputExportResult::NotExporting;
    std::string file;   // the file written or tried, when the device names it
    std::string why;    // why a write failed, when known
};

// One result per device, in order. Each exporting device gathers its built inputs, writes
// them when the first exists, and releases them once its write ends. `threaded`: every
// device gathers first and the writes run at once on the pool.
std::vector<OutputExport> ExportOutputs(const std::vector<Device*>& devices, bool threaded);

// "Output <name> exported successfully to <file>." (without " to <file>" when the writer
// named none).
std::string ExportSuccessLine(const char* deviceName, const OutputExport& written);
// "Output <name> FAILED to export." with the file and the reason when they are known.
std::string ExportFailureLine(const char* deviceName, const OutputExport& failed);

} // namespace Tellurix
