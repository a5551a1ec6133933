#include "build/automation/AutomationEngine.h"

#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "build/PreviewEngine.h"
#include "build/automation/AutomationScalar.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Output.h"
#include "core/device/OutputExport.h"
#include "core/device/ThreadHelper.h"
#include "core/device/PacketList.h"
#include "core/io/BinaryStream.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "core/world/BuildResultSet.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorld.h"
#include "core/world/ExtentRecords.h"

using tinyxml2::XMLElement;
using Tellurix::Numbers::Format;

namespace {

std::atomic<AutomationEngine*> gRunningEngine{nullptr};

// Thrown through the blocks when an error ends the script run (after its report line).
struct ScriptAborted {};

bool NameIs(const XMLElement* e, const char* name) { return strcasecmp(e->Name(), name) == 0; }

std::string Attr(const XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? v : "";
}

// scanf-like reading of a text in the C locale: a conversion skips leading blanks, a blank in
// the format matches any run of blanks (also none), any other character matches itself.
class Scan {
public:
    explicit Scan(const char* text) : p(text ? text : "") {}
    bool Int(int& out) {
        SkipBlanks();
        size_t used = 0;
        long v = Tellurix::Numbers::ParseLong(p, &used);
        if (used == 0) return false;
        p += used;
        out = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
        return true;
    }
    bool Double(double& out) {
        SkipBlanks();
        size_t used = 0;
        double v = Tellurix::Numbers::ParseDouble(p, &used);
        if (used == 0) return false;
        p += used;
        out = v;
        return true;
    }
    bool Float(float& out) {
        double d = 0.0;
        if (!Double(d)) return false;
        out = static_cast<float>(d);
        return true;
    }
    bool Literal(char c) {
        if (*p != c) return false;
        ++p;
        return true;
    }
    void SkipBlanks() {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    }

private:
    const char* p;
};

bool ParseIntAttr(const XMLElement* e, const char* name, int& out) {
    const char* v = e->Attribute(name);
    return v && Scan(v).Int(out);
}

// An integer value within [lo, hi]. It reads as "%d" reads it, and its range is that of the
// number as written, so that "1e9" is a billion, not 1.
enum class Ranged { Absent, Ok, Outside };
Ranged ReadRanged(const char* text, int lo, int hi, int& out, std::string& written) {
    int value = 0;
    if (!text || !Scan(text).Int(value)) return Ranged::Absent;
    double number = value;
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.' || *p == 'e' || *p == 'E') Scan(text).Double(number);
    size_t end = std::strlen(text);
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    written.assign(text, end);
    if (!(number >= lo && number <= hi)) return Ranged::Outside;
    out = value;
    return Ranged::Ok;
}

bool ParseFour(const char* text, float v[4]) {
    Scan s(text);
    for (int i = 0; i < 4; ++i)
        if (!s.Float(v[i])) return false;
    return true;
}

// A usable extent rectangle in world units: finite corners, sides no shorter than the
// project settings allow.
bool UsableRect(const float v[4]) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(v[i])) return false;
    return v[2] - v[0] >= Tellurix::kMinExtentSide && v[3] - v[1] >= Tellurix::kMinExtentSide;
}

// Gives the extent the rectangle (world units, as the node wrote it in `written`); else the
// reason, and the extent stays.
std::string TakeRect(Tellurix::RenderExtent& extent, int index, const float v[4], const XMLElement* node,
                     const char* what, const std::string& written) {
    if (!UsableRect(v))
        return Format("line %d: the %s (%s) of render extent %d is no rectangle of finite sides of at least %g",
                      node->GetLineNum(), what, written.c_str(), index, double(Tellurix::kMinExtentSide));
    extent.x0 = v[0];
    extent.y0 = v[1];
    extent.x1 = v[2];
    extent.y1 = v[3];
    return std::string();
}

std::string Corners(const float v[4]) {
    return Format("%g %g %g %g", double(v[0]), double(v[1]), double(v[2]), double(v[3]));
}

