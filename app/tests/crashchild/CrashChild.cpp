// A small program with the crash handler installed, for the crash tests:
//   TxCrashChild <segv|abort|thread> <documents folder> <temporary folder> [backup]
// With "backup" it makes a world, changes it and lets the backup be written before crashing.
// Run with the reporter switch it is its own reporter, as the program is.
#include <stdexcept>
#include <string>
#include <thread>

#include <csignal>
#include <cstdlib>

#include "app/crash/CrashHandler.h"
#include "app/crash/CrashReport.h"
#include "app/doc/TellurixDoc.h"
#include "app/loader/DeviceCatalogue.h"
#include "app/loader/PluginLoader.h"
#include "app/startup/TellurixApp.h"
#include "core/HostGlobalAccess.h"

int main(int argc, char** argv) {
    using namespace Tellurix;
    if (crash::IsCrashReporterRun(argc, argv)) return crash::RunCrashReporter(argc, argv, crash::ConsoleCrashReporterUI());
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    if (!crash::InstallCrashHandler("/proc/self/exe", argv[3], argv[2])) return 4;

    HostGlobalAccess host;
    SetGlobalAccess(&host);
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, argv[2]);
    DeviceCatalogue catalogue;
    PluginLoader loader(catalogue, host);
    loader.LoadPlugins(std::string(TX_BIN_DIR) + "/plugins/devices/", ProgramDeviceTypes());
    CTellurixDoc doc;
    SetDocument(&doc);
    if (argc > 4 && std::string(argv[4]) == "backup") {
        Device* scalar = host.devices->CreateDevice("SAGN");
        scalar->SetName("crash backup scalar");
        doc.AddDevice(&doc.mainWorld, scalar, IntPoint{10, 20});
        doc.MarkEdited();
        crash::CrashBackupWriter writer(doc, [&doc] { return crash::WorldFreeOfWorkers(doc); });
        if (!writer.OnIdle()) return 5;
    }

    if (mode == "segv") {
        volatile int* nowhere = reinterpret_cast<volatile int*>(std::strtoul("16", nullptr, 10));
        *nowhere = 1;
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "thread") {
        std::thread([] { throw std::runtime_error("the worker broke"); }).join();
    }
    return 6;
}
