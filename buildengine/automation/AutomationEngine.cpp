// The engine itself: report lines, variables, running a script file and its blocks, and the
// progress of a script build.
#include "buildengine/automation/AutomationEngine.h"

#include <strings.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "buildengine/automation/AutomationInternal.h"
#include "buildengine/automation/AutomationScalar.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorld.h"

using Tellurix::Automation::Attr;
using Tellurix::Automation::FolderOfFullPath;
using Tellurix::Automation::MarkStale;
using Tellurix::Automation::NameIs;
using Tellurix::Automation::Shown;
using Tellurix::Automation::Written;
using tinyxml2::XMLElement;
using Tellurix::Numbers::Format;
using Tellurix::Numbers::WholeRead;

namespace {

// Written by RunningScope and the engine's destructor, and read by FindActive when the document
// gives no engine. It is atomic because automation scalars look the engine up from pool threads.
std::atomic<AutomationEngine*> gRunningEngine{nullptr};

// Thrown through the blocks when an error ends the script run (after its report line).
struct ScriptAborted {};

// Every automation scalar that reads the variable (any variable for null), inner worlds too.
void CollectScalars(DeviceWorld* w, const char* name, std::vector<Device*>& found, int depth) {
    // The walk starts at depth 0, so worlds down to level 64 are searched and anything nested
    // deeper is passed over, which keeps the recursion finite. The null test also covers a
    // container without an inner world.
    if (!w || depth > 64) return;
    for (Device* d : w->Devices()) {
        if (auto* s = dynamic_cast<AutomationScalar*>(d)) {
            if (!name || s->variableName == name) found.push_back(s);
        } else if (Tellurix::ContainerDeviceInterface* c = Tellurix::GetContainerInterface(d)) {
            CollectScalars(c->GetInnerWorld(), name, found, depth + 1);
        }
    }
}

// A null name marks every automation scalar of the world and its inner worlds, as ClearVariables
// needs.
void MarkScalarsStale(DeviceWorld* w, const char* name) {
    std::vector<Device*> scalars;
    CollectScalars(w, name, scalars, 0);
    MarkStale(scalars);
}

// Puts back whatever engine was registered before, not null, so a script run started inside
// another one hands the registration back to the outer engine. Being a destructor's work, this
// also happens when the run ends by an exception.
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
    // The exchange clears the registration only if it still points to this engine; another
    // engine's running script stays registered. It needs a variable it can overwrite on a
    // mismatch, hence the local copy of this.
    AutomationEngine* self = this;
    gRunningEngine.compare_exchange_strong(self, nullptr);
}

// These two fields have no lock, while Report reads them from pool threads during a build, so they
// must not be changed while a script runs.
void AutomationEngine::SetMessageCallback(MessageCallback cb, void* data) {
    callback = cb;
    userData = data;
}

AutomationEngine* AutomationEngine::FindActive() {
    // The document's engine wins over the running one. The cast gives null when the current
    // document is not an AutomationDocument, and the look-up then falls through to the registered
    // engine.
    if (auto* doc = dynamic_cast<Tellurix::AutomationDocument*>(Tellurix::GetDocument()))
        if (AutomationEngine* e = doc->GetAutomationEngine()) return e;
    return gRunningEngine.load();
}

bool AutomationEngine::Report(const std::string& text) {
    // Without a callback the answer is false, so such a run is never stopped by the user. Many
    // callers drop the answer; in RunBlock itself only the echo command turns it into a stop.
    return callback ? callback(userData, text.c_str()) : false;
}

void AutomationEngine::NoteFailure(const std::string& text) {
    // The flag is tested before it is set, so only the first failure of a run is kept;
    // RunScriptFile quotes it in its last line.
    if (!hadErrors) firstFailure = text;
    hadErrors = true;
}

void AutomationEngine::Failure(const std::string& text) {
    NoteFailure(text);
    Report(text);
}

