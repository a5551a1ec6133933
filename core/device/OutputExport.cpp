/*
 * Runs output devices' writers over inputs that are already built and reports one result per
 * device. Gathering settles the outcome when there is nothing to write, and only a device that
 * passes it gets its output pointer set, which is what lets the write step act. Threaded, the
 * gathering is finished on the calling thread before the first write starts, so the packets of all
 * exporting devices are held together. Otherwise each device gathers, writes and releases before
 * the next one begins.
 */
#include "core/device/OutputExport.h"

#include <exception>

#include "core/TXException.h"
#include "core/device/Output.h"
#include "core/device/ThreadHelper.h"
#include "core/platform/Paths.h"

namespace Tellurix {

namespace {

struct PendingExport {
    Output* output = nullptr;   // null: nothing to write
    PacketList list;
    OutputExport done;
};

// A null device fails the cast and keeps the default NotExporting result.
void GatherExport(Device* d, PendingExport& e) {
    auto* output = dynamic_cast<Output*>(d);
    if (!output || !d->IsEnabled() || !output->ShouldWrite(0)) return;
    e.done.result = OutputExportResult::NoInput;
    try {
        d->GetBuiltInputs(e.list);
    } catch (const std::exception& x) {
        // A packet that cannot be paged in leaves nothing to write from.
        e.list = PacketList();
        e.done.result = OutputExportResult::Failed;
        e.done.why = DescribeException(x);
        return;
    }
    if (!e.list.Get(0)) {
        e.list = PacketList();
        return;
    }
    // Set last, so that the early returns above leave it null and WriteExport skips the entry.
    e.output = output;
}

void WriteExport(PendingExport& e) {
    if (!e.output) return;
    try {
        e.done.result = e.output->WriteList(e.list, &e.done.file, &e.done.why) ? OutputExportResult::Written
                                                                               : OutputExportResult::Failed;
    } catch (const std::exception& x) {
        // A writer that throws failed like one that answers false.
        e.done.result = OutputExportResult::Failed;
        e.done.why = DescribeException(x);
    }
    e.list = PacketList();   // the packets go as soon as their file is written
}

} // namespace

std::vector<OutputExport> ExportOutputs(const std::vector<Device*>& devices, bool threaded) {
    std::vector<PendingExport> pending(devices.size());
    if (threaded && devices.size() > 1) {
        for (size_t i = 0; i < devices.size(); ++i) GatherExport(devices[i], pending[i]);
        // Each item touches only its own element of pending, which is not resized meanwhile, so
        // the results need no lock.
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
    std::vector<OutputExport> results;
    results.reserve(pending.size());
    for (PendingExport& e : pending) results.push_back(std::move(e.done));
    return results;
}

std::string ExportSuccessLine(const char* deviceName, const OutputExport& written) {
    return "Output " + Paths::Printable(deviceName ? deviceName : "") + " exported successfully" +
           (written.file.empty() ? std::string() : " to " + Paths::Printable(written.file)) + ".";
}

// With file "a.tif", the reason "disk full" gives "... FAILED to export. a.tif: disk full", while
// "cannot write a.tif: disk full" is added as it is, so the name is not told twice.
std::string ExportFailureLine(const char* deviceName, const OutputExport& failed) {
    std::string line = "Output " + Paths::Printable(deviceName ? deviceName : "") + " FAILED to export.";
    // The writers' reasons mostly name the file already ("cannot write <file>: <reason>").
    if (!failed.file.empty() && failed.why.find(Paths::Printable(failed.file)) == std::string::npos)
        line += " " + Paths::Printable(failed.file) + ":";
    if (!failed.why.empty()) line += " " + failed.why;
    return line;
}

} // namespace Tellurix
