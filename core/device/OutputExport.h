#pragma once
// Writing the files of output devices from the inputs of the last normal build: the loop
// shared by the script engine's output step and the output manager.
#include <vector>

class Device;

namespace Tellurix {

enum class OutputExportResult {
    NotExporting,   // disabled, not an output, or not written in a normal build
    NoInput,        // no packet at the first input in the main results
    Written,
    Failed,         // the writer answered false or threw
};

// One result per device, in order. Each exporting device gathers its built inputs, writes
// them when the first exists, and releases them once its write ends. `threaded`: every
// device gathers first and the writes run at once on the pool.
std::vector<OutputExportResult> ExportOutputs(const std::vector<Device*>& devices, bool threaded);

} // namespace Tellurix
