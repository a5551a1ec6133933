/*
 * Runs XML automation scripts on a document's world: loading, saving, building, exporting, and
 * changing extents, tiles, devices and variables. RunScriptFile parses the script and passes the
 * root's children to RunBlock, which dispatches each tag in order and calls itself for sections. A
 * true result from RunBlock means that the message callback asked to stop. EndScript reports an
 * error and throws ScriptAborted, which RunScriptFile catches; other exceptions go on to its
 * caller. Failures gather in hadErrors and firstFailure, and variableLock guards the variable list
 * and its index.
 */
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

// The engine whose RunScriptFile is under way, or null. RunningScope sets and restores it, and
// FindActive falls back on it when the document supplies no engine.
std::atomic<AutomationEngine*> gRunningEngine{nullptr};

// Thrown through the blocks when an error ends the script run (after its report line).
struct ScriptAborted {};

// Tags match in any letter case, so Build and build are the same command. Attribute names, and the
// root's automation tag, are compared exactly.
bool NameIs(const XMLElement* e, const char* name) { return strcasecmp(e->Name(), name) == 0; }

// A missing attribute and an empty one look the same in the result. Code that has to tell them
// apart asks the element's Attribute directly and tests for null.
std::string Attr(const XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? v : "";
}

using Tellurix::Numbers::WholeRead;

// The blank-separated words of a text.
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    // A null text, which an empty element gives, yields no words, so ParseFour refuses it by the
    // count without a test of its own.
    std::istringstream in(text ? text : "");
    // The classic locale fixes which characters count as blanks, whatever global locale the
    // program has set.
    in.imbue(std::locale::classic());
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The text as written, without the blanks around it, as a message shows it.
std::string Written(const char* text) {
    std::string t = text ? text : "";
    const size_t first = t.find_first_not_of(" \t\r\n");
    // Text of blanks alone has to leave here: substr throws when its start is npos.
    if (first == std::string::npos) return std::string();
    // The length runs from the first to the last character that is not a blank: for " 12 " they
    // are at 1 and 2, so it is 2 - 1 + 1 = 2.
    return Tellurix::Paths::Printable(t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1));
}

// Four numbers x0 y0 x1 y1, each read whole, and nothing else. A number beyond double range
// reads as infinite, so that the rectangle check refuses it with the value.
bool ParseFour(const char* text, float v[4]) {
    const std::vector<std::string> words = Words(text);
    // The count is exact, so a fifth number is an error and is not silently dropped.
    if (words.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        double d = 0.0;
        const WholeRead read = Tellurix::Numbers::ReadNumber(words[i].c_str(), d);
        // Text that is no number at all fails here; a number that is merely too large goes on as
        // an infinity.
        if (read == WholeRead::NotANumber) return false;
        if (read == WholeRead::Outside) d = words[i][0] == '-' ? -HUGE_VAL : HUGE_VAL;
        v[i] = static_cast<float>(d);
    }
    return true;
}

// A tile "x,y": two integers separated by a comma, each read whole.
bool ParseTile(const std::string& text, int& x, int& y) {
    const size_t comma = text.find(',');
    // The second search starts just after the first comma, so "3,4" passes and "3,4," fails.
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return false;
    return Tellurix::Numbers::ReadInteger(text.substr(0, comma).c_str(), INT_MIN, INT_MAX, x) == WholeRead::Ok &&
           Tellurix::Numbers::ReadInteger(text.substr(comma + 1).c_str(), INT_MIN, INT_MAX, y) == WholeRead::Ok;
}

// A usable extent rectangle in world units: finite corners, sides no shorter than the
// project settings allow.
bool UsableRect(const float v[4]) {
    // Without this test an infinite corner could pass the side check, since infinity minus a
    // finite number is larger than any minimum.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(v[i])) return false;
    return v[2] - v[0] >= Tellurix::kMinExtentSide && v[3] - v[1] >= Tellurix::kMinExtentSide;
}

// Gives the extent the rectangle (world units, as the node wrote it in `written`); else the
// reason, and the extent stays.
std::string TakeRect(Tellurix::RenderExtent& extent, int index, const float v[4], const XMLElement* node,
                     const char* what, const std::string& written) {
    // All four corners are judged before one is stored, so the extent does not end up with a mix
    // of old and new corners.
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

// The guard against a scale of zero or less matters to ModifyExtent, which divides by the result.
// At the fallback of 8, a location of 24 km is 3 world units.
float KmPerWorldUnit() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    float km = ga && ga->app ? ga->app->GetKmPerWorldUnit() : 8.0f;
    return km > 0.0f ? km : 8.0f;
}

// An index outside the list falls back to extent 0, so the world must hold at least one extent.
// The reference points into the world's own list, and changes through it take effect at once.
Tellurix::RenderExtent& ExtentAt(DeviceWorld* w, int index) {
    if (index < 0 || index >= w->ExtentCount()) index = 0;
    return w->fields.extents[static_cast<size_t>(index)];
}

