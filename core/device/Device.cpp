/*
 * Implements the common behaviour of a graph device: its ports and links, parameters, edit stamp,
 * box geometry and the "SPRK" base record. Each routine that adds, removes or resizes ports ends
 * in PortsChanged, which stamps the device and has its world resize the results; a value edit goes
 * through Changed, which stamps and may falsify them. Parameter i belongs to parameterPorts[i],
 * and most loops over the pair stop at the shorter list. A type change on an output spreads to
 * linked devices through a per-thread queue. SaveBase and LoadBase must agree on field order and
 * on the version byte.
 */
#include "core/device/Device.h"

#include <algorithm>
#include <cstring>

#include "core/GlobalAccess.h"
#include "core/device/DeviceEditScope.h"
#include "core/device/DeviceWorldHooks.h"
#include "core/io/BinaryStream.h"
#include "core/platform/Paths.h"

namespace {

constexpr int kMaskTypes = 4;         // heightfield
constexpr int kCoordinateTypes = 32;  // coordinate
constexpr int kParameterPortTypes = 3;

Tellurix::AppCore* App() { return Tellurix::GetAppCore(); }

Tellurix::CommonUICore* UI() { return Tellurix::GetUICore(); }

// Stamps start at 1 and are unique across threads: fetch_add is atomic, and relaxed order is
// enough because the number publishes no other data.
uint64_t NextEditStamp() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Answers 0 when there is no global access or no device registry. LoadBase in turn treats a stored
// 0 as no id.
int32_t NextId() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    return ga && ga->devices ? static_cast<int32_t>(ga->devices->NextDeviceId()) : 0;
}

// Frees the ports and empties the list, but cuts no links itself; SetupPorts therefore disconnects
// before calling it.
template <class P>
void DeletePorts(std::vector<P*>& ports) {
    for (P* p : ports) delete p;
    ports.clear();
}

template <class P>
void DisconnectPorts(const std::vector<P*>& ports) {
    // A copy: a device told of the change may look at its ports while this runs.
    std::vector<P*> copy = ports;
    for (P* p : copy) p->Disconnect(nullptr);
}

} // namespace

// ---- construction --------------------------------------------------------------------------

Device::Device()
    : parameters(this),
      maskPort(this, "Mask Input", kMaskTypes, PORT_STYLE_OWN),
      coordinatePort(this, "Coordinate Input", kCoordinateTypes, PORT_STYLE_OWN) {
    // Five bytes are the four letters and the terminating zero.
    std::memcpy(identity.tag, "SPRK", 5);
    editStamp.store(NextEditStamp(), std::memory_order_relaxed);
}

namespace {
// Per thread, so an undo that restores ids on one thread does not alter how another thread loads
// its devices.
thread_local int recordedIdsDepth = 0;
}

// Scopes nest by counting: after two are opened and one is closed the depth is 1 and Active still
// holds.
Device::RecordedIdsScope::RecordedIdsScope() { ++recordedIdsDepth; }
Device::RecordedIdsScope::~RecordedIdsScope() { --recordedIdsDepth; }
bool Device::RecordedIdsScope::Active() { return recordedIdsDepth > 0; }

// Stamps this device and then each device that contains it, so an edit deep inside shows on every
// container up to the bound. With no other thread drawing stamps, a device given 41 leaves its
// container with 42. The limit of 64 levels ends the walk even if the containers form a loop.
void Device::Touch() {
    Device* d = this;
    for (int depth = 0; d && depth < 64; ++depth) {
        d->editStamp.store(NextEditStamp(), std::memory_order_relaxed);
        d = Tellurix::WorldHooks::ContainerDevice(d->world);
    }
}

// The application drops its run function for this device first, while the ports still exist. The
// mask and coordinate ports are members and go with the object.
Device::~Device() {
    if (Tellurix::AppCore* app = App()) app->ClearRunFunction(this);
    DeletePorts(inputs);
    DeletePorts(outputs);
    DeletePorts(parameterPorts);
}

