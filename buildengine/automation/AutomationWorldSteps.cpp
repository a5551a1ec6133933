// The world steps of a script: loading and saving world files, builds and the outputs' export.
#include "buildengine/automation/AutomationEngine.h"

#include <tinyxml2.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "buildengine/PreviewEngine.h"
#include "buildengine/automation/AutomationInternal.h"
#include "core/device/OutputExport.h"
#include "core/io/BinaryStream.h"
#include "core/device/Device.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "core/world/DeviceWorld.h"

using Tellurix::Automation::Attr;
using Tellurix::Automation::ExtentAt;
using Tellurix::Automation::ExtentIndex;
using Tellurix::Automation::FolderOfFullPath;
using Tellurix::Automation::FullPath;
using Tellurix::Automation::NameIs;
using Tellurix::Automation::Shown;
using tinyxml2::XMLElement;
using Tellurix::Numbers::Format;

namespace {

// Puts the world's save-memory setting back once a script build is over.
class SaveMemoryScope {
public:
    explicit SaveMemoryScope(DeviceWorld* w) : world(w), saved(w->fields.saveMemory) { w->fields.saveMemory = 1; }
    ~SaveMemoryScope() { world->fields.saveMemory = saved; }

private:
    DeviceWorld* world;
    int32_t saved;
};

} // namespace

// ---- world files -----------------------------------------------------------------------------

bool AutomationEngine::LoadWorldFile(XMLElement* e) {
    const char* file = e->Attribute("file");
    const std::string shown = Tellurix::Paths::Printable(file ? file : "");
    // The line says why, as opening the same world directly does.
    auto failed = [&](const std::string& why) {
        EndScript(Format("FAILED loading world file: %s (%s)", shown.c_str(), why.c_str()));
    };
    if (!file) failed("the load tag names no file");
    if (!document) failed("no document to load it into");
    std::ifstream in;
    std::string why;
    // A pipe or device named as the world is refused before anything waits on it. The
    // name is opened as written, from the script's folder; the reason gives it in full.
    if (!Tellurix::Paths::OpenForReading(in, file, why, FullPath(file))) failed(why);
    // Read once: the world comes from these bytes, and a later save over the file compares
    // the file with them.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) failed("the file could not be read");
    const Tellurix::Paths::FileStamp stamp = Tellurix::Paths::FileStamp::Of(file, bytes.data(), bytes.size());
    std::istringstream world(bytes, std::ios::binary);
    bool read = false;
    try {
        read = document->LoadWorld(world, FolderOfFullPath(file));
    } catch (const Tellurix::WorldLoadFailure& failure) {
        if (!failure.Detail().empty()) Report(Tellurix::WorldLoadFailure::Reason(FullPath(file), failure.Detail()));
        throw;
    }
    if (!read) failed(Tellurix::WorldLoadFailure::kNotAWorld);
    loaded = stamp;
    return Report(Format("Loaded world file: %s", shown.c_str()));
}

bool AutomationEngine::SaveWorldFile(XMLElement* e) {
    const char* file = e->Attribute("file");
    const std::string shown = Tellurix::Paths::Printable(file ? file : "");
    DeviceWorld* w = document ? document->GetMainWorld() : nullptr;
    auto failed = [&](const std::string& why) {
        EndScript(Format("FAILED saving world file: %s (%s)", shown.c_str(), why.c_str()));
    };
    Tellurix::Paths::FileReplacer replacer;
    if (!file) failed("the save tag names no file");
    if (!w) failed("no document to save");
    // Another writer's change to the file the script loaded is kept unless the script
    // says to overwrite it, as the window asks before it does.
    const char* overwrite = e->Attribute("overwrite");
    const bool mayOverwrite = overwrite && (std::strcmp(overwrite, "yes") == 0 || std::strcmp(overwrite, "true") == 0);
    if (overwrite && !mayOverwrite && std::strcmp(overwrite, "no") != 0 && std::strcmp(overwrite, "false") != 0)
        EndScript(Format("line %d: the overwrite (%s) of the save node is neither yes nor no", e->GetLineNum(),
                         Tellurix::Paths::Printable(overwrite).c_str()));
    if (!mayOverwrite && loaded.ChangedOnDisk(file))
        failed("the file has been changed on disk since the script loaded or saved it; overwrite=\"yes\" on the "
               "save replaces it");
    if (!replacer.Open(file)) failed(replacer.Error());
    const std::string oldFolder = w->fields.pathFolder;
    if (w->fields.useWorldFileFolder) w->fields.pathFolder = FolderOfFullPath(file);
    // The record goes to memory first, so a failed save leaves the old file whole.
    std::ostringstream buffer(std::ios::binary);
    Tellurix::BinaryWriter writer(buffer);
    bool saved = w->Save(writer) && writer.Flush();
    const std::string bytes = saved ? buffer.str() : std::string();
    if (saved) saved = replacer.Write(bytes.data(), bytes.size()) && replacer.Commit();
    if (!saved) {
        replacer.SetError(w->GetRecordError().empty() ? "the world record could not be written" : w->GetRecordError());
        const std::string why = replacer.Error();
        replacer.Discard();
        w->fields.pathFolder = oldFolder;
        failed(why);
    }
    loaded = Tellurix::Paths::FileStamp::Of(file, bytes.data(), bytes.size());
    return Report(Format("Saved world file: %s", shown.c_str()));
}