float KmPerWorldUnit() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    float km = ga && ga->app ? ga->app->GetKmPerWorldUnit() : 8.0f;
    return km > 0.0f ? km : 8.0f;
}

Tellurix::RenderExtent& ExtentAt(DeviceWorld* w, int index) {
    if (index < 0 || index >= w->ExtentCount()) index = 0;
    return w->extents[static_cast<size_t>(index)];
}

int ExtentIndex(DeviceWorld* w, int index) { return (index < 0 || index >= w->ExtentCount()) ? 0 : index; }

std::string FullPath(const std::string& file) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    return ec ? file : full.string();
}

std::string FolderOfFullPath(const std::string& file) {
    std::string text = FullPath(file);
    size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? text : text.substr(0, cut + 1);
}

// Marks the device and everything downstream of it stale, in its own world and, for a
// device inside a macro, the macro and everything downstream of it in each outer world.
void MarkStale(Device* device) {
    for (Device* d = device; d && d->GetWorld();) {
        DeviceWorld* w = d->GetWorld();
        w->Falsify(d);
        Tellurix::ContainerDeviceInterface* owner = w->GetOwner();
        d = owner ? owner->GetContainerDevice() : nullptr;
    }
}

// Every automation scalar that reads the variable (any variable for null), inner worlds too.
void MarkScalarsStale(DeviceWorld* w, const char* name, int depth = 0) {
    if (!w || depth > 64) return;
    std::vector<Device*> list = w->devices;
    for (Device* d : list) {
        if (auto* s = dynamic_cast<AutomationScalar*>(d)) {
            if (!name || s->variableName == name) MarkStale(s);
        } else if (Tellurix::ContainerDeviceInterface* c = Tellurix::GetContainerInterface(d)) {
            MarkScalarsStale(c->GetInnerWorld(), name, depth + 1);
        }
    }
}

// Puts the world's save-memory setting back once a script build is over.
class SaveMemoryScope {
public:
    explicit SaveMemoryScope(DeviceWorld* w) : world(w), saved(w->saveMemory) { w->saveMemory = 1; }
    ~SaveMemoryScope() { world->saveMemory = saved; }

private:
    DeviceWorld* world;
    int32_t saved;
};

class RunningScope {
public:
    explicit RunningScope(AutomationEngine* e) : previous(gRunningEngine.exchange(e)) {}
    ~RunningScope() { gRunningEngine.store(previous); }

private:
    AutomationEngine* previous;
};

constexpr const char* kCancelled = "Script File Cancelled by User Request";

} // namespace

// ---- the engine ------------------------------------------------------------------------------

AutomationEngine::AutomationEngine() = default;

AutomationEngine::~AutomationEngine() {
    AutomationEngine* self = this;
    gRunningEngine.compare_exchange_strong(self, nullptr);
}

void AutomationEngine::SetMessageCallback(MessageCallback cb, void* data) {
    callback = cb;
    userData = data;
}

AutomationEngine* AutomationEngine::FindActive() {
    if (auto* doc = dynamic_cast<Tellurix::AutomationDocument*>(Tellurix::GetDocument()))
        if (AutomationEngine* e = doc->GetAutomationEngine()) return e;
    return gRunningEngine.load();
}

bool AutomationEngine::Report(const std::string& text) {
    return callback ? callback(userData, text.c_str()) : false;
}

void AutomationEngine::Failure(const std::string& text) {
    hadErrors = true;
    Report(text);
}

DeviceWorld* AutomationEngine::MainWorld() const {
    DeviceWorld* w = document ? document->GetMainWorld() : nullptr;
    if (!w) throw Tellurix::TXException("The automation engine has no document with a world.");
    return w;
}

// ---- variables -------------------------------------------------------------------------------

void AutomationEngine::SetVariable(const char* name, float value) {
    if (!name) return;
    bool changed = true;
    {
        std::lock_guard<std::mutex> g(variableLock);
        auto [it, added] = variableIndex.try_emplace(name, variables.size());
        if (added) {
            variables.push_back({name, value});
        } else {
            float& stored = variables[it->second].value;
            changed = std::memcmp(&stored, &value, sizeof value) != 0;
            stored = value;
        }
    }
    if (changed && document) MarkScalarsStale(document->GetMainWorld(), name);
}

