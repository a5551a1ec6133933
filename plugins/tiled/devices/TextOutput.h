#pragma once
// "Text Output" ("PRTO"): writes the text packet at its input to a text or XML file, on the
// device's command, after every normal build when asked to, and once per tile in tiled
// builds (the tile's name before the extension of the file name). Settings are parameters
// edited in the generic parameter dialog.
#include <cstdint>
#include <string>

#include "core/device/Output.h"

class TextOutput : public Output {
public:
    static constexpr const char* kTag = "PRTO";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr const char* kFilter = "Text file(*.txt)|*.txt|XML file(*.xml)|*.xml||";

    TextOutput();

    // The "PRTO" record: tag, version byte (not checked on reading), base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Outputs a text file"; }
    const char* GetTypeName() const override { return "Text Output"; }
    const char* GetInputName(int i) const override;
    const char* GetCommandName(int i) const override;
    bool RunCommand(int i) override;
    bool RandomizeSeed(int) override { return false; }

    bool Write(PacketList& list) override;
    bool BlendAcrossTiles() const override { return false; }
    bool ShouldWrite(int mode) const override;
    // "Output File on every Build", read where the base's flag would be.
    bool WritesEveryBuild() const override;

    // Write, telling which file was written and, on failure, why.
    bool WriteList(PacketList& list, std::string* written, std::string* why) override;

    static void OnSpecifyOutputFile(Device* device);
    static void OnWriteButton(Device* device);

private:
    bool Flag(const char* name) const;
    std::string FileName() const;
};
