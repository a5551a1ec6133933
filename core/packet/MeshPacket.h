/*
 * Carries a TerrainMesh between ports as a memory-only packet. Load and Save answer false, and
 * Clear and FreeData leave the mesh in place, so it stays until the packet goes or its holder
 * changes it.
 */
#pragma once
// A triangle mesh packet.
#include "core/packet/TXPacket.h"
#include "core/packet/TerrainMesh.h"

class MeshPacket : public TXAreaPacket {
public:
    static constexpr int kPacketType = PACKET_MESH;

    static MeshPacketRef Create();

    PacketRef Clone() const override;  // a copy of the mesh; tag and area are not copied
    void Clear() override {}
    int GetType() const override { return PACKET_MESH; }
    const char* GetTypeName() const override { return "Mesh"; }
    bool IsSerializable() const override { return false; }
    bool Load(std::istream&) override { return false; }
    bool Save(std::ostream&) const override { return false; }
    int GetColor() const override { return 0xFF0000; }
    // 2 faces and 4 vertices give 2 * 16 + 4 * 12 = 80 bytes.
    uint64_t GetDataSize() const override { return mesh.faceCount * 16 + mesh.vertexCount * 12; }
    void FreeData() override {}

    TerrainMesh mesh;
};
