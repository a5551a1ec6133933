#pragma once
// The graph that the user edits and the builders run: an ordered list of devices whose ports
// are wired together, the drawn routes of the wires, device groups, the render extents with
// the active one, the world's settings, a 64-bit identity and three result sets that the
// world does not own. The wires themselves are held by the ports.
//
// No lock: a world is edited on the GUI thread only, while builds and session transfers wait
// behind modal dialogs; background work runs on copies (CopyFrom). The world draws nothing
// and tells views nothing: it tells devices through their hooks and leaves views to callers.
#include <cstdint>
#include <functional>
#include <list>
#include <span>
#include <string>
#include <vector>

#include "core/device/Port.h"
#include "core/packet/WorldArea.h"
#include "core/world/RenderExtent.h"
#include "core/world/WorldFields.h"

class Device;
class Port;
class BuildResultSet;
class DeviceBuildResult;
class PacketRef;
class ProgressFunctor;   // the build session's progress callback

namespace Tellurix {
namespace WorldRecordIO {
class WorldReader;
class WorldWriter;
} // namespace WorldRecordIO
class BinaryReader;
class BinaryWriter;
class ContainerDeviceInterface;
struct WorldImage;
struct WorldFieldsImage;
} // namespace Tellurix

// The drawn path of one wire; the two ports may be named in either order.
struct WireRoute {
    Port* portA = nullptr;
    Port* portB = nullptr;
    std::vector<int32_t> points;   // indices into DeviceWorld::routePoints, in drawing order
    int32_t inUse = 0;             // 0 marks a free entry

    bool HasPoint(int32_t index) const;
    bool Joins(const Port* a, const Port* b) const {
        return (portA == a && portB == b) || (portA == b && portB == a);
    }
};

struct RoutePoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t inUse = 0;
    bool operator==(const RoutePoint&) const = default;
};

// A wire cut by CutExternalLinks, kept to be re-made across a macro boundary.
struct ExternalLink {
    uint8_t direction = 0;        // 0 the wire came into the set, 1 it left the set
    Device* upstream = nullptr;
    Device* downstream = nullptr;
    int32_t upstreamIndex = 0;
    int32_t downstreamIndex = 0;
    int32_t upstreamKind = 1;     // always an output
    int32_t downstreamKind = 0;
    int32_t typeMask = 0;         // accepted PacketType bits of the cut port
};

struct IntRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class DeviceWorld {
public:
    static constexpr int kNameSize = WorldFields::kNameSize;
    static constexpr int kResultSets = 3;
    // Aspect of the world that FalsifyDependents asks devices about: the render extent.
    static constexpr int kAspectExtent = 8;
    // Device::Notify code: the device's results in a set (or all, -1) are dropped.
    static constexpr int kNotifyResultsDropped = 8;

    explicit DeviceWorld(Tellurix::ContainerDeviceInterface* owner = nullptr);
    DeviceWorld(const DeviceWorld&) = delete;
    DeviceWorld& operator=(const DeviceWorld&) = delete;

    // ---- virtual operations, in slot order ----
    // Clear, then frees everything the world owns; the result-set pointers are only nulled.
    virtual ~DeviceWorld();
    // Clear, then Load without an import list.
    virtual bool ClearAndLoad(Tellurix::BinaryReader& in);
    // The world record "SPRWorld".
    virtual bool Save(Tellurix::BinaryWriter& out) const;
    virtual bool Load(Tellurix::BinaryReader& in, std::vector<Device*>* imported = nullptr);
    // The build session file "TRDSESSION".
    virtual int LoadSession(Tellurix::BinaryReader& in, ProgressFunctor* progress);
    virtual bool SaveSession(Tellurix::BinaryWriter& out, ProgressFunctor* progress);
    // Marks the device and everything downstream of it unbuilt in all three result sets
    // (which the world does not own: it changes no part of the world record).
    virtual void Falsify(Device* device) const;
    // The same for several devices at once: one walk from all of them, so that each device
    // below is marked once however many of them feed it. Every edit that marks several
    // devices calls this one.
    void Falsify(std::span<Device* const> devices) const;
    // The device's record in that set has state 2 (built).
    virtual bool IsBuilt(const Device* device, int resultSet) const;
    virtual bool IsLoading() const;
    // rootFlag of the outermost world.
    virtual bool GetRootFlag() const;
    virtual void SetRootFlag(bool on);
    // The sets are not the world's: a build writes them through a world it only reads.
    virtual BuildResultSet* GetResultSet(int index) const;   // null outside 0..2 or when unset
    // Sizes the device's records in every set to its ports.
    virtual void ResizeResults(Device* device) const;
    // Frees the drawn route of the wire between the two ports; false when there is none.
    virtual bool RemoveRoute(Port* a, Port* b);
    // Estimated kB of one packet of the type at the active extent's resolution.
    virtual uint32_t MemoryPerPacket(int packetType);
    // Appends a copy; answers its index.
    virtual int AddExtent(const Tellurix::RenderExtent& extent);

    // ---- editing (GUI thread) ----
    void Clear();
    void CopyFrom(const DeviceWorld& source);

