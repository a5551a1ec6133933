#pragma once
// "Height Output" ("OUTP"): writes the heightfield at its primary input to a heightfield file
// in one of thirteen formats, with the text at its metadata input as the file's metadata.
// Its settings are plain fields edited by its own dialog (no parameters).
//
// Sharing with the GUI thread: the dialog edits the settings while builds write. Every access
// to them takes Lock(); a write copies them under the lock at its start (TakeSettings) and
// works on the copy.
#include <cstdint>
#include <mutex>
#include <string>

#include "core/device/Output.h"

// Output file names shared by the file output devices. An extension is a '.' after the last
// separator only, so a dot in a folder name is never taken for one.
namespace OutputNames {
// The name without its extension and the extension without its dot; false when the file
// name part has no '.'.
bool SplitExtension(const std::string& name, std::string& stem, std::string& extension);
// The name with its extension (from the last '.' after the last separator) replaced by ext.
std::string ApplyExtension(const std::string& name, const char* ext);
// The name with its format's extension: kept when it is one of those the format's filter
// lists (any case: ".tif" and ".tiff" for TIFF), else replaced by `ext`, or added when the
// name has none. A file always carries its format's extension.
std::string WithFormatExtension(const std::string& name, const char* ext, const char* filter);
// "<stem><separator><suffix>.<extension>"; false when the name has no extension.
bool TileName(const std::string& name, const char* separator, const char* suffix, std::string& out);
// Whether a file of that name can be opened for reading.
bool FileExists(const std::string& name);
// The stored name made absolute against the device's world (as it is without a world).
std::string Resolve(const Device& device, const std::string& stored);
// Resolve for a write: a missing folder of the file is made, and the log names it (a folder
// that cannot be made is left to the write to report, with the file's name).
std::string ResolveForWriting(const Device& device, const std::string& stored);

// The save-file dialog of the output devices' "Specify Output File..." buttons, which the
// dialog part of the plug-in registers: true and the chosen path when the user chose one.
using SaveFileHook = bool (*)(const std::string& current, const char* filter, std::string& chosen);
void SetSaveFileHook(SaveFileHook hook);
SaveFileHook GetSaveFileHook();

// The "Write Output to Disk" command of the parameter-driven outputs: asks to build first
// (`question`) when the device is not built, writes the built inputs and tells the outcome
// (naming the file written, or why the write failed). False only when the build is declined.
using WriteFunction = bool (*)(Output& device, PacketList& list, std::string* written, std::string* why);
// `noInput` is the message when nothing arrives at the first input.
bool RunWriteCommand(Output& device, const char* question, WriteFunction write,
                     const char* noInput = "Error saving the File: Device built but no output buffer contents found");
} // namespace OutputNames

enum HeightOutputFormat : int32_t {
    HOF_NULL = 0,
    HOF_TERRAGEN = 1,
    HOF_RAW8 = 2,
    HOF_RAW16 = 3,
    HOF_RAW32 = 4,
    HOF_BT = 5,
    HOF_BMP = 6,
    HOF_TGA = 7,
    HOF_TIFF16 = 8,
    HOF_LEVELLER = 9,
    HOF_PGM = 10,
    HOF_PNG = 11,
    HOF_POVRAY_TGA = 12,
    HOF_HFZ = 13,
};

// What one write reads of the device's settings.
struct FileOutputSettings {
    int32_t format = 0;
    std::string fileName;
    uint8_t saveEveryBuild = 0;
    uint8_t incremental = 0;
    uint8_t absolutePath = 0;
    uint8_t tiled = 1;
};

class FileOutput : public Output {
public:
    static constexpr const char* kTag = "OUTP";
    static constexpr int32_t kRecordVersion = 6;
    static constexpr int kFileNameSize = 2048;
    static constexpr int kFormatCount = 14;

    FileOutput();

    // The "OUTP" record: tag, a word whose bit 0x1000 marks a versioned record (version in
    // the low 12 bits; without it the word is the format of the oldest kind), the fields of
    // that version, then the base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Writes the input to a file and/or the display"; }
    const char* GetTypeName() const override { return "Height Output"; }
    const char* GetInputName(int i) const override;
    // The device's own dialog through the library's hook table; false always.
    bool EditParameters() override;
    // Refuses a first input that is not a heightfield; writes on every build by its own byte.
    bool Activate(BuildContext& context) override;
    bool RunCommand(int i) override;
    void CopyFrom(Device* other) override;

    bool Write(PacketList& list) override;
    // The PNG format only.
    int WriteRows(GridRowSource& rows, std::string* written, std::string* why) override;
    bool TakesRows(int packetType) const override;
    std::string TargetFile() const override { return TakeSettings().fileName; }
    bool ShouldWrite(int mode) const override;
    // The size limits of the chosen file format.
    bool AcceptsMergedGrid(int64_t width, int64_t height, int packetType, std::string* why) const override;

    // Write, telling which file it writes (the numbered or tile name; also when the write
    // fails) and, on failure, why.
    bool WriteList(PacketList& list, std::string* written, std::string* why) override;
    // The file name a write with these settings uses (numbered names tried when incremental,
    // the tile's name in mode 1); false for a tile name without a '.'.
    bool ResolveName(const PacketList& list, const PacketRef& field, const FileOutputSettings& s, std::string& out);

    std::recursive_mutex& Lock() const { return lock; }
    // A copy of the settings, taken under the lock.
    FileOutputSettings TakeSettings() const;
    void SetFileName(const char* text);
    // The stored name (for the GUI thread, which is the only one to change it).
    const char* GetFileName() const { return fileName; }

    // The extension and the save-dialog filter of a format (null for 0 and unknown ones).
    static const char* FormatExtension(int format);
    static const char* FormatFilter(int format);
    static const char* FormatLabel(int format);
    // The dialog's radio position of a format and back (-1 / 0 for unknown values).
    static int RadioPositionOf(int format);
    static int FormatAtRadioPosition(int position);

    // Guarded by Lock().
    int32_t format = HOF_NULL;
    char fileName[kFileNameSize] = "output";
    uint8_t saveEveryBuild = 0;
    uint8_t incremental = 0;
    uint8_t absolutePath = 0;
    uint8_t tiled = 1;
    int32_t nextVersion = 2;   // not saved

private:
    // nextVersion, then one more; under the lock.
    int32_t TakeVersionNumber();

    mutable std::recursive_mutex lock;
};