// Clearing the whole tag first pads a short one with zeros and keeps the terminator behind four
// letters; a null tag leaves it empty.
void Device::SetIdentity(const char* tag, Device* (*create)(), void (*destroy)(Device*)) {
    std::memset(identity.tag, 0, sizeof identity.tag);
    if (tag) std::strncpy(identity.tag, tag, 4);
    identity.create = create;
    identity.destroy = destroy;
}

// OnDelete is called only for a device that is in a world, and while it is still whole. A
// registered destroy function takes precedence over plain delete. The caller must not use the
// pointer afterwards.
void Device::DeleteSelf() {
    if (world) OnDelete();
    if (identity.destroy)
        identity.destroy(this);
    else
        delete this;
}

// ---- base answers --------------------------------------------------------------------------

void* Device::GetInterface(int) { return nullptr; }
int Device::GetColor() const { return 0x7F7F7F; }
// Seven units per parameter match the column step in GetPortPosition. Two parameters give 58,
// raised to 64; five give 79.
int Device::GetWidth() const { return std::max(64, 44 + 7 * ParameterCount()); }
// Twelve units per row, counted on the side with more ports: one port gives 22, raised to 24;
// three give 46.
int Device::GetHeight() const { return std::max(24, 12 * std::max(InputCount(), OutputCount()) + 10); }

// The buffer is cleared whole because SaveBase writes all of its fixed size. Longer text is cut to
// leave a final zero, and null or empty text makes GetName fall back to the type name.
void Device::SetName(const char* text) {
    std::memset(name, 0, sizeof name);
    if (text) std::strncpy(name, text, kNameSize - 1);
    Touch();
}

const char* Device::GetName() const { return name[0] ? name : GetTypeName(); }

const char* Device::GetInputName(int i) const {
    if (i >= 0 && i < InputCount()) return inputs[static_cast<size_t>(i)]->name;
    return "Primary Input";
}

const char* Device::GetOutputName(int i) const {
    if (i >= 0 && i < OutputCount()) return outputs[static_cast<size_t>(i)]->name;
    return "Primary Output";
}

int Device::AssignNewId() {
    id = NextId();
    Touch();
    return id;
}

LayoutUIClient* Device::GetLayoutUIClient() { return nullptr; }
Device* Device::GetPreviewTarget() { return this; }

// Only result 1 counts as an edit and answers true. Result -1 puts the snapshot back; any other
// result answers false and leaves the list as the dialog left it.
bool Device::EditParameters() {
    Tellurix::CommonUICore* ui = UI();
    if (!ui) return false;
    // The dialog edits the live list; the copy is what a cancel puts back.
    ParameterList snapshot = parameters;
    int result = ui->EditParameters(this);
    if (result == 1) {
        Changed();
        return true;
    }
    if (result == -1) {
        parameters = snapshot;
        // The restored list must point at this device, whatever owner the assignment left in it.
        parameters.owner = this;
        // The application hears that the values went back, but Changed is not called, so a cancel
        // falsifies nothing from here.
        if (Tellurix::AppCore* app = App()) app->OnDeviceChanged(this);
    }
    return false;
}

void Device::ShowDescription() {
    if (Tellurix::CommonUICore* ui = UI()) ui->ShowDeviceDescription(this);
}

bool Device::RunCommand(int) { return false; }
int Device::GetCommandCount() const { return 0; }
const char* Device::GetCommandName(int) const { return nullptr; }
bool Device::RandomizeSeed(int) { return false; }

// The stamp moves even outside a world or when TakeChange answers false; only the falsification
// depends on those two.
void Device::Changed() {
    Touch();
    if (world && Tellurix::DeviceEditScope::TakeChange(*this)) Tellurix::WorldHooks::Falsify(world, this);
}

