// Hostile automation scripts, run against the program's document with the example worlds
// beside them, so that "load" finds files to read. The document has no build engine: a
// "build" ends the script with the engine's own error, and "output" finds nothing built, so
// a script never starts a build or writes an export. Saved worlds stay in the scratch folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "buildengine/automation/AutomationEngine.h"
#include "core/TXException.h"
#include "fuzz/FuzzProgram.h"

namespace {

class ScriptFuzzDoc : public Tellurix::CTellurixDoc {
public:
    BuildEngine* GetBuildEngine() override { return nullptr; }
    PreviewEngine* GetPreviewEngine() override { return nullptr; }
};

struct ScriptFilesEnvironment {
    FuzzProgram::Program program{"script_files"};
    ScriptFuzzDoc doc;
    std::string folder;   // several levels deep, so that "../" names stay in the scratch folder
    ScriptFilesEnvironment() {
        Tellurix::SetDocument(&doc);
        folder = program.Scratch("scripts/1/2/3/4/5/6/");
        Reset();
    }
    // The examples alone, as each input finds them: what earlier scripts saved is gone.
    void Reset() const {
        std::error_code ec;
        std::filesystem::remove_all(program.Scratch("scripts"), ec);
        std::filesystem::create_directories(folder, ec);
        for (const auto& e : std::filesystem::directory_iterator(std::string(TX_BIN_DIR "/Examples"), ec))
            if (e.path().extension() == ".trd") std::filesystem::copy_file(e.path(), folder + e.path().filename().string(), ec);
    }
};

ScriptFilesEnvironment& ScriptFiles() {
    static ScriptFilesEnvironment* env = new ScriptFilesEnvironment;   // never destroyed: plug-ins stay loaded
    return *env;
}

} // namespace

// The plug-ins are loaded before fuzzing starts, so that libFuzzer counts their coverage too.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ScriptFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptFilesEnvironment& env = ScriptFiles();
    const std::string path = env.folder + "fuzz.trs";
    if (!FuzzProgram::WriteScratch(path, data, size)) return 0;
    // A script run enters its folder and stays there; the next input starts where this one did.
    std::error_code ec;
    const std::filesystem::path startFolder = std::filesystem::current_path(ec);
    env.doc.NewProject();   // every script starts on the template world
    AutomationEngine engine;
    engine.SetDocument(&env.doc);
    try {
        engine.RunScriptFile(path);
    } catch (const Tellurix::TXException&) {
        // a script that is no valid script, or that asks for a build: the caller shows it
    }
    if (!startFolder.empty()) std::filesystem::current_path(startFolder, ec);
    env.Reset();
    return 0;
}
