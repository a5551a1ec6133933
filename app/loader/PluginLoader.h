#pragma once
// Binds the device types at start-up: first the types that live in the program, then every
// plug-in library "*.so" in the plug-in folder. A library is used only when it exports
// GetHeaderVersion (answering 16), SetupGlobalAccess and GetDevPlugin, and only after its test
// process has done all of this without fault (LibraryProbe.h); it gets the program's
// GlobalAccess record and is asked for GetDevPlugin(0), (1), ... until it answers false.
// While a library is opened and bound, a guard file in the user folder names it: a start that
// dies there leaves the guard, and later starts skip that library, naming it, until the library
// file changes or the guard is removed.
// Each type goes to the device core's registry and to the catalogue; its parts-bar image is
// the next icon of the library's strip, or its category's generic image when none is left.
// Accepted libraries stay loaded until the process ends.
//
// Runs on the GUI thread (or a headless run's main thread), once per program run.
#include <functional>
#include <memory>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/loader/DeviceCatalogue.h"
#include "app/loader/LibraryProbe.h"
#include "core/DevPluginRecord.h"
#include "core/GlobalAccess.h"

namespace Tellurix {

// The create functions of the program's own types, filled by the program at start-up. A null
// one still registers its type (tests bind without them), so every command id keeps its place;
// the device core then creates nothing for it.
struct BuiltInDeviceTypes {
    Device* (*macro)() = nullptr;             // "MACR"
    Device* (*macroInput)() = nullptr;        // "MACI"
    Device* (*macroOutput)() = nullptr;       // "MACO"
    Device* (*macroParameter)() = nullptr;    // "MACP"
    Device* (*macroHelp)() = nullptr;         // "MACH"
    Device* (*automationScalar)() = nullptr;  // "SAGN"
    Device* (*layoutGenerator)() = nullptr;   // "LAYG"
};

// The destroy function of every type that lives in the program.
void DestroyBuiltInDevice(Device* device);

// The program's bitmap resources of the built-in parts-bar images.
constexpr int32_t kAutomationScalarImageResource = 311;
constexpr int32_t kLayoutGeneratorImageResource = 277;

// "<folder>/<name>.IDB_TOOLBAR_GFX.bmp" for "<folder>/<name>.so": the strip ships beside its
// library as a 24-bit BMP.
std::string IconStripPathFor(const std::string& libraryPath);
// Reads a strip; false (with the reason) when the file is missing or is no usable strip.
bool LoadIconStrip(const std::string& path, IconStripImage& strip, std::string* why = nullptr);

// The non-empty lines of "favorites.ini" (the macro library's file names), whatever their
// length; nothing when the file cannot be opened.
std::optional<std::vector<std::string>> ReadFavoriteMacroFiles(const std::string& path);

// Whether the file at `path` is an ELF library that this program can open, as far as its
// headers tell: its class, byte order and machine are this program's, it is a shared object,
// its program and section header tables and every segment's bytes lie within the file, and its
// dynamic section lies inside a loaded segment, ends (DT_NULL) within it and names a string
// table, a symbol table and a hash table inside the loaded segments. dlopen trusts all of this:
// a file cut short dies on its missing pages (SIGBUS), a zeroed dynamic section in the loader.
// False with the reason (what field, what value, what was expected) otherwise.
bool CheckLibraryFile(const std::string& path, std::string& why);

// A plug-in library that is not used, and why.
struct SkippedLibrary {
    std::string path;
    std::string reason;
};

// What the plug-in folder holds, checked: the libraries to open ("*.so", in name order) and
// those refused before they were opened, with their reasons (an entry that is no regular file,
// a library damaged or built for another machine, one refused by its test process).
struct PluginFolderCheck {
    std::vector<std::string> libraries;
    std::vector<SkippedLibrary> refused;
};
// Checks every "*.so" of the folder: the file itself, its headers (CheckLibraryFile), then
// each that passes goes through its test process (LibraryProbe), which does all that start-up
// does with it, so that a library that hangs, crashes or ends the process there never reaches
// the program.
PluginFolderCheck CheckPluginFolder(const std::string& folder);
// The first step of CheckPluginFolder: the entries and headers only (no test process).
PluginFolderCheck ScreenPluginFolder(const std::string& folder);

// The check of a plug-in folder started ahead: the screening and the test processes start
// when it is made, and run while start-up goes on until PluginLoader::LoadPlugins takes the
// result (Checked).
class PluginPreloader {
public:
    explicit PluginPreloader(const std::string& folder);
    PluginPreloader(const PluginPreloader&) = delete;
    PluginPreloader& operator=(const PluginPreloader&) = delete;
    // Waits for the test processes; the folder's check.
    const PluginFolderCheck& Checked();

private:
    PluginFolderCheck check;
    std::unique_ptr<LibraryProbe> probe;
    bool checked = false;
};

class PluginLoader {
public:
    // A library that answers true past this index is cut off there (it never ends otherwise).
    static constexpr int kMaxTypesPerLibrary = Tellurix::kMaxTypesPerLibrary;