// From here to ReservedGroupCode stand the neutral defaults: the notifications do nothing and the
// queries give fixed answers until a derived device overrides them.
void Device::OnAddedToWorld(bool) {}
void Device::OnDelete() {}
void Device::OnWorldCleared() {}
void Device::OnPortLinkChanged(int, int, bool) {}
void Device::OnResultsReset() {}
void Device::Notify(int, int) {}
void Device::OnBuildStarting(bool) {}
void Device::OnBuildEnding(bool) {}
bool Device::DependsOn(int) const { return false; }
bool Device::IsPreviewable() const { return true; }
bool Device::IsPermanent() const { return false; }
bool Device::SupportsPresets() const { return true; }
bool Device::IsValid() const { return true; }
bool Device::HasMaskInput() const { return false; }
bool Device::HasCoordinateInput() const { return false; }
bool Device::ReservedQuery1() const { return false; }
bool Device::ReservedQuery2() const { return false; }
int Device::ReservedGroupCode() const { return 3; }

// Copies settings, not wiring: no link is copied and no port is added or removed. Null or the
// device itself changes nothing.
void Device::CopyFrom(Device* other) {
    if (!other || other == this) return;
    Touch();
    ForEachField(Tellurix::CopyTheCopiedFields{}, *this, *other);
    // Forces the last byte to zero so the name stays a terminated string whatever was copied.
    name[kNameSize - 1] = 0;
    // What points back at its owner.
    parameters = other->parameters;
    parameters.owner = this;
    // Only ports that both devices have are described anew: with 3 here and 5 in the other, the
    // first 3 are updated. Their owner stays this device.
    size_t ports = std::min(parameterPorts.size(), other->parameterPorts.size());
    for (size_t i = 0; i < ports; ++i) {
        Port* dst = parameterPorts[i];
        const Port* src = other->parameterPorts[i];
        dst->owner = this;
        dst->acceptedTypes = src->acceptedTypes;
        dst->style = src->style;
        dst->SetName(src->name);
    }
}

// ---- ports ---------------------------------------------------------------------------------

void Device::PortsChanged() {
    Touch();
    if (world) Tellurix::WorldHooks::ResizeResults(world, this);
}

void Device::SetupPorts(int inputCount, int outputCount, int types) {
    // Both lists are disconnected before either is deleted, since a device told of a cut link may
    // look at these ports and must not meet a freed one.
    DisconnectPorts(inputs);
    DisconnectPorts(outputs);
    DeletePorts(inputs);
    DeletePorts(outputs);
    for (int i = 0; i < inputCount; ++i) inputs.push_back(new Port(this, "Primary Input", types));
    for (int i = 0; i < outputCount; ++i) outputs.push_back(new OutputPort(this, "Primary Output", types));
    PortsChanged();
}

// Surviving ports keep their links, names and types; `types` applies only to ports added here.
// Going from 4 inputs to 2 drops index 3, then index 2. Negative counts are taken as 0.
void Device::ResizePorts(int inputCount, int outputCount, int types) {
    size_t n = static_cast<size_t>(std::max(inputCount, 0));
    size_t m = static_cast<size_t>(std::max(outputCount, 0));
    while (inputs.size() > n) {
        Port* p = inputs.back();
        // The port is still in the list while its link is cut, so FindPort can name its index to a
        // device that asks.
        p->Disconnect(nullptr);
        inputs.pop_back();
        delete p;
    }
    while (outputs.size() > m) {
        OutputPort* p = outputs.back();
        p->Disconnect(nullptr);
        outputs.pop_back();
        delete p;
    }
    while (inputs.size() < n) inputs.push_back(new Port(this, "Default", types));
    while (outputs.size() < m) outputs.push_back(new OutputPort(this, "Default", types));
    PortsChanged();
}

