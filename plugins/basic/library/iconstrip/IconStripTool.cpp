// Build step of every device plug-in: loads the freshly linked library the way the program
// does, asks its table for every type and writes the library's icon strip "IDB_TOOLBAR_GFX"
// beside it, one icon per reported row. A library that reports no type gets no strip.
//
//   tx_icon_strip <library.so> <strip.bmp>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/DevPluginRecord.h"
#include "core/HostGlobalAccess.h"
#include "plugins/basic/library/iconstrip/IconPainter.h"

namespace {

int Fail(const std::string& text) {
    std::fprintf(stderr, "tx_icon_strip: %s\n", text.c_str());
    return 1;
}

// Written to a temporary name beside the target, then renamed over it.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: tx_icon_strip <library.so> <strip.bmp>");
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);

    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) return Fail(std::string("cannot load ") + argv[1] + ": " + dlerror());
    auto version = reinterpret_cast<GetHeaderVersionFunction>(dlsym(module, Tellurix::kGetHeaderVersionName));
    auto setup = reinterpret_cast<SetupGlobalAccessFunction>(dlsym(module, Tellurix::kSetupGlobalAccessName));
    auto get = reinterpret_cast<GetDevPluginFunction>(dlsym(module, Tellurix::kGetDevPluginName));
    if (!version || !setup || !get) return Fail(std::string(argv[1]) + " lacks a plug-in export");
    if (version() != Tellurix::kDevPluginHeaderVersion) return Fail(std::string(argv[1]) + " has another header version");
    setup(&host);

    std::vector<DevPluginRecord> records;
    DevPluginRecord record{};
    while (records.size() < 4096 && get(static_cast<int>(records.size()), &record)) {
        record.tag[4] = 0;
        records.push_back(record);
        record = DevPluginRecord{};
    }

    std::filesystem::path out = argv[2];
    std::error_code ec;
    if (records.empty()) {
        std::filesystem::remove(out, ec);
        return ec ? Fail("cannot remove " + out.string()) : 0;
    }
    if (!WriteFile(out, Tellurix::IconStrip::EncodeBmp24(Tellurix::IconStrip::PaintStrip(records))))
        return Fail("cannot write " + out.string());
    Tellurix::SetGlobalAccess(nullptr);
    return 0;
}
