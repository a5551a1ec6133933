#pragma once
// Shared steps of the record fuzz targets: the core services set once for the process, and
// the round trip of a device record (load, copy, write, read back).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/io/BinaryStream.h"

namespace FuzzRecords {

inline void Host() {
    static HostGlobalAccess* host = [] {
        auto* h = new HostGlobalAccess;
        Tellurix::SetGlobalAccess(h);
        return h;
    }();
    (void)host;
}

// A record that loads is copied, written, and read again: what we write we read.
template <class D>
void ReadDevice(const uint8_t* data, size_t size) {
    D device;
    Tellurix::MemoryInputStream is(data, size);
    Tellurix::BinaryReader in(is);
    if (!device.Load(in)) return;
    D copy;
    copy.CopyFrom(&device);
    std::ostringstream os(std::ios::binary);
    Tellurix::BinaryWriter out(os);
    if (!device.Save(out) || !out.Flush()) std::abort();
    const std::string again = os.str();
    Tellurix::MemoryInputStream is2(again.data(), again.size());
    Tellurix::BinaryReader in2(is2);
    D back;
    if (!back.Load(in2)) std::abort();
}

} // namespace FuzzRecords