    // ---- images (core/world/WorldRestore.cpp) ----
    // The world's records as an undo step holds them. Every device whose edit stamp has not
    // moved since `previous` was taken shares its record with it; the others are written
    // again, and one that wrote what it had keeps its old record (and stamp). `changed` tells
    // whether the image differs from `previous` (always with none); `unwritten` whether a
    // device could not write its record.
    Tellurix::WorldImage Capture(const Tellurix::WorldImage* previous, bool* changed = nullptr,
                                 bool* unwritten = nullptr);
    // What RestoreFrom did.
    struct RestoreReport {
        std::vector<Device*> changed;      // loaded anew or added: they and what is below are unbuilt
        std::vector<int32_t> removedIds;   // destroyed
        bool settingsChanged = false;      // every result was dropped
        bool extentChanged = false;        // the extent's dependents were marked unbuilt
        bool replacedWhole = false;        // devices could not be matched by id: all were remade
    };
    // Told of devices just before they are destroyed, so that nothing names them afterwards.
    using DevicesGoing = std::function<void(const std::vector<Device*>&)>;
    // Gives the world an image taken of it (Capture) with the least change: a device whose
    // stamp is the image's is left as it is, with its results; one whose record differs only
    // in its name or place takes them and keeps its results; the others are loaded in place
    // (keeping their id), added or removed, and only their wires are cut or made, each
    // marking what lies below it unbuilt. The cost follows what differs, not the world's
    // size. The world keeps its identity, root flag, owner and result sets.
    RestoreReport RestoreFrom(const Tellurix::WorldImage& state, const DevicesGoing& going);

    Tellurix::RenderExtent& GetActiveExtent();
    const Tellurix::RenderExtent& GetActiveExtent() const;
    // Clamps the index into the list, then drops every extent-dependent result.
    void SetActiveExtent(int index);
    // Refused (false) for an index outside the list and for the last extent (the list is
    // never empty). The active extent stays when it lies below the removed one, else 0.
    bool RemoveExtent(int index);
    int ExtentCount() const { return static_cast<int>(fields.extents.size()); }
    void InvalidateAll();
    bool FalsifyDependents(int aspect);
    void InvalidateResultSet(int index);   // -1: every set
    void Randomize();
    void SetResultSet(int index, BuildResultSet* set);

    int InsertAsFourth(Device* device, IntPoint position);
    bool AddDevices(const std::vector<Device*>& list);
    // Appends a device: world pointer, fresh id, OnAddedToWorld(false). False for null.
    bool AddDevice(Device* device);
    void RemoveDevice(Device* device);
    // Takes the devices out of the list in one pass, the others keeping their order.
    void RemoveDevices(std::span<Device* const> list);
    bool DetachDevice(Device* device);
    // DetachDevice for each device in turn, everything below any of them marked unbuilt in one
    // walk first.
    void DetachDevices(std::span<Device* const> list);
    int DeviceCount() const { return static_cast<int>(devices.size()); }
    // Moves on whenever a device leaves the list: while it and the list stand, each listed
    // device is the one that was listed (an address is not reused by another device).
    uint64_t RemovalCount() const { return removals; }
    int IndexOf(const Device* device) const;   // -1 when not in the list
    // Moves the device to the index in the list, the others keeping their order; false when
    // the world does not hold it or the index is outside the list.
    bool MoveDevice(const Device* device, int index);
    // The devices in their order (owned by the world). A world read gives them to read only;
    // a world to change gives them to change.
    std::span<Device* const> Devices() { return devices; }
    std::span<const Device* const> Devices() const { return devices; }
    // The device to change, when this world holds it; else null.
    Device* Own(const Device* device);

    std::vector<Device*> GetOutputDevices();
    std::vector<const Device*> GetOutputDevices() const;
    // Searches the worlds of macro devices too.
    Device* FindDeviceById(int32_t id);
    const Device* FindDeviceById(int32_t id) const;
    Device* DeviceAt(IntPoint point);
    const Device* DeviceAt(IntPoint point) const;
    std::vector<Device*> DevicesInRect(const IntRect& rect);
    std::vector<const Device*> DevicesInRect(const IntRect& rect) const;
    // The device's box: centred on its position, width and height from the device.
    static IntRect DeviceBox(const Device* device);

    bool Connect(Port* output, Port* input, bool falsify);
    bool Disconnect(Port* port, Port* other);
    bool DisconnectPort(Device* device, int index, int kind);
    // The whole world cannot be ordered: some of its links form a cycle.
    bool HasFeedback();
    // Whether `to` lies downstream of `from`, or is it, along links among this world's devices.
    // It costs what lies downstream of `from`, not the world's size.
    bool LeadsTo(const Device* from, const Device* to) const;
    // Whether the link from `output` into `input`, made or not yet, closes a cycle in the
    // world: its input's device leads to its output's.
    bool ClosesCycle(const Port* output, const Port* input) const;
    std::vector<ExternalLink> CutExternalLinks(const std::vector<Device*>& set);
    // Clones of the source devices (same ids) into destination, with the links among them.
    static void CloneDevices(const std::vector<Device*>& source, std::vector<Device*>& destination);