DeviceWorld* AutomationEngine::MainWorld() const {
    DeviceWorld* w = document ? document->GetMainWorld() : nullptr;
    // Callers can use the result without a null test. This is a TXException and not a
    // ScriptAborted, so it leaves RunScriptFile instead of ending the script quietly.
    if (!w) throw Tellurix::TXException("The automation engine has no document with a world.");
    return w;
}

// ---- variables -------------------------------------------------------------------------------

void AutomationEngine::SetVariable(const char* name, float value) {
    if (!name) return;
    bool changed = true;
    {
        std::lock_guard<std::mutex> g(variableLock);
        // The index offered for a new name is the place push_back is about to fill: with two
        // variables stored, the third name gets index 2. Both steps must stay under one lock, or
        // the index could point to another entry.
        auto [it, added] = variableIndex.try_emplace(name, variables.size());
        if (added) {
            variables.push_back({name, value});
        } else {
            float& stored = variables[it->second].value;
            // Compares bits, not values: setting the same NaN again counts as unchanged, while
            // going from 0 to -0 counts as a change.
            changed = std::memcmp(&stored, &value, sizeof value) != 0;
            stored = value;
        }
    }
    // A new name always counts as changed, even with the value 0, because the scalars reading it
    // had no variable until now. The lock is already released, so walking the world does not hold
    // up readers.
    if (changed && document) MarkScalarsStale(document->GetMainWorld(), name);
}