// A negative position or one past the end appends. With 3 ports, 1 inserts before the second,
// while -1, 3 and 7 all append. Ports behind the new one move up by one index.
void Device::AddPort(int kind, int types, int at) {
    if (kind == PK_INPUT) {
        size_t pos = at < 0 || static_cast<size_t>(at) > inputs.size() ? inputs.size() : static_cast<size_t>(at);
        inputs.insert(inputs.begin() + static_cast<std::ptrdiff_t>(pos), new Port(this, "Default", types));
    } else if (kind == PK_OUTPUT) {
        size_t pos = at < 0 || static_cast<size_t>(at) > outputs.size() ? outputs.size() : static_cast<size_t>(at);
        outputs.insert(outputs.begin() + static_cast<std::ptrdiff_t>(pos), new OutputPort(this, "Default", types));
    }
    PortsChanged();
}

void Device::RemovePort(int kind, int index) {
    if (kind == PK_INPUT && index >= 0 && index < InputCount()) {
        Port* p = inputs[static_cast<size_t>(index)];
        p->Disconnect(nullptr);
        // The port is searched for again because its index may have moved while Disconnect ran.
        inputs.erase(std::find(inputs.begin(), inputs.end(), p));
        delete p;
    } else if (kind == PK_OUTPUT && index >= 0 && index < OutputCount()) {
        OutputPort* p = outputs[static_cast<size_t>(index)];
        p->Disconnect(nullptr);
        outputs.erase(std::find(outputs.begin(), outputs.end(), p));
        delete p;
    }
    PortsChanged();
}

// The parameter and its port are appended together so their indices match. A flag word of 0 means
// keep the flags already in the parameter, so it cannot be used to clear them.
void Device::AddParameter(Parameter p, int32_t flagWord) {
    if (flagWord != 0) p.flags = flagWord;
    parameters.parameters.push_back(std::move(p));
    parameterPorts.push_back(new Port(this, "Default", kParameterPortTypes));
    PortsChanged();
}

// Taking out the port along with the parameter keeps later pairs aligned: removing index 1 of 4
// makes the former pair 2 the new pair 1.
void Device::RemoveParameter(int i) {
    if (i >= 0 && static_cast<size_t>(i) < parameterPorts.size()) {
        Port* p = parameterPorts[static_cast<size_t>(i)];
        p->Disconnect(nullptr);
        parameterPorts.erase(std::find(parameterPorts.begin(), parameterPorts.end(), p));
        delete p;
    }
    parameters.Remove(i);
    PortsChanged();
}

namespace {

// The output ports whose type changed and whose linked devices are still to hear of it. The
// first change of an edit runs the wave; a change made by a device that hears of one (its
// output following its inputs) joins the queue instead of recursing, so a deep graph never
// runs out of stack. Types change on the interface thread; each thread has its own wave.
struct OutputTypeWave {
    std::vector<OutputPort*> pending;
    bool running = false;
};
thread_local OutputTypeWave typeWave;

} // namespace

void Device::SetOutputType(int output, int types) {
    if (output < 0 || output >= OutputCount()) return;
    OutputPort* port = outputs[static_cast<size_t>(output)];
    // The devices below follow the type alone: one that stays tells them nothing, so a type
    // travels each link only when it changes, never along every path of the graph.
    if (port->acceptedTypes == types) return;
    port->acceptedTypes = types;
    // Outside a world the type is just stored: no stamp is drawn and no linked device is told.
    if (!world) return;
    // A device's record may hold its output type: the change is an edit of it, which an
    // undo image must take.
    Touch();
    OutputTypeWave& wave = typeWave;
    // Suppose A feeds B and C, and each passes the type on. The queue starts as [A]; while A's
    // links are told, the nested calls append B and C and return at once; the outer loop then
    // serves B and C in turn.
    wave.pending.push_back(port);
    if (wave.running) return;
    wave.running = true;
    // Runs on an exception too. Were `running` left true, later changes on this thread would only
    // queue up and nobody would be told.
    struct EndWave {
        OutputTypeWave& wave;
        ~EndWave() {
            wave.pending.clear();
            wave.running = false;
        }
    } end{wave};
    // Breadth first: the devices one link below hear of a change before those further down.
    for (size_t head = 0; head < wave.pending.size(); ++head) {
        // The links are copied because a device that is told may relink. The queue is reached by
        // index, and its size read on each pass, because nested calls append to it and may move
        // its storage.
        const std::vector<Port*> linked = wave.pending[head]->fanOut;
        for (Port* q : linked) {
            Device* d = q->owner;
            int index = -1;
            int kind = -1;
            // A port its owner cannot place, such as a parameter port beyond the parameter count,
            // is passed over.
            if (d && d->FindPort(q, &index, &kind)) d->OnPortLinkChanged(index, kind, true);
        }
    }
}

