#pragma once
// A zero-terminated text on the shared heap.
#include "core/packet/TXPacket.h"

class TextPacket : public TXPacket {
public:
    static constexpr int kPacketType = PACKET_TEXT;

    static TextPacketRef Create();

    ~TextPacket() override;
    PacketRef Clone() const override;  // AssignFrom this packet
    void Clear() override { SetText(nullptr); }
    int GetType() const override { return PACKET_TEXT; }
    const char* GetTypeName() const override { return "Text"; }
    bool IsSerializable() const override { return true; }
    // The text record: version byte 1, uint64 length, the characters without terminator.
    // A failed read answers false and keeps the old text.
    bool Load(std::istream& in) override;
    bool Save(std::ostream& out) const override;
    int GetColor() const override { return 0x7F7F7F; }
    uint64_t GetDataSize() const override { return 0; }
    void FreeData() override {}

    // Nothing when src is this packet; else discards the page file, clears the paging lock,
    // copies tag and display hint and the text.
    virtual void AssignFrom(const TextPacket& src);
    // Replaces the text with a copy on the shared heap; null gives no text.
    void SetText(const char* s);
    const char* GetText() const { return text; }

    char* text = nullptr;
};
