// Hostile world records and build sessions. A record starting with "TRDSESSION" is loaded as
// the session of a small built world; anything else as a world record. Whatever loads is
// written again, so the writers see the states the readers can make.
#include <cstdint>
#include <cstring>
#include <sstream>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/tests/WorldRecordTestDevices.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace {

class QuietUI : public Tellurix::HeadlessUI {
public:
    int ShowMessageBox(const char*, const char*, unsigned) override { return Tellurix::TX_IDOK; }
};

struct Environment {
    HostGlobalAccess host;
    QuietUI ui;
    Environment() {
        Tellurix::SetGlobalAccess(&host);
        Tellurix::SetUIServices(&ui);
        txtest::RegisterTestDevices(host.deviceImpl);
    }
};

Environment& Env() {
    static Environment env;
    return env;
}

void LoadSession(const uint8_t* data, size_t size) {
    Environment& env = Env();
    BuildResultSet set0;
    DeviceWorld world;
    for (const char* tag : {"TGEN", "TCMB", "TFLT", "MTRN"}) world.AddDevice(txtest::MakeTestDevice(env.host.deviceImpl, tag));
    world.SetResultSet(0, &set0);
    // Take the record's own world id, so that the reader gets past the identity check.
    if (size >= 19) std::memcpy(&world.worldId, data + 11, 8);
    Tellurix::MemoryInputStream is(data, size);
    Tellurix::BinaryReader in(is);
    try {
        world.LoadSession(in, nullptr);
        std::ostringstream os(std::ios::binary);
        Tellurix::BinaryWriter out(os);
        world.SaveSession(out, nullptr);
    } catch (const Tellurix::TXException&) {
        // packet records raise their own failures; the caller reports them
    }
}

void LoadWorld(const uint8_t* data, size_t size) {
    Env();
    DeviceWorld world;
    Tellurix::MemoryInputStream is(data, size);
    Tellurix::BinaryReader in(is);
    try {
        if (!world.ClearAndLoad(in)) return;
        std::ostringstream os(std::ios::binary);
        Tellurix::BinaryWriter out(os);
        if (!world.Save(out)) return;
        const std::string again = os.str();
        Tellurix::MemoryInputStream is2(again.data(), again.size());
        Tellurix::BinaryReader in2(is2);
        DeviceWorld copy;
        copy.ClearAndLoad(in2);
    } catch (const Tellurix::ComponentInputVersionException&) {
        // a record of a newer program: the document shows the message
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 10 && std::memcmp(data, "TRDSESSION", 10) == 0)
        LoadSession(data, size);
    else
        LoadWorld(data, size);
    return 0;
}
