#pragma once
// Device files (".dev", header "TXDEVICE") and the macro library: a folder tree under the
// macros folder holding one device file per macro, and the document's list of the library
// macros shown on the parts bar (command ids from 33501).
//
// Library paths are built from names the user or a favourites file gives; every name is
// checked so that a path can never leave the macros folder (no separators inside a name, no
// "." or ".." parts, no absolute paths).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class Device;

namespace Tellurix {

class UIServices;

constexpr char kDeviceFileMagic[] = "TXDEVICE";
constexpr uint8_t kDeviceFileVersion = 4;
// Version 1 files carry a name and a description of at most this many bytes each.
constexpr uint32_t kVersion1TextLimit = 1023;

// Reads a device file: the device (or null), the file's version (0 when it is not a device
// file) and its flag byte (versions 3 and later; 0 otherwise). `why` receives the reason of
// a failure. A version 1 file's name and description go to the macro's library texts.
Device* LoadDeviceFile(const std::string& path, int* version = nullptr, uint8_t* flags = nullptr,
                       std::string* why = nullptr);
Device* ReadDeviceFile(std::istream& in, int* version = nullptr, uint8_t* flags = nullptr,
                       std::string* why = nullptr);

// Writes "TXDEVICE", version 4, flag byte 0 and the device's record. The file replaces an
// existing one only when it was written completely.
bool SaveDeviceFile(const std::string& path, Device* device, std::string* why = nullptr);
bool WriteDeviceFile(std::ostream& out, Device* device, std::string* why = nullptr);

// The text the library dialog shows for a file version (and flag byte).
const char* DeviceFileVersionText(int version, uint8_t flags);

// ---- library paths ----
// A single name of a folder or macro: not empty, no '/', '\' or NUL, not "." or "..".
bool IsSafeLibraryName(const std::string& name);
// A folder relative to the library root as the folder dialog returns it: "" or "/" for the
// root, else names each followed by "/".
bool IsSafeLibraryFolder(const std::string& folder);
// A file name relative to the macros folder ("sub/name.dev"); '\' counts as '/'.
bool IsSafeLibraryFile(const std::string& relativePath);
// macros folder + "/" + folder + name + ".dev", when the folder and the name are safe.
bool MakeLibraryPath(const std::string& macrosFolder, const std::string& folder, const std::string& name,
                     std::string& path, std::string* why = nullptr);

// One folder or macro file of the library tree.
struct LibraryNode {
    std::string name;           // folder name, or file name without ".dev"
    bool folder = false;
    std::string relativePath;   // files: the path after the macros folder
    std::vector<LibraryNode> children;   // folders: subfolders first, then files
};
// The library under the macros folder: subfolders (recursively) and "*.dev" files, each group
// in name order. Links to folders are not followed.
LibraryNode ScanMacroLibrary(const std::string& macrosFolder);

// ---- the document's macro library ----
struct MacroLibraryEntry {
    int commandId = 0;          // 33501 + position of the name in the list it came from
    Device* device = nullptr;   // owned by the library
    std::string fileName;       // relative to the macros folder, as given
};

class MacroLibrary {
public:
    static constexpr int kFirstCommandId = 33501;

    MacroLibrary() = default;
    MacroLibrary(const MacroLibrary&) = delete;
    MacroLibrary& operator=(const MacroLibrary&) = delete;
    ~MacroLibrary() { Clear(); }

    // Clears the list, then loads each name from the macros folder, or from `defaultsFolder`
    // (the program's own macros, the library's defaults) when the macros folder lacks it;
    // names whose file gives no device (or that would leave the folder) are skipped and their
    // ids stay unused.
    void Load(const std::string& macrosFolder, const std::vector<std::string>& names,
              const std::string& defaultsFolder = "");
    // Destroys every entry's device.
    void Clear();

    const std::vector<MacroLibraryEntry>& Entries() const { return entries; }
    const MacroLibraryEntry* FindCommand(int commandId) const;
    bool Contains(const std::string& fileName) const;
    // Why each skipped name was skipped ("name: reason").
    const std::vector<std::string>& Problems() const { return problems; }

private:
    std::vector<MacroLibraryEntry> entries;
    std::vector<std::string> problems;
};

// ---- saving the selected macro into the library (the document's command) ----
enum class LibrarySaveResult {
    Saved,
    NothingSelected,
    NotAMacro,          // "Only macro devices may be saved to the library"
    Cancelled,          // the folder dialog was cancelled
    OverwriteDeclined,
    CannotCreate,       // "Could not create library file -- check name"
};

// Asks for the folder: given the library root (macros folder + "/") and the macro's name,
// answers false for Cancel or true with the folder relative to the root ("/" for the root)
// and the name to save under (the one typed, when the chooser lets it be changed).
using LibraryFolderChooser = std::function<bool(const std::string& root, std::string& name, std::string& folder)>;

// The save command: checks the device, asks for the folder, asks before overwriting, writes
// the file. Message boxes go through `ui` (the headless dialogs when null). `savedPath`
// receives the file written.
LibrarySaveResult SaveMacroToLibrary(Device* selected, const std::string& macrosFolder,
                                     const LibraryFolderChooser& chooseFolder, UIServices* ui = nullptr,
                                     std::string* savedPath = nullptr);

} // namespace Tellurix
