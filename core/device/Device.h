#pragma once
// The base class of every node of a world graph. It owns the device's identity, its place in
// the graph editor, its flags, its parameter list, its ports and the base record "SPRK".
// Device objects cross between the program and the plug-ins by pointer and are destroyed only
// through the destroy function of their identity (DeleteSelf).
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/CoreInterfaces.h"
#include "core/FieldList.h"
#include "core/device/ParameterList.h"
#include "core/device/Port.h"
#include "core/packet/PacketRef.h"

class DeviceWorld;
class BuildContext;
class LayoutUIClient;
class PacketList;

// A pass over a device's grid input (Device::InputPass): read `in`, write `out`, a packet of
// the same type (heightfield or bitmap).
struct GridPass {
    PinnedPacketRef in;
    PacketRef out;
    template <class T>
    const T* In() const {
        return in && in->GetType() == T::kPacketType ? static_cast<const T*>(in.Get()) : nullptr;
    }
    template <class T>
    T* Out() const {
        return out && out->GetType() == T::kPacketType ? static_cast<T*>(out.Get()) : nullptr;
    }
};

namespace Tellurix {
class BinaryReader;
class BinaryWriter;
}

// DevPluginRecord categories.
enum DeviceCategory : int32_t {
    DC_GENERATOR = 1,
    DC_OUTPUT = 2,
    DC_COMBINER = 3,
    DC_FILTER = 4,
    DC_NATURAL = 5,
    DC_SELECTOR = 6,
    DC_FLOW_CONTROL = 7,
    DC_MACRO = 8,
    DC_CONVERTER = 9,
    DC_SCALAR = 16,
    DC_PARAMETER = 17,
};

enum OriginMode : int32_t {
    ORIGIN_WORLD = 0,   // a coordinate packet at the coordinate port replaces the origin
    ORIGIN_LOCAL = 1,   // the stored origin is always used
};

// Result codes of Build and BuildIfNeeded.
enum BuildResultCode : int {
    BUILD_DISABLED = -2,
    BUILD_ALREADY = -1,
    BUILD_NOT_BUILT = 0,
    BUILD_DONE = 1,
    BUILD_FAILED = 2,
};

// Every field of Device, in order: X(type, member, use, initialiser...), where the use says
// whether the base record "SPRK" and CopyFrom take the field (core/FieldList.h: Kept, Copied,
// OwnCopy copied by CopyFrom's own code, None for the device's own structure). The fields are
// declared from this list, and CopyFrom and the device fields test walk it.
#define TX_DEVICE_FIELDS(X)                                                                                    \
    X(DeviceTypeEntry, identity, None, {})                  /* "SPRK" until the subclass writes its own tag */ \
    X(DeviceWorld*, world, Copied, = nullptr)               /* not owned */                                    \
    X(IntPoint, position, Kept, )                           /* centre of the box */                            \
    X(uint8_t, enabled, Kept, = 1)                                                                             \
    X(uint8_t, bypassed, Kept, = 0)                                                                            \
    X(int32_t, displayHint, Kept, = 0)                                                                         \
    X(ParameterList, parameters, RecordedOwnCopy, )                                                            \
    X(PortList, inputs, None, )                                                                                \
    X(OutputPortList, outputs, None, )                                                                         \
    X(PortList, parameterPorts, OwnCopy, )                  /* one per parameter, same index */                \
    X(Port, maskPort, None, )                                                                                  \
    X(Port, coordinatePort, None, )                                                                            \
    X(Name, name, Kept, = {})                               /* empty: the type name is shown */                \
    X(float, originX, Kept, = 0.5f)                                                                            \
    X(float, originY, Kept, = 0.5f)                                                                            \
    X(int32_t, originMode, Kept, = ORIGIN_WORLD)                                                               \
    X(int32_t, id, Kept, = 0)                               /* recorded; read back where an undo gives it */

class Device {
public:
    static constexpr int kNameSize = 24;
    using Name = char[kNameSize];
    using PortList = std::vector<Port*>;
    using OutputPortList = std::vector<OutputPort*>;

    Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    // Drops the run functions posted for the device, deletes its ports and parameter list.
    // Ports are not disconnected here: whoever removes the device from its world does it.
    virtual ~Device();