float AutomationEngine::GetVariable(const char* name) {
    float value = 0.0f;
    if (name) {
        std::lock_guard<std::mutex> g(variableLock);
        if (auto it = variableIndex.find(name); it != variableIndex.end()) value = variables[it->second].value;
    }
    if (verbose) Report(Format("Variable '%s' Retrieved with value %f", name ? name : "", static_cast<double>(value)));
    return value;
}

bool AutomationEngine::HasVariable(const char* name) {
    if (!name) return false;
    std::lock_guard<std::mutex> g(variableLock);
    return variableIndex.count(name) != 0;
}

std::vector<AutomationVariable> AutomationEngine::GetVariables() {
    std::lock_guard<std::mutex> g(variableLock);
    return variables;
}

void AutomationEngine::ClearVariables() {
    bool had;
    {
        std::lock_guard<std::mutex> g(variableLock);
        had = !variables.empty();
        variables.clear();
        variableIndex.clear();
    }
    // Scalars that read a variable go back to their defaults.
    if (had && document) MarkScalarsStale(document->GetMainWorld(), nullptr);
}

// ---- script files ----------------------------------------------------------------------------

bool AutomationEngine::RunScriptFile(const char* path) {
    if (!path) return false;
    RunningScope running(this);
    hadErrors = false;
    try {
        Report(Format(" ** Beginning script file %s **", path));

        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(path, ec);
        const std::string fullPath = ec ? std::string(path) : full.string();
        const size_t cut = fullPath.find_last_of("\\/");
        scriptFolder = cut == std::string::npos ? fullPath : fullPath.substr(0, cut + 1);
        // Relative names in the script are taken from its folder; the directory stays. A folder
        // that cannot be entered leaves them where they were: the parse below then reports
        // the file that cannot be read.
        if (cut != std::string::npos) {
            const int entered = chdir(scriptFolder.c_str());
            (void)entered;
        }
        verbose = true;

        tinyxml2::XMLDocument xml;
        // A pipe or device given as the script is refused before the parser could wait on it;
        // a file that is not there is reported by the parser as before.
        std::string unreadable;
        FILE* file = Tellurix::Paths::OpenForReading(fullPath, unreadable);
        struct stat st;
        if (!file && ::stat(fullPath.c_str(), &st) == 0) throw Tellurix::TXException(unreadable);
        const tinyxml2::XMLError loaded = file ? xml.LoadFile(file) : xml.LoadFile(fullPath.c_str());
        if (file) std::fclose(file);
        if (loaded != tinyxml2::XML_SUCCESS) {
            std::string text = xml.ErrorName();
            const std::string detail = xml.ErrorStr() ? xml.ErrorStr() : "";
            const size_t at = detail.find("Line number=");
            const size_t colon = at == std::string::npos ? std::string::npos : detail.find(": ", at);
            if (colon != std::string::npos && colon + 2 < detail.size()) text += " (" + detail.substr(colon + 2) + ")";
            throw Tellurix::TXException(Format("XML ERROR : %s. Check syntax at line %d", text.c_str(), xml.ErrorLineNum()));
        }
        XMLElement* root = nullptr;
        for (tinyxml2::XMLNode* n = xml.FirstChild(); n && !root; n = n->NextSibling())
            if (XMLElement* e = n->ToElement(); e && std::strcmp(e->Name(), "automation") == 0) root = e;
        if (!root) throw Tellurix::TXException("File has no <automation> tag");
        const char* version = root->Attribute("version");
        if (!version || (strcasecmp(version, "TXP2") != 0 && strcasecmp(version, "TXP2.0A") != 0))
            throw Tellurix::TXException("Automation script version is not for Tellurix 2.0 Ultrane");

        bool stopped = false;
        try {
            stopped = RunBlock(root->FirstChildElement());
        } catch (const ScriptAborted&) {
            stopped = false;
        }
        Report(" ** Automation script finished! **");
        ClearVariables();
        return stopped;
    } catch (...) {
        hadErrors = true;
        throw;
    }
}