int Device::CountConnectedInputs() const {
    return static_cast<int>(std::count_if(inputs.begin(), inputs.end(), [](Port* p) { return p->GetConnectedPort(); }));
}

int Device::CountConnectedOutputs() const {
    return static_cast<int>(
        std::count_if(outputs.begin(), outputs.end(), [](OutputPort* p) { return p->GetConnectedPort(); }));
}

// A port beyond the last parameter is not counted, even if linked.
int Device::CountConnectedParameterPorts() const {
    size_t n = std::min(parameterPorts.size(), static_cast<size_t>(ParameterCount()));
    int count = 0;
    for (size_t i = 0; i < n; ++i)
        if (parameterPorts[i]->GetConnectedPort()) ++count;
    return count;
}

// Cuts links only; the ports remain, so the results are not resized from here.
void Device::DisconnectAll() {
    maskPort.Disconnect(nullptr);
    coordinatePort.Disconnect(nullptr);
    DisconnectPorts(inputs);
    DisconnectPorts(parameterPorts);
    DisconnectPorts(outputs);
}

// The reverse of GetPort. Either out pointer may be null, and both are left untouched when the
// port is not found, so callers preset them.
bool Device::FindPort(const Port* p, int* index, int* kind) const {
    if (!p) return false;
    auto found = [&](size_t i, int k) {
        if (index) *index = static_cast<int>(i);
        if (kind) *kind = k;
        return true;
    };
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i] == p) return found(i, PK_INPUT);
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i] == p) return found(i, PK_OUTPUT);
    size_t n = std::min(parameterPorts.size(), static_cast<size_t>(ParameterCount()));
    for (size_t i = 0; i < n; ++i)
        if (parameterPorts[i] == p) return found(i, PK_PARAMETER);
    if (p == &maskPort) return found(0, PK_MASK);
    if (p == &coordinatePort) return found(0, PK_COORDINATE);
    return false;
}

// The index counts only for the three lists; the mask and coordinate ports are returned for any
// index, even when HasMaskInput or HasCoordinateInput answers false. The casts give a const
// device's member ports the same writable access as those held by pointer.
Port* Device::GetPort(int index, int kind) const {
    switch (kind) {
    case PK_INPUT:
        return index >= 0 && index < InputCount() ? inputs[static_cast<size_t>(index)] : nullptr;
    case PK_OUTPUT:
        return index >= 0 && index < OutputCount() ? outputs[static_cast<size_t>(index)] : nullptr;
    case PK_PARAMETER:
        return index >= 0 && static_cast<size_t>(index) < parameterPorts.size()
                   ? parameterPorts[static_cast<size_t>(index)]
                   : nullptr;
    case PK_MASK:
        return const_cast<Port*>(&maskPort);
    case PK_COORDINATE:
        return const_cast<Port*>(&coordinatePort);
    default:
        return nullptr;
    }
}

bool Device::IsPortConnected(int index, int kind) const {
    Port* p = GetPort(index, kind);
    return p && p->GetConnectedPort();
}

// Answers -1 both when every port of the list is linked and for kinds that have no list.
int Device::FirstFreePort(int kind) const {
    auto first = [](const auto& ports) {
        for (size_t i = 0; i < ports.size(); ++i)
            if (!ports[i]->GetConnectedPort()) return static_cast<int>(i);
        return -1;
    };
    switch (kind) {
    case PK_INPUT: return first(inputs);
    case PK_OUTPUT: return first(outputs);
    case PK_PARAMETER: return first(parameterPorts);
    default: return -1;
    }
}

