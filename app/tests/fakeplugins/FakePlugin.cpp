// Small libraries for the loader's tests, one per TX_FAKE_* definition:
//   OldVersion  answers header version 15 (the loader must ignore it)
//   NoEntry     lacks GetDevPlugin (the loader must ignore it)
//   TwoTypes    reports "FAK1" (visible filter) and "FAK2" (hidden selector), but only after
//               SetupGlobalAccess was called with a record
#include <cstring>

#include "core/DevPluginRecord.h"

namespace {
GlobalAccess* gAccess = nullptr;

#if !defined(TX_FAKE_NoEntry)
bool Fill(int index, DevPluginRecord* r) {
    if (!r || !gAccess || index < 0 || index > 1) return false;
    DevPluginRecord local{};
    std::memcpy(local.tag, index == 0 ? "FAK1" : "FAK2", 5);
    std::strcpy(local.name, index == 0 ? "Fake Filter" : "Fake Hidden Selector");
    local.category = index == 0 ? 4 : 6;
    local.packetMask = 4;
    local.hidden = index == 1 ? 1 : 0;
    *r = local;
    return true;
}
#endif
} // namespace

#if defined(TX_FAKE_OldVersion)
TX_PLUGIN_EXPORT int GetHeaderVersion() { return 15; }
#else
TX_PLUGIN_EXPORT int GetHeaderVersion() { return Tellurix::kDevPluginHeaderVersion; }
#endif

TX_PLUGIN_EXPORT void SetupGlobalAccess(GlobalAccess* access) { gAccess = access; }

#if !defined(TX_FAKE_NoEntry)
TX_PLUGIN_EXPORT bool GetDevPlugin(int index, DevPluginRecord* record) { return Fill(index, record); }
#endif