void AutomationEngine::EndScript(const std::string& text) {
    Failure(text);
    throw ScriptAborted{};   // every enclosing block ends; RunScriptFile finishes normally
}

bool AutomationEngine::RangedAttribute(const XMLElement* e, const char* name, const char* what, int lo, int hi,
                                       int& out) {
    std::string written;
    switch (ReadRanged(e->Attribute(name), lo, hi, out, written)) {
    case Ranged::Absent: return false;
    case Ranged::Ok: return true;
    case Ranged::Outside: break;
    }
    EndScript(Format("line %d: the %s (%s) of the %s node lies outside %d to %d", e->GetLineNum(), what, written.c_str(),
                     e->Name(), lo, hi));
}

bool AutomationEngine::RunBlock(XMLElement* first) {
    for (XMLElement* e = first; e; e = e->NextSiblingElement()) {
        bool stop = false;
        if (NameIs(e, "section")) {
            const char* enable = e->Attribute("enable");
            const std::string name = Attr(e, "name");
            if (enable && (std::strcmp(enable, "no") == 0 || std::strcmp(enable, "false") == 0)) {
                Report(Format("[Skipping Section: %s]", name.c_str()));
                continue;
            }
            Report(Format("[Section: %s]", name.c_str()));
            stop = RunBlock(e->FirstChildElement());
        } else if (NameIs(e, "load")) {
            const char* file = e->Attribute("file");
            const std::string shown = file ? file : "";
            // The line says why, as opening the same world directly does.
            auto failed = [&](const std::string& why) {
                EndScript(Format("FAILED loading world file: %s (%s)", shown.c_str(), why.c_str()));
            };
            if (!file) failed("the load tag names no file");
            if (!document) failed("no document to load it into");
            std::ifstream in;
            std::string why;
            // A pipe or device named as the world is refused before anything waits on it.
            if (!Tellurix::Paths::OpenForReading(in, FullPath(file), why)) failed(why);
            bool loaded = false;
            try {
                loaded = document->LoadWorld(in, FolderOfFullPath(file));
            } catch (const Tellurix::WorldLoadFailure& failure) {
                if (!failure.Detail().empty()) Report(Tellurix::WorldLoadFailure::Reason(FullPath(file), failure.Detail()));
                throw;
            }
            if (!loaded) failed(Tellurix::WorldLoadFailure::kNotAWorld);
            stop = Report(Format("Loaded world file: %s", file));
        } else if (NameIs(e, "save")) {
            const char* file = e->Attribute("file");
            const std::string shown = file ? file : "";
            DeviceWorld* w = document ? document->GetMainWorld() : nullptr;
            auto failed = [&](const std::string& why) {
                EndScript(Format("FAILED saving world file: %s (%s)", shown.c_str(), why.c_str()));
            };
            Tellurix::Paths::FileReplacer replacer;
            if (!file) failed("the save tag names no file");
            if (!w) failed("no document to save");
            if (!replacer.Open(file)) failed(replacer.Error());
            const std::string oldFolder = w->pathFolder;
            if (w->useWorldFileFolder) w->pathFolder = FolderOfFullPath(file);
            // The record goes to memory first, so a failed save leaves the old file whole.
            std::ostringstream buffer(std::ios::binary);
            Tellurix::BinaryWriter writer(buffer);
            bool saved = w->Save(writer) && writer.Flush();
            if (saved) {
                const std::string bytes = buffer.str();
                saved = replacer.Write(bytes.data(), bytes.size()) && replacer.Commit();
            }
            if (!saved) {
                replacer.SetError("the world record could not be written");
                const std::string why = replacer.Error();
                replacer.Discard();
                w->pathFolder = oldFolder;
                failed(why);
            }
            stop = Report(Format("Saved world file: %s", file));
        } else if (NameIs(e, "build")) {
            stop = RunBuild(e);
        } else if (NameIs(e, "output")) {
            stop = RunOutput();
        } else if (NameIs(e, "modify")) {
            ModifyWorld(e);
        } else if (NameIs(e, "echo")) {
            stop = Report(Attr(e, "text"));
        } else if (NameIs(e, "verbose")) {
            int value = 0;
            if (ParseIntAttr(e, "value", value)) {
                verbose = value != 0;
                if (value != 0) Report("Turned verbose reporting on!");
            }
            continue;
        } else if (NameIs(e, "variables")) {
            ReadVariables(e);
        } else {
            EndScript(Format("line %d: Encountered unknown command tag (%s) within session block", e->GetLineNum(),
                             e->Name()));
        }
        if (stop) {
            Report(kCancelled);
            return true;
        }
    }
    return false;
}

