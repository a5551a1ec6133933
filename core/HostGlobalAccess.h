#pragma once
// The main program's implementation of the core services, and the record that points at them.
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/DocumentInterface.h"
#include "core/GlobalAccess.h"
#include "core/TXThreadPool.h"

namespace Tellurix {

// The open document and its dialogs, as the core services reach them.
DocumentInterface* GetDocument();
void SetDocument(DocumentInterface* doc);   // null restores the headless document
UIServices* GetUIServices();
void SetUIServices(UIServices* ui);         // null restores the headless dialogs

namespace SimpleCoreImplementation {

class AppImpl : public AppCore {};
class UIImpl : public CommonUICore {};

// One live packet's figures, copied under the packet core's lock.
struct PacketFigures {
    std::string tag;
    int32_t refCount = 0;
    int type = 0;
    uint64_t dataSize = 0;
    bool pagedOut = false;
    bool pageable = false;
    bool pinned = false;
};

class PacketImpl : public PacketCore {
public:
    PacketImpl();
    ~PacketImpl() override;
    void* Allocate(uint64_t size, bool allowPageOut) override;
    void Free(void* block) override;
    PacketRef& CreatePacket(PacketRef& out, int type) override;
    void ReleasePacket(TXPacket* packet) override;
    int GetPacketCount() override;
    bool PageOut(uint64_t bytes) override;

    uint64_t GetBytesInUse();
    uint64_t GetPeakBytes();
    void SetPeakBytes(uint64_t v);
    uint64_t GetLimit();
    void SetLimit(uint64_t v);
    uint64_t GetAllocationCount();
    // The figures of every live packet in the set's order, copied under the lock: no packet
    // pointer outlives the call.
    std::vector<PacketFigures> SnapshotPackets();
    // Replacing or removing the listener waits for calls of it running on other threads, so
    // that its owner may go once this returns. A listener must not wait for the thread that
    // removes it.
    void SetPageOutListener(std::function<void(uint64_t)> listener);
    // Freed large blocks kept for reuse: their bytes (not part of bytesInUse) and count.
    uint64_t GetPooledBytes();
    size_t GetPooledCount();
    // Returns every kept block to the system.
    void TrimPool();
    // Large requests the kept blocks could not serve (each took a fresh mapping, whose pages
    // the first writes fault in), since the heap was made.
    uint64_t GetPoolMisses();

protected:
    void CallPageOutListener(uint64_t released);
    // A large block from the pool or the system, its capacity counted; null when the system
    // refuses. Called with the lock held; may release it around the mapping.
    void* AllocateLarge(uint64_t size, std::unique_lock<std::recursive_mutex>& g);
    // Drops kept blocks, largest first, until bytesInUse + pooledBytes + room <= limit;
    // the blocks go to `drop` for unmapping outside the lock.
    void EvictPooled(uint64_t room, std::vector<std::pair<uint64_t, void*>>& drop);
    std::map<TXPacket*, int> live;
    std::recursive_mutex lock;
    uint64_t bytesInUse = 0;
    uint64_t peakBytes = 0;
    uint64_t limit = 2147483648ull;
    uint64_t allocationCount = 0;
    // Apart from `lock`: a listener call runs without it, and a removal waits on this one.
    std::mutex listenerLock;
    std::condition_variable listenerIdle;
    int listenerCalls = 0;   // calls of the listener running now
    std::function<void(uint64_t)> pageOutListener;
    // Large blocks: live ones by address with their capacity, and the kept free ones by
    // capacity. Kept blocks never take bytesInUse + pooledBytes over the limit.
    std::unordered_map<void*, uint64_t> largeLive;
    std::multimap<uint64_t, void*> pooled;
    uint64_t pooledBytes = 0;
    uint64_t poolMisses = 0;
};

class DeviceImpl : public DeviceCore {
public:
    Device* CreateDevice(const char* tag) override;
    unsigned int NextDeviceId() override;
    bool RegisterType(const DeviceTypeEntry& entry) override;
    DeviceTypeEntry& FindType(DeviceTypeEntry& out, const char* tag) override;
    void Clear() override;
    std::vector<DeviceTypeEntry> Types();
private:
    const DeviceTypeEntry* Find(const char* tag) const;
    std::vector<DeviceTypeEntry> types;
    std::mutex lock;
};

// The installed record's packet core when it is this implementation (its figures and the
// page-out listener), else null.
PacketImpl* InstalledPackets();

} // namespace SimpleCoreImplementation
} // namespace Tellurix