// Gives the number of the extent that ExtentAt would return, and must keep the same fallback: with
// 3 extents, an index of 7 or -1 gives 0. Comparing an edited index with the raw active index
// would miss that case.
int ExtentIndex(DeviceWorld* w, int index) { return (index < 0 || index >= w->ExtentCount()) ? 0 : index; }

// A device's name as a report line shows it.
std::string Shown(Device* d) { return Tellurix::Paths::Printable(d->GetName()); }

// Makes the path absolute against the current directory; the file need not exist. If that fails,
// the text comes back as it was given, so callers get a usable name for a message either way.
std::string FullPath(const std::string& file) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    return ec ? file : full.string();
}

// The separator at the end is kept, so "/maps/a/world" gives "/maps/a/" and a file name can be
// appended directly. Both kinds of slash are recognized.
std::string FolderOfFullPath(const std::string& file) {
    std::string text = FullPath(file);
    size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? text : text.substr(0, cut + 1);
}

// Marks the device and everything downstream of it stale, in its own world and, for a
// device inside a macro, the macro and everything downstream of it in each outer world.
void MarkStale(Device* device) {
    // Each round marks the device in its own world and then climbs to the container device that
    // holds this world. The walk ends at a world without an owner, or at a device that is in no
    // world.
    for (Device* d = device; d && d->GetWorld();) {
        const DeviceWorld* w = d->GetWorld();
        w->Falsify(d);
        Tellurix::ContainerDeviceInterface* owner = w->GetOwner();
        d = owner ? owner->GetContainerDevice() : nullptr;
    }
}

// Every automation scalar that reads the variable (any variable for null), inner worlds too.
void MarkScalarsStale(DeviceWorld* w, const char* name, int depth = 0) {
    // The depth limit bounds the descent into containers nested in containers, and the null test
    // lets a container without an inner world pass.
    if (!w || depth > 64) return;
    std::vector<Device*> list = w->devices;
    for (Device* d : list) {
        if (auto* s = dynamic_cast<AutomationScalar*>(d)) {
            // A null name matches each scalar, which is what ClearVariables needs after it has
            // dropped the whole list.
            if (!name || s->variableName == name) MarkStale(s);
        } else if (Tellurix::ContainerDeviceInterface* c = Tellurix::GetContainerInterface(d)) {
            MarkScalarsStale(c->GetInnerWorld(), name, depth + 1);
        }
    }
}

// Puts the world's save-memory setting back once a script build is over.
class SaveMemoryScope {
public:
    // Saves the setting before switching it to 1. The destructor puts it back on every way out of
    // the build, an exception included, so the world must outlive this object.
    explicit SaveMemoryScope(DeviceWorld* w) : world(w), saved(w->fields.saveMemory) { w->fields.saveMemory = 1; }
    ~SaveMemoryScope() { world->fields.saveMemory = saved; }

private:
    DeviceWorld* world;
    int32_t saved;
};

// Registers an engine as the running one for the length of a script. The previous entry is kept
// and put back, so when one engine's script runs inside another's, the outer engine is found again
// afterwards.
class RunningScope {
public:
    explicit RunningScope(AutomationEngine* e) : previous(gRunningEngine.exchange(e)) {}
    ~RunningScope() { gRunningEngine.store(previous); }

private:
    AutomationEngine* previous;
};

constexpr const char* kCancelled = "Script File Cancelled by User Request";
// A tile set builds the selected tiles only, with partial edges.
constexpr int32_t kTileSetOptions =
    Tellurix::TiledCommonData::kOptionSelectedOnly | Tellurix::TiledCommonData::kOptionPartialEdges;

} // namespace

// ---- the engine ------------------------------------------------------------------------------

AutomationEngine::AutomationEngine() = default;

// Clears the global entry only if it still names this engine, and leaves another engine's entry
// alone. The local copy is needed because compare_exchange_strong writes the value it found into
// its first argument when the two differ.
AutomationEngine::~AutomationEngine() {
    AutomationEngine* self = this;
    gRunningEngine.compare_exchange_strong(self, nullptr);
}

// The data pointer is handed back unchanged with each message. The callback's return value becomes
// that of Report, where true asks the script to stop.
void AutomationEngine::SetMessageCallback(MessageCallback cb, void* data) {
    callback = cb;
    userData = data;
}

// The engine of the current document comes first and the one running a script second. The result
// is null when there is neither, so callers have to test it.
AutomationEngine* AutomationEngine::FindActive() {
    if (auto* doc = dynamic_cast<Tellurix::AutomationDocument*>(Tellurix::GetDocument()))
        if (AutomationEngine* e = doc->GetAutomationEngine()) return e;
    return gRunningEngine.load();
}

// Without a callback the text is dropped and the answer is false, so a script run without a
// listener is not taken as cancelled.
bool AutomationEngine::Report(const std::string& text) {
    return callback ? callback(userData, text.c_str()) : false;
}

// Only the first text of a run is kept, for the closing line of the script. It must be stored
// before hadErrors is set, since that flag is what marks it as taken.
void AutomationEngine::NoteFailure(const std::string& text) {
    if (!hadErrors) firstFailure = text;
    hadErrors = true;
}

void AutomationEngine::Failure(const std::string& text) {
    NoteFailure(text);
    Report(text);
}

