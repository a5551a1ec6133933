#pragma once
// A heightfield and a bitmap travelling together. The parts are packets of their own,
// shared by reference (clones share them too).
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"

class TerrainComboPacket : public TXAreaPacket {
public:
    static constexpr int kPacketType = PACKET_TERRAIN_COMBO;

    static TerrainComboRef Create();

    ~TerrainComboPacket() override;
    PacketRef Clone() const override;  // AssignArea, then shares both parts
    // Clears each present part, then releases both.
    void Clear() override;
    int GetType() const override { return PACKET_TERRAIN_COMBO; }
    const char* GetTypeName() const override { return "Terrain Combo"; }
    bool IsSerializable() const override { return true; }
    // "PCTD" v1: flags byte, then the parts' "LFHD" and "PMBD" records. False when the tag,
    // version or flags are wrong or when a part fails.
    bool Load(std::istream& in) override;
    bool Save(std::ostream& out) const override;
    int GetColor() const override { return 0xFF0000; }
    uint64_t GetDataSize() const override;
    void FreeData() override {}

    // Holds a reference to part (null empties the slot), tags it "TCP HF" and makes it not
    // pageable, which pages it in. False, nothing changed, when part is not a heightfield.
    bool SetHeightfield(const PacketRef& part);
    // The same for the bitmap, tag "TCP BMP".
    bool SetBitmap(const PacketRef& part);

    HFieldRef heightfield;
    BMPacketRef bitmap;
};
