/*
 * Builds throwaway device worlds in memory so that tests can place boxes, link their ports and
 * draw groups without real devices. Constructing an EditorWorld makes its own host the global
 * access, and destroying it puts the previous one back, so nested worlds must end in reverse order
 * of creation. Boxes are added to the world as they are made, and links are then drawn between the
 * returned pointers.
 */
#pragma once
// Small worlds for the graph editor's tests: boxes with a chosen number of inputs, outputs
// and parameters (and a mask port), placed where a test wants them.
#include <memory>

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace editortest {

class EditorBox : public Device {
public:
    EditorBox(int in, int out, int params) {
        SetIdentity("EBOX", &Create, &Destroy);
        SetupPorts(in, out, 4);
        for (int i = 0; i < params; ++i) AddParameter(Parameter::Float("P", 0.5f, 0.0f, 1.0f));
    }
    // Takes no arguments, so a box made this way has one input, one output and no parameters,
    // whatever the shape of the box it was called for.
    static Device* Create() { return new EditorBox(1, 1, 0); }
    static void Destroy(Device* d) { delete d; }
    const char* GetDescription() const override { return "editor test box"; }
    const char* GetTypeName() const override { return "EBOX"; }
    bool HasMaskInput() const override { return true; }
    bool DependsOn(int aspect) const override { return aspect == dependsOn; }
    // The single aspect DependsOn answers true for; a test sets it directly.
    int dependsOn = 0;
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return false; }
};

// A world with its three result sets over host services of its own.
struct EditorWorld {
    HostGlobalAccess host;
    // Declared before world and so destroyed after it, as the world is handed pointers into this
    // array.
    std::unique_ptr<BuildResultSet[]> sets{new BuildResultSet[3]};
    DeviceWorld world;
    EditorWorld() {
        previous = Tellurix::GetGlobalAccess();
        Tellurix::SetGlobalAccess(&host);
        for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[size_t(i)]);
    }
    ~EditorWorld() {
        // Empties the world while its host is still the global access.
        world.Clear();
        Tellurix::SetGlobalAccess(previous);
    }
    GlobalAccess* previous = nullptr;
    Device* Box(IntPoint at, int in = 1, int out = 1, int params = 0) {
        auto* d = new EditorBox(in, out, params);
        d->SetPosition(at);
        world.AddDevice(d);
        return d;
    }
    DeviceGroup& Group(float x0, float y0, float x1, float y1) {
        DeviceGroup g;
        g.x0 = x0;
        g.y0 = y0;
        g.x1 = x1;
        g.y1 = y1;
        world.fields.groups.push_back(g);
        // Refers to the stored group, not the local copy, so changes through it reach the world.
        return world.fields.groups.back();
    }
    // Runs from an output of a to a port of b; output must be a valid index, as it isn't checked
    // here.
    static bool Link(Device* a, int output, Device* b, int index, int kind = PK_INPUT) {
        return a->Outputs()[size_t(output)]->Connect(b->GetPort(index, kind));
    }
};

} // namespace editortest