// Throws rather than returning null, so callers use the world without testing it.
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
        // The lock covers only the list and the index. It is released before the scalars are
        // marked, because anything in that walk that asked for a variable would block on the same
        // mutex.
        std::lock_guard<std::mutex> g(variableLock);
        // The index maps a name to its position in the list. A new name gets the present size,
        // which is where push_back then puts it: 0 for the first variable, 1 for the second.
        auto [it, added] = variableIndex.try_emplace(name, variables.size());
        if (added) {
            variables.push_back({name, value});
        } else {
            float& stored = variables[it->second].value;
            // The bits are compared, not the values. A NaN stored over the same NaN is then no
            // change, while -0.0 over 0.0 is one; setting an equal value keeps the results built
            // from it.
            changed = std::memcmp(&stored, &value, sizeof value) != 0;
            stored = value;
        }
    }
    if (changed && document) MarkScalarsStale(document->GetMainWorld(), name);
}

// An unknown or null name gives 0, the same as a variable that holds 0; HasVariable tells the two
// apart. The report is made after the lock is released, so the callback may itself ask for
// variables.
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

// Returns a copy made under the lock, so the caller can walk it while variables are set elsewhere.
std::vector<AutomationVariable> AutomationEngine::GetVariables() {
    std::lock_guard<std::mutex> g(variableLock);
    return variables;
}

void AutomationEngine::ClearVariables() {
    bool had;
    {
        std::lock_guard<std::mutex> g(variableLock);
        // Noted before the list is emptied, so that clearing an already empty list marks nothing
        // stale. The list and the index are cleared together, because the index holds positions in
        // the list.
        had = !variables.empty();
        variables.clear();
        variableIndex.clear();
    }
    // Scalars that read a variable go back to their defaults.
    if (had && document) MarkScalarsStale(document->GetMainWorld(), nullptr);
}

// ---- script files ----------------------------------------------------------------------------

bool AutomationEngine::RunScriptFile(const char* path) {
    // The result says whether the run was stopped on request, not whether it succeeded: a null
    // path and a script ended by an error both give false. Failures are read from hadErrors.
    if (!path) return false;
    RunningScope running(this);
    // An engine can run several scripts, so the failures and the file stamp of the run before are
    // dropped first.
    hadErrors = false;
    firstFailure.clear();
    loaded = {};
    try {
        const std::string given = path;
        Report(Format(" ** Beginning script file %s **", Tellurix::Paths::Printable(given).c_str()));

        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(given, ec);
        // Worked out before the script's folder is entered, because a relative path is resolved
        // against the current directory.
        const std::string fullPath = ec ? given : full.string();
        const size_t cut = fullPath.rfind('/');
        scriptFolder = cut == std::string::npos ? fullPath : fullPath.substr(0, cut + 1);
        // Relative names in the script are taken from its folder; the directory stays. The
        // folder is entered as the path names it, and the script opened by its name there, so
        // that a folder whose full text is longer than the system takes still works.
        const size_t givenCut = given.rfind('/');
        std::string why;
        if (givenCut != std::string::npos && !Tellurix::Paths::EnterFolder(given.substr(0, givenCut + 1), why))
            throw Tellurix::TXException(why);
        verbose = true;

        tinyxml2::XMLDocument xml;
        // A pipe or device given as the script is refused before the parser could wait on it;
        // a file that cannot be opened says why, as a world file does.
        FILE* file = Tellurix::Paths::OpenForReading(givenCut == std::string::npos ? given : given.substr(givenCut + 1),
                                                     why, fullPath);
        if (!file) throw Tellurix::TXException(why);
        const tinyxml2::XMLError parsed = xml.LoadFile(file);
        // Closed before the result is looked at, so a script that does not parse leaves no open
        // file behind. LoadFile does not close a file that it is handed.
        std::fclose(file);
        if (parsed != tinyxml2::XML_SUCCESS) {
            std::string text = xml.ErrorName();
            const std::string detail = xml.ErrorStr() ? xml.ErrorStr() : "";
            // The parser's message holds the line number and then, after a colon, the detail. Only
            // the detail is wanted, as the line is printed separately; searching from "Line
            // number=" skips any earlier colon. If either part is missing, the error name stands
            // alone.
            const size_t at = detail.find("Line number=");
            const size_t colon = at == std::string::npos ? std::string::npos : detail.find(": ", at);
            if (colon != std::string::npos && colon + 2 < detail.size()) text += " (" + detail.substr(colon + 2) + ")";
            throw Tellurix::TXException(Format("XML ERROR : %s. Check syntax at line %d", text.c_str(), xml.ErrorLineNum()));
        }
        XMLElement* root = nullptr;
        // ToElement gives null for a declaration or comment, so these may stand before the root.
        // Other elements at the top level are passed over until one named automation is found.
        for (tinyxml2::XMLNode* n = xml.FirstChild(); n && !root; n = n->NextSibling())
            if (XMLElement* e = n->ToElement(); e && std::strcmp(e->Name(), "automation") == 0) root = e;
        if (!root) throw Tellurix::TXException("File has no <automation> tag");
        const char* version = root->Attribute("version");
        // A missing version is refused like a wrong one; the two accepted texts may be in any
        // letter case.
        if (!version || (strcasecmp(version, "TXP2") != 0 && strcasecmp(version, "TXP2.0A") != 0))
            throw Tellurix::TXException("Automation script version is not for Tellurix 2.0 Ultrane");

        bool stopped = false;
        try {
            stopped = RunBlock(root->FirstChildElement());
        } catch (const ScriptAborted&) {
            // An aborted run is not a cancelled one. The error was already reported and noted by
            // EndScript, so the run goes on to its closing line.
            stopped = false;
        }
        // A run that failed says so, with the first failure, in place of the finished line.
        if (hadErrors)
            Report(Format(" ** Automation script failed: %s **", firstFailure.c_str()));
        else
            Report(" ** Automation script finished! **");
        // Also reached after an aborted block, so the variables of a script that ended on an error
        // do not linger into the next run.
        ClearVariables();
        return stopped;
    } catch (...) {
        // Reached by exceptions other than ScriptAborted, such as a world load failure or an
        // unknown modify tag. The flag is set for anyone who asks the engine later, and the
        // exception itself carries the text.
        hadErrors = true;
        throw;
    }
}

