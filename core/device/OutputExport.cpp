#include "core/device/OutputExport.h"

#include <exception>

#include "core/device/Output.h"
#include "core/device/ThreadHelper.h"

namespace Tellurix {

namespace {

struct PendingExport {
    Output* output = nullptr;   // null: nothing to write
    PacketList list;
    OutputExportResult result = OutputExportResult::NotExporting;
};

void GatherExport(Device* d, PendingExport& e) {
    auto* output = dynamic_cast<Output*>(d);
    if (!output || !d->IsEnabled() || !output->ShouldWrite(0)) return;
    e.result = OutputExportResult::NoInput;
    try {
        d->GetBuiltInputs(e.list);
    } catch (const std::exception&) {
        // A packet that cannot be paged in leaves nothing to write from.
        e.list = PacketList();
        e.result = OutputExportResult::Failed;
        return;
    }
    if (!e.list.Get(0)) {
        e.list = PacketList();
        return;
    }
    e.output = output;
}

void WriteExport(PendingExport& e) {
    if (!e.output) return;
    try {
        e.result = e.output->Write(e.list) ? OutputExportResult::Written : OutputExportResult::Failed;
    } catch (const std::exception&) {
        // A writer that throws failed like one that answers false.
        e.result = OutputExportResult::Failed;
    }
    e.list = PacketList();   // the packets go as soon as their file is written
}

} // namespace

std::vector<OutputExportResult> ExportOutputs(const std::vector<Device*>& devices, bool threaded) {
    std::vector<PendingExport> pending(devices.size());
    if (threaded && devices.size() > 1) {
        for (size_t i = 0; i < devices.size(); ++i) GatherExport(devices[i], pending[i]);
        RunItems(static_cast<int>(pending.size()), true, [&pending](int i) {
            WriteExport(pending[static_cast<size_t>(i)]);
            return true;
        });
    } else {
        for (size_t i = 0; i < devices.size(); ++i) {
            GatherExport(devices[i], pending[i]);
            WriteExport(pending[i]);
        }
    }
    std::vector<OutputExportResult> results;
    results.reserve(pending.size());
    for (const PendingExport& e : pending) results.push_back(e.result);
    return results;
}

} // namespace Tellurix
