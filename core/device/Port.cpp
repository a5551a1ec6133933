/*
 * Keeps both ends of a wire in step and tells the owning devices when a link changes. An
 * input-side port stores one partner and an output stores a list; the virtual SetLink edits one
 * end without reporting, so Connect and Disconnect can call it on the far end without recursing. A
 * wire to an output is built by the output's Connect, whichever end the caller starts from.
 * Disconnect also removes the wire's drawn route from the owner's world. The free functions at the
 * end do the geometry: rotations and a hit test against a segment.
 */
#include "core/device/Port.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/device/Device.h"
#include "core/device/DeviceWorldHooks.h"

namespace {

// Null for a port without an owner; callers then leave the drawn routes alone.
DeviceWorld* WorldOf(const Port* p) { return p->owner ? p->owner->GetWorldForCoreWrite() : nullptr; }

bool IsOutput(const Port* p) { return dynamic_cast<const OutputPort*>(p) != nullptr; }

} // namespace

// ---- Port ----------------------------------------------------------------------------------

Port::Port(Device* ownerDevice, const char* portName, int32_t types, int32_t portStyle)
    : acceptedTypes(types), owner(ownerDevice), style(portStyle) {
    SetName(portName);
}

Port::~Port() = default;

void Port::SetName(const char* s) {
    // Zeroing the whole buffer keeps the last byte as terminator, since strncpy writes at most 23
    // characters here. A null name leaves an empty one.
    std::memset(name, 0, sizeof name);
    if (s) std::strncpy(name, s, kNameSize - 1);
}

void Port::Report(bool connected) const {
    if (!owner) return;
    owner->Touch();
    int index = -1;
    int kind = -1;
    if (owner->FindPort(this, &index, &kind)) owner->OnPortLinkChanged(index, kind, connected);
}

Port* Port::GetConnectedPort() const { return partner; }

Device* Port::GetConnectedDevice() const { return partner ? partner->owner : nullptr; }

bool Port::Connect(Port* other) {
    // Connecting to null cuts the present link; the answer is false because no new link results.
    if (!other) {
        Report(false);
        if (Port* p = partner) {
            p->Report(false);
            p->SetLink(nullptr, this);
        }
        partner = nullptr;
        return false;
    }
    if (other == this) return false;
    if (IsOutput(other)) {
        // A wire to an output is made from the output's side, so that its fan-out list and
        // this port's partner always agree.
        if (partner == other) return false;
        Disconnect(nullptr);
        return other->Connect(this);
    }
    if (Port* p = partner) {
        Report(false);
        p->Report(false);
        // Passing `this` as the old partner lets an output drop just this entry from its list,
        // while a plain port simply clears its partner.
        p->SetLink(nullptr, this);
        partner = nullptr;
    }
    // The other end lets go of a link it still had, so that no port keeps pointing at it.
    if (other->partner && other->partner != this) other->Disconnect(nullptr);
    Report(true);
    other->Report(true);
    SetLink(other, nullptr);
    other->SetLink(this, nullptr);
    return true;
}

bool Port::Disconnect(Port*) {
    Port* p = partner;
    // Cleared before the reports, so an owner asking this port from its callback already finds it
    // unlinked. The argument is ignored because there is one link at most, and having none counts
    // as success.
    partner = nullptr;
    if (!p) return true;
    Report(false);
    p->Report(false);
    p->SetLink(nullptr, this);
    if (DeviceWorld* w = WorldOf(this)) Tellurix::WorldHooks::RemoveRoute(w, p, this);
    return true;
}

bool Port::RemoveRoutes() {
    DeviceWorld* w = WorldOf(this);
    if (!partner || !w) return false;
    return Tellurix::WorldHooks::RemoveRoute(w, partner, this);
}

void Port::SetLink(Port* newPartner, Port*) { partner = newPartner; }

// ---- OutputPort ----------------------------------------------------------------------------

OutputPort::~OutputPort() = default;

Port* OutputPort::GetConnectedPort() const { return fanOut.empty() ? nullptr : fanOut.front(); }

Device* OutputPort::GetConnectedDevice() const {
    Port* p = GetConnectedPort();
    return p ? p->owner : nullptr;
}

bool OutputPort::Feeds(const Port* p) const { return std::find(fanOut.begin(), fanOut.end(), p) != fanOut.end(); }

bool OutputPort::Connect(Port* other) {
    if (!other || other == this || IsOutput(other)) return false;
    // The fan-out list and its ports' partners agree, so the partner tells whether the port is
    // listed already; a search of the list would make linking a wide fan quadratic.
    if (other->GetConnectedPort() == this) return false;
    // An input fed by another output is cut from it first; otherwise that output would still
    // list it after the input has moved on.
    if (other->partner) other->Disconnect(nullptr);
    fanOut.push_back(other);
    // Both ends are set before either owner is told, so the callbacks see a complete wire.
    other->SetLink(this, nullptr);
    Report(true);
    other->Report(true);
    return true;
}