    // ---- virtual operations, in slot order ----
    virtual void* GetInterface(int id);
    // The type's record (own tag, version, fields), ending with LoadBase / SaveBase.
    virtual bool Load(Tellurix::BinaryReader& in) = 0;
    virtual bool Save(Tellurix::BinaryWriter& out) = 0;
    // Box colour 0x00BBGGRR (red in the low byte); a non-zero top byte is the alpha.
    virtual int GetColor() const;
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual const char* GetDescription() const = 0;
    virtual void SetName(const char* text);
    virtual const char* GetName() const;
    virtual const char* GetTypeName() const = 0;
    virtual const char* GetInputName(int i) const;
    virtual const char* GetOutputName(int i) const;
    virtual int GetCategory() const = 0;
    virtual int AssignNewId();
    virtual LayoutUIClient* GetLayoutUIClient();
    virtual PacketRef GetPreviewPacket(int resultSet);
    virtual Device* GetPreviewTarget();
    virtual PacketRef GetOutputPacket(int resultSet, int output);
    // Runs the parameter dialog on a snapshot: OK marks the device changed, a cancel after
    // changes puts the snapshot back.
    virtual bool EditParameters();
    virtual void ShowDescription();
    virtual int Build(BuildContext& context);
    virtual int BuildIfNeeded(BuildContext& context);
    // The device's own computation.
    virtual bool Activate(BuildContext& context) = 0;
    virtual bool RunCommand(int i);
    virtual int GetCommandCount() const;
    virtual const char* GetCommandName(int i) const;
    virtual bool RandomizeSeed(int seed);
    // Marks the device and everything downstream not built in the world's result sets; while
    // an edit of the device is open, only when its record changed (DeviceEditScope).
    virtual void Changed();
    virtual void OnAddedToWorld(bool loaded);
    virtual void OnDelete();
    virtual void OnWorldCleared();
    virtual void OnPortLinkChanged(int index, int kind, bool connected);
    virtual void OnResultsReset();
    virtual void Notify(int code, int resultSet);
    virtual void OnBuildStarting(bool tiled);
    virtual void OnBuildEnding(bool tiled);
    virtual bool DependsOn(int aspect) const;
    virtual bool IsPreviewable() const;
    virtual bool IsPermanent() const;
    virtual bool SupportsPresets() const;
    virtual bool IsValid() const;
    virtual bool HasMaskInput() const;
    virtual bool HasCoordinateInput() const;
    virtual bool ReservedQuery1() const;
    virtual bool ReservedQuery2() const;
    virtual int ReservedGroupCode() const;
    // Estimated kB of the device's outputs.
    virtual int EstimateOutputMemory();
    // Duplicates another device's state (not its input, output, mask and coordinate ports, nor
    // any link).
    virtual void CopyFrom(Device* other);
    virtual bool PrepareOutputs(std::vector<PacketRef>& outputs, BuildContext& context);
    // kind 0 inserts an input, kind 1 an output, at `position` (-1: at the end).
    virtual void AddPort(int kind, int types, int position);
    virtual void RemovePort(int kind, int index);

    // ---- life ----
    // OnDelete when in a world, then the identity's destroy function.
    void DeleteSelf();

    // ---- ports and parameters ----
    void SetupPorts(int inputs, int outputs, int types);
    void ResizePorts(int inputs, int outputs, int types);
    // A non-zero flag word replaces the parameter's own before it is added.
    void AddParameter(Parameter p, int32_t flagWord = 0);
    void RemoveParameter(int i);
    // Sets an output's accepted types; when they change and the device is in a world, each
    // device linked to it hears of it (OnPortLinkChanged, connected), and so on down.
    void SetOutputType(int output, int types);

    int CountConnectedInputs() const;
    int CountConnectedOutputs() const;
    int CountConnectedParameterPorts() const;
    void DisconnectAll();

    bool FindPort(const Port* p, int* index, int* kind) const;
    bool IsPortConnected(int index, int kind) const;
    int FirstFreePort(int kind) const;
    Port* GetPort(int index, int kind) const;
    int FindOutputIndexOf(const Port* p) const;

    int InputCount() const { return static_cast<int>(inputs.size()); }
    int OutputCount() const { return static_cast<int>(outputs.size()); }
    int ParameterCount() const { return parameters.Count(); }
    ParameterList& GetParameterList() { return parameters; }
    const ParameterList& GetParameterList() const { return parameters; }

