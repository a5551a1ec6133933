#pragma once
// The automation script engine: reads an XML script (".trs", ".xml") and runs its commands
// against the document's main world: loading and saving world files, changing render
// extents, tiles and the enabled state of devices, setting named variables, running normal or
// tiled builds, writing the outputs and reporting. It shows nothing itself: every report line
// goes to the caller's message callback, whose answer is how the user stops a script.
//
// Threads: a script runs on the caller's thread. During a build that thread only polls the
// build engine; the progress reports and the automation scalars' variable reads come from
// pool threads, so the message callback must accept calls from several threads at once.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "buildengine/BuildEngine.h"
#include "buildengine/automation/AutomationDocument.h"
#include "core/platform/Paths.h"

namespace tinyxml2 {
class XMLElement;
}

class DeviceWorld;

struct AutomationVariable {
    std::string name;   // compared byte for byte
    float value = 0.0f;
};

class AutomationEngine {
public:
    // Called with the user data and one report line (valid only during the call); true asks
    // the script to stop.
    using MessageCallback = bool (*)(void* userData, const char* text);

    // The progress functor of every script build.
    class AutomationProgress : public BuildEngineProgressFunctor {
    public:
        explicit AutomationProgress(AutomationEngine* engine) : engine(engine) {}
        // " Built device %s", or " Skipped device %s: it is disabled".
        void DeviceFinished(Device* device) override;
        // Logs "Automation Build Starting" and calls every device's OnBuildStarting.
        void BuildStarting() override;
        // Sets the done flag.
        void BuildEnding() override;
        // " Built tile (%d, %d)" and " Merged tile (%d, %d)".
        void TileBuilt(Coord tile) override;
        void TileMerged(Coord tile) override;

        AutomationEngine* engine;
        std::atomic<bool> done{false};   // set by the first build that ends, never cleared
        bool tiled = false;              // never changed
    };

    AutomationEngine();
    AutomationEngine(const AutomationEngine&) = delete;
    AutomationEngine& operator=(const AutomationEngine&) = delete;
    ~AutomationEngine();

    // The caller installs these before the first run.
    void SetDocument(Tellurix::AutomationDocument* document) { this->document = document; }
    Tellurix::AutomationDocument* GetDocument() const { return document; }
    void SetMessageCallback(MessageCallback callback, void* userData);
    bool HasMessageCallback() const { return callback != nullptr || userData != nullptr; }

    // Runs one script file. True when the script stopped because the user asked, false when
    // it ran to its end or stopped on an error it reported (HadErrors tells which). Throws
    // Tellurix::TXException for a file that is no valid script, for an unknown element in a
    // modify block and for a "disable" element naming nothing; the document's
    // WorldLoadFailure and the build engine's exceptions pass through.
    bool RunScriptFile(const char* path);
    bool RunScriptFile(const std::string& path) { return RunScriptFile(path.c_str()); }

    // The blocks of a script, from their first element; true when stopped at the user's
    // request (RunBlock) / false (the others).
    bool RunBlock(tinyxml2::XMLElement* first);
    bool ModifyWorld(tinyxml2::XMLElement* modify);
    bool ModifyExtent(tinyxml2::XMLElement* extent);
    bool ModifyWorldExtent(tinyxml2::XMLElement* extent, DeviceWorld* world);
    bool ReadVariables(tinyxml2::XMLElement* variables);

    // Variables, one entry per name in the order names were first set. Setting one marks stale the results of every automation scalar that reads
    // it (and of everything downstream), so the next build takes the new value.
    void SetVariable(const char* name, float value);
    // 0 when unset; with verbose on reports "Variable '%s' Retrieved with value %f".
    float GetVariable(const char* name);
    bool HasVariable(const char* name);
    std::vector<AutomationVariable> GetVariables();
    void ClearVariables();

    // Sends one report line; the callback's answer (false without a callback).
    bool Report(const std::string& text);
    bool IsVerbose() const { return verbose.load(); }
    void SetVerbose(bool on) { verbose = on; }
    const std::string& GetScriptFolder() const { return scriptFolder; }
    // True when the last script reported a failure ("FAILED ..." lines, unknown command tags,
    // a failed build) or ended with an exception; cleared when a script starts.
    bool HadErrors() const { return hadErrors; }

    // "Build completed in %dm %ds" of a build that took `ms` milliseconds (seconds rounded up);
    // "Build failed after %dm %ds" for one that failed.
    static std::string BuildDurationText(uint32_t ms, bool completed = true);

    // The world files the script at `path` loads or saves (its "load" and "save" elements'
    // files, taken from the script's folder), so that nothing the run writes before it starts
    // can harm them or be replaced by them. Empty for a file that is no readable XML.
    static std::vector<std::string> FilesUsedBy(const std::string& path);

    // The engine of the running script, or of the document (the automation scalar's look-up):
    // the document's GetAutomationEngine when the current document is an AutomationDocument,
    // else the engine that is running a script file, else null.
    static AutomationEngine* FindActive();

    // Time between two polls of a running build (1 s; tests make it shorter).
    std::chrono::milliseconds pollInterval{1000};
    AutomationProgress progress{this};

private:
    // The steps of a block: a "load" and a "save" element, a build and the outputs' export; true
    // when the user asked to stop.
    bool LoadWorldFile(tinyxml2::XMLElement* element);
    bool SaveWorldFile(tinyxml2::XMLElement* element);
    bool RunBuild(tinyxml2::XMLElement* element);
    bool RunOutput();
    void ModifyTile(tinyxml2::XMLElement* element, DeviceWorld* world);
    void EnableDevices(tinyxml2::XMLElement* element, DeviceWorld* world, bool enable);
    DeviceWorld* MainWorld() const;
    // Reports a failure line (HadErrors); the first failure of a run is its reason.
    void Failure(const std::string& text);
    void NoteFailure(const std::string& text);
    // Reports the line of an error that ends the script run, and ends it.
    [[noreturn]] void EndScript(const std::string& text);
    // An integer read whole (Numbers::ReadInteger: "1e3" is 1000) within lo..hi from `text`, an
    // attribute's value or an element's text: false when there is none (null); a text that is
    // no whole number or lies outside the range ends the script, naming the line, `what`, the
    // value as written, `of` (the node) and the range.
    bool RangedInteger(const char* text, int line, const std::string& what, const std::string& of, int lo, int hi,
                       int& out);
    // The same for the element's attribute `name`, of "the <element> node".
    bool RangedAttribute(const tinyxml2::XMLElement* element, const char* name, const char* what, int lo, int hi,
                         int& out);

    // Ends the script when a variable that an automation scalar of the world reads lies outside
    // the scalar's range 0 to 1, naming the line that set it, the value and the scalar.
    void CheckScalarRanges(DeviceWorld* world);

    // Where the script set each variable: its line and its value as written.
    struct VariableSource {
        int line = 0;
        std::string written;
    };
    std::unordered_map<std::string, VariableSource> variableSource;
    // Kept in first-set order (GetVariables lists them so); the index finds a name's entry.
    std::vector<AutomationVariable> variables;
    std::unordered_map<std::string, size_t> variableIndex;
    std::mutex variableLock;   // variables are read from build workers
    Tellurix::AutomationDocument* document = nullptr;
    MessageCallback callback = nullptr;
    void* userData = nullptr;
    std::atomic<bool> verbose{false};
    std::string scriptFolder;
    bool hadErrors = false;
    std::string firstFailure;
    // The world file the script last loaded or saved, as it was then: a save over it refuses
    // to replace another writer's change unless the save says to overwrite.
    Tellurix::Paths::FileStamp loaded;
};