bool AutomationEngine::RunBuild(XMLElement* e) {
    DeviceWorld* w = MainWorld();
    BuildEngine* engine = document->GetBuildEngine();
    if (!engine) throw Tellurix::TXException("The automation engine's document has no build engine.");
    const bool tiled = Attr(e, "mode") == "tiled";
    {
        engine->threadsAllowed = document->AllowDeviceThreading();
        SaveMemoryScope saveMemory(w);
        const int extent = ExtentIndex(w, w->activeExtent);
        const char* extentName = ExtentAt(w, extent).name;
        if (tiled) {
            if (PreviewEngine* previews = document->GetPreviewEngine()) previews->RequestRebuild();
            Report(Format("Beginning tiled build of extent %d : %s", extent, extentName));
            engine->StartTiledBuild(w, &progress);   // drops the results of earlier builds itself
        } else {
            Report(Format("Beginning regular world build of extent %d : %s", extent, extentName));
            engine->StartBuild(w, nullptr, &progress);
        }
        // The last worker's leaving wakes the wait; the interval only bounds each wait.
        while (!engine->IsFinished()) engine->WaitForWorkersFor(pollInterval);
        if (progress.done)
            for (Device* d : w->devices) d->OnBuildEnding(tiled);
        engine->Stop();
    }
    if (engine->AnyFailure()) {
        const BuildOutcome outcome = engine->GetOutcome();
        const std::string cause = engine->GetFailureText();
        Failure("Build FAILED: " + outcome.status + (cause.empty() ? "" : " (" + cause + ")"));
    }
    return Report(BuildDurationText(engine->elapsedMs));
}

std::string AutomationEngine::BuildDurationText(uint32_t ms) {
    // In 64 bits: a duration near the top of the tick range must not wrap to 0 s.
    const uint64_t seconds = (uint64_t(ms) + 999u) / 1000u;
    const uint64_t minutes = seconds / 60u;
    return Format("Build completed in %um %us", unsigned(minutes), unsigned(seconds - 60u * minutes));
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
            stop = Report(Format("Output %s is not set to export in this build.", devices[i]->GetName()));
            break;
        case Tellurix::OutputExportResult::NoInput:
            // An unlinked output has nothing to say; a linked one says that its input gave nothing.
            if (devices[i]->InputCount() > 0 && devices[i]->inputs[0]->GetConnectedPort())
                stop = Report(Format("Output %s not exported: nothing was built at its input.", devices[i]->GetName()));
            break;
        case Tellurix::OutputExportResult::Written:
            stop = Report(Format("Output %s exported successfully.", devices[i]->GetName()));
            break;
        case Tellurix::OutputExportResult::Failed:
            hadErrors = true;
            stop = Report(Tellurix::ExportFailureLine(devices[i]->GetName(), results[i]));
            break;
        }
    }
    return stop;
}

// ---- modify blocks ---------------------------------------------------------------------------

