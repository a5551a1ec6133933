#pragma once
// The role bases that group device types: they answer the box colour, the category and the
// other shared questions for every device derived from them.
#include "core/device/Device.h"

// Makes heightfields from the build's area.
class Generator : public Device {
public:
    int GetColor() const override { return 0x68B12C; }
    int GetCategory() const override { return DC_GENERATOR; }
    // A generator placed by a local origin cannot follow the world.
    bool IsValid() const override { return originMode != ORIGIN_LOCAL; }
    bool HasMaskInput() const override { return true; }
    bool HasCoordinateInput() const override { return true; }
    bool ReservedQuery1() const override { return true; }
    // Every output slot gets a fresh heightfield over the build's area, cleared to 0.
    bool PrepareOutputs(std::vector<PacketRef>& outputs, BuildContext& context) override;
};

// Reshapes heightfields.
class Filter : public Device {
public:
    int GetColor() const override { return 0xD5935E; }
    int GetCategory() const override { return DC_FILTER; }
    int ReservedGroupCode() const override { return 4; }
    // Output 0 a clone of input 0, every further output a fresh heightfield (completed with
    // the build protocol).
    bool PrepareOutputs(std::vector<PacketRef>& outputs, BuildContext& context) override;
};

class CombineFilter : public Filter {
public:
    int GetColor() const override { return 0xB0723D; }
    int GetCategory() const override { return DC_COMBINER; }
};

class NaturalFilter : public Filter {
public:
    int GetColor() const override { return 0x456F9C; }
    int GetCategory() const override { return DC_NATURAL; }
};

class Converter : public Device {
public:
    int GetColor() const override { return 0x4F6F4F; }
    int GetCategory() const override { return DC_CONVERTER; }
};

class Selector : public Device {
public:
    int GetColor() const override { return 0x965096; }
    int GetCategory() const override { return DC_SELECTOR; }
    int ReservedGroupCode() const override { return 5; }
    bool PrepareOutputs(std::vector<PacketRef>& outputs, BuildContext& context) override;
};

// Flow control: switches, routers, checkpoints.
class Utility : public Device {
public:
    int GetColor() const override { return 0x6699FF; }
    int GetCategory() const override { return DC_FLOW_CONTROL; }
    int ReservedGroupCode() const override { return 5; }
};

// Devices whose outputs are parameter or scalar packets. They are not previewed themselves:
// they show what their consumers show.
class ParamDevice : public Device {
public:
    int GetColor() const override { return 0xF4DDDD; }
    int GetCategory() const override { return DC_PARAMETER; }
    int ReservedGroupCode() const override { return 5; }
    const char* GetInputName(int) const override { return "Parameter Input"; }
    const char* GetOutputName(int) const override { return "Parameter Output"; }
    bool IsPreviewable() const override { return false; }
    PacketRef GetPreviewPacket(int resultSet) override;
    Device* GetPreviewTarget() override;
};

class ScalarDevice : public ParamDevice {
public:
    const char* GetInputName(int) const override { return "Scalar Input"; }
    const char* GetOutputName(int) const override { return "Scalar Output"; }
};

class CoordDevice : public ParamDevice {
public:
    const char* GetInputName(int) const override { return "Coordinate Input"; }
    const char* GetOutputName(int) const override { return "Coordinate Output"; }
};