bool OutputPort::Disconnect(Port* q) {
    DeviceWorld* w = WorldOf(this);
    if (q) {
        auto it = std::find(fanOut.begin(), fanOut.end(), q);
        if (it == fanOut.end()) return false;
        q->SetLink(nullptr, this);
        if (w) Tellurix::WorldHooks::RemoveRoute(w, this, q);
        fanOut.erase(it);
        q->Report(false);
        Report(false);
        return true;
    }
    // The list is taken first, so that the owners see this output unlinked when told.
    std::vector<Port*> links;
    links.swap(fanOut);
    for (Port* p : links) {
        p->SetLink(nullptr, this);
        if (w) Tellurix::WorldHooks::RemoveRoute(w, this, p);
        p->Report(false);
    }
    // With three inputs linked, each input reports its own loss but this output reports once. With
    // none linked it reports nothing and still answers true.
    if (!links.empty()) Report(false);
    return true;
}

bool OutputPort::RemoveRoutes() {
    DeviceWorld* w = WorldOf(this);
    if (!w) return false;
    bool any = false;
    std::vector<Port*> links = fanOut;
    // RemoveRoute stands before `|| any` so that it runs for every link; the other way round, the
    // first success would skip the rest.
    for (Port* q : links) any = Tellurix::WorldHooks::RemoveRoute(w, this, q) || any;
    return any;
}

// A null `q` replaces the whole list with `p`, or empties it. Otherwise `q` is swapped for `p` in
// place, keeping the link order, or erased when `p` is null; an unlisted `q` changes nothing.
void OutputPort::SetLink(Port* p, Port* q) {
    if (!q) {
        fanOut.clear();
        if (p) fanOut.push_back(p);
        return;
    }
    auto it = std::find(fanOut.begin(), fanOut.end(), q);
    if (it == fanOut.end()) return;
    if (p)
        *it = p;
    else
        fanOut.erase(it);
}

// ---- geometry ------------------------------------------------------------------------------

namespace {
constexpr float kDegreesToRadians = 0.017453292f;
}

void RotatePoints(std::vector<FloatPoint>& points, float degrees) {
    if (points.empty()) return;
    float r = degrees * kDegreesToRadians;
    float c = std::cos(r);
    float s = std::sin(r);
    for (FloatPoint& p : points) {
        // Both results are computed from the old coordinates before either is stored. At 90
        // degrees (1, 0) becomes (0, 1).
        float x = p.x * c - p.y * s;
        float y = p.x * s + p.y * c;
        p.x = x;
        p.y = y;
    }
}

Float3 RotateVector3(Float3 v, float a, float b, float c) {
    a *= kDegreesToRadians;
    b *= kDegreesToRadians;
    c *= kDegreesToRadians;
    // Each of the three turns works on the result of the one before, so their order matters. With
    // a = 90, (0, 1, 0) becomes (0, 0, 1); a following c then leaves it unchanged, as it lies on
    // the z axis.
    float y = v.y * std::cos(a) - v.z * std::sin(a);
    float z = v.z * std::cos(a) + v.y * std::sin(a);
    v.y = y;
    v.z = z;
    float x = v.x * std::cos(b) - v.z * std::sin(b);
    z = v.x * std::sin(b) + v.z * std::cos(b);
    v.x = x;
    v.z = z;
    x = v.x * std::cos(c) - v.y * std::sin(c);
    y = v.x * std::sin(c) + v.y * std::cos(c);
    v.x = x;
    v.y = y;
    return v;
}

bool IsPointNearSegment(IntPoint a, IntPoint b, IntPoint p, float t) {
    float xl = static_cast<float>(std::min(a.x, b.x));
    float xr = static_cast<float>(std::max(a.x, b.x));
    float yl = static_cast<float>(std::min(a.y, b.y));
    float yh = static_cast<float>(std::max(a.y, b.y));
    IntPoint left = a.x < b.x ? a : b;
    IntPoint right = a.x < b.x ? b : a;
    float px = static_cast<float>(p.x);
    float py = static_cast<float>(p.y);
    if (px < xl - t || px > xr + t || py < yl - t || py > yh + t) return false;
    // A vertical segment has no slope to divide by, so passing the widened box test is enough.
    if (xr - xl <= 0) return true;
    // Height of the line above or below its left end at px. For (0, 0) to (10, 10) and the point
    // (5, 7), h is 5, the line is at 5 and the distance 2, a hit for t = 3 but not for t = 2.
    float h = (px - static_cast<float>(left.x)) / (xr - xl) * (yh - yl);
    float lineY = right.y < left.y ? static_cast<float>(left.y) - h : static_cast<float>(left.y) + h;
    return t > std::fabs(lineY - py);
}
