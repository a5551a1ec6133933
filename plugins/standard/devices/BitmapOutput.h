#pragma once
// "Bitmap Output" ("PRBO"): writes the RGB bitmap at its first input to a BMP, TIFF or PNG
// file, with an optional alpha channel from the heightfield at its second input. Settings are
// parameters edited in the generic parameter dialog.
#include <cstdint>
#include <functional>
#include <string>

#include "core/device/Output.h"
#include "core/packet/TXGridPacket.h"

class BMPacket;
class HField;

// The image writers. Samples are clamped to 0..1 before conversion (value x 255 or x 65535,
// truncated); the alpha, when given, must cover the bitmap's grid. The first image row is the
// packet's last row. An existing file is replaced only once the new one is complete. False
// (and `why`) on failure.
bool WriteRGBBitmapBMP(const std::string& fileName, const BMPacket* bitmap, const HField* alpha, std::string* why = nullptr);
bool WriteRGBBitmapTIFF(const std::string& fileName, const BMPacket* bitmap, const HField* alpha, int bits,
                        std::string* why = nullptr);
bool WriteRGBBitmapPNG(const std::string& fileName, const BMPacket* bitmap, const HField* alpha, int bits,
                       std::string* why = nullptr);
// The same PNG file, without alpha, for a width x height grid whose rows (row 0 southern)
// come from rowOf: on several threads at once when concurrentRows, else one row at a time,
// northern row first.
bool WriteRGBRowsPNG(const std::string& fileName, int32_t width, int32_t height,
                     const std::function<const rgb96_data_element*(int32_t row)>& rowOf, int bits,
                     std::string* why = nullptr, bool concurrentRows = false);

class BitmapOutput : public Output {
public:
    static constexpr const char* kTag = "PRBO";
    static constexpr uint8_t kRecordVersion = 1;

    BitmapOutput();

    // The "PRBO" record: tag, version byte (not checked on reading), base record.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Output an RGB bitmap"; }
    const char* GetTypeName() const override { return "Bitmap Output"; }
    const char* GetInputName(int i) const override;
    const char* GetCommandName(int i) const override;
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;
    // The "Output File on every Build" parameter itself.
    bool WritesEveryBuild() const override;
    bool RunCommand(int i) override;

    bool Write(PacketList& list) override;
    // PNG formats only.
    int WriteRows(GridRowSource& rows, std::string* written, std::string* why) override;
    bool TakesRows(int packetType) const override;
    std::string TargetFile() const override { return FileName(); }
    bool BlendAcrossTiles() const override;
    bool ShouldWrite(int mode) const override;
    // The size limits of the chosen file format.
    bool AcceptsMergedGrid(int64_t width, int64_t height, int packetType, std::string* why) const override;
    // The bitmap over a checkerboard by the alpha input, else the bitmap as it is.
    PacketRef GetFirstPacket(PacketList& list) override;

    bool WriteList(PacketList& list, std::string* written, std::string* why) override;

    // The name with its extension replaced by the format's (".bmp", ".tif", ".png").
    static std::string ApplyFormatExtension(const std::string& name, int format);
    static const char* FormatFilter(int format);
    // The rule callback on "File Format": the extension of "File Name" follows the format.
    void OnFormatChanged();
    static void OnSpecifyOutputFile(Device* device);
    static void OnWriteButton(Device* device);

private:
    // Parameter values read on any thread: snapshots of the stored values.
    int Format() const;
    bool Flag(const char* name) const;
    std::string FileName() const;
    // The file written: the stored name made absolute, with the format's extension; for a write
    // its missing folder is made.
    std::string FormatName(bool forWriting = false) const;
};

// Each channel v of the bitmap becomes (v - c) x a + c, c the checkerboard (1 where
// (row / 8 xor column / 8) is even) and a the alpha cell.
void CompositeOverChecker(BMPacket& bitmap, const HField& alpha);
