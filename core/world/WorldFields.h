#pragma once
// A world's own fields: everything it holds beside its devices, their wires and the drawn
// routes. One value, compared and copied whole, so that a copy of a world, an undo step and
// the world record all take every field (a field is added here, and to the record).
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/world/RenderExtent.h"
#include "core/world/WorldSettings.h"

// A coloured rectangle on the graph canvas.
struct DeviceGroup {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;   // graph coordinates
    std::string name;
    std::string description;
    int32_t colour = 0;       // 0x00RRGGBB
    int32_t opacity = 128;    // 0..255
    bool floating = false;

    // Orders the corners so that x0 <= x1 and y0 <= y1.
    void Normalize();
    bool operator==(const DeviceGroup&) const = default;
};

struct WorldFields {
    static constexpr int kNameSize = 24;

    bool useWorldFileFolder = true;    // relative paths are based on the world file's folder
    float waterLevel = 0.1f;           // normalised to the elevation range
    bool showWater = false;
    std::array<float, 3> lightDirection{0.0f, 0.0f, 1.0f};
    bool autoSaveSession = false;      // save the build session on close without asking
    bool showInfoOnOpen = false;       // show the project information when opened
    std::string pathFolder;            // base of relative file names; ends with '/' when set
    std::string author;
    std::string description;
    WorldSettings settings;
    std::vector<Tellurix::RenderExtent> extents{Tellurix::RenderExtent::MainExtent()};   // never empty
    int32_t activeExtent = 0;
    int32_t saveMemory = 0;            // builds hand outputs on instead of keeping them
    std::vector<DeviceGroup> groups;
    char name[kNameSize] = "Generic World";   // display name; not part of the world record
    int32_t formatWord = 1;

    bool operator==(const WorldFields&) const = default;

    // What a cleared world keeps: its elevation settings, water level, light and name; every
    // other field takes its default.
    void Clear();

    // What a build reads of its world beside the devices: a macro's inner world takes it from
    // the world around the macro.
    auto BuildInputs() { return std::tie(settings, waterLevel, showWater, lightDirection); }
    auto BuildInputs() const { return std::tie(settings, waterLevel, showWater, lightDirection); }
};
