#pragma once
#include "core/CoreInterfaces.h"

namespace Tellurix { class TXThreadPool; }

// The record every deliverable receives: the core services, in this order.
struct GlobalAccess {
    Tellurix::AppCore* app = nullptr;
    Tellurix::PacketCore* packets = nullptr;
    Tellurix::DeviceCore* devices = nullptr;
    Tellurix::CommonUICore* ui = nullptr;
    Tellurix::TXThreadPool* pool = nullptr;
    bool owns = false;
};

namespace Tellurix {
// The record used by the core library's own code (device classes, packet handles).
// The program sets it at start-up; each plug-in's SetupGlobalAccess stores the same record.
GlobalAccess* GetGlobalAccess();
void SetGlobalAccess(GlobalAccess* access);
// The record's application and user-interface cores; null without a record or a core.
inline AppCore* GetAppCore() {
    GlobalAccess* ga = GetGlobalAccess();
    return ga ? ga->app : nullptr;
}
inline CommonUICore* GetUICore() {
    GlobalAccess* ga = GetGlobalAccess();
    return ga ? ga->ui : nullptr;
}
// The packet core that every packet allocation needs; throws without one.
PacketCore* RequirePacketCore();
} // namespace Tellurix
