#pragma once
// Named presets of one device type, kept as ".pre" files (magic "TXPRESET") in a folder per
// type tag under the presets folder.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class Device;
class ParameterList;

struct PresetFileEntry {
    char tag[4] = {};
    std::string name;            // the preset file's name without ".pre"
    bool libraryDefault = false; // read from the program's own presets, which are never written
};

class PresetLibrary {
public:
    static constexpr const char* kMagic = "TXPRESET";

    // Binds the device (a bound library stores whole device records), keeps the first four
    // characters of the tag and makes the folder presetsFolder/tag when it is missing. A tag
    // that cannot name a folder of its own leaves the library not ok.
    // `defaultsFolder` (the program's own presets, may be empty) adds the library's defaults:
    // they are listed and read, never written or deleted.
    void Open(Device* device, const char* tag, const std::string& presetsFolder, const std::string& defaultsFolder = "");
    // Lists the presets, sorted by name; a default whose name the user's folder also holds is
    // left out. False when the folder is not there.
    bool Scan();

    // Version 2 (bound device): the device's own record into the device, which keeps its
    // id, position, name, enabled flag, display hint and origin. Version 1: the tag, then the
    // parameter list, which replaces `target` only when it was read whole.
    bool LoadPreset(const PresetFileEntry& entry, ParameterList& target);
    // Writes version 2 with a bound device, else version 1 from `source`. An existing preset
    // of that name is replaced only once the new file is complete.
    bool SavePreset(const PresetFileEntry& entry, const ParameterList& source);
    // Deletes a preset file that carries the magic.
    bool DeletePreset(const PresetFileEntry& entry);

    // A preset name stays one file inside the folder: not empty, no separator, not "." or "..".
    static bool IsValidName(const std::string& name);
    // The file of a preset, or "" for a name that is not valid.
    std::string PresetPath(const PresetFileEntry& entry) const;
    const std::string& GetLastError() const { return error; }

    // Tests only: called with the preset's stream once its record is written, so that a test
    // can make the write fail. Null removes it.
    using WriteHook = void (*)(std::ostream& preset);
    static void SetWriteHookForTests(WriteHook hook);

    bool ok = false;
    Device* device = nullptr;
    char tag[4] = {};
    std::string folder;
    std::string defaults;   // the tag's folder among the library's defaults, or ""
    std::vector<PresetFileEntry> entries;

private:
    bool Fail(const std::string& why) {
        error = why;
        return false;
    }
    std::string error;
};
