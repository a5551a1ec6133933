#pragma once
// A device's typed connection points. A Port is an input-side point (inputs, parameter ports,
// the mask and coordinate ports) with at most one partner; an OutputPort feeds any number of
// input-side ports. A wire is the pair (output, input): the input points at the output and the
// output lists the input. Every link change is reported to the devices at both ends through
// Device::OnPortLinkChanged (index and PortKind as Device::FindPort gives them).
#include <cstdint>
#include <vector>

class Device;

// Addresses a device's ports together with an index.
enum PortKind : int32_t {
    PK_INPUT = 0,
    PK_OUTPUT = 1,
    PK_PARAMETER = 2,
    PK_MASK = 3,
    PK_COORDINATE = 4,
};

// Port styles: how the graph editor draws the port.
enum PortStyle : int32_t {
    PORT_STYLE_NORMAL = 0,
    PORT_STYLE_HIGHLIGHT = 1,   // optional or otherwise marked port, drawn in the second colour
    PORT_STYLE_OWN = 2,         // a device's own mask and coordinate ports
};

struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const IntPoint&) const = default;
};

struct FloatPoint {
    float x = 0;
    float y = 0;
};

struct Float3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

class Port {
public:
    static constexpr int kNameSize = 24;

    explicit Port(Device* owner = nullptr, const char* name = "Default", int32_t types = 0,
                  int32_t style = PORT_STYLE_NORMAL);
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    // Deleting a port does not disconnect it: its device disconnects it first.
    virtual ~Port();

    virtual Port* GetConnectedPort() const;
    virtual Device* GetConnectedDevice() const;
    virtual bool Connect(Port* other);
    virtual bool Disconnect(Port* other);
    // Removes the drawn routes of this port's wires from the owner's world.
    virtual bool RemoveRoutes();
    // Changes only this port's own link; reports nothing.
    virtual void SetLink(Port* newPartner, Port* oldPartner);

    // Copies at most 23 characters.
    void SetName(const char* s);
    const char* GetName() const { return name; }
    Device* GetOwner() const { return owner; }

    char name[kNameSize] = {};
    int32_t acceptedTypes = 0;   // PacketType bits
    Port* partner = nullptr;     // always null in an OutputPort
    Device* owner = nullptr;
    int32_t style = PORT_STYLE_NORMAL;

    // Tells the owner that this port gained or lost a link (nothing when it has no owner or the
    // owner does not know the port).
    void Report(bool connected) const;
};

class OutputPort : public Port {
public:
    explicit OutputPort(Device* owner = nullptr, const char* name = "Default", int32_t types = 0,
                        int32_t style = PORT_STYLE_NORMAL)
        : Port(owner, name, types, style) {}
    ~OutputPort() override;

    Port* GetConnectedPort() const override;
    Device* GetConnectedDevice() const override;
    bool Connect(Port* other) override;
    // With a port: cuts that link. With null: cuts every link.
    bool Disconnect(Port* other) override;
    bool RemoveRoutes() override;
    void SetLink(Port* newPartner, Port* oldPartner) override;

    const std::vector<Port*>& FanOut() const { return fanOut; }
    bool Feeds(const Port* p) const;

    std::vector<Port*> fanOut;   // input-side ports in the order they were linked
};

// Rotates every point about the origin by `degrees`.
void RotatePoints(std::vector<FloatPoint>& points, float degrees);
// Rotates v by a degrees about x, then b about y, then c about z.
Float3 RotateVector3(Float3 v, float a, float b, float c);
// Whether P lies within `tolerance` of segment AB (vertical distance, strictly).
bool IsPointNearSegment(IntPoint a, IntPoint b, IntPoint p, float tolerance);
