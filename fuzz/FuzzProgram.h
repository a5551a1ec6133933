#pragma once
// The program around the fuzz targets that read the document's files: the core services with
// the build's own plug-ins bound, boxes answered OK, and a scratch folder for the documents,
// macros and temporary files. One per process, made on the first input.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/doc/TellurixDoc.h"
#include "app/loader/DeviceCatalogue.h"
#include "app/loader/PluginLoader.h"
#include "app/startup/TellurixApp.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"

namespace FuzzProgram {

class SilentUI : public Tellurix::HeadlessUI {
public:
    int ShowMessageBox(const char*, const char*, unsigned) override { return Tellurix::TX_IDOK; }
};

// Removes the scratch folder when the process ends.
struct ScratchRemover {
    std::string path;
    ~ScratchRemover() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

struct Program {
    HostGlobalAccess host;
    SilentUI ui;
    DeviceCatalogue catalogue;
    Tellurix::PluginLoader loader{catalogue, host};
    std::string scratch;   // ends with '/'

    explicit Program(const char* name) {
        scratch = (std::filesystem::temp_directory_path() /
                   ("tx_fuzz_" + std::string(name) + "_" + std::to_string(::getpid())))
                      .string() +
                  "/";
        std::error_code ec;
        std::filesystem::create_directories(scratch + "macros/", ec);
        static ScratchRemover remover{scratch};
        Tellurix::SetGlobalAccess(&host);
        Tellurix::SetUIServices(&ui);
        host.appImpl.SetLogStream(std::tmpfile());
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, std::string(TX_BIN_DIR "/"));
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, scratch);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Macros, scratch + "macros/");
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, scratch);
        host.poolImpl.Start(1, Tellurix::TXThreadPool::kPriorityNormal);
        loader.LoadPlugins(std::string(TX_BIN_DIR "/plugins/devices/"), Tellurix::ProgramDeviceTypes());
    }
    std::string Scratch(const std::string& file) const { return scratch + file; }
};

// Writes the bytes to a file; false when it cannot be made.
inline bool WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace FuzzProgram