int Device::FindOutputIndexOf(const Port* p) const {
    // A linked port's partner is the output whose fan-out lists it (the links keep the two in
    // step), so a wide fan is not searched.
    const Port* from = p ? p->partner : nullptr;
    for (size_t i = 0; from && i < outputs.size(); ++i)
        if (outputs[i] == from) return static_cast<int>(i);
    return -1;
}

// ---- box geometry --------------------------------------------------------------------------

IntPoint Device::GetPortPosition(int i, int kind) const {
    // A 64 by 24 box gives halves of 32 and 12, so input 0 lies at (-27, -4), output 0 at (27, -4)
    // and the mask port at (-5, 8). The hit areas in PortAtPoint must move along with these
    // numbers.
    int w2 = GetWidth() / 2;
    int h2 = GetHeight() / 2;
    switch (kind) {
    case PK_INPUT: return {5 - w2, 12 * i - h2 + 8};
    case PK_OUTPUT: return {w2 - 5, 12 * i - h2 + 8};
    case PK_PARAMETER: return {7 * i - w2 + 30, 4 - h2};
    case PK_MASK: return {27 - w2, h2 - 4};
    case PK_COORDINATE: return {16 - w2, 4 - h2};
    default: return {0, 0};
    }
}

// Takes either one of this device's ports or the port linked to it, and answers the place of this
// device's end. An unknown port gives (0, 0), the centre of the box.
IntPoint Device::GetPortPositionOf(const Port* p) const {
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i] == p || inputs[i]->partner == p) return GetPortPosition(static_cast<int>(i), PK_INPUT);
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i] == p || outputs[i]->GetConnectedPort() == p)
            return GetPortPosition(static_cast<int>(i), PK_OUTPUT);
    size_t n = std::min(parameterPorts.size(), static_cast<size_t>(ParameterCount()));
    for (size_t i = 0; i < n; ++i)
        if (parameterPorts[i] == p || parameterPorts[i]->partner == p)
            return GetPortPosition(static_cast<int>(i), PK_PARAMETER);
    if (&maskPort == p || maskPort.partner == p) return GetPortPosition(0, PK_MASK);
    if (&coordinatePort == p || coordinatePort.partner == p) return GetPortPosition(0, PK_COORDINATE);
    return {0, 0};
}

// The index decides whether a port was hit: `kind` may already be set for the strip that was
// searched when the answer is -1.
int Device::PortAtPoint(IntPoint point, int* kind) const {
    int w = GetWidth();
    int h = GetHeight();
    // Turns the point into a distance from the top left corner, as `position` is the centre. For a
    // 64 by 24 box at (100, 100), the point (73, 96) gives dx 5 and dy 8, which hits input 0.
    int dx = point.x - position.x + w / 2;
    int dy = point.y - position.y + h / 2;
    int ignored = 0;
    if (!kind) kind = &ignored;
    if (dx < 0 || dy < 0 || dx > w || dy > h) return -1;
    auto inRow = [dy](int i) { return 4 + 12 * i <= dy && dy <= 12 + 12 * i; };
    if (dx < 12) {
        *kind = PK_INPUT;
        for (int i = 0; i < InputCount(); ++i)
            if (dx >= 1 && dx <= 9 && inRow(i)) return i;
    } else if (dx > w - 12) {
        *kind = PK_OUTPUT;
        for (int i = 0; i < OutputCount(); ++i)
            if (dx >= w - 8 && dx <= w && inRow(i)) return i;
    } else if (HasMaskInput()) {
        *kind = PK_MASK;
        if (dx >= 23 && dx <= 31 && dy >= h - 7 && dy <= h + 1) return 0;
    }
    // What is left to test lies along the top edge. A miss in the side strips can also arrive
    // here.
    if (dy >= 7) return -1;
    if (HasCoordinateInput()) {
        *kind = PK_COORDINATE;
        if (dx >= 13 && dx <= 17 && dy >= 1 && dy <= 7) return 0;
    }
    *kind = PK_PARAMETER;
    int n = std::min(ParameterCount(), static_cast<int>(parameterPorts.size()));
    for (int i = 0; i < n; ++i) {
        // Column i covers dx 27 + 7i to 31 + 7i: 27 to 31 for the first, 34 to 38 for the second.
        // A parameter flagged as having no port still takes up its column.
        if (dx >= 27 + 7 * i && dx <= 31 + 7 * i && dy >= 1 && dy <= 7 &&
            !(parameters.parameters[static_cast<size_t>(i)].flags & PF_NO_PORT))
            return i;
    }
    return -1;
}

