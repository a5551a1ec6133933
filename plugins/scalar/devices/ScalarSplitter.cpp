#include "plugins/scalar/devices/ScalarSplitter.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "core/device/CellBands.h"
#include "core/device/SplitterEdit.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/scalar/devices/StreamCopy.h"

ScalarSplitter::ScalarSplitter() : ScalmirDevice(kTag, &Scalmir::CreateDevice<ScalarSplitter>) {
    AddParameter(Parameter::Integer("Outputs", 3, kMinOutputs, kMaxOutputs), PF_NO_PORT);
    SetupPorts(1, 3, 0);
}

void ScalarSplitter::RebuildPorts(int outputCount) {
    // Resized rather than made anew: a preset loaded onto a linked splitter keeps the links
    // of the outputs it keeps.
    ResizePorts(1, outputCount, typeMask);
    inputs[0]->acceptedTypes = 0;
    for (OutputPort* p : outputs) p->acceptedTypes = typeMask;
}

bool ScalarSplitter::Load(Tellurix::BinaryReader& in) {
    uint8_t version = 0;
    if (!Scalmir::ReadRecordHead(*this, in, version)) return false;
    int32_t mask = typeMask;
    // Version 2 carries the mask; version 1 keeps the one the device has.
    if (version == 2 && !in.Read(mask)) return false;
    if (!Scalmir::LoadBaseOrKeep(*this, in)) return false;
    typeMask = mask;
    RebuildPorts(Tellurix::HeldSplitterOutputs(*this, "Outputs", kMinOutputs, kMaxOutputs));
    return true;
}

bool ScalarSplitter::Save(Tellurix::BinaryWriter& out) {
    return Scalmir::WriteRecordHead(*this, out, kRecordVersion) && out.Write<int32_t>(typeMask) && SaveBase(out);
}

bool ScalarSplitter::EditParameters() {
    const bool ok = Tellurix::EditSplitterOutputs(*this, "Outputs", kMinOutputs, kMaxOutputs, typeMask);
    if (ok && !inputs.empty()) inputs[0]->acceptedTypes = 0;
    return ok;
}

void ScalarSplitter::CopyFrom(Device* other) {
    if (!other || other == this) return;
    if (auto* source = dynamic_cast<ScalarSplitter*>(other)) typeMask = source->typeMask;
    SetupPorts(other->InputCount(), other->OutputCount(), typeMask);
    if (!inputs.empty()) inputs[0]->acceptedTypes = 0;
    Device::CopyFrom(other);
}

void ScalarSplitter::OnPortLinkChanged(int index, int kind, bool connected) {
    if (kind != PK_INPUT || index != 0 || !connected || inputs.empty()) return;
    const Port* upstream = inputs[0]->GetConnectedPort();
    if (!upstream) return;
    typeMask = upstream->acceptedTypes;
    for (int i = 0; i < OutputCount(); ++i) SetOutputType(i, typeMask);
}

namespace {

// A packet like the grid packet `from` (tag, display hint, area) with cells not yet filled.
PacketRef GridShell(const TXPacket& from) {
    if (from.GetType() == PACKET_HEIGHTFIELD) return static_cast<const HField&>(from).CloneGrid();
    return static_cast<const BMPacket&>(from).CloneGrid();
}

// The cells of a heightfield or bitmap as bytes (null for other packets or without cells).
template <class Packet>
auto CellBytes(Packet& p, uint64_t& bytes) {
    using Byte = std::conditional_t<std::is_const_v<Packet>, const char, char>;
    if (p.GetType() == PACKET_HEIGHTFIELD) {
        auto& h = static_cast<std::conditional_t<std::is_const_v<Packet>, const HField, HField>&>(p);
        bytes = h.CellCount() * sizeof(float);
        return reinterpret_cast<Byte*>(h.cells);
    }
    if (p.GetType() == PACKET_BITMAP) {
        auto& b = static_cast<std::conditional_t<std::is_const_v<Packet>, const BMPacket, BMPacket>&>(p);
        bytes = b.CellCount() * sizeof(rgb96_data_element);
        return reinterpret_cast<Byte*>(b.cells);
    }
    return static_cast<Byte*>(nullptr);
}

} // namespace

bool ScalarSplitter::Activate(BuildContext& context) {
    const int n = OutputCount();
    GridPass pass;
    if (!InputPass(0, context, pass)) return false;
    uint64_t bytes = 0;
    const char* from = pass.in ? CellBytes(*pass.in.Get(), bytes) : nullptr;
    if (!pass.out || !from || n <= 0) {
        // Any other packet: the device's own copy on the last output, clones on the others.
        pass = GridPass();
        PacketRef input = RetrieveInput(0, context);
        if (!input) return false;
        for (int i = 0; i + 1 < n; ++i) SetOutput(input->Clone(), i, context);
        if (n > 0) SetOutput(std::move(input), n - 1, context);
        return true;
    }
    // A heightfield or bitmap: every output its own packet, as a clone would make it, with the
    // cells of all of them copied in one pass over the input (each band read once, written to
    // every copy while it is in the cache). The input itself is the last output when no one
    // else holds it.
    const bool ownInput = pass.out.Get() == pass.in.Get();
    std::vector<PacketRef> copies;
    std::vector<char*> to;
    for (int i = 0; i < n - (ownInput ? 1 : 0); ++i) {
        copies.push_back(GridShell(*pass.in));
        uint64_t size = 0;
        to.push_back(CellBytes(*copies.back(), size));
    }
    pass.out = PacketRef();
    // Bands of 256 KiB (the pool's bands of cells, taken as bytes): each read from memory
    // once, then from the cache for every further copy.
    Tellurix::ForCellBands(bytes, context.threadsAllowed, [&](uint64_t begin, uint64_t end) {
        for (char* t : to) {
            void* band = t + begin;
            Scalmir::StreamCopies(from + begin, &band, 1, static_cast<size_t>(end - begin));
        }
    });
    for (size_t i = 0; i < copies.size(); ++i) SetOutput(std::move(copies[i]), static_cast<int>(i), context);
    if (ownInput) SetOutput(pass.in.Ref(), n - 1, context);
    return true;
}