    WorldArea GetActiveArea() const;

    // ---- routes ----
    WireRoute& AllocateRoute();
    WireRoute& InsertRoutePoint(Port* a, Port* b, int32_t pointIndex, int position);
    WireRoute* FindRoute(const Port* a, const Port* b);
    const WireRoute* FindRoute(const Port* a, const Port* b) const;
    // A fingerprint of the routes in use (their ports and points) and the route points: while
    // it stands, every wire routes as before.
    uint64_t RoutesPrint() const;
    int32_t AddRoutePoint(IntPoint position);
    void ReleaseRoutePoint(int32_t index, bool erase);
    bool ReplaceRoutePoint(std::vector<int32_t>& points, int32_t oldIndex, int32_t newIndex);
    bool RemoveRouteSpan(WireRoute& route, int32_t a, int32_t b, bool keepEnd);
    void PruneRoutePoints();
    bool IsPointListed(int32_t index) const;   // listed by some route in use

    // ---- groups ----
    int FindGroupForDevice(const Device* device) const;
    int FindGroupAt(IntPoint point) const;

    // ---- paths of file devices ----
    // A stored name made absolute against pathFolder; absolute names stay as they are.
    std::string MakeAbsolutePath(const std::string& name) const;
    // pathFolder stripped from the front of a name inside it; other names unchanged.
    std::string MakeRelativePath(const std::string& name) const;

    void SetName(const char* text);   // at most 23 characters
    const char* GetName() const { return fields.name; }
    Tellurix::ContainerDeviceInterface* GetOwner() const { return owner; }
    void SetOwner(Tellurix::ContainerDeviceInterface* o) { owner = o; }
    // The world that holds this world's macro; null at top level.
    const DeviceWorld* GetOuterWorld() const;

    // ---- fields ----
    WorldFields fields;                // settings, extents, groups, texts: the record stores most
    std::list<WireRoute> routes;       // free entries (inUse 0) are reused
    std::vector<RoutePoint> routePoints;   // referred to by index; free entries are reused
    BuildResultSet* resultSets[kResultSets] = {nullptr, nullptr, nullptr};   // not owned
    Tellurix::ContainerDeviceInterface* owner = nullptr;   // the macro holding this world
    uint64_t worldId = 0;              // high half: the world; low half: its revisions
    // Counts Clear: a list of the world's devices or ports taken before it last changed is stale.
    uint64_t clearCount = 0;
    bool loading = false;              // true while Load runs
    bool rootFlag = false;             // set on the document's top-level world
    // False for a world that reads a record only to see whether it loads whole: it shows no box
    // for a link it cannot make, since the world that then reads the record for real does.
    bool reportsLinkFailures = true;

    // ---- records (core/world/WorldRecord.cpp with its parts, core/world/BuildSession.cpp) ----
    // One device record: the tag picks the type (DeviceCore), the device's Load reads it.
    // Null for an unknown type or a failed record (the device is destroyed); `why` then says
    // which (the type's tag, the reader's error).
    Device* ReadDevice(Tellurix::BinaryReader& in, std::string* why = nullptr);
    // One "DSES" record from or into a device's result; one "OUTY"/"OUTN" packet entry.
    bool WriteSessionDevice(Tellurix::BinaryWriter& out, const Device* device, DeviceBuildResult& result);
    bool ReadSessionDevice(Tellurix::BinaryReader& in, DeviceBuildResult& result);
    bool WriteSessionPacket(Tellurix::BinaryWriter& out, const PacketRef& packet);
    bool ReadSessionPacket(Tellurix::BinaryReader& in, PacketRef& packet);
    // Why the last Load, Save, LoadSession or SaveSession failed; empty after a success.
    const std::string& GetRecordError() const { return recordError; }
    mutable std::string recordError;
    // Whether the last Load stopped at a device type that no library gives (rather than at a
    // damaged record): only then is a missing plug-in the likely cause.
    bool MissingDeviceType() const { return missingDeviceType; }
    bool missingDeviceType = false;

private:
    friend class WorldBuildAccess;
    // The world record's reader and writer (core/world/WorldRecordParts.h).
    friend class Tellurix::WorldRecordIO::WorldReader;
    friend class Tellurix::WorldRecordIO::WorldWriter;
    std::vector<Device*> devices;      // owned; the order is significant
    uint64_t removals = 0;
    Device* FindById(int32_t id) const;
    Device* TopDeviceAt(IntPoint point) const;
    std::vector<Device*> DevicesMeeting(const IntRect& rect) const;
    std::vector<Device*> OutputDevices() const;
    // DetachDevice without the marks: the wires around the device, then its links cut.
    void Bypass(Device* device, bool checkLoops);
    void DropResults(int index);   // Notify (8, index) and RemoveDevice on every device
    // Whether the world's fields, route points and routes are as the image holds them, which
    // is then not made again (core/world/WorldRestore.cpp).
    bool FieldsAre(const Tellurix::WorldFieldsImage& image) const;
};
