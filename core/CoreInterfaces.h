/*
 * Declares the abstract services a plug-in uses to reach the program: paths, units and world
 * building, dialogs, packet memory, and device types. A caller finds them through the GlobalAccess
 * record and works only with virtual calls, so it needs no definition of the classes behind them.
 * Work for the GUI thread is wrapped by MakeRunFunction and passed to AppCore::PostRunFunction
 * with the device it belongs to. DeviceTypeEntry is plain data that carries a type's creation and
 * destruction functions to DeviceCore.
 */
#pragma once
// The four core service interfaces handed to every deliverable through GlobalAccess.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/CoreAllocator.h"

class Device;
class TXPacket;
class PacketRef;

namespace Tellurix {

class CurvesInterface;   // core/CurvesInterface.h

// A function object queued to run on the GUI thread. The queue owns it.
class RunFunctionInterface {
public:
    virtual void Run() = 0;
    // Deletes from inside because the destructor is protected; being virtual, it destroys the
    // wrapped callable as well. The object must come from new and may not be touched afterwards.
    virtual void Release() { delete this; }
protected:
    virtual ~RunFunctionInterface() = default;
};

// Holds the callable by value, so it outlives the call that queued it. Whatever it captured by
// reference or pointer must still exist when Run comes.
template <class F>
class RunFuncWrapper final : public RunFunctionInterface {
public:
    explicit RunFuncWrapper(F f) : fn(std::move(f)) {}
    void Run() override { fn(); }
private:
    F fn;
};

// Deduces F, so a lambda can be passed without naming its type. The result is an owning raw
// pointer: it leaks unless it is queued or released.
template <class F>
RunFunctionInterface* MakeRunFunction(F f) { return new RunFuncWrapper<F>(std::move(f)); }

// Callers reach these functions by their slot in the virtual table, so adding, removing or
// reordering one, here or in the other cores, requires rebuilding the plug-ins.
class AppCore {
public:
    virtual const char* GetProgramFolder() = 0;
    virtual const char* GetUserFolder() = 0;
    virtual const char* GetDocumentsFolder() = 0;
    virtual const char* GetMacrosFolder() = 0;
    virtual const char* GetPresetsFolder() = 0;
    virtual const char* GetTempFolder() = 0;
    virtual float ParseDistance(const char* text, int mode) = 0;
    virtual float ParseElevation(const char* text) = 0;
    // The whole text as a distance or height, or false (out untouched) for a text that is none.
    virtual bool ReadDistance(const char* text, int mode, float& out) = 0;
    virtual bool ReadElevation(const char* text, float& out) = 0;
    // The text comes back as a CoreString because program and plug-in may have different heaps:
    // its storage is from the packet core, so the receiver can free it.
    virtual CoreString FormatDistance(float worldUnits, int type) = 0;
    virtual CoreString FormatElevation(float normalised, int type) = 0;
    virtual float GetKmPerWorldUnit() = 0;
    virtual int GetVersionCode() = 0;
    virtual bool GetShowParamPorts() = 0;
    virtual bool IsBuildEngineBusy() = 0;
    virtual void ShowDeviceInLayout(Device* device) = 0;
    virtual void PostRunFunction(Device* owner, RunFunctionInterface* fn) = 0;
    virtual void ClearRunFunction(Device* owner) = 0;
    virtual bool RefreshPreviews() = 0;
    virtual bool BuildWorld() = 0;
    virtual bool OnDeviceChanged(Device* device) = 0;
    virtual void GetColorRamp(const uint32_t** ramp, int* count) = 0;
    virtual void Log(int level, const char* text) = 0;
    virtual void ProcessRunFunctions() = 0;
protected:
    // Protected, so that no holder of the pointer can delete the service; the other three cores do
    // the same.
    virtual ~AppCore() = default;
};

class CommonUICore {
public:
    virtual int EditParameters(Device* device) = 0;
    virtual bool RenameDialog(Device* device) = 0;
    virtual void ShowDeviceDescription(Device* device) = 0;
    virtual int MessageBox(const char* text) = 0;
    virtual int MessageBox(const char* text, unsigned flags) = 0;
    virtual CurvesInterface* CreateCurveDialog() = 0;
protected:
    virtual ~CommonUICore() = default;
};

class PacketCore {
public:
    virtual void* Allocate(uint64_t size, bool allowPageOut) = 0;
    virtual void Free(void* block) = 0;
    virtual PacketRef& CreatePacket(PacketRef& out, int type) = 0;
    virtual void ReleasePacket(TXPacket* packet) = 0;
    virtual int GetPacketCount() = 0;
    virtual bool PageOut(uint64_t bytes) = 0;
protected:
    virtual ~PacketCore() = default;
};

} // namespace Tellurix

// One registered device type; also the head of every plug-in record.
struct DeviceTypeEntry {
    // Four characters and a zero. The 5 bytes are padded to 8 on x86-64, which puts create at
    // offset 8 and destroy at 16; DevPluginRecord asserts the same offsets.
    char tag[5];
    Device* (*create)();
    void (*destroy)(Device*);
};

namespace Tellurix {

class DeviceCore {
public:
    virtual Device* CreateDevice(const char* tag) = 0;
    virtual unsigned int NextDeviceId() = 0;
    virtual bool RegisterType(const DeviceTypeEntry& entry) = 0;
    virtual DeviceTypeEntry& FindType(DeviceTypeEntry& out, const char* tag) = 0;
    virtual void Clear() = 0;
protected:
    virtual ~DeviceCore() = default;
};

} // namespace Tellurix