bool AutomationEngine::ModifyWorld(XMLElement* modify) {
    DeviceWorld* w = MainWorld();
    for (XMLElement* e = modify->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (NameIs(e, "world")) {
            int value = 0;
            if (ParseIntAttr(e, "use_extents", value)) w->SetActiveExtent(value);
            if (RangedAttribute(e, "res", "resolution", Tellurix::kMinExtentResolution, Tellurix::kMaxExtentResolution,
                                value)) {
                w->GetActiveExtent().resolution = value;
                w->InvalidateResultSet(-1);
                if (verbose) Report(Format("Set World Extent %d to resolution: %d", w->activeExtent, value));
            }
            for (XMLElement* x = e->FirstChildElement("extent"); x; x = x->NextSiblingElement("extent"))
                ModifyWorldExtent(x, w);
        } else if (NameIs(e, "extent")) {
            ModifyExtent(e);
        } else if (NameIs(e, "tile")) {
            ModifyTile(e, w);
        } else if (NameIs(e, "enable")) {
            EnableDevices(e, w, true);
        } else if (NameIs(e, "disable")) {
            EnableDevices(e, w, false);
        } else {
            throw Tellurix::TXException(Format("line %d: Encountered unknown command tag (%s) within modify block",
                                               e->GetLineNum(), e->Name()));
        }
    }
    return false;
}

bool AutomationEngine::ModifyExtent(XMLElement* e) {
    DeviceWorld* w = MainWorld();
    int index = 0;
    if (!ParseIntAttr(e, "index", index)) {
        Report(Format("Ln %d: Render Extent index not specified within modify block", e->GetLineNum()));
        return false;
    }
    index = ExtentIndex(w, index);
    Tellurix::RenderExtent& extent = ExtentAt(w, index);
    bool areaChanged = false;
    for (XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (NameIs(c, "location")) {
            float v[4];
            if (!ParseFour(c->GetText(), v)) {
                Report("Malformed location format string in Modify Renderextents block");
                continue;
            }
            const float km = KmPerWorldUnit();
            const float world[4] = {v[0] / km, v[1] / km, v[2] / km, v[3] / km};
            if (const std::string why = TakeRect(extent, index, world, c, "location", Corners(v) + " km"); !why.empty())
                EndScript(why);
            areaChanged = true;
            if (verbose)
                Report(Format("Set World Extent %d region: (%.2fkm, %.2fkm, %.2fkm, %.2fkm)", index, double(v[0]),
                              double(v[1]), double(v[2]), double(v[3])));
        } else if (NameIs(c, "resolution")) {
            int r = 0;
            std::string written;
            const Ranged read = ReadRanged(c->GetText(), Tellurix::kMinExtentResolution, Tellurix::kMaxExtentResolution,
                                           r, written);
            if (read == Ranged::Absent) {
                Report("Malformed resolution string in Modify Renderextents block");
                continue;
            }
            if (read == Ranged::Outside)
                EndScript(Format("line %d: the resolution (%s) of render extent %d lies outside %d to %d", c->GetLineNum(),
                                 written.c_str(), index, Tellurix::kMinExtentResolution, Tellurix::kMaxExtentResolution));
            extent.resolution = r;
            areaChanged = true;
            if (verbose) Report(Format("Set World Extent %d resolution: %d", index, r));
        } else if (NameIs(c, "name")) {
            const char* text = c->GetText();
            if (!text) continue;   // an empty element names nothing
            extent.SetName(text);
            if (verbose) Report(Format("Set World Extent %d name: %s", index, extent.name));
        }
    }
    // Results built over the active extent no longer match it.
    if (areaChanged && index == ExtentIndex(w, w->activeExtent)) w->InvalidateAll();
    return false;
}