// Lists the files named by the load tags of a script without running it. Loads in sections that
// are switched off are included, and names are joined to the script's folder. A script that cannot
// be opened or parsed gives an empty list, the same as one that loads nothing.
std::vector<std::string> AutomationEngine::FilesLoadedBy(const std::string& path) {
    std::vector<std::string> files;
    std::string why;
    FILE* file = Tellurix::Paths::OpenForReading(path, why);
    if (!file) return files;
    tinyxml2::XMLDocument xml;
    const bool parsed = xml.LoadFile(file) == tinyxml2::XML_SUCCESS;
    std::fclose(file);
    if (!parsed) return files;
    const std::string folder = FolderOfFullPath(path);
    // A stack in place of recursion. The last element pushed is taken first, so the names do not
    // come in script order: for two loads side by side, the second is listed first.
    std::vector<const XMLElement*> pending;
    for (const XMLElement* e = xml.FirstChildElement(); e; e = e->NextSiblingElement()) pending.push_back(e);
    while (!pending.empty()) {
        const XMLElement* e = pending.back();
        pending.pop_back();
        if (const char* name = e->Attribute("file"); name && NameIs(e, "load"))
            files.push_back(Tellurix::Paths::Join(folder, name));
        for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) pending.push_back(c);
    }
    return files;
}

// Does not return. Callers rely on this and go on to use the value they checked without a return
// of their own. The text is reported before the throw because ScriptAborted carries none.
void AutomationEngine::EndScript(const std::string& text) {
    Failure(text);
    throw ScriptAborted{};   // every enclosing block ends; RunScriptFile finishes normally
}

bool AutomationEngine::RangedInteger(const char* text, int line, const std::string& what, const std::string& of,
                                     int lo, int hi, int& out) {
    // Null stands for an absent attribute: the result is false and out keeps the caller's default.
    // Every other outcome is either true with out set, or the end of the script, so callers need
    // not handle a bad number.
    if (!text) return false;
    switch (Tellurix::Numbers::ReadInteger(text, lo, hi, out)) {
    case WholeRead::Ok: return true;
    case WholeRead::NotANumber:
        // EndScript throws, so this case does not run into the next one. The two cases differ only
        // in wording: "abc" is no whole number, while 9 for a range of 1 to 5 lies outside it.
        EndScript(Format("line %d: the %s (%s) of %s is not a whole number from %d to %d", line, what.c_str(),
                         Written(text).c_str(), of.c_str(), lo, hi));
    case WholeRead::Outside: break;
    }
    EndScript(Format("line %d: the %s (%s) of %s lies outside %d to %d", line, what.c_str(), Written(text).c_str(),
                     of.c_str(), lo, hi));
}

// Adds the element's name and line to the message, so an error reads as "of the tile node". The
// limits are inclusive.
bool AutomationEngine::RangedAttribute(const XMLElement* e, const char* name, const char* what, int lo, int hi,
                                       int& out) {
    return RangedInteger(e->Attribute(name), e->GetLineNum(), what, std::string("the ") + e->Name() + " node", lo, hi,
                         out);
}

