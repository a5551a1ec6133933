#pragma once
// The core services and the device types of the program's plug-in libraries, loaded from its
// plug-in folder as the program loads them (TX_PLUGIN_DIR is set by the build).
#include <dlfcn.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "core/DevPluginRecord.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"

namespace benchhost {

struct PluginHost {
    HostGlobalAccess access;
    Tellurix::HeadlessDocument doc;
    struct Loaded {
        DevPluginRecord record;
        std::string library;
    };
    std::vector<Loaded> loaded;   // every device record of every library that loaded

    explicit PluginHost(std::initializer_list<const char*> libraries) {
        Tellurix::SetGlobalAccess(&access);
        Tellurix::SetDocument(&doc);
        access.poolImpl.Start(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 32u)), 0);
        for (const char* name : libraries) {
            const std::string path = std::string(TX_PLUGIN_DIR) + "/" + name;
            void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!lib) continue;
            auto setup = reinterpret_cast<SetupGlobalAccessFunction>(dlsym(lib, Tellurix::kSetupGlobalAccessName));
            auto get = reinterpret_cast<GetDevPluginFunction>(dlsym(lib, Tellurix::kGetDevPluginName));
            if (!setup || !get) continue;
            setup(&access);
            DevPluginRecord r{};
            for (int i = 0; get(i, &r); ++i) {
                access.deviceImpl.RegisterType(r.Entry());
                loaded.push_back({r, name});
            }
        }
    }
};

} // namespace benchhost