namespace TXAppCore {

class TXAppImpl : public Tellurix::SimpleCoreImplementation::AppImpl {
public:
    static constexpr size_t kFolderSize = 2048;
    enum Folder { Program, User, Documents, Macros, Presets, Temp, FolderCount };

    TXAppImpl();
    ~TXAppImpl() override;

    const char* GetProgramFolder() override { return folders[Program]; }
    const char* GetUserFolder() override { return folders[User]; }
    const char* GetDocumentsFolder() override { return folders[Documents]; }
    const char* GetMacrosFolder() override { return folders[Macros]; }
    const char* GetPresetsFolder() override { return folders[Presets]; }
    const char* GetTempFolder() override { return folders[Temp]; }
    float ParseDistance(const char* text, int mode) override;
    float ParseElevation(const char* text) override;
    bool ReadDistance(const char* text, int mode, float& out) override;
    bool ReadElevation(const char* text, float& out) override;
    CoreString FormatDistance(float worldUnits, int type) override;
    CoreString FormatElevation(float normalised, int type) override;
    float GetKmPerWorldUnit() override { return kmPerWorldUnit; }
    int GetVersionCode() override { return 2049; }
    bool GetShowParamPorts() override { return showParamPorts; }
    bool IsBuildEngineBusy() override;
    void ShowDeviceInLayout(Device* device) override;
    void PostRunFunction(Device* owner, Tellurix::RunFunctionInterface* fn) override;
    void ClearRunFunction(Device* owner) override;
    bool RefreshPreviews() override;
    bool BuildWorld() override;
    bool OnDeviceChanged(Device* device) override;
    void GetColorRamp(const uint32_t** ramp, int* count) override;
    void Log(int level, const char* text) override;
    void ProcessRunFunctions() override;

    void FlushLog();
    // Sets a folder; a separator is appended when missing. Texts too long are refused.
    bool SetFolder(Folder which, const std::string& path);
    // Where log lines go (standard output by default).
    void SetLogStream(FILE* stream);
    // Log lines are dropped rather than written (a window run without a console or log file).
    void DiscardLog(bool discard);
    bool LogDiscarded();
    size_t PendingRunFunctions();

    bool showParamPorts = false;
    const float kmPerWorldUnit = 8.0f;

private:
    char folders[FolderCount][kFolderSize] = {};
    std::vector<std::string> logQueue;
    std::multimap<Device*, Tellurix::RunFunctionInterface*> runFunctions;
    std::recursive_mutex lock;
    FILE* logStream = nullptr;
    bool logDiscarded = false;
};

class TXUIImpl : public Tellurix::SimpleCoreImplementation::UIImpl {
public:
    int EditParameters(Device* device) override;
    bool RenameDialog(Device* device) override;
    void ShowDeviceDescription(Device* device) override;
    int MessageBox(const char* text) override;
    int MessageBox(const char* text, unsigned flags) override;
    Tellurix::CurvesInterface* CreateCurveDialog() override;
};

class TXPacketImpl : public Tellurix::SimpleCoreImplementation::PacketImpl {
public:
    bool PageOut(uint64_t bytes) override;
    bool pagingEnabled = true;
};

} // namespace TXAppCore

// The record and the objects it points to, alive for the whole run.
class HostGlobalAccess : public GlobalAccess {
public:
    HostGlobalAccess();
    ~HostGlobalAccess();
    HostGlobalAccess(const HostGlobalAccess&) = delete;
    HostGlobalAccess& operator=(const HostGlobalAccess&) = delete;

    Tellurix::TXThreadPoolImp poolImpl;
    TXAppCore::TXAppImpl appImpl;
    TXAppCore::TXUIImpl uiImpl;
    TXAppCore::TXPacketImpl packetImpl;
    Tellurix::SimpleCoreImplementation::DeviceImpl deviceImpl;
};