    // ---- the build protocol (DeviceBuild.cpp) ----
    // Input i for the computation (owned by it, resident): the packet pushed to the device in
    // this build, else the linked output; copied first when anyone else still holds it (the
    // producer's result, another consumer), so the computation may change it in place. Null
    // when there is none.
    PacketRef RetrieveInput(int i, BuildContext& context);
    // Input i for reading only, without a copy: the same packet, pinned (resident while held)
    // and possibly shared with others, so it must not be changed.
    PinnedPacketRef ReadInput(int i, BuildContext& context);
    // Input i for a pass that writes every cell of a grid like it: `in` to read, `out` to
    // write, which is the input itself when no one else holds it and else a new heightfield
    // or bitmap over its area with cells not initialised. The pass must allow `out` to be
    // `in`. False when input i is missing; `out` is null when it is no heightfield or bitmap.
    bool InputPass(int i, BuildContext& context, GridPass& pass);
    // Stores the packet as output i (retagged "<name>: slot <i>").
    void SetOutput(PacketRef packet, int i, BuildContext& context);
    // The named parameter's value after the override arriving at its parameter port. An
    // override is applied to this build's own view of the value (valid until the device's
    // build returns), never to the stored value, so concurrent builds of the device on other
    // tiles do not disturb each other. An unknown name throws Tellurix::ParameterException.
    int32_t& GetIntParameter(const char* name);
    float& GetFloatParameter(const char* name);
    uint8_t& GetBoolParameter(const char* name);
    int32_t& GetColorParameter(const char* name);   // 0x00RRGGBB
    // The packet at parameter port i: this build's own first, then the world's result sets
    // 1, 2 and 0.
    PacketRef GetParameterPortPacket(int i);
    // The origin to use: the coordinate packet of this build in World mode, else the origin.
    FloatPoint GetCoordinate(BuildContext& context);
    FloatPoint GetCoordinateFromWorld();
    // Input 0 passed on as output 0; false when there is nothing to pass.
    bool BypassOutputs(BuildContext& context);
    // Hands each output on: consuming inputs share the packet (a writer copies it when it
    // retrieves it); parameter, mask and coordinate ports get their own clone.
    void PushOutputs(BuildContext& context);
    // The input packets held for the device in its world's result set 0, pinned.
    void GetBuiltInputs(PacketList& list);

    // ---- box geometry (graph-editor coordinates; positions relative to the box centre) ----
    IntPoint GetPortPosition(int index, int kind) const;
    IntPoint GetPortPositionOf(const Port* p) const;
    // The index of the port under a point (or -1) and its kind.
    int PortAtPoint(IntPoint point, int* kind) const;

    // While one lives on this thread, device records read keep the ids they hold, and so do
    // the devices of a macro's inner world: an undo gives devices back as they were.
    class RecordedIdsScope {
    public:
        RecordedIdsScope();
        ~RecordedIdsScope();
        RecordedIdsScope(const RecordedIdsScope&) = delete;
        RecordedIdsScope& operator=(const RecordedIdsScope&) = delete;
        static bool Active();
    };

    // ---- the base record ----
    bool LoadBase(Tellurix::BinaryReader& in);
    bool SaveBase(Tellurix::BinaryWriter& out) const;

    // ---- plain accessors ----
    // The world holding the device, to read. Views, dialogs and the document change it only
    // through an open document edit.
    const DeviceWorld* GetWorld() const { return world; }
    // The same world to change, for the core's own writes: a port's link hooks, a macro's
    // work on its outer world, a build, a device changing its own links, and the document's
    // edit door. Nothing else calls it.
    DeviceWorld* GetWorldForCoreWrite() const { return world; }
    void SetWorld(DeviceWorld* w) { world = w; }
    int32_t GetId() const { return id; }
    const char* GetTag() const { return identity.tag; }
    IntPoint GetPosition() const { return position; }
    void SetPosition(IntPoint p) {
        if (position == p) return;
        position = p;
        Touch();
    }
    bool IsEnabled() const { return enabled != 0; }
    bool IsBypassed() const { return bypassed != 0; }

    // ---- the edit stamp ----
    // Moves the device's edit stamp on, and that of every macro device holding it. Whatever
    // may change the device's record or its links comes through here (Changed, SetName,
    // SetPosition, a port's link, its port lists, a new id): an edit writes again only the
    // records of devices whose stamp moved.
    void Touch();
    uint64_t EditStamp() const { return editStamp.load(std::memory_order_relaxed); }
    // A stamp taken with a record that the device holds again (an undo gave it back).
    void SetEditStamp(uint64_t stamp) { editStamp.store(stamp, std::memory_order_relaxed); }

    // ---- fields ----
    TX_DECLARE_FIELDS(TX_DEVICE_FIELDS)
    // fn(member name, FieldUseOf<use>, the member of each device...) for every field.
    TX_FIELD_VISITOR(ForEachField, TX_DEVICE_FIELDS)

protected:
    std::atomic<uint64_t> editStamp{0};
    // Tells the world that the device's port lists changed.
    void PortsChanged();
    // Sets the identity written into DevPluginRecords.
    void SetIdentity(const char* tag, Device* (*create)(), void (*destroy)(Device*));
};
