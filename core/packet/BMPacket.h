#pragma once
// Colour bitmap packets: red, green and blue floats per cell, normally 0 to 1.
#include "core/packet/TXGridPacket.h"

class BMPacket : public TXGridPacket<rgb96_data_element> {
public:
    static constexpr int kPacketType = PACKET_BITMAP;

    static BMPacketRef Create();
    static BMPacketRef CreateWithArea(const WorldArea& a);
    static BMPacketRef CreateWithArea(const WorldArea* a);

    PacketRef Clone() const override;
    // A new bitmap with this one's grid and area: cells allocated, not initialised.
    BMPacketRef CloneGrid() const;
    void Clear() override;
    int GetType() const override { return PACKET_BITMAP; }
    const char* GetTypeName() const override { return "Bitmap"; }
    bool IsSerializable() const override { return true; }
    // The "PMBD" record (version 1). It does not store the world rectangle: a bitmap read
    // from it covers the unit square. Failure leaves the packet as it was.
    bool Load(std::istream& in) override;
    bool Save(std::ostream& out) const override;
    // The record up to its first cell: the grid it holds (width by height cells of three
    // little-endian floats follow). False where Load would refuse the head.
    static bool ReadHead(Tellurix::BinaryReader& in, WorldArea& area);
    int GetColor() const override { return 0xFF0000; }

    rgb96_data_element GetBilinear(float x, float y) const;
    // Every channel to 0..1; a NaN channel stays NaN.
    void Clamp01();
    // The same for n cells of a row.
    static void Clamp01Cells(rgb96_data_element* cells, uint64_t n);

    // Takes the heightfield's area (allocating cells) and copies every height into all three
    // channels. A null or non-heightfield handle answers false and changes nothing. The
    // handle is released.
    bool FillFromHField(PacketRef heightfield);
    bool FromHField(PacketRef heightfield) { return FillFromHField(std::move(heightfield)); }
};

// A new bitmap of the given size over the source's rectangle; target cell (j, i) samples the
// source at ((sw / tw)(j + 0.25), (sh / th)(i + 0.25)). Null source: null handle.
BMPacketRef ResampleBMPacket(PacketRef source, int width, int height);