// Runs sibling elements in order until one of them stops the script. A true result passes up
// through each enclosing section and ends those too; errors leave by exception instead.
bool AutomationEngine::RunBlock(XMLElement* first) {
    for (XMLElement* e = first; e; e = e->NextSiblingElement()) {
        bool stop = false;
        if (NameIs(e, "section")) {
            const char* enable = e->Attribute("enable");
            const std::string name = Attr(e, "name");
            // Only the exact texts "no" and "false" switch a section off. Without the attribute,
            // or with other text such as "No", the section runs.
            if (enable && (std::strcmp(enable, "no") == 0 || std::strcmp(enable, "false") == 0)) {
                Report(Format("[Skipping Section: %s]", name.c_str()));
                continue;
            }
            Report(Format("[Section: %s]", name.c_str()));
            stop = RunBlock(e->FirstChildElement());
        } else if (NameIs(e, "load")) {
            const char* file = e->Attribute("file");
            const std::string shown = Tellurix::Paths::Printable(file ? file : "");
            // The line says why, as opening the same world directly does.
            auto failed = [&](const std::string& why) {
                EndScript(Format("FAILED loading world file: %s (%s)", shown.c_str(), why.c_str()));
            };
            // The lambda ends in EndScript, which throws, so the lines after these two tests can
            // use file and document without a further check.
            if (!file) failed("the load tag names no file");
            if (!document) failed("no document to load it into");
            std::ifstream in;
            std::string why;
            // A pipe or device named as the world is refused before anything waits on it. The
            // name is opened as written, from the script's folder; the reason gives it in full.
            if (!Tellurix::Paths::OpenForReading(in, file, why, FullPath(file))) failed(why);
            // Stamped before the world is read: if another program changes the file during the
            // load, the later save still sees a difference.
            const Tellurix::Paths::FileStamp stamp = Tellurix::Paths::FileStamp::Of(file);
            bool read = false;
            try {
                read = document->LoadWorld(in, FolderOfFullPath(file));
            } catch (const Tellurix::WorldLoadFailure& failure) {
                // The detail goes out as a message first, and the exception then continues through
                // RunScriptFile to its caller. A load that merely returns false ends the script by
                // way of failed instead.
                if (!failure.Detail().empty()) Report(Tellurix::WorldLoadFailure::Reason(FullPath(file), failure.Detail()));
                throw;
            }
            if (!read) failed(Tellurix::WorldLoadFailure::kNotAWorld);
            // Kept only once the load has succeeded; it is what a later save compares the file on
            // disk with.
            loaded = stamp;
            stop = Report(Format("Loaded world file: %s", shown.c_str()));
        } else if (NameIs(e, "save")) {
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
            // Any spelling other than yes, true, no or false ends the script, so a mistyped word
            // is not quietly taken as a no.
            if (overwrite && !mayOverwrite && std::strcmp(overwrite, "no") != 0 && std::strcmp(overwrite, "false") != 0)
                EndScript(Format("line %d: the overwrite (%s) of the save node is neither yes nor no", e->GetLineNum(),
                                 Tellurix::Paths::Printable(overwrite).c_str()));
            if (!mayOverwrite && loaded.ChangedOnDisk(file))
                failed("the file has been changed on disk since the script loaded or saved it; overwrite=\"yes\" on the "
                       "save replaces it");
            if (!replacer.Open(file)) failed(replacer.Error());
            // Kept for the failure branch below, which puts it back. After a successful save the
            // world stays with the folder of the new file.
            const std::string oldFolder = w->fields.pathFolder;
            if (w->fields.useWorldFileFolder) w->fields.pathFolder = FolderOfFullPath(file);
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
                // The clean-up has to come before failed, which throws: the replacement is
                // discarded and the world gets its old folder back.
                replacer.Discard();
                w->fields.pathFolder = oldFolder;
                failed(why);
            }
            // Stamped again after the commit, so that a second save to the same file in this
            // script is not mistaken for another writer's change.
            loaded = Tellurix::Paths::FileStamp::Of(file);
            stop = Report(Format("Saved world file: %s", shown.c_str()));
        } else if (NameIs(e, "build")) {
            stop = RunBuild(e);
        } else if (NameIs(e, "output")) {
            stop = RunOutput();
        } else if (NameIs(e, "modify")) {
            // The result is not used: ModifyWorld returns false whenever it returns, so a modify
            // block cannot stop the script. Its errors leave by exception.
            ModifyWorld(e);
        } else if (NameIs(e, "echo")) {
            // An echo without a text attribute sends an empty message.
            stop = Report(Attr(e, "text"));
        } else if (NameIs(e, "verbose")) {
            int value = 0;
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

// Builds the active extent and waits until the engine has finished. Progress lines come from the
// AutomationProgress object handed to the engine. A failed build is recorded without ending the
// script, so later blocks, such as an output, still run. The result is the callback's answer to
// the closing duration line.
bool AutomationEngine::RunBuild(XMLElement* e) {
    DeviceWorld* w = MainWorld();
    BuildEngine* engine = document->GetBuildEngine();
    if (!engine) throw Tellurix::TXException("The automation engine's document has no build engine.");
    // Compared exactly: a missing mode, or any other text, gives a regular build.
    const bool tiled = Attr(e, "mode") == "tiled";
    {
        engine->threadsAllowed = document->AllowDeviceThreading();
        SaveMemoryScope saveMemory(w);
        const int extent = ExtentIndex(w, w->fields.activeExtent);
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
        // The flag is set by the BuildEnding callback of the progress object.
        if (progress.done)
            for (Device* d : w->devices) d->OnBuildEnding(tiled);
        // Stopped while the scope is still open, so the save-memory setting goes back only after
        // the engine has been stopped.
        engine->Stop();
    }
    if (engine->AnyFailure()) {
        const BuildOutcome outcome = engine->GetOutcome();
        const std::string cause = engine->GetFailureText();
        // The cause is added in brackets only when the engine gives one, so the line does not end
        // in an empty pair.
        Failure("Build FAILED: " + outcome.status + (cause.empty() ? "" : " (" + cause + ")"));
    }
    return Report(BuildDurationText(engine->elapsedMs));
}

// Rounds up to whole seconds, so a build of 1 ms shows as 1 s and only 0 ms shows as 0 s. For
// 61001 ms, (61001 + 999) / 1000 = 62 seconds, printed as 1m 2s.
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
    // The loop below pairs results[i] with devices[i], so the results must come back in the order
    // of the devices, whichever write finished first.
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
            stop = Report(Format("Output %s exported successfully.", Shown(devices[i]).c_str()));
            break;
        case Tellurix::OutputExportResult::Failed: {
            const std::string line = Tellurix::ExportFailureLine(devices[i]->GetName(), results[i]);
            // Noted and reported in two steps rather than through Failure, which drops the
            // callback's answer; here that answer is needed for stop. The loop goes on, so one
            // failed output does not hide the others.
            NoteFailure(line);
            stop = Report(line);
            break;
        }
        }
    }
    return stop;
}