float AutomationEngine::GetVariable(const char* name) {
    float value = 0.0f;
    if (name) {
        // The value is copied under the lock and reported after it is released. The mutex is not
        // recursive, so a callback that asks the engine for a variable would otherwise deadlock.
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
    // Returns a copy made under the lock, so the caller can walk the list while variables go on
    // changing.
    std::lock_guard<std::mutex> g(variableLock);
    return variables;
}

void AutomationEngine::CheckScalarRanges(DeviceWorld* w) {
    // The scalar's value is not clamped, and an input takes it as it is; but a parameter it
    // drives clamps what lies outside the range it maps: an integer parameter takes 0 to 1,
    // one that takes its override raw its own range. A value beyond would build the same
    // world as the nearest end, so the script ends, naming the line that set it.
    std::vector<Device*> scalars;
    CollectScalars(w, nullptr, scalars, 0);
    for (Device* device : scalars) {
        // The cast needs no check, since CollectScalars puts nothing but automation scalars into
        // the list.
        auto* s = static_cast<AutomationScalar*>(device);
        float value = 0.0f;
        {
            std::lock_guard<std::mutex> g(variableLock);
            auto it = variableIndex.find(s->variableName);
            // A scalar whose variable is not set has no script value to check. The lock covers
            // this look-up only, so it is not held when EndScript calls the message callback.
            if (it == variableIndex.end()) continue;
            value = variables[it->second].value;
        }
        auto* out = s->OutputCount() > 0 ? dynamic_cast<OutputPort*>(s->outputs[0]) : nullptr;
        if (!out) continue;
        for (Port* target : out->FanOut()) {
            Device* d = target ? target->GetOwner() : nullptr;
            int index = 0, kind = 0;
            // Only links into parameter ports are checked. FindPort also fills in the index by
            // which the parameter is fetched below.
            if (!d || !d->FindPort(target, &index, &kind) || kind != PK_PARAMETER) continue;
            const Parameter* p = d->GetParameterList().GetParameter(index);
            if (!p) continue;
            float lo = 0.0f, hi = 1.0f;
            if (p->type == PT_FLOAT) {
                // A float parameter is checked only when it takes the override raw and is not
                // exponential; its own minimum and maximum then replace 0 to 1. Other float
                // parameters are skipped.
                if (!(p->flags & PF_RAW_OVERRIDE) || (p->style & PS_EXPONENTIAL)) continue;
                lo = p->minimum.f;
                hi = p->maximum.f;
            } else if (p->type != PT_INTEGER) {
                continue;
            }
            // Both ends are allowed: for an integer parameter 1 passes and 1.5 ends the script. A
            // NaN fails both comparisons and so ends it too.
            if (value >= lo && value <= hi) continue;
            // A variable with no recorded source gets a message without a line number, and its
            // value is printed from the float instead of as written.
            const auto source = variableSource.find(s->variableName);
            const std::string where =
                source == variableSource.end() ? std::string() : Format("line %d: ", source->second.line);
            const std::string written =
                source == variableSource.end() ? Format("%g", double(value)) : source->second.written;
            EndScript(Format("%sthe value (%s) of variable %s lies outside %g to %g, the range in which the automation "
                             "scalar %s drives the parameter %s of %s",
                             where.c_str(), written.c_str(), Tellurix::Paths::Printable(s->variableName).c_str(),
                             double(lo), double(hi), Shown(s).c_str(), Tellurix::Paths::Printable(p->GetName()).c_str(),
                             Shown(d).c_str()));
        }
    }
}

void AutomationEngine::ClearVariables() {
    variableSource.clear();
    bool had;
    {
        std::lock_guard<std::mutex> g(variableLock);
        // Noted before the list is emptied, so clearing an empty set marks nothing stale and
        // causes no needless rebuilding.
        had = !variables.empty();
        variables.clear();
        variableIndex.clear();
    }
    // Scalars that read a variable go back to their defaults.
    if (had && document) MarkScalarsStale(document->GetMainWorld(), nullptr);
}

// ---- script files ----------------------------------------------------------------------------

bool AutomationEngine::RunScriptFile(const char* path) {
    // Returns before any state is touched, so HadErrors still tells of the run before.
    if (!path) return false;
    RunningScope running(this);
    hadErrors = false;
    firstFailure.clear();
    // Forgets the file stamp of an earlier run, so that a save in this script is not judged by a
    // file this script never loaded or saved.
    loaded = {};
    try {
        const std::string given = path;
        Report(Format(" ** Beginning script file %s **", Tellurix::Paths::Printable(given).c_str()));

        std::error_code ec;
        // Must come before EnterFolder, because a relative path is resolved against the current
        // directory. From /work, "jobs/a.trs" gives the full path "/work/jobs/a.trs" and the
        // script folder "/work/jobs/", with its closing slash. If resolving fails, the path is
        // used as given.
        std::filesystem::path full = std::filesystem::absolute(given, ec);
        const std::string fullPath = ec ? given : full.string();
        const size_t cut = fullPath.rfind('/');
        scriptFolder = cut == std::string::npos ? fullPath : fullPath.substr(0, cut + 1);
        // Relative names in the script are taken from its folder; the directory stays. The
        // folder is entered as the path names it, and the script opened by its name there, so
        // that a folder whose full text is longer than the system takes still works.
        const size_t givenCut = given.rfind('/');
        std::string why;
        // For "jobs/a.trs" this enters "jobs/" and the file is then opened as "a.trs". A bare file
        // name has no folder to enter and is opened where the process stands.
        if (givenCut != std::string::npos && !Tellurix::Paths::EnterFolder(given.substr(0, givenCut + 1), why))
            throw Tellurix::TXException(why);
        // Each run starts verbose, whatever the last one left; a script turns it off with its own
        // verbose element.
        verbose = true;

        tinyxml2::XMLDocument xml;
        // A pipe or device given as the script is refused before the parser could wait on it;
        // a file that cannot be opened says why, as a world file does.
        FILE* file = Tellurix::Paths::OpenForReading(givenCut == std::string::npos ? given : given.substr(givenCut + 1),
                                                     why, fullPath);
        if (!file) throw Tellurix::TXException(why);
        const tinyxml2::XMLError parsed = xml.LoadFile(file);
        // The parser has read the whole file by now; closing here, before the result is tested,
        // keeps the handle from leaking when an error is thrown.
        std::fclose(file);
        if (parsed != tinyxml2::XML_SUCCESS) {
            std::string text = xml.ErrorName();
            const std::string detail = xml.ErrorStr() ? xml.ErrorStr() : "";
            // Keeps only the parser's specific part, since the name and line are printed
            // separately. From "... Line number=5: XMLElement name=foo" it takes "XMLElement
            // name=foo" and adds it in brackets; with no such part the error name stands alone.
            const size_t at = detail.find("Line number=");
            const size_t colon = at == std::string::npos ? std::string::npos : detail.find(": ", at);
            if (colon != std::string::npos && colon + 2 < detail.size()) text += " (" + detail.substr(colon + 2) + ")";
            throw Tellurix::TXException(Format("XML ERROR : %s. Check syntax at line %d", text.c_str(), xml.ErrorLineNum()));
        }
        XMLElement* root = nullptr;
        // Looks at top-level nodes only and takes the first element named exactly "automation", in
        // lower case; declarations and comments are no elements and are passed over.
        for (tinyxml2::XMLNode* n = xml.FirstChild(); n && !root; n = n->NextSibling())
            if (XMLElement* e = n->ToElement(); e && std::strcmp(e->Name(), "automation") == 0) root = e;
        if (!root) throw Tellurix::TXException("File has no <automation> tag");
        const char* version = root->Attribute("version");
        if (!version || (strcasecmp(version, "TXP2") != 0 && strcasecmp(version, "TXP2.0A") != 0))
            throw Tellurix::TXException("Automation script version is not for Tellurix 2.0 Ultrane");

        bool stopped = false;
        try {
            // EndScript's ScriptAborted is caught just below, so a script ended by a reported
            // error returns false and still gets its closing line. Other exceptions go to the
            // outer handler and skip that line.
            stopped = RunBlock(root->FirstChildElement());
        } catch (const ScriptAborted&) {
            stopped = false;
        }
        // A run that failed says so, with the first failure, in place of the finished line.
        if (hadErrors)
            Report(Format(" ** Automation script failed: %s **", firstFailure.c_str()));
        else
            Report(" ** Automation script finished! **");
        // Comes after the closing report and drops every variable, including those the caller set
        // before the run.
        ClearVariables();
        return stopped;
    } catch (...) {
        // Only the flag is set here; the reason travels in the exception, which is rethrown with
        // its own type.
        hadErrors = true;
        throw;
    }
}

std::vector<std::string> AutomationEngine::FilesUsedBy(const std::string& path) {
    std::vector<std::string> files;
    std::string why;
    FILE* file = Tellurix::Paths::OpenForReading(path, why);
    if (!file) return files;
    tinyxml2::XMLDocument xml;
    const bool parsed = xml.LoadFile(file) == tinyxml2::XML_SUCCESS;
    std::fclose(file);
    if (!parsed) return files;
    const std::string folder = FolderOfFullPath(path);
    std::vector<const XMLElement*> pending;
    for (const XMLElement* e = xml.FirstChildElement(); e; e = e->NextSiblingElement()) pending.push_back(e);
    // Walks the tree with a list instead of recursion, so deep nesting cannot exhaust the stack.
    // The last entry is taken first, so files come out in reverse: siblings loading a and then b
    // give b, a. Names used twice are listed twice.
    while (!pending.empty()) {
        const XMLElement* e = pending.back();
        pending.pop_back();
        // Disabled sections are not told apart, so the files they name are listed although a run
        // would skip them.
        if (const char* name = e->Attribute("file"); name && (NameIs(e, "load") || NameIs(e, "save")))
            files.push_back(Tellurix::Paths::Join(folder, name));
        for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) pending.push_back(c);
    }
    return files;
}