bool AutomationEngine::ModifyWorldExtent(XMLElement* e, DeviceWorld* w) {
    if (!w) w = MainWorld();
    int num = 0;
    if (!ParseIntAttr(e, "num", num)) {
        Report(Format("Warning: extent node at line %d did not specify a 'num' attribute. Ignoring this node..",
                      e->GetLineNum()));
        return false;
    }
    num = ExtentIndex(w, num);
    Tellurix::RenderExtent& extent = ExtentAt(w, num);
    bool areaChanged = false;
    if (XMLElement* region = e->FirstChildElement("region")) {
        const float f = Attr(region, "units") == "km" ? 0.125f : 1.0f;
        float v[4];
        if (ParseFour(region->GetText(), v)) {
            for (float& c : v) c *= f;
            if (const std::string why = TakeRect(extent, num, v, region, "region", Corners(v)); !why.empty())
                EndScript(why);
            areaChanged = true;
            if (verbose)
                Report(Format("Set World Extent %d to region: (%f, %f, %f, %f)", num, double(v[0]), double(v[1]),
                              double(v[2]), double(v[3])));
        } else {
            Report(Format("Warning: region node at line %d did not specify four numbers. Ignoring it.",
                          region->GetLineNum()));
        }
    }
    int res = 0;
    if (RangedAttribute(e, "res", "resolution", Tellurix::kMinExtentResolution, Tellurix::kMaxExtentResolution, res)) {
        extent.resolution = res;
        areaChanged = true;
        if (verbose) Report(Format("Set World Extent %d to resolution: %d", num, res));
    }
    if (areaChanged && num == ExtentIndex(w, w->activeExtent)) w->InvalidateAll();
    return false;
}

void AutomationEngine::ModifyTile(XMLElement* e, DeviceWorld* w) {
    int value = 0;
    if (ParseIntAttr(e, "use_extents", value)) {
        w->SetActiveExtent(value);
        if (verbose) Report(Format("Set active render extent to %d", w->activeExtent));
    }
    Tellurix::TiledBuildData& tiles = w->GetActiveExtent().tiledData;
    if (RangedAttribute(e, "res", "tile resolution", Tellurix::kMinExtentResolution, Tellurix::kMaxExtentResolution,
                        value)) {
        tiles.tileResolution = value;
        if (verbose) Report(Format("Set tile resolution to %d", value));
    }
    if (RangedAttribute(e, "number", "number of tiles", 1, Tellurix::kMaxTilesPerSide, value)) {
        tiles.tilesX = value;
        tiles.tilesY = value;
        tiles.selection.Resize(value, value);
        if (verbose) Report(Format("Set number of tiles to %d x %d", value, value));
    }
    XMLElement* set = e->FirstChildElement("tileset");
    if (!set) return;
    Tellurix::TileSelectionContainer& selection = tiles.selection;
    if (ParseIntAttr(set, "default", value))
        selection.SetRange(Tellurix::TileRect{0, 0, selection.CountX() - 1, selection.CountY() - 1}, value != 0);
    for (XMLElement* c = set->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const bool isLoc = std::strcmp(c->Name(), "loc") == 0;
        if (!isLoc && std::strcmp(c->Name(), "area") != 0) continue;
        tiles.options |= Tellurix::TiledCommonData::kOptionSelectedOnly | Tellurix::TiledCommonData::kOptionPartialEdges;
        int enabled = 1;
        ParseIntAttr(c, "enabled", enabled);
        Scan s(c->GetText());
        if (isLoc) {
            int x = 0, y = 0;
            if (!(s.Int(x) && s.Literal(',') && s.Int(y))) {
                Report(Format("Warning: tile modification node at line %d specified an invalid coordinate pair.\n"
                              "  Should be specified as: '<loc>XVAL YVAL</loc>'.",
                              c->GetLineNum()));
            } else if (x < 0 || y < 0 || x >= selection.CountX() || y >= selection.CountY()) {
                Report(Format("Warning: tile modification node at line %d specified tile (%d,%d) outside the %d x %d "
                              "tile grid. Ignoring it.",
                              c->GetLineNum(), x, y, selection.CountX(), selection.CountY()));
            } else {
                selection.Set(x, y, enabled != 0);
                if (verbose) Report(Format("Set tile (%d,%d) to state: %d", x, y, enabled));
            }
        } else {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            bool ok = s.Int(x0) && s.Literal(',') && s.Int(y0);
            if (ok) {
                s.SkipBlanks();
                ok = s.Int(x1) && s.Literal(',') && s.Int(y1);
            }
            if (!ok) {
                Report(Format("Warning: region modification node at line %d specified an invalid coordinate pair.\n"
                              "  Should be specified as: '<region>X0 Y0 X1 Y1</region>'.",
                              c->GetLineNum()));
            } else {
                selection.SetRange(Tellurix::TileRect{x0, y0, x1, y1}, enabled != 0);
                if (verbose) Report(Format("Set tiled area (%d,%d)..(%d, %d) to state: %d", x0, y0, x1, y1, enabled));
            }
        }
    }
}