// ---- builds and outputs ----------------------------------------------------------------------

bool AutomationEngine::RunBuild(XMLElement* e) {
    DeviceWorld* w = MainWorld();
    BuildEngine* engine = document->GetBuildEngine();
    if (!engine) throw Tellurix::TXException("The automation engine's document has no build engine.");
    const bool tiled = Attr(e, "mode") == "tiled";
    CheckScalarRanges(w);
    {
        engine->threadsAllowed = document->AllowDeviceThreading();
        SaveMemoryScope saveMemory(w);
        const int extent = ExtentIndex(w, w->fields.activeExtent);
        const char* extentName = ExtentAt(w, extent).name;
        if (tiled) {
            document->RequestPreviewRebuild();
            Report(Format("Beginning tiled build of extent %d : %s", extent, extentName));
            engine->StartTiledBuild(w, &progress);   // drops the results of earlier builds itself
        } else {
            Report(Format("Beginning regular world build of extent %d : %s", extent, extentName));
            engine->StartBuild(w, nullptr, &progress);
        }
        // The last worker's leaving wakes the wait; the interval only bounds each wait.
        while (!engine->IsFinished()) engine->WaitForWorkersFor(pollInterval);
        if (progress.done)
            for (Device* d : w->Devices()) d->OnBuildEnding(tiled);
        engine->Stop();
    }
    const bool failed = engine->AnyFailure();
    if (failed) {
        const BuildOutcome outcome = engine->GetOutcome();
        const std::string cause = engine->GetFailureText();
        Failure("Build FAILED: " + outcome.status + (cause.empty() ? "" : " (" + cause + ")"));
    }
    return Report(BuildDurationText(engine->elapsedMs, !failed));
}

std::string AutomationEngine::BuildDurationText(uint32_t ms, bool completed) {
    // In 64 bits: a duration near the top of the tick range must not wrap to 0 s.
    const uint64_t seconds = (uint64_t(ms) + 999u) / 1000u;
    const uint64_t minutes = seconds / 60u;
    return Format(completed ? "Build completed in %um %us" : "Build failed after %um %us", unsigned(minutes),
                  unsigned(seconds - 60u * minutes));
}

bool AutomationEngine::RunOutput() {
    DeviceWorld* w = MainWorld();
    bool stop = Report("Exporting data from active outputs");
    // Each output writes its own file from packets it only reads: the writes run at once on
    // the pool, and are reported in the world's order afterwards.
    const std::vector<Device*> devices = w->GetOutputDevices();
    const bool threads = document && document->AllowDeviceThreading();
    const std::vector<Tellurix::OutputExport> results = Tellurix::ExportOutputs(devices, threads);
    for (size_t i = 0; i < devices.size(); ++i) {
        switch (results[i].result) {
        case Tellurix::OutputExportResult::NotExporting:
            stop = Report(Format("Output %s is not set to export in this build.", Shown(devices[i]).c_str()));
            break;
        case Tellurix::OutputExportResult::NoInput:
            // An unlinked output has nothing to say; a linked one says that its input gave nothing.
            if (devices[i]->InputCount() > 0 && devices[i]->inputs[0]->GetConnectedPort())
                stop = Report(Format("Output %s not exported: nothing was built at its input.", Shown(devices[i]).c_str()));
            break;
        case Tellurix::OutputExportResult::Written:
            stop = Report(Tellurix::ExportSuccessLine(devices[i]->GetName(), results[i]));
            break;
        case Tellurix::OutputExportResult::Failed: {
            const std::string line = Tellurix::ExportFailureLine(devices[i]->GetName(), results[i]);
            NoteFailure(line);
            stop = Report(line);
            break;
        }
        }
    }
    return stop;
}