void AutomationEngine::EndScript(const std::string& text) {
    // Call this only beneath RunScriptFile, the one place that catches ScriptAborted; the type is
    // local to this source file, so no other file can catch it by name.
    Failure(text);
    throw ScriptAborted{};   // every enclosing block ends; RunScriptFile finishes normally
}

bool AutomationEngine::RangedInteger(const char* text, int line, const std::string& what, const std::string& of,
                                     int lo, int hi, int& out) {
    // False means only that the text is absent, and `out` is then untouched, so callers set their
    // default first. A bad value never returns: "12" with the range 0 to 10 ends the script.
    if (!text) return false;
    const WholeRead read = Tellurix::Numbers::ReadInteger(text, lo, hi, out);
    if (read == WholeRead::Ok) return true;
    EndScript(Format("line %d: the %s (%s) of %s %s", line, what.c_str(), Written(text).c_str(), of.c_str(),
                     Tellurix::Numbers::IntegerRefusal(read, lo, hi).c_str()));
}

bool AutomationEngine::RangedAttribute(const XMLElement* e, const char* name, const char* what, int lo, int hi,
                                       int& out) {
    return RangedInteger(e->Attribute(name), e->GetLineNum(), what, std::string("the ") + e->Name() + " node", lo, hi,
                         out);
}
bool AutomationEngine::RunBlock(XMLElement* first) {
    // Commands run in document order, and a section runs its children through this same method. A
    // stop in an inner section returns true and so ends each enclosing block as well.
    for (XMLElement* e = first; e; e = e->NextSiblingElement()) {
        bool stop = false;
        if (NameIs(e, "section")) {
            const char* enable = e->Attribute("enable");
            const std::string name = Attr(e, "name");
            // Exactly "no" or "false" skips a section; any other value, even "No" or "0", lets it
            // run, as does a missing attribute.
            if (enable && (std::strcmp(enable, "no") == 0 || std::strcmp(enable, "false") == 0)) {
                Report(Format("[Skipping Section: %s]", name.c_str()));
                continue;
            }
            Report(Format("[Section: %s]", name.c_str()));
            stop = RunBlock(e->FirstChildElement());
        } else if (NameIs(e, "load")) {
            stop = LoadWorldFile(e);
        } else if (NameIs(e, "save")) {
            stop = SaveWorldFile(e);
        } else if (NameIs(e, "build")) {
            stop = RunBuild(e);
        } else if (NameIs(e, "output")) {
            stop = RunOutput();
        } else if (NameIs(e, "modify")) {
            // The result is dropped, so a modify block cannot ask for a stop; it ends the script
            // only by throwing.
            ModifyWorld(e);
        } else if (NameIs(e, "echo")) {
            stop = Report(Attr(e, "text"));
        } else if (NameIs(e, "verbose")) {
            int value = 0;
            // The full int range refuses only text that is no whole number or does not fit an int.
            // Any value but 0 turns reporting on, and a missing attribute leaves the setting
            // alone.
            if (RangedAttribute(e, "value", "value", INT_MIN, INT_MAX, value)) {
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

// ---- build progress --------------------------------------------------------------------------

void AutomationEngine::AutomationProgress::DeviceFinished(Device* device) {
    // A disabled device's build does nothing: no output, no file.
    if (device)
        engine->Report(Format(device->IsEnabled() ? " Built device %s" : " Skipped device %s: it is disabled",
                              Shown(device).c_str()));
}

void AutomationEngine::AutomationProgress::BuildStarting() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->Log(0, "Automation Build Starting");
    Tellurix::AutomationDocument* doc = engine->document;
    // Only the devices of the main world itself are told here; inner worlds are not walked.
    if (DeviceWorld* w = doc ? doc->GetMainWorld() : nullptr)
        for (Device* d : w->Devices()) d->OnBuildStarting(tiled);
}

// Says only that a build ended, not whether it succeeded.
void AutomationEngine::AutomationProgress::BuildEnding() { done = true; }

void AutomationEngine::AutomationProgress::TileBuilt(Coord tile) {
    // The callback's answer is dropped in these progress reports, so answering true to one of them
    // does not stop the script from here.
    engine->Report(Format(" Built tile (%d, %d)", tile.x, tile.y));
}

void AutomationEngine::AutomationProgress::TileMerged(Coord tile) {
    engine->Report(Format(" Merged tile (%d, %d)", tile.x, tile.y));
}
