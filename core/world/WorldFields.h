#pragma once
// A world's own fields: everything it holds beside its devices, their wires and the drawn
// routes. One value, compared and copied whole, declared from one list of its fields.
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/FieldList.h"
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

// Every field of a world, in order: X(type, member, use, initialiser...), where the use (Kept,
// Recorded or Copied: kFieldKept... in core/FieldList.h) says whether the world record and a
// world's copy take the field. WorldFields is declared from this list, and the undo image's
// size, a world's copy and the fields test walk it, so that a field added here is missed by
// none of them: the test gives every field a value of its own and fails until the record, the
// undo image and the copy carry it.
#define TX_WORLD_FIELDS(X)                                                                                         \
    X(bool, useWorldFileFolder, Kept, = true)                 /* relative paths from the world file's folder */    \
    X(float, waterLevel, Kept, = 0.1f)                        /* normalised to the elevation range */              \
    X(bool, showWater, Kept, = false)                                                                              \
    X(Light, lightDirection, Kept, {0.0f, 0.0f, 1.0f})                                                             \
    X(bool, autoSaveSession, Recorded, = false)               /* save the build session on close unasked */        \
    X(bool, showInfoOnOpen, Kept, = false)                    /* show the project information when opened */       \
    X(std::string, pathFolder, Kept, )                        /* base of relative file names; ends with '/' */     \
    X(std::string, author, Kept, )                                                                                 \
    X(std::string, description, Kept, )                                                                            \
    X(WorldSettings, settings, Kept, )                                                                             \
    X(Extents, extents, Kept, {Tellurix::RenderExtent::MainExtent()}) /* never empty */                            \
    X(int32_t, activeExtent, Recorded, = 0)                   /* a copy opens on the first extent */               \
    X(int32_t, saveMemory, Kept, = 0)                         /* builds hand outputs on instead of keeping them */ \
    X(Groups, groups, Kept, )                                                                                      \
    X(Name, name, Copied, = "Generic World")                  /* display name */                                   \
    X(int32_t, formatWord, Copied, = 1)                       /* written as 1, never read */

struct WorldFields {
    static constexpr int kNameSize = 24;
    using Light = std::array<float, 3>;
    using Extents = std::vector<Tellurix::RenderExtent>;
    using Groups = std::vector<DeviceGroup>;
    using Name = char[kNameSize];

    TX_DECLARE_FIELDS(TX_WORLD_FIELDS)

    bool operator==(const WorldFields&) const = default;

    // fn(member name, FieldUseOf<use>, the member of each object...) for every field.
    TX_FIELD_VISITOR(ForEachField, TX_WORLD_FIELDS)

    // What a copy of the world holds: the copied fields, the others at their defaults.
    WorldFields CopyForAnotherWorld() const {
        WorldFields copy;
        ForEachField(Tellurix::CopyTheCopiedFields{}, copy, *this);
        return copy;
    }

    // What a cleared world keeps: its elevation settings, water level, light and name; every
    // other field takes its default.
    void Clear();

    // What a build reads of its world beside the devices: a macro's inner world takes it from
    // the world around the macro.
    auto BuildInputs() { return std::tie(settings, waterLevel, showWater, lightDirection); }
    auto BuildInputs() const { return std::tie(settings, waterLevel, showWater, lightDirection); }
};
