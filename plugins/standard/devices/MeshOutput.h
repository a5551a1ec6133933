#pragma once
// "Mesh Output" ("PRMO"): turns the heightfield at its first input into a triangle or quad
// mesh (optionally cut by a mask and reduced to a triangle budget) and writes it as an OBJ
// file, or as LWO2 for a stored format value 1. A mesh packet at the input is written as it
// is. Settings are parameters edited in the generic parameter dialog.
#include <cstdint>
#include <string>

#include "core/device/Output.h"

class HField;
class TerrainMesh;

class MeshOutput : public Output {
public:
    static constexpr const char* kTag = "PRMO";
    static constexpr uint8_t kRecordVersion = 3;

    MeshOutput();

    // The "PRMO" record: tag, version byte, base record. Version 2 and older export at the
    // origin; version 1 and older had no common-edge flip.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Output a heightfield as a 3D mesh"; }
    const char* GetTypeName() const override { return "Mesh Output"; }
    const char* GetInputName(int i) const override;
    const char* GetCommandName(int i) const override;
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;
    bool RunCommand(int i) override;

    bool Write(PacketList& list) override;
    bool ShouldWrite(int mode) const override;
    // A new mesh packet built from the inputs (null for an empty list).
    PacketRef GetFirstPacket(PacketList& list) override;

    bool WriteList(PacketList& list, std::string* written, std::string* why) override;
    // A merged grid's OBJ mesh of the regular triangulation, written as its rows come (the
    // mesh is never held); other formats and the reduced mesh need the whole grid.
    int WriteRows(GridRowSource& rows, std::string* written, std::string* why) override;
    bool TakesRows(int packetType) const override;
    std::string TargetFile() const override { return FileName(); }
    // The mesh a grid of that size makes (its vertices, UVs and faces; the reduced grid's for
    // "Simple Mesh Reduction").
    uint64_t HeldToWrite(int64_t width, int64_t height, int packetType) const override;
    // The mesh a grid of that size makes must fit the file format (LWO2 holds at most 2^24 - 1
    // points in a file of at most 4 GiB); a mask can only make it smaller.
    bool AcceptsMergedGrid(int64_t width, int64_t height, int packetType, std::string* why) const override;
    // Fills the mesh from the heightfield, the mask and the tile by the parameters; false (an
    // empty mesh) once `stop` is set.
    bool BuildMesh(TerrainMesh& mesh, const HField* field, const HField* mask, int tileX, int tileY,
                   const std::atomic<bool>* stop = nullptr);

    // 0 ".obj", 1 ".lwo", any other no extension (the old one removed).
    static std::string ApplyFormatExtension(const std::string& name, int format);
    static void OnSpecifyOutputFile(Device* device);
    static void OnWriteButton(Device* device);

private:
    int Int(const char* name) const;
    bool Flag(const char* name) const;
    std::string FileName() const;
    // The file a write goes to, with its format's extension (before any tile name).
    std::string OutputFileName() const;
    // The Triangulate options of the parameters.
    int TriangulateOptions() const;
    // "Simple Mesh Reduction" below the grid's full triangle count: the reduced grid's size in
    // w and h, and true; otherwise false, the size as it is.
    bool ReducedGrid(uint64_t& w, uint64_t& h) const;
};
