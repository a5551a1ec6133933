// The output device base: what its build collects, its preview, and its write command.
#include "core/device/Output.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/device/OutputExport.h"
#include "core/packet/TXGridPacket.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

// The buffer must hold Width() cells of the source's type: colour cells for a bitmap, single
// floats for anything else.
void GridRowSource::RowInto(int32_t y, void* to) {
    const size_t cell = GetType() == PACKET_BITMAP ? sizeof(rgb96_data_element) : sizeof(float);
    std::memcpy(to, Row(y), static_cast<size_t>(Width()) * cell);
}

// Gives the grid a unit square as its extents, so only the cell counts carry information.
WorldArea GridRowSource::GetArea() const {
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(Width(), Height());
    return a;
}

namespace {

const char kCommandName[] = "Write Output to Disk";
const char kBuildFirst[] = "The world must be built before you can export your terrain.\n Would you like to do so now?";
const char kWritten[] = "File written successfully!";
const char kWriterFailed[] = "Error saving the File: File Exporter Error";
const char kNoInput[] = "Error saving the File: Device built but no output buffer contents found";
const char kExportError[] = "Error during export:\n";
const char kNoMemory[] = "Not enough system memory remaining to form output file.";

void Log(const std::string& text) {
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->Log(0, text.c_str());
}

// The count comes first, as packets[0] must not be read in an empty list.
bool HasFirstPacket(const PacketList& list) { return list.Count() > 0 && list.packets[0] && list.Get(0); }

} // namespace

// Answers false whatever the base's edit returned.
bool Output::EditParameters() {
    Device::EditParameters();
    return false;
}

const char* Output::GetCommandName(int i) const { return i == 0 ? kCommandName : nullptr; }

// Fills neither string, so the caller learns only whether the write succeeded.
bool Output::WriteList(PacketList& list, std::string*, std::string*) { return Write(list); }

bool Output::AcceptsMergedGrid(int64_t width, int64_t height, int, std::string* why) const {
    // Both sides are bounded before they are multiplied, which keeps the product below 2^62 and so
    // within int64_t.
    if (width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX && width * height <= kMaxMergedCells)
        return true;
    if (why) *why = "a grid of " + std::to_string(width) + " x " + std::to_string(height) + " cells is too large to merge";
    return false;
}

int Output::BuildIfNeeded(BuildContext& context) {
    // Tiles hand their packets to the outputs themselves; nothing is read here.
    if (context.tiled) return BUILD_NOT_BUILT;
    // A final build skips this shortcut: an output that is already built must still run Activate,
    // where its file is written.
    if (!context.finalBuild && context.results &&
        context.results->doGetDevice(this).GetState() == RESULT_BUILT)
        return BUILD_ALREADY;
    return Activate(context) ? BUILD_DONE : BUILD_NOT_BUILT;
}

bool Output::Activate(BuildContext& context) {
    PacketList list(this, PacketList::SingleBuild);
    // The inputs come from this device's record in the result set; without a record the slots stay
    // as the list's constructor left them.
    if (DeviceBuildResult* record = context.results ? context.results->FindDevice(this) : nullptr)
        for (int i = 0; i < list.Count(); ++i) list.packets[static_cast<size_t>(i)] = record->GetInput(i);
    if (!HasFirstPacket(list)) return false;

    // BuildIfNeeded has already turned tiled contexts away, so the tiled test here matters to
    // direct callers of Activate.
    if (!context.tiled && context.finalBuild && WritesEveryBuild()) {
        // The build goes on whatever the write gives, but a failed write must not pass unseen.
        Tellurix::OutputExport done;
        // The export record lives outside the try, so a file name filled in before a throw still
        // reaches the log line. Only exceptions derived from std::exception are held back here.
        try {
            done.result = WriteList(list, &done.file, &done.why) ? Tellurix::OutputExportResult::Written
                                                                 : Tellurix::OutputExportResult::Failed;
        } catch (const std::exception& e) {
            done.result = Tellurix::OutputExportResult::Failed;
            done.why = Tellurix::DescribeException(e);
        }
        if (done.result == Tellurix::OutputExportResult::Failed) Log(Tellurix::ExportFailureLine(GetName(), done));
    }

    // The preview is set even after a failed write, since the inputs themselves are good.
    SetOutputView(context, GetFirstPacket(list));
    context.ProgressRaw(this, 100, 0);
    return true;
}

void Output::SetOutputView(BuildContext& context, PacketRef packet) {
    if (!packet) return;
    // The suffix takes 11 characters, so a device name longer than 20 loses the end of it in the
    // cut.
    const std::string text = std::string(GetName()) + " OutputView";
    packet->SetTag(text.c_str());   // cut to 31 characters
    // The packet is moved away here, so the tag has to be set before this.
    context.SetPreviewPacket(this, std::move(packet));
}

// True means that the device was built or that the user agreed to a build, not that the build
// succeeded; the caller must still check for inputs, as RunCommand does. Without a user interface
// the answer counts as no, and no build starts.
bool Output::BuiltOrBuildNow(const char* question) {
    if (world && world->IsBuilt(this, 0)) return true;
    Tellurix::CommonUICore* ui = Tellurix::GetUICore();
    int answer = ui ? ui->MessageBox(question, Tellurix::TX_MB_YESNO | Tellurix::TX_MB_ICONQUESTION) : Tellurix::TX_IDNO;
    if (answer != Tellurix::TX_IDYES) return false;
    // Returns once the build is over (the status dialog runs modally).
    if (Tellurix::AppCore* app = Tellurix::GetAppCore()) app->BuildWorld();
    return true;
}

// False only when the user declines the build. A failed write still answers true, and its outcome
// goes into the message.
bool Output::RunCommand(int) {
    if (!BuiltOrBuildNow(kBuildFirst)) return false;
    Tellurix::CommonUICore* ui = Tellurix::GetUICore();
    std::string message;
    // The memory handlers stand before the std::exception one, which would otherwise take
    // std::bad_alloc and lose the plain memory text. The packet list ends with the try block,
    // before the message box opens.
    try {
        PacketList list;
        GetBuiltInputs(list);
        if (HasFirstPacket(list)) message = Write(list) ? kWritten : kWriterFailed;
        else message = kNoInput;
    } catch (const Tellurix::OutOfMemoryException&) {
        message = std::string(kExportError) + kNoMemory;
    } catch (const std::bad_alloc&) {
        message = std::string(kExportError) + kNoMemory;
    } catch (const std::exception& e) {
        // Any other failure says what it was rather than blaming memory.
        message = std::string(kExportError) + Tellurix::DescribeException(e);
    } catch (...) {
        message = std::string(kExportError) + "unknown failure";
    }
    // Without a user interface the outcome goes to the log, so it is not lost.
    if (ui) ui->MessageBox(message.c_str());
    else Log(message);
    return true;
}
