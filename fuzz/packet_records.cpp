// Packet records from hostile bytes: the first byte picks the reader ("LFHD", "PMBD", the
// text record, "PCTD"); the rest is the record. A record that loads must save and load again
// to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/packet/Packets.h"

namespace {

HostGlobalAccess& Host() {
    static HostGlobalAccess host;
    static bool once = [] {
        Tellurix::SetGlobalAccess(&host);
        return true;
    }();
    (void)once;
    return host;
}

PacketRef Make(int kind) {
    switch (kind) {
    case 0: return HField::Create();
    case 1: return BMPacket::Create();
    case 2: return TextPacket::Create();
    default: return TerrainComboPacket::Create();
    }
}

// Cells always match the area after a load, whatever it answered.
void CheckGrid(const TXPacket& p) {
    if (const auto* h = dynamic_cast<const HField*>(&p)) {
        if ((h->cells != nullptr) != (h->CellCount() != 0)) std::abort();
    } else if (const auto* b = dynamic_cast<const BMPacket*>(&p)) {
        if ((b->cells != nullptr) != (b->CellCount() != 0)) std::abort();
    } else if (const auto* c = dynamic_cast<const TerrainComboPacket*>(&p)) {
        if (c->heightfield) CheckGrid(*c->heightfield);
        if (c->bitmap) CheckGrid(*c->bitmap);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Host();
    int kind = data[0] % 4;
    try {
        PacketRef p = Make(kind);
        Tellurix::MemoryInputStream in(data + 1, size - 1);
        bool ok = p->Load(in);
        CheckGrid(*p);
        if (!ok) return 0;
        std::ostringstream first(std::ios::binary);
        if (!p->Save(first)) std::abort();
        PacketRef q = Make(kind);
        std::istringstream again(first.str());
        if (!q->Load(again)) std::abort();
        std::ostringstream second(std::ios::binary);
        if (!q->Save(second) || second.str() != first.str()) std::abort();
    } catch (const Tellurix::OutOfMemoryException&) {
        // Sizes are bounded by the input, so only a genuinely full heap gets here.
    }
    return 0;
}