// ---- modify blocks ---------------------------------------------------------------------------

bool AutomationEngine::ModifyWorld(XMLElement* modify) {
    // Each child is applied as it is reached, and the world is changed in place. What earlier
    // children did remains when a later one is refused.
    DeviceWorld* w = MainWorld();
    for (XMLElement* e = modify->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (NameIs(e, "world")) {
            // Both numbers are read before either changes the world.
            int active = 0, res = 0;
            // An out-of-range number leaves through EndScript right here, so a bad res also keeps
            // use_extents from taking effect.
            const bool hasActive = RangedAttribute(e, "use_extents", "render extent", 0, w->ExtentCount() - 1, active);
            const bool hasRes = RangedAttribute(e, "res", "resolution", Tellurix::kMinExtentResolution,
                                                Tellurix::kMaxExtentResolution, res);
            if (hasActive) w->SetActiveExtent(active);
            if (hasRes) {
                w->GetActiveExtent().resolution = res;
                w->InvalidateResultSet(-1);
                if (verbose) Report(Format("Set World Extent %d to resolution: %d", w->fields.activeExtent, res));
            }
            // These come after the element's own attributes, and each picks its extent by num,
            // independently of the active one.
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
    // With 3 extents the valid indexes are 0 to 2. An absent index is only reported, while a wrong
    // one ends the script.
    if (!RangedAttribute(e, "index", "index", 0, w->ExtentCount() - 1, index)) {
        Report(Format("Ln %d: Render Extent index not specified within modify block", e->GetLineNum()));
        return false;
    }
    Tellurix::RenderExtent& extent = ExtentAt(w, index);
    bool areaChanged = false;
    for (XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (NameIs(c, "location")) {
            float v[4];
            if (!ParseFour(c->GetText(), v))
                EndScript(Format("line %d: the location (%s) of render extent %d is not four numbers x0 y0 x1 y1 in km",
                                 c->GetLineNum(), Written(c->GetText()).c_str(), index));
            const float km = KmPerWorldUnit();
            // Divided into a separate array so that v keeps the kilometres for both messages. At 8
            // km per unit, a side of 4 km is checked as 0.5 world units.
            const float world[4] = {v[0] / km, v[1] / km, v[2] / km, v[3] / km};
            if (const std::string why = TakeRect(extent, index, world, c, "location", Corners(v) + " km"); !why.empty())
                EndScript(why);
            areaChanged = true;
            if (verbose)
                Report(Format("Set World Extent %d region: (%.2fkm, %.2fkm, %.2fkm, %.2fkm)", index, double(v[0]),
                              double(v[1]), double(v[2]), double(v[3])));
        } else if (NameIs(c, "resolution")) {
            int r = 0;
            // An empty element is no number either.
            RangedInteger(c->GetText() ? c->GetText() : "", c->GetLineNum(), "resolution", Format("render extent %d", index),
                          Tellurix::kMinExtentResolution, Tellurix::kMaxExtentResolution, r);
            // Only a number within the limits gets this far, since RangedInteger ends the script
            // for anything else, empty text included.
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
    if (areaChanged && index == ExtentIndex(w, w->fields.activeExtent)) w->InvalidateAll();
    return false;
}

bool AutomationEngine::ModifyWorldExtent(XMLElement* e, DeviceWorld* w) {
    if (!w) w = MainWorld();
    int num = 0;
    if (!RangedAttribute(e, "num", "index", 0, w->ExtentCount() - 1, num)) {
        Report(Format("Warning: extent node at line %d did not specify a 'num' attribute. Ignoring this node..",
                      e->GetLineNum()));
        return false;
    }
    Tellurix::RenderExtent& extent = ExtentAt(w, num);
    bool areaChanged = false;
    if (XMLElement* region = e->FirstChildElement("region")) {
        // The match on "km" is exact, and the factor is one eighth: a region of "0 0 8 16" in km
        // becomes 0 0 1 2.
        const float f = Attr(region, "units") == "km" ? 0.125f : 1.0f;
        float v[4];
        if (!ParseFour(region->GetText(), v))
            EndScript(Format("line %d: the region (%s) of render extent %d is not four numbers x0 y0 x1 y1",
                             region->GetLineNum(), Written(region->GetText()).c_str(), num));
        for (float& c : v) c *= f;
        if (const std::string why = TakeRect(extent, num, v, region, "region", Corners(v)); !why.empty()) EndScript(why);
        // Set only once the rectangle has been stored, since a refused one does not come this far.
        // A region and a res together still drop the results just once, at the end.
        areaChanged = true;
        if (verbose)
            Report(Format("Set World Extent %d to region: (%f, %f, %f, %f)", num, double(v[0]), double(v[1]),
                          double(v[2]), double(v[3])));
    }
    int res = 0;
    if (RangedAttribute(e, "res", "resolution", Tellurix::kMinExtentResolution, Tellurix::kMaxExtentResolution, res)) {
        extent.resolution = res;
        areaChanged = true;
        if (verbose) Report(Format("Set World Extent %d to resolution: %d", num, res));
    }
    if (areaChanged && num == ExtentIndex(w, w->fields.activeExtent)) w->InvalidateAll();
    return false;
}

void AutomationEngine::ModifyTile(XMLElement* e, DeviceWorld* w) {
    // The element's numbers are read before any of them changes the world.
    int active = 0, res = 0, number = 0, value = 0;
    // All three attributes are optional, and a flag notes which were given; the zeros above would
    // be wrong values for the resolution and the number of tiles.
    const bool hasActive = RangedAttribute(e, "use_extents", "render extent", 0, w->ExtentCount() - 1, active);
    const bool hasRes = RangedAttribute(e, "res", "tile resolution", Tellurix::kMinExtentResolution,
                                        Tellurix::kMaxExtentResolution, res);
    const bool hasNumber = RangedAttribute(e, "number", "number of tiles", 1, Tellurix::kMaxTilesPerSide, number);
    if (hasActive) {
        w->SetActiveExtent(active);
        if (verbose) Report(Format("Set active render extent to %d", w->fields.activeExtent));
    }
    // Refers to the extent that is active now, so use_extents on this element also decides whose
    // tiles are changed.
    Tellurix::TiledBuildData& tiles = w->GetActiveExtent().tiledData;
    if (hasRes) {
        tiles.tileResolution = res;
        if (verbose) Report(Format("Set tile resolution to %d", res));
    }
    if (hasNumber) {
        // One number serves both sides: 4 gives a grid of 4 x 4, or 16 tiles. The selection must
        // follow, as its counts are the bounds for the tileset below.
        tiles.tilesX = number;
        tiles.tilesY = number;
        tiles.selection.Resize(number, number);
        if (verbose) Report(Format("Set number of tiles to %d x %d", number, number));
    }
    XMLElement* set = e->FirstChildElement("tileset");
    if (!set) return;
    Tellurix::TileSelectionContainer& selection = tiles.selection;
    // Any number other than 0 selects the whole grid and 0 deselects it; without the attribute the
    // present selection is the starting point.
    if (RangedAttribute(set, "default", "default", INT_MIN, INT_MAX, value))
        selection.SetRange(Tellurix::TileRect{0, 0, selection.CountX() - 1, selection.CountY() - 1}, value != 0);
    for (XMLElement* c = set->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const bool isLoc = std::strcmp(c->Name(), "loc") == 0;
        // Other elements in the tileset are passed over without a message, unlike unknown tags in
        // the modify block itself.
        if (!isLoc && std::strcmp(c->Name(), "area") != 0) continue;
        int enabled = 1;
        RangedAttribute(c, "enabled", "enabled", INT_MIN, INT_MAX, enabled);
        const std::string text = c->GetText() ? c->GetText() : "";
        if (isLoc) {
            int x = 0, y = 0;
            if (!ParseTile(text, x, y))
                EndScript(Format("line %d: the tile (%s) of the loc node is not two whole numbers x,y", c->GetLineNum(),
                                 Written(text.c_str()).c_str()));
            // ParseTile accepts any int, negative ones included, so the grid bounds have to be
            // tested here before the tile is set.
            if (x < 0 || y < 0 || x >= selection.CountX() || y >= selection.CountY())
                EndScript(Format("line %d: the tile (%d,%d) of the loc node lies outside the %d x %d tile grid",
                                 c->GetLineNum(), x, y, selection.CountX(), selection.CountY()));
            tiles.options |= kTileSetOptions;
            selection.Set(x, y, enabled != 0);
            if (verbose) Report(Format("Set tile (%d,%d) to state: %d", x, y, enabled));
        } else {
            // Two tiles; the rectangle is clamped to the grid.
            const std::vector<std::string> corners = Words(text.c_str());
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            // The tests run from left to right, so the two corners are looked at only when there
            // are exactly two words: "0,0 3,3" passes and "0,0" alone fails.
            if (corners.size() != 2 || !ParseTile(corners[0], x0, y0) || !ParseTile(corners[1], x1, y1))
                EndScript(Format("line %d: the area (%s) of the area node is not two tiles x0,y0 x1,y1", c->GetLineNum(),
                                 Written(text.c_str()).c_str()));
            tiles.options |= kTileSetOptions;
            selection.SetRange(Tellurix::TileRect{x0, y0, x1, y1}, enabled != 0);
            if (verbose) Report(Format("Set tiled area (%d,%d)..(%d, %d) to state: %d", x0, y0, x1, y1, enabled));
        }
    }
}

// A group attribute is handled first and ends the call, so a device attribute beside it has no
// effect. Names are compared exactly and need not be unique: each match is switched.
void AutomationEngine::EnableDevices(XMLElement* e, DeviceWorld* w, bool enable) {
    const uint8_t v = enable ? 1 : 0;
    auto set = [&](Device* d) {
        // Leaves a device that already has the wanted state alone, so that results which still
        // hold are not marked stale.
        if (d->enabled == v) return;
        d->enabled = v;
        // A device switched on or off changes what everything downstream of it builds.
        MarkStale(d);
    };
    if (const char* group = e->Attribute("group")) {
        for (const DeviceGroup& g : w->fields.groups) {
            if (g.name != group) continue;
            DeviceGroup box = g;
            box.Normalize();
            IntRect rect;
            // Rounded outwards, so a box with fractional edges is covered whole: y0 = -0.5 and y1
            // = 2.1 give y = -1 and height = 3 - (-1) = 4.
            rect.x = static_cast<int32_t>(std::floor(box.x0));
            rect.y = static_cast<int32_t>(std::floor(box.y0));
            rect.width = static_cast<int32_t>(std::ceil(box.x1)) - rect.x;
            rect.height = static_cast<int32_t>(std::ceil(box.y1)) - rect.y;
            for (Device* d : w->DevicesInRect(rect)) set(d);
            if (verbose) Report(Format(enable ? "Enabled all devices in group: %s" : "Disabled all devices in group: %s", Tellurix::Paths::Printable(group).c_str()));
        }
        return;
    }
    if (const char* name = e->Attribute("device")) {
        std::vector<Device*> list = w->devices;
        for (Device* d : list) {
            if (std::strcmp(d->GetName(), name) != 0) continue;
            set(d);
            if (verbose) Report(Format(enable ? "Enabled device: %s" : "Disabled device: %s", Tellurix::Paths::Printable(name).c_str()));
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
            // Recorded as a failure without a throw, so only the remaining variables of this block
            // are skipped and the script itself continues.
            Failure(Format("line %d: Encountered unknown command tag (%s) within Variables block", e->GetLineNum(),
                           e->Name()));
            return false;
        }
        const char* name = e->Attribute("name");
        if (!name) {
            Report(Format("Warning: var node at line %d did not specify a 'name' attribute. Ignoring it.", e->GetLineNum()));
            continue;
        }
        // Without a value the variable is 0; a value is read whole.
        double value = 0.0;
        const char* text = e->Attribute("value");
        // An absent value counts as read and leaves the 0. An empty one is handed to ReadNumber
        // like any other text.
        const bool read = !text || Tellurix::Numbers::ReadNumber(text, value) == WholeRead::Ok;
        const float f = static_cast<float>(value);
        // Tested after the narrowing to float, so a double too large for a float is refused along
        // with an infinity or NaN.
        if (!read || !std::isfinite(f))
            EndScript(Format("line %d: the value (%s) of variable %s is not a finite number", e->GetLineNum(),
                             Attr(e, "value").c_str(), name));
        if (verbose) Report(Format("Found variable: %s with value %f", name, double(f)));
        // Setting a name again replaces its value, and scalars that read it are marked stale only
        // if the value changed.
        SetVariable(name, f);
    }
    return false;
}

// ---- build progress --------------------------------------------------------------------------

void AutomationEngine::AutomationProgress::DeviceFinished(Device* device) {
    // The engine may pass null, which gives no line. The callback's answer is not used here, so a
    // request to stop counts only when it is given to a line that RunBuild or RunBlock reports
    // itself.
    if (device) engine->Report(Format(" Built device %s", Shown(device).c_str()));
}

void AutomationEngine::AutomationProgress::BuildStarting() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->Log(0, "Automation Build Starting");
    Tellurix::AutomationDocument* doc = engine->document;
    // Without a document or a main world there are no devices to tell, and the build start is only
    // logged.
    if (DeviceWorld* w = doc ? doc->GetMainWorld() : nullptr)
        for (Device* d : w->devices) d->OnBuildStarting(tiled);
}

// Leaves a mark for RunBuild, which tells the devices of the ending itself once its wait is over.
void AutomationEngine::AutomationProgress::BuildEnding() { done = true; }

void AutomationEngine::AutomationProgress::TileBuilt(Coord tile) {
    engine->Report(Format(" Built tile (%d, %d)", tile.x, tile.y));
}

void AutomationEngine::AutomationProgress::TileMerged(Coord tile) {
    engine->Report(Format(" Merged tile (%d, %d)", tile.x, tile.y));
}
