// A small program with the crash handler installed, for the crash tests:
//   TxCrashChild <segv|abort|thread|overflow|exit|term> <documents folder> <temporary folder> [backup]
//   TxCrashChild <term-writing|int-writing|hup-writing> <documents folder> <temporary folder> <file>
// "exit" ends at once without the normal end (no exit handlers), as a killed process does;
// "term" is ended by SIGTERM; the "-writing" modes are ended by their signal half-way through
// replacing <file> (its temporary file written in part) with pages in their page-file folder
// in the temporary folder. The documents folder "program" is the current folder, made both
// the program and the documents folder, as start-up has them before the preferences.
// With "backup" it makes a world, changes it and lets the backup be written before crashing.
// Run with the reporter switch it is its own reporter, as the program is.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <csignal>
#include <unistd.h>
#include <cstdlib>

#include "app/crash/CrashHandler.h"
#include "app/crash/CrashReport.h"
#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/loader/DeviceCatalogue.h"
#include "app/loader/PluginLoader.h"
#include "app/startup/TellurixApp.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/TXPacket.h"
#include "core/platform/Paths.h"

namespace fs = std::filesystem;

// Outside any anonymous namespace, so that a backtrace can name it.
int CrashChildRecurse(volatile int* depth) {
    volatile char frame[512];
    *depth = *depth + 1;
    frame[0] = static_cast<char>(*depth);
    if (*depth < 0) return 0;
    return CrashChildRecurse(depth) + frame[0];
}

int main(int argc, char** argv) {
    using namespace Tellurix;
    if (crash::IsCrashReporterRun(argc, argv)) return crash::RunCrashReporter(argc, argv, crash::ConsoleCrashReporterUI());
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    const bool asProgram = std::string(argv[2]) == "program";
    if (!crash::InstallCrashHandler("/proc/self/exe", argv[3], asProgram ? "" : argv[2])) return 4;

    HostGlobalAccess host;
    SetGlobalAccess(&host);
    if (asProgram) {
        char here[4096];
        if (!::getcwd(here, sizeof here)) return 8;
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, here);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, here);
    } else {
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, argv[2]);
    }
    DeviceCatalogue catalogue;
    PluginLoader loader(catalogue, host);
    loader.LoadPlugins(std::string(TX_BIN_DIR "/plugins/devices/"), ProgramDeviceTypes());
    CTellurixDoc doc;
    SetDocument(&doc);
    if (argc > 4 && std::string(argv[4]) == "backup") {
        Device* scalar = host.devices->CreateDevice("SAGN");
        scalar->SetName("crash backup scalar");
        DocumentEdit edit(doc);
        doc.AddDevice(&doc.WorldForTest(), scalar, IntPoint{10, 20});
        edit.End();
        crash::CrashBackupWriter writer(doc, [&doc] { return crash::WorldFreeOfWorkers(doc); });
        if (!writer.OnIdle()) return 5;
    }

    if (mode == "exit") ::_exit(0);
    if (mode.size() > 8 && mode.compare(mode.size() - 8, 8, "-writing") == 0 && argc > 4) {
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, argv[3]);
        Paths::FileReplacer file;
        std::string why;
        const std::string pages = PageFileFolder(&why);
        if (!file.Open(argv[4]) || !file.Write("half", 4) || std::fflush(file.Stream()) != 0 || pages.empty()) return 9;
        fs::create_directories(pages + "tiles");
        std::ofstream(pages + "out1_input0_tile_0_2.packet") << "a page";
        std::ofstream(pages + "tiles/tile.packet") << "a page";
        const int sig = mode == "int-writing" ? SIGINT : mode == "hup-writing" ? SIGHUP : SIGTERM;
        ::kill(::getpid(), sig);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 10;
    }
    if (mode == "term") {
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(30));
    }
    if (mode == "segv") {
        volatile int* nowhere = reinterpret_cast<volatile int*>(std::strtoul("16", nullptr, 10));
        *nowhere = 1;
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "thread") {
        std::thread([] { throw std::runtime_error("the worker broke"); }).join();
    } else if (mode == "overflow") {
        // A stack overflow on a worker of the pool.
        host.poolImpl.Start(1, 0);
        static volatile int depth = 0;
        if (!host.poolImpl.RunTask([](void*) { CrashChildRecurse(&depth); }, nullptr)) return 7;
        std::this_thread::sleep_for(std::chrono::seconds(30));
    }
    return 6;
}
