#pragma once
// The interface of a device that owns an inner world (the macro device). Device::GetInterface
// hands it out under kContainerInterfaceId as a ContainerDeviceInterface* (converted to
// void*); GetContainerInterface does the look-up and the cast back.
class Device;
class DeviceWorld;

namespace Tellurix {

constexpr int kContainerInterfaceId = 1;

class AdvancedDeviceInterface {
public:
    // The identifier under which Device::GetInterface hands this interface out.
    virtual int GetInterfaceType() = 0;
protected:
    virtual ~AdvancedDeviceInterface() = default;
};

class ContainerDeviceInterface : public AdvancedDeviceInterface {
public:
    int GetInterfaceType() override { return kContainerInterfaceId; }
    // The device that holds the inner world.
    virtual Device* GetContainerDevice() = 0;
    // The world that holds that device; null when it is in no world.
    virtual DeviceWorld* GetOuterWorld() = 0;
    virtual DeviceWorld* GetInnerWorld() = 0;
    // The inner world was given another state in place (an undo step): the device takes up
    // again what it derives from it. False when it cannot, and must be loaded whole.
    virtual bool InnerWorldRestored() { return true; }
};

// The device's container interface, or null when it holds no inner world.
ContainerDeviceInterface* GetContainerInterface(Device* device);

} // namespace Tellurix
