#pragma once
// "Coordinate Generator" ("C_GN"): a coordinate packet of ("X Value", "Y Value") in world
// units on its output.
#include "plugins/scalar/devices/ScalmirDevice.h"

class CoordGenerator : public Scalmir::ScalmirDevice<CoordDevice> {
public:
    static constexpr const char* kTag = "C_GN";

    CoordGenerator();
    int GetColor() const override { return 0xDDEFDD; }
    const char* GetDescription() const override { return "Outputs a single coordinate value"; }
    const char* GetTypeName() const override { return "Coordinate Generator"; }
    bool SupportsPresets() const override { return false; }
    bool Activate(BuildContext& context) override;
};