// ---- the base record "SPRK" ----------------------------------------------------------------

bool Device::SaveBase(Tellurix::BinaryWriter& out) const {
    out.WriteTag("SPRK");
    out.Write<uint8_t>(9);
    out.Write<int32_t>(position.x);
    out.Write<int32_t>(position.y);
    out.WriteFixedString(name, kNameSize);
    // Bit 0 is enabled and bit 1 bypassed: a device that is both stores 3.
    out.Write<uint8_t>(static_cast<uint8_t>((enabled ? 1 : 0) | (bypassed ? 2 : 0)));
    // One byte is stored, so only hints and modes from 0 to 255 come back unchanged.
    out.Write<uint8_t>(static_cast<uint8_t>(displayHint & 0xFF));
    out.Write<uint8_t>(static_cast<uint8_t>(originMode & 0xFF));
    out.Write<float>(originX);
    out.Write<float>(originY);
    out.Write<int32_t>(id);
    if (!parameters.Save(out)) return false;
    return out.Ok();
}

// Fields are filled as they are read, so a failure leaves the earlier ones changed; the stamp is
// therefore drawn before anything else.
bool Device::LoadBase(Tellurix::BinaryReader& in) {
    Touch();
    if (!in.ExpectTag("SPRK")) return in.Fail("device base record tag not found");
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (!in.Read(position.x) || !in.Read(position.y)) return false;
    // Records before version 8 hold no origin and keep these values.
    originMode = ORIGIN_WORLD;
    originX = 0.5f;
    originY = 0.5f;
    // Such a record ends after the position; name, flags, id and parameters stay as they were.
    if (version < 3) return true;
    // v3: the name alone, no parameter list.
    if (!in.ReadFixedString(name, kNameSize)) return false;
    if (version == 3) return true;
    // v5: the flags byte; bypassed only from v7 (v5 and v6 leave it as it was).
    if (version >= 5) {
        uint8_t flagsByte = 0;
        if (!in.Read(flagsByte)) return false;
        enabled = flagsByte & 1;
        if (version >= 7) bypassed = (flagsByte >> 1) & 1;
    }
    // v8: display hint, origin mode and origin.
    if (version >= 8) {
        uint8_t hint = 0;
        uint8_t mode = 0;
        if (!in.Read(hint) || !in.Read(mode) || !in.Read(originX) || !in.Read(originY)) return false;
        displayHint = hint;
        originMode = mode;
    }
    // v9: the stored id, which a loaded device never keeps.
    int32_t storedId = 0;
    // The id must be read even when it is dropped, because the parameter list follows it. A stored
    // 17 is kept inside a RecordedIdsScope and replaced outside one; a stored 0 is replaced in
    // both cases.
    if (version >= 9 && !in.Read(storedId)) return false;
    // v4 keeps the id it had; from v5 on every loaded device gets a fresh one, except where
    // an undo gives a device back.
    if (version >= 9 && storedId != 0 && RecordedIdsScope::Active()) id = storedId;
    else if (version >= 5) id = NextId();
    if (parameters.Load(in)) return true;
    // The device's own name tells which of several devices of its type is damaged.
    if (name[0] && !in.Error().empty())
        in.FailWithFullerReason("device \"" + Tellurix::Paths::Printable(name) + "\": " + in.Error());
    return false;
}
