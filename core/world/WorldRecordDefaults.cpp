// Answers of the world record and build session operations for a build that carries no
// reader or writer for them. The record and session modules define the real operations,
// which take the place of these (weak) ones at link time.
#include "core/world/DeviceWorld.h"

__attribute__((weak)) bool DeviceWorld::ClearAndLoad(Tellurix::BinaryReader& in) {
    Clear();
    return Load(in, nullptr);
}

__attribute__((weak)) bool DeviceWorld::Save(Tellurix::BinaryWriter&) { return false; }

__attribute__((weak)) bool DeviceWorld::Load(Tellurix::BinaryReader&, std::vector<Device*>*) { return false; }

__attribute__((weak)) int DeviceWorld::LoadSession(Tellurix::BinaryReader&, ProgressFunctor*) { return 0; }

__attribute__((weak)) bool DeviceWorld::SaveSession(Tellurix::BinaryWriter&, ProgressFunctor*) { return false; }
