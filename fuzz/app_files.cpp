// The document's own files from hostile bytes. The first byte picks the reader; the rest is
// the file, written to the scratch folder under its usual name:
//   0 a world file (world record and view block), opened as the program opens it, then
//     written and read again;
//   1 the build session of an example world (its world id taken from the record, so that
//     the reader gets past the identity check);
//   2 "world.ini";
//   3 "favorites.ini", read by both of its readers, and the macro library those names load;
//   4 the colour table "colors.tga" and the colour ramps made from it.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/prefs/Preferences.h"
#include "buildengine/macro/DeviceFile.h"
#include "core/TXException.h"
#include "core/world/BuildSession.h"
#include "core/world/DeviceWorld.h"
#include "fuzz/FuzzProgram.h"

namespace {

// The example world whose built session the seeds hold.
constexpr const char* kSessionWorld = "Perlin Hills.trd";

struct AppFilesEnvironment {
    FuzzProgram::Program program{"app_files"};
    Tellurix::CTellurixDoc doc;
    AppFilesEnvironment() {
        Tellurix::SetDocument(&doc);
        // The macros the program ships, for the library lists to name.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(std::string(TX_BIN_DIR "/macros"), ec))
            if (e.path().extension() == ".dev")
                std::filesystem::copy_file(e.path(), program.Scratch("macros/") + e.path().filename().string(),
                                           std::filesystem::copy_options::overwrite_existing, ec);
    }
};

AppFilesEnvironment& AppFiles() {
    static AppFilesEnvironment* env = new AppFilesEnvironment;   // never destroyed: plug-ins stay loaded
    return *env;
}

void ReadWorldFile(AppFilesEnvironment& env, const std::string& path) {
    if (!env.doc.OpenDocument(path)) return;
    std::ostringstream out(std::ios::binary);
    if (!env.doc.WriteWorldFile(out, path)) return;
    std::istringstream again(out.str(), std::ios::binary);
    try {
        env.doc.ReadWorldFile(again, path);
    } catch (const Tellurix::TXException&) {
        // what the first read kept of a damaged record reads back only as far
    }
}

void ReadSession(AppFilesEnvironment& env, const std::string& path, const uint8_t* data, size_t size) {
    if (!env.doc.OpenDocument(std::string(TX_BIN_DIR "/Examples/") + kSessionWorld)) return;
    DeviceWorld& world = env.doc.WorldForTest();
    if (size >= 19) std::memcpy(&world.worldId, data + 11, 8);
    std::string why;
    try {
        Tellurix::LoadSessionFile(world, path, nullptr, &why);
    } catch (const Tellurix::TXException&) {
        // packet records raise their own failures; the caller reports them
    }
    Tellurix::DropSessionResults(world);
}

void ReadPreferences(const std::string& path) {
    Tellurix::Preferences prefs;
    if (prefs.Read(path)) (void)prefs.Text();
}

void ReadFavorites(AppFilesEnvironment& env, const std::string& path) {
    std::vector<std::string> names;
    Tellurix::ReadFavorites(path, names);
    if (auto listed = Tellurix::ReadFavoriteMacroFiles(path)) {
        Tellurix::MacroLibrary library;
        library.Load(env.program.host.appImpl.GetMacrosFolder(), *listed);
    }
}

void ReadColorTable(AppFilesEnvironment& env, const std::string& path) {
    std::string why;
    env.doc.LoadColorTable(path, &why);
    env.doc.BuildColorRamps();
}

} // namespace

// The plug-ins are loaded before fuzzing starts, so that libFuzzer counts their coverage too.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AppFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AppFilesEnvironment& env = AppFiles();
    if (size < 1) return 0;
    static const char* const kNames[] = {"world.trd", "world.trd.session", "world.ini", "macros/favorites.ini",
                                         "colors.tga"};
    const int kind = data[0] % 5;
    const std::string path = env.program.Scratch(kNames[kind]);
    if (!FuzzProgram::WriteScratch(path, data + 1, size - 1)) return 0;
    switch (kind) {
    case 0: ReadWorldFile(env, path); break;
    case 1: ReadSession(env, path, data + 1, size - 1); break;
    case 2: ReadPreferences(path); break;
    case 3: ReadFavorites(env, path); break;
    default: ReadColorTable(env, path); break;
    }
    std::remove(path.c_str());
    return 0;
}