    struct Library {
        std::string path;
        void* module = nullptr;
        int typeCount = 0;
        int iconCount = 0;
    };
    using Skipped = SkippedLibrary;
    // A library that reports device types already registered by a library before it: the
    // first registration is the one worlds create.
    struct DoubledTypes {
        std::string path;
        std::vector<std::string> tags;
        std::string firstPath;   // the library that registered the first of them; empty: the program
    };

    PluginLoader(DeviceCatalogue& catalogue, GlobalAccess& access);

    // The start-up step: clears the catalogue, registers the built-in types, loads every
    // library of the folder, then hands the favourite macro files (macros folder's
    // "favorites.ini", when it opens) to loadMacroLibrary.
    // The folder's check comes from `preload` when given (else it is made here).
    void LoadPlugins(const std::string& folder, const BuiltInDeviceTypes& builtIns = {},
                     PluginPreloader* preload = nullptr);

    // "MACR", "MACI", "MACO", "MACP", "MACH", "SAGN", "LAYG", in this order; "MACR", "SAGN" and
    // "LAYG" take the ids 32900 to 32902 (when the catalogue is empty).
    void RegisterBuiltInTypes(const BuiltInDeviceTypes& builtIns);
    // Every "*.so" of the folder, in name order, once checked (CheckPluginFolder, or `checked`
    // when given). Answers the number of libraries accepted.
    int LoadFolder(const std::string& folder, const PluginFolderCheck* checked = nullptr);
    // Checks one library as a folder's are, loads it and binds it; false when it was skipped
    // (see SkippedLibraries()).
    bool LoadLibrary(const std::string& path);
    // Binds a library from its exports (the checks done): SetupGlobalAccess, the strip, the
    // GetDevPlugin loop. Answers the number of types the library reported.
    int BindLibrary(const PluginExports& exports, void* module, const IconStripImage* strip);

    const std::vector<Library>& Libraries() const { return libraries; }
    const std::vector<Skipped>& SkippedLibraries() const { return skipped; }
    const std::vector<DoubledTypes>& DoubledLibraries() const { return doubled; }
    // The folder of the binding guards (the user folder while it exists); "" for none.
    const std::string& GuardFolder() const { return guardFolder; }
    // Types that were registered with the device core but not catalogued (capacity used up).
    const std::vector<std::string>& Uncatalogued() const { return uncatalogued; }

    // Receives the macro library's file names (CTellurixDoc::LoadMacroLibrary).
    std::function<void(const std::vector<std::string>&)> loadMacroLibrary;

private:
    struct StripLoad {
        bool loaded = false;
        IconStripImage strip;
    };
    // Loads a checked library with its icon strip from `strip` (read elsewhere) when given.
    bool LoadCheckedLibrary(const std::string& path, std::future<StripLoad>* strip);
    // Device core, then catalogue; past the capacity only the device core, with a warning.
    void RegisterType(const DevPluginRecord& record, void* module, int32_t image, bool partsBar,
                      const MenuSlot* menu);
    void Skip(const std::string& path, const std::string& reason);

    DeviceCatalogue& catalogue;
    GlobalAccess& access;
    std::vector<Library> libraries;
    std::vector<Skipped> skipped;
    std::vector<DoubledTypes> doubled;
    std::unordered_map<std::string, std::string> registeredBy;   // tag → library path ("" built in)
    std::string binding;   // the library being bound
    std::string guardFolder;
    std::vector<std::string> uncatalogued;
    bool capacityWarned = false;
};

} // namespace Tellurix
