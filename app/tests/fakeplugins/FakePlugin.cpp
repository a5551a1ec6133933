// Small libraries for the loader's tests, one per TX_FAKE_* definition:
//   OldVersion  answers header version 15 (the loader must ignore it)
//   NoEntry     lacks GetDevPlugin (the loader must ignore it)
//   TwoTypes    reports "FAK1" (visible filter) and "FAK2" (hidden selector), but only after
//               SetupGlobalAccess was called with a record
//   Hang        never returns from its constructor
//   ExitAtOpen  ends the process with exit(0) in its constructor
//   CrashBound  as TwoTypes, but counts its SetupGlobalAccess calls in the file that
//               TX_FAKE_COUNTER names and crashes on the second: it passes its test process and
//               dies when the program binds it
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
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

#if defined(TX_FAKE_Hang)
__attribute__((constructor)) static void NeverReturns() {
    for (;;) ::pause();
}
#endif

#if defined(TX_FAKE_ExitAtOpen)
__attribute__((constructor)) static void EndsTheProcess() { std::exit(0); }
#endif

TX_PLUGIN_EXPORT void SetupGlobalAccess(GlobalAccess* access) {
    gAccess = access;
#if defined(TX_FAKE_CrashBound)
    const char* counter = std::getenv("TX_FAKE_COUNTER");
    int calls = 0;
    if (counter) {
        if (FILE* in = std::fopen(counter, "r")) {
            if (std::fscanf(in, "%d", &calls) != 1) calls = 0;
            std::fclose(in);
        }
        if (FILE* out = std::fopen(counter, "w")) {
            std::fprintf(out, "%d\n", calls + 1);
            std::fclose(out);
        }
    }
    if (calls + 1 == 2) std::raise(SIGSEGV);
#endif
}

#if !defined(TX_FAKE_NoEntry)
TX_PLUGIN_EXPORT bool GetDevPlugin(int index, DevPluginRecord* record) { return Fill(index, record); }
#endif