void AutomationEngine::EnableDevices(XMLElement* e, DeviceWorld* w, bool enable) {
    const uint8_t v = enable ? 1 : 0;
    auto set = [&](Device* d) {
        if (d->enabled == v) return;
        d->enabled = v;
        // A device switched on or off changes what everything downstream of it builds.
        MarkStale(d);
    };
    if (const char* group = e->Attribute("group")) {
        for (const DeviceGroup& g : w->groups) {
            if (g.name != group) continue;
            DeviceGroup box = g;
            box.Normalize();
            IntRect rect;
            rect.x = static_cast<int32_t>(std::floor(box.x0));
            rect.y = static_cast<int32_t>(std::floor(box.y0));
            rect.width = static_cast<int32_t>(std::ceil(box.x1)) - rect.x;
            rect.height = static_cast<int32_t>(std::ceil(box.y1)) - rect.y;
            for (Device* d : w->DevicesInRect(rect)) set(d);
            if (verbose) Report(Format(enable ? "Enabled all devices in group: %s" : "Disabled all devices in group: %s", group));
        }
        return;
    }
    if (const char* name = e->Attribute("device")) {
        std::vector<Device*> list = w->devices;
        for (Device* d : list) {
            if (std::strcmp(d->GetName(), name) != 0) continue;
            set(d);
            if (verbose) Report(Format(enable ? "Enabled device: %s" : "Disabled device: %s", name));
        }
        return;
    }
    if (!enable)
        throw Tellurix::TXException(
            Format("line %d: Encountered unknown command tag (%s) within disable block", e->GetLineNum(), e->Name()));
}

// ---- variables blocks ------------------------------------------------------------------------

bool AutomationEngine::ReadVariables(XMLElement* block) {
    for (XMLElement* e = block->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!NameIs(e, "var")) {
            Failure(Format("line %d: Encountered unknown command tag (%s) within Variables block", e->GetLineNum(),
                           e->Name()));
            return false;
        }
        const char* name = e->Attribute("name");
        if (!name) {
            Report(Format("Warning: var node at line %d did not specify a 'name' attribute. Ignoring it.", e->GetLineNum()));
            continue;
        }
        double value = 0.0;
        if (const char* text = e->Attribute("value"); !(text && Scan(text).Double(value))) value = 0.0;
        const float f = static_cast<float>(value);
        if (!std::isfinite(f))
            EndScript(Format("line %d: the value (%s) of variable %s is not a finite number", e->GetLineNum(),
                             Attr(e, "value").c_str(), name));
        if (verbose) Report(Format("Found variable: %s with value %f", name, double(f)));
        SetVariable(name, f);
    }
    return false;
}

// ---- build progress --------------------------------------------------------------------------

void AutomationEngine::AutomationProgress::DeviceFinished(Device* device) {
    if (device) engine->Report(Format(" Built device %s", device->GetName()));
}

void AutomationEngine::AutomationProgress::BuildStarting() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->Log(0, "Automation Build Starting");
    Tellurix::AutomationDocument* doc = engine->document;
    if (DeviceWorld* w = doc ? doc->GetMainWorld() : nullptr)
        for (Device* d : w->devices) d->OnBuildStarting(tiled);
}

void AutomationEngine::AutomationProgress::BuildEnding() { done = true; }

void AutomationEngine::AutomationProgress::TileBuilt(Coord tile) {
    engine->Report(Format(" Built tile (%d, %d)", tile.x, tile.y));
}

void AutomationEngine::AutomationProgress::TileMerged(Coord tile) {
    engine->Report(Format(" Merged tile (%d, %d)", tile.x, tile.y));
}
