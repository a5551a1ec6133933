// The build protocol of every device: the Build wrapper and its result codes, reading inputs,
// parameters (with parameter-port overrides), coordinates, storing and handing on outputs,
// masking, bypassing, previews and the memory estimate.
//
// Concurrency. Several workers build different devices of one level at once, and a tiled
// build may build the same device object on several tiles at once, each with its own result
// set. A build therefore writes nothing into the shared device object: overrides from
// parameter ports land in a per-thread view that lives as long as the device's Build call
// (DeviceBuildScope), and everything else goes to the records of the build's result set.
#include "core/device/DeviceBuild.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/device/PacketList.h"
#include "core/device/RoleBases.h"
#include "core/packet/BMPacket.h"
#include "core/packet/CoordPacket.h"
#include "core/packet/HField.h"
#include "core/packet/ParamPacket.h"
#include "core/packet/ScalarPacket.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

using Tellurix::DeviceBuildScope;

// ---- per-thread build views -----------------------------------------------------------------

struct DeviceBuildScope::View {
    const Device* device = nullptr;
    BuildContext* context = nullptr;
    // Overridden values of this build, by parameter index. Map nodes keep their addresses, so
    // the references the getters hand out stay valid for the whole build.
    std::map<int, ParameterValue> values;
    View* outer = nullptr;
};

namespace {

// Innermost first: a macro builds its inner world on the thread that builds the macro.
thread_local DeviceBuildScope::View* tlsTopView = nullptr;

// Overrides read outside any build (a dialog asking for a value) land here, keyed by device
// and index, so that they never touch the stored values either.
thread_local std::map<std::pair<const Device*, int>, ParameterValue> tlsLooseValues;

thread_local std::string tlsLastFailure;

DeviceBuildScope::View* FindView(const Device* device) {
    for (DeviceBuildScope::View* v = tlsTopView; v; v = v->outer)
        if (v->device == device) return v;
    return nullptr;
}

// The slot that holds an overridden value for this build, primed with the stored value so
// that the bytes a getter does not set keep their stored contents.
ParameterValue& OverrideSlot(const Device* device, int index, const ParameterValue& stored) {
    DeviceBuildScope::View* v = FindView(device);
    ParameterValue& slot = v ? v->values[index] : tlsLooseValues[{device, index}];
    slot = stored;
    return slot;
}

int32_t SaturateToInt32(double v) {
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
float ClampFloat(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// min + trunc((max - min) * x), the product in float32. A NaN fraction changes nothing.
std::optional<int32_t> IntFromFraction(const Parameter& p, float x) {
    if (std::isnan(x)) return std::nullopt;
    float range = static_cast<float>(static_cast<int64_t>(p.maximum.i) - p.minimum.i);
    float product = range * x;
    return SaturateToInt32(static_cast<double>(p.minimum.i) + std::trunc(static_cast<double>(product)));
}

// The float mapping of a 0..1 position onto a parameter's range.
float FloatMapping(const Parameter& p, float x) {
    if (p.style & PS_EXPONENTIAL) x = (std::exp2((x - 0.5f) * 8.0f) - 0.0625f) / 15.9375f;
    if (p.flags & PF_RAW_OVERRIDE) return ClampFloat(x, p.minimum.f, p.maximum.f);
    return p.minimum.f + (p.maximum.f - p.minimum.f) * x;
}

const Parameter* CarriedParameter(const PacketRef& a) {
    if (!a || a->GetType() != PACKET_PARAMETER) return nullptr;
    return &static_cast<const ParamPacket*>(a.Get())->parameter;
}

std::optional<float> CarriedScalar(const PacketRef& a) {
    if (!a || a->GetType() != PACKET_SCALAR) return std::nullopt;
    return static_cast<const ScalarPacket*>(a.Get())->value;
}

std::optional<int32_t> IntOverride(const Parameter& p, const PacketRef& a) {
    if (const Parameter* q = CarriedParameter(a)) {
        if (q->type == PT_INTEGER || q->type == PT_CHOICE) return ClampInt(q->value.i, p.minimum.i, p.maximum.i);
        if (q->type == PT_FLOAT) {
            float x = q->value.f;
            if (!(x >= 0.0f)) x = 0.0f;   // NaN too
            if (x > 1.0f) x = 1.0f;
            return IntFromFraction(p, x);
        }
        return std::nullopt;
    }
    if (auto s = CarriedScalar(a)) return IntFromFraction(p, *s);   // scalars are not clamped
    return std::nullopt;
}

std::optional<float> FloatOverride(const Parameter& p, const PacketRef& a) {
    if (const Parameter* q = CarriedParameter(a)) {
        if (q->type == PT_FLOAT) return FloatMapping(p, q->value.f);
        return std::nullopt;
    }
    if (auto s = CarriedScalar(a)) return FloatMapping(p, *s);
    return std::nullopt;
}

std::optional<uint8_t> BoolOverride(const PacketRef& a) {
    if (const Parameter* q = CarriedParameter(a)) {
        if (q->type == PT_BOOLEAN) return q->value.b;
        if (q->type == PT_FLOAT) return static_cast<uint8_t>(q->value.f > 0.5f ? 1 : 0);
        if (q->type == PT_INTEGER) return static_cast<uint8_t>(q->value.i != 0 ? 1 : 0);
        return std::nullopt;
    }
    if (auto s = CarriedScalar(a)) return static_cast<uint8_t>(*s > 0.5f ? 1 : 0);
    return std::nullopt;
}

std::optional<int32_t> ColorOverride(const PacketRef& a) {
    if (const Parameter* q = CarriedParameter(a))
        if (q->type == PT_COLOR) return q->value.i;
    return std::nullopt;   // a scalar leaves a colour alone
}

Parameter& NamedParameter(ParameterList& list, const char* name) {
    int i = list.IndexOf(name);
    if (i < 0) throw Tellurix::ParameterException(name ? name : "(null)");
    return list.parameters[static_cast<size_t>(i)];
}

void FormatTag(TXPacket& packet, const char* format, const char* name, int index) {
    char text[96];
    std::snprintf(text, sizeof text, format, name ? name : "", index);
    packet.SetTag(text);   // cut to 31 characters
}

DeviceBuildResult* RecordIn(BuildResultSet* set, const Device* device) {
    return set ? set->FindDevice(device) : nullptr;
}

// The packet of a slot kind in the world's result sets 1, 2 and 0, in that order.
PacketRef FromWorldSets(DeviceWorld* world, const Device* device, int kind, int index) {
    if (!world) return PacketRef();
    for (int k : {1, 2, 0}) {
        BuildResultSet* set = world->GetResultSet(k);
        if (!set) continue;
        PacketRef p = set->FindDevicePacket(device, kind, index);
        if (p) {
            p->SetPageable(false);   // resident for the reader
            return p;
        }
    }
    return PacketRef();
}

// Grid of a heightfield or bitmap; false for other packets.
bool GridOf(const PacketRef& p, int32_t& w, int32_t& h, bool& hasCells) {
    if (!p) return false;
    switch (p->GetType()) {
    case PACKET_HEIGHTFIELD: {
        auto* g = static_cast<const HField*>(p.Get());
        w = g->Width(), h = g->Height(), hasCells = g->HasCells() || g->CellCount() == 0;
        return true;
    }
    case PACKET_BITMAP: {
        auto* g = static_cast<const BMPacket*>(p.Get());
        w = g->Width(), h = g->Height(), hasCells = g->HasCells() || g->CellCount() == 0;
        return true;
    }
    default: return false;
    }
}

// o := (o - p) * m + p over n cells.
void BlendHeights(float* o, const float* p, const float* m, size_t n) {
    for (size_t c = 0; c < n; ++c) o[c] = (o[c] - p[c]) * m[c] + p[c];
}

void BlendColours(rgb96_data_element* o, const rgb96_data_element* p, const float* m, size_t n) {
    for (size_t c = 0; c < n; ++c) {
        o[c].r = (o[c].r - p[c].r) * m[c] + p[c].r;
        o[c].g = (o[c].g - p[c].g) * m[c] + p[c].g;
        o[c].b = (o[c].b - p[c].b) * m[c] + p[c].b;
    }
}

void BlendColoursToHeights(rgb96_data_element* o, const float* p, const float* m, size_t n) {
    for (size_t c = 0; c < n; ++c) {
        o[c].r = (o[c].r - p[c]) * m[c] + p[c];
        o[c].g = (o[c].g - p[c]) * m[c] + p[c];
        o[c].b = (o[c].b - p[c]) * m[c] + p[c];
    }
}

// Fresh heightfields over the build's area, cleared, in slots [first, end).
void FreshHeightfields(std::vector<PacketRef>& outputs, size_t first, const BuildContext& context) {
    for (size_t i = first; i < outputs.size(); ++i) {
        HFieldRef h = HField::CreateWithArea(context.area);
        h->Fill(0.0f, context.threadsAllowed);
        outputs[i] = std::move(h);
    }
}

// The parameter's stored value, or the value its linked parameter port `a` gives it in this
// build, kept in the device's override slot (the stored value stays as it is).
template <class T, class Read>
T& StoredOrOverride(const Device* device, Parameter& p, int index, const PacketRef& a, T ParameterValue::*member,
                    Read read) {
    std::optional<T> v = a ? read(p, a) : std::nullopt;
    if (!v) return p.value.*member;
    ParameterValue& slot = OverrideSlot(device, index, p.value);
    slot.*member = *v;
    return slot.*member;
}

} // namespace

namespace Tellurix {

DeviceBuildScope::DeviceBuildScope(const Device* device, BuildContext* context) : view(new View) {
    view->device = device;
    view->context = context;
    view->outer = tlsTopView;
    tlsTopView = view;
}

DeviceBuildScope::~DeviceBuildScope() {
    // Scopes nest strictly on one thread; unlink this one wherever it sits all the same.
    View** link = &tlsTopView;
    while (*link && *link != view) link = &(*link)->outer;
    if (*link) *link = view->outer;
    delete view;
}

BuildContext* DeviceBuildScope::ContextFor(const Device* device) {
    View* v = FindView(device);
    return v ? v->context : nullptr;
}

const std::string& LastDeviceBuildFailure() { return tlsLastFailure; }

void RequireSameGrid(const PacketRef& first, const PacketRef& other, const char* what) {
    int32_t w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    bool cells0 = true, cells1 = true;
    if (!GridOf(first, w0, h0, cells0) || !GridOf(other, w1, h1, cells1)) return;
    if (w0 != w1 || h0 != h1 || !cells0 || !cells1) {
        char text[160];
        std::snprintf(text, sizeof text, "The %s grid (%d x %d) does not match the first input's (%d x %d)",
                      what ? what : "packet", static_cast<int>(w1), static_cast<int>(h1),
                      static_cast<int>(w0), static_cast<int>(h0));
        throw TXException(text);
    }
}

} // namespace Tellurix

// ---- the build wrapper ----------------------------------------------------------------------

int Device::Build(BuildContext& context) {
    if (!enabled) return BUILD_DISABLED;
    if (!context.results) {
        tlsLastFailure = "TXException: build context without a result set";
        return BUILD_FAILED;
    }
    DeviceBuildResult& record = context.results->doGetDevice(this);
    DeviceBuildScope scope(this, &context);
    try {
        int code;
        if (bypassed) {
            code = BypassOutputs(context) ? BUILD_DONE : BUILD_NOT_BUILT;
        } else {
            // What the mask blends the new outputs toward (a generator: zeros; a filter: its
            // input 0). Released when this block ends.
            std::vector<PacketRef> previous(outputs.size());
            bool masking = false;
            if (HasMaskInput() && maskPort.GetConnectedPort() && !outputs.empty()) {
                PrepareOutputs(previous, context);
                masking = true;
            }
            code = BuildIfNeeded(context);
            if (code == BUILD_DONE && masking) {
                PacketRef mask = record.TakeMask();
                for (size_t i = 0; i < outputs.size() && i < previous.size(); ++i) {
                    PinnedPacketRef out = record.GetOutput(static_cast<int>(i));
                    if (out) MaskBlend(out.Ref(), previous[i], mask);
                }
            }
        }
        if (!context.terminal) PushOutputs(context);
        if (!outputs.empty()) record.SetPreviewPacket(record.GetPacket(RESULT_SLOT_OUTPUT, 0));
        // Only a build that produced (or already had) its outputs marks the record built; a
        // not-built or failed answer leaves it for the next build to do again.
        if (code == BUILD_DONE || code == BUILD_ALREADY)
            record.SetState(context.handOnOutputs && !context.terminal ? RESULT_HANDED_ON : RESULT_BUILT);
        return code;
    } catch (const Tellurix::StopException& e) {
        // A stop asked for by the user: not built, nothing handed on, state unchanged.
        tlsLastFailure = Tellurix::DescribeException(e);
        return BUILD_NOT_BUILT;
    } catch (const Tellurix::TXException& e) {
        tlsLastFailure = Tellurix::DescribeException(e);
        return BUILD_FAILED;
    }
}

int Device::BuildIfNeeded(BuildContext& context) {
    if (context.results && context.results->doGetDevice(this).GetState() == RESULT_BUILT) return BUILD_ALREADY;
    return Activate(context) ? BUILD_DONE : BUILD_NOT_BUILT;
}

bool Device::BypassOutputs(BuildContext& context) {
    if (inputs.empty() || outputs.empty()) return false;
    PacketRef packet = RetrieveInput(0, context);
    if (!packet) return false;
    SetOutput(std::move(packet), 0, context);
    return true;
}

// ---- inputs and outputs ---------------------------------------------------------------------

namespace {

// Input i as it stands: the packet pushed to the device in this build (taken out of its slot,
// paging untouched), else a reference to the linked output; null when there is none.
PacketRef TakeOrLinkInput(Device& device, int i, BuildContext& context) {
    if (i < 0 || i >= device.InputCount() || !device.Inputs()[static_cast<size_t>(i)]->GetConnectedPort())
        return PacketRef();
    if (!context.results) return PacketRef();
    Port* port = device.Inputs()[static_cast<size_t>(i)];
    PacketRef packet = context.results->doGetDevice(&device).TakeInputAsIs(i);
    if (packet) return packet;
    Device* upstream = port->GetConnectedDevice();
    if (!upstream) return PacketRef();
    int k = upstream->FindOutputIndexOf(port);
    if (k < 0) return PacketRef();
    return context.results->doGetDevice(upstream).GetPacket(RESULT_SLOT_OUTPUT, k);
}

} // namespace

PacketRef Device::RetrieveInput(int i, BuildContext& context) {
    PacketRef packet = TakeOrLinkInput(*this, i, context);
    if (!packet) return packet;
    if (packet->GetRefCount() > 1) {
        // Someone else reads it too: this computation gets a copy of its own.
        PinnedPacketRef shared(packet);
        packet = shared->Clone();
        if (!packet) return packet;
    }
    packet->SetTag("RetrievedData");
    packet->SetPageable(false);
    return packet;
}

PinnedPacketRef Device::ReadInput(int i, BuildContext& context) {
    return PinnedPacketRef(TakeOrLinkInput(*this, i, context));
}

bool Device::InputPass(int i, BuildContext& context, GridPass& pass) {
    pass = GridPass();
    PacketRef packet = TakeOrLinkInput(*this, i, context);
    if (!packet) return false;
    const int type = packet->GetType();
    if (type != PACKET_HEIGHTFIELD && type != PACKET_BITMAP) {
        pass.in = PinnedPacketRef(packet);
        return true;
    }
    if (packet->GetRefCount() == 1) {
        // Held by this build alone: written in place.
        packet->SetTag("RetrievedData");
        packet->SetPageable(false);
        pass.in = PinnedPacketRef(packet);
        pass.out = std::move(packet);
        return true;
    }
    pass.in = PinnedPacketRef(packet);
    const WorldArea& area = static_cast<const TXAreaPacket*>(packet.Get())->area;
    if (type == PACKET_HEIGHTFIELD) pass.out = HField::CreateWithArea(area);
    else pass.out = BMPacket::CreateWithArea(area);
    return true;
}

void Device::SetOutput(PacketRef packet, int i, BuildContext& context) {
    if (!packet) return;
    FormatTag(*packet, "%s: slot %d", GetName(), i);
    if (i < 0 || i >= OutputCount() || !context.results) return;
    if (displayHint == 1) packet->displayHint = 1;
    else if (displayHint == 2) packet->displayHint = 0;
    context.results->doGetDevice(this).SetOutput(i, std::move(packet));
}

void Device::PushOutputs(BuildContext& context) {
    BuildResultSet* set = context.results;
    if (!set) return;
    DeviceBuildResult& record = set->doGetDevice(this);
    for (size_t i = 0; i < outputs.size(); ++i) {
        int index = static_cast<int>(i);
        // Moved out with handOnOutputs: the last reference goes with the last consumer. Pinned
        // either way, so the clones read resident data.
        PinnedPacketRef packet = context.handOnOutputs ? PinnedPacketRef(record.TakeOutput(index))
                                                       : record.GetOutput(index);
        if (!packet) continue;
        for (Port* q : outputs[i]->fanOut) {
            Device* d = q ? q->GetOwner() : nullptr;
            if (!d) continue;
            DeviceBuildResult& target = set->doGetDevice(d);
            if (target.GetState() == RESULT_BUILT) continue;
            int n = 0, kind = -1;
            if (!d->FindPort(q, &n, &kind)) continue;
            if (kind != PK_INPUT && kind != PK_PARAMETER && kind != PK_MASK && kind != PK_COORDINATE) continue;
            if (kind == PK_INPUT) {
                // Shared: readers need no copy, and a writer copies it while others hold it.
                target.SetInput(n, packet.Ref());
                continue;
            }
            PacketRef clone = packet->Clone();
            if (!clone) continue;
            switch (kind) {
            case PK_PARAMETER:
                FormatTag(*clone, "%s parampacket %d ", d->GetName(), n);
                target.SetParameter(n, std::move(clone));
                break;
            case PK_MASK:
                FormatTag(*clone, "%s mask %d ", d->GetName(), n);
                target.SetMask(std::move(clone));
                break;
            case PK_COORDINATE:
                FormatTag(*clone, "%s coord input %d", d->GetName(), n);
                target.SetCoordinate(std::move(clone));
                break;
            }
        }
    }
}

void Device::GetBuiltInputs(PacketList& list) {
    list.mode = PacketList::SingleBuild;
    list.tileX = 0;
    list.tileY = 0;
    list.packets.assign(inputs.size(), PinnedPacketRef());
    DeviceBuildResult* r = RecordIn(world ? world->GetResultSet(0) : nullptr, this);
    if (!r) return;
    for (size_t i = 0; i < inputs.size(); ++i) list.packets[i] = r->GetInput(static_cast<int>(i));
}

PacketList::PacketList(const Device* device, int listMode) : mode(listMode) {
    if (device) packets.resize(static_cast<size_t>(device->InputCount()));
}

PacketRef PacketList::Get(int i) const {
    if (i < 0 || i >= Count()) return PacketRef();
    return packets[static_cast<size_t>(i)].Ref();
}

// ---- masks ----------------------------------------------------------------------------------

void MaskBlend(PacketRef o, PacketRef p, PacketRef m) {
    HFieldRef mask = CastToHField(m);
    if (!mask || !o || !p) return;
    const int ot = o->GetType();
    const int pt = p->GetType();
    if (ot != pt && pt != PACKET_HEIGHTFIELD) return;
    if (ot != PACKET_HEIGHTFIELD && ot != PACKET_BITMAP) return;

    Tellurix::RequireSameGrid(o, m, "mask");
    Tellurix::RequireSameGrid(o, p, "previous output");
    PinnedPacketRef po(o), pp(p), pm(m);   // resident while the cells are read
    const float* mc = static_cast<const HField*>(m.Get())->cells;
    if (ot == PACKET_HEIGHTFIELD) {
        auto* oh = static_cast<HField*>(o.Get());
        size_t n = static_cast<size_t>(oh->CellCount());
        if (n) BlendHeights(oh->cells, static_cast<const HField*>(p.Get())->cells, mc, n);
        return;
    }
    auto* ob = static_cast<BMPacket*>(o.Get());
    size_t n = static_cast<size_t>(ob->CellCount());
    if (!n) return;
    if (pt == PACKET_BITMAP) BlendColours(ob->cells, static_cast<const BMPacket*>(p.Get())->cells, mc, n);
    else BlendColoursToHeights(ob->cells, static_cast<const HField*>(p.Get())->cells, mc, n);
}

bool Device::PrepareOutputs(std::vector<PacketRef>&, BuildContext&) { return false; }

bool Generator::PrepareOutputs(std::vector<PacketRef>& slots, BuildContext& context) {
    FreshHeightfields(slots, 0, context);
    return true;
}

bool Filter::PrepareOutputs(std::vector<PacketRef>& slots, BuildContext& context) {
    if (!slots.empty() && context.results) {
        DeviceBuildResult& r = context.results->doGetDevice(this);
        if (r.InputCount() >= 1) {
            PinnedPacketRef in = r.GetInput(0);
            if (in) slots[0] = in->Clone();
        }
    }
    FreshHeightfields(slots, 1, context);
    return true;
}

// ---- parameters -----------------------------------------------------------------------------

int32_t& Device::GetIntParameter(const char* name) {
    Parameter& p = NamedParameter(parameters, name);
    const int i = parameters.IndexOf(name);
    return StoredOrOverride(this, p, i, GetParameterPortPacket(i), &ParameterValue::i, IntOverride);
}

float& Device::GetFloatParameter(const char* name) {
    Parameter& p = NamedParameter(parameters, name);
    const int i = parameters.IndexOf(name);
    return StoredOrOverride(this, p, i, GetParameterPortPacket(i), &ParameterValue::f, FloatOverride);
}

uint8_t& Device::GetBoolParameter(const char* name) {
    Parameter& p = NamedParameter(parameters, name);
    const int i = parameters.IndexOf(name);
    return StoredOrOverride(this, p, i, GetParameterPortPacket(i), &ParameterValue::b, [](const Parameter&, const PacketRef& a) { return BoolOverride(a); });
}

int32_t& Device::GetColorParameter(const char* name) {
    Parameter& p = NamedParameter(parameters, name);
    const int i = parameters.IndexOf(name);
    return StoredOrOverride(this, p, i, GetParameterPortPacket(i), &ParameterValue::i, [](const Parameter&, const PacketRef& a) { return ColorOverride(a); });
}

PacketRef Device::GetParameterPortPacket(int i) {
    if (i < 0 || static_cast<size_t>(i) >= parameterPorts.size()) return PacketRef();
    Port* port = parameterPorts[static_cast<size_t>(i)];
    if (!port || !port->GetConnectedPort()) return PacketRef();
    // This build's own packet first, so that tiles and macros see what was pushed to them.
    if (BuildContext* context = DeviceBuildScope::ContextFor(this)) {
        if (DeviceBuildResult* r = RecordIn(context->results, this)) {
            PacketRef p = r->GetPacket(RESULT_SLOT_PARAMETER, i);
            if (p) {
                p->SetPageable(false);
                return p;
            }
        }
    }
    return FromWorldSets(world, this, RESULT_SLOT_PARAMETER, i);
}

// ---- coordinates ----------------------------------------------------------------------------

FloatPoint Device::GetCoordinate(BuildContext& context) {
    FloatPoint origin{originX, originY};
    if (originMode != ORIGIN_WORLD || !context.results) return origin;
    DeviceBuildResult* r = RecordIn(context.results, this);
    if (!r) return origin;
    PacketRef p = r->GetPacket(RESULT_SLOT_COORDINATE, 0);
    if (!p || p->GetType() != PACKET_COORDINATE) return origin;
    auto* c = static_cast<const CoordPacket*>(p.Get());
    return FloatPoint{c->x, c->y};
}

FloatPoint Device::GetCoordinateFromWorld() {
    FloatPoint origin{originX, originY};
    if (originMode != ORIGIN_WORLD) return origin;
    PacketRef p = FromWorldSets(world, this, RESULT_SLOT_COORDINATE, 0);
    if (!p || p->GetType() != PACKET_COORDINATE) return origin;
    auto* c = static_cast<const CoordPacket*>(p.Get());
    return FloatPoint{c->x, c->y};
}

// ---- previews and estimates -----------------------------------------------------------------

PacketRef Device::GetPreviewPacket(int resultSet) {
    DeviceBuildResult* r = RecordIn(world ? world->GetResultSet(resultSet) : nullptr, this);
    return r ? r->GetPacket(RESULT_SLOT_PREVIEW, 0) : PacketRef();
}

PacketRef Device::GetOutputPacket(int resultSet, int output) {
    DeviceBuildResult* r = RecordIn(world ? world->GetResultSet(resultSet) : nullptr, this);
    return r ? r->GetPacket(RESULT_SLOT_OUTPUT, output) : PacketRef();
}

int Device::EstimateOutputMemory() {
    if (!world) return 0;
    int64_t total = 0;
    for (const OutputPort* out : outputs)
        total += static_cast<int64_t>(out->fanOut.size() + 1) * world->MemoryPerPacket(out->acceptedTypes);
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}
