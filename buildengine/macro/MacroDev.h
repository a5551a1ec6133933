#pragma once
// The macro device: a device that holds a whole world of devices. Four boundary devices at
// the head of the inner world (MacroIn, MacroOut, MacroParam, MacroHelp) connect it to the
// outside. Building a macro builds its inner world synchronously, inside the outer device's
// build and on the outer build's result set, then moves what reached MacroOut onto the
// macro's own outputs.
//
// Concurrency. A tiled build may build the same macro on several tiles at once, each tile
// with its own result set. The inner world is shared by those builds, so a build writes
// nothing into it: the inner devices' packets go to the build's own result set, and the
// inner world's settings and result-set slots are brought in step with the outer world
// only when they differ, under the exclusive hold of `innerLock`, while every inner build
// holds it shared (the devices of the inner world read those fields only while one runs).
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "buildengine/macro/MacroGuid.h"
#include "core/device/Device.h"
#include "core/world/BuildResultSet.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorld.h"

class MacroIn;
class MacroOut;
class MacroParam;
class MacroHelp;

// Parameter values stored inside a macro under a name.
struct MacroPreset {
    std::string name;
    ParameterList parameters;
};

// The fields of MacroDev after the Device part, in order: X(type, member, use, initialiser...),
// with the uses of TX_DEVICE_FIELDS (the "MACR" record and CopyFrom). The fields are declared
// from this list, and CopyFrom and the macro fields test walk it.
#define TX_MACRO_FIELDS(X)                                                                                     \
    X(BuildResultSet, ownResults, None, )                   /* the inner world's sets until the first build */ \
    X(DeviceWorld, innerWorld, RecordedOwnCopy, )           /* owner: this macro's container interface */      \
    X(Presets, presets, Kept, )                                                                                \
    X(MacroIn*, inputsDevice, None, = nullptr)              /* inner device 0 (owned by the inner world) */    \
    X(MacroOut*, outputsDevice, None, = nullptr)            /* inner device 1 */                               \
    X(MacroParam*, parametersDevice, None, = nullptr)       /* inner device 2 */                               \
    X(MacroHelp*, helpDevice, None, = nullptr)              /* inner device 3 */                               \
    X(uint8_t, innerChangeGuard, Copied, = 0)               /* set while an inner change goes outward */       \
    X(int32_t, reserved, Kept, = 0)                         /* kept and written unchanged */                   \
    X(Tellurix::MacroGuid, identifier, Kept, )                                                                 \
    X(std::string, libraryName, Copied, )                   /* what a version-1 device file carries */         \
    X(std::string, libraryDescription, Copied, )            /* for the library */

class MacroDev : public Device, public Tellurix::ContainerDeviceInterface {
public:
    using Presets = std::vector<MacroPreset>;
    static constexpr const char* kTag = "MACR";
    static constexpr uint8_t kRecordVersion = 7;
    static constexpr int kColor = 0x87A596;
    // The record stores the preset count and each name's length in one byte.
    static constexpr size_t kMaxPresets = 255;
    static constexpr size_t kMaxPresetName = 255;
    // Positions of the boundary devices in a new macro's inner world.
    static constexpr IntPoint kInputsPosition{64, 256};
    static constexpr IntPoint kOutputsPosition{512, 256};
    static constexpr IntPoint kParametersPosition{256, 128};
    static constexpr IntPoint kHelpPosition{256, 48};

    // No ports, no parameters, no presets, a zero identifier; the four boundary devices in
    // the inner world, whose result-set slots point at the macro's own set.
    MacroDev();
    ~MacroDev() override;
    static Device* Create();

    // ---- Device ----
    void* GetInterface(int id) override;
    // The "MACR" record (written as version 7; versions 3 to 7 and later ones are read).
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    int GetColor() const override { return kColor; }
    const char* GetDescription() const override {
        return "A Macro device serves as a container for a group of other devices.";
    }
    // Renames the macro (23 characters) and its inner devices (the first 16 characters and
    // " In", " Out", " Params", " Help").
    void SetName(const char* text) override;
    const char* GetTypeName() const override { return "Macro"; }
    const char* GetInputName(int i) const override;
    const char* GetOutputName(int i) const override;
    int GetCategory() const override { return DC_MACRO; }
    // The inner devices first (nested macros renumber their own worlds), then the macro.
    int AssignNewId() override;
    // Without keepBuiltMacros the inner build always runs (its built devices are skipped
    // there); with it a built macro answers 1 at once. Never -1.
    int BuildIfNeeded(BuildContext& context) override;
    // The inner build.
    bool Activate(BuildContext& context) override;
    bool RunCommand(int i) override;
    int GetCommandCount() const override { return 2; }
    const char* GetCommandName(int i) const override;
    // Drops every inner result, unless the change came from inside (the guard) or the inner
    // world has no result sets.
    void OnResultsReset() override;
    // Code 8 with set i drops set i of the inner world.
    void Notify(int code, int resultSet) override;
    // Drops the inner results from the outer world's sets while they are still there.
    void OnDelete() override;
    bool DependsOn(int aspect) const override;
    void CopyFrom(Device* other) override;

    // ---- Tellurix::ContainerDeviceInterface ----
    Device* GetContainerDevice() override { return this; }
    DeviceWorld* GetOuterWorld() override { return GetWorldForCoreWrite(); }
    DeviceWorld* GetInnerWorld() override { return &innerWorld; }
    // The boundary devices bound again; false when the macro's own ports no longer match them.
    bool InnerWorldRestored() override;

    // ---- presets ----
    // Appends a preset with a copy of the current parameter list. Names longer than 255
    // bytes are cut; a 256th preset is refused (false), as the record cannot hold it.
    bool AddPreset(const char* name);
    // Copies the values of same-named parameters (buttons excepted) from the preset and
    // clamps them to the macro's own ranges. False for an index outside the list.
    bool ApplyPreset(int index);
    int PresetCount() const { return static_cast<int>(presets.size()); }
    // Erases stored preset `index`; false for an index outside the list.
    bool RemovePreset(int index);

    // ---- making a macro from a selection ----
    // Fills a freshly made macro with devices taken out of a world, whose cut links are
    // re-made across the boundary (each group of links from one source port becomes one
    // macro input, output or parameter). True.
    bool BuildFromDevices(const std::vector<Device*>& selected, const std::vector<ExternalLink>& links);
    // Re-makes one cut link through macro port `index` of the link's class.
    void ConnectExternalLink(const ExternalLink& link, int index);
    // The class a cut link takes: 0 a macro input, 1 a macro output, 2 a macro parameter.
    enum LinkClass { LINK_INPUT = 0, LINK_OUTPUT = 1, LINK_PARAMETER = 2 };
    static LinkClass ClassifyLink(const ExternalLink& link);

    // ---- what the boundary devices ask ----
    // The packet arriving at macro input `index` in the outer build (Device::RetrieveInput).
    PacketRef RetrieveMacroInput(int index, BuildContext& context);
    // The packet arriving at macro parameter port `index`: the one pushed to the macro in
    // the build's own result set first (the inner device may run on a pool worker, where the
    // macro's build scope is not visible), then Device::GetParameterPortPacket. Null when
    // the port is not linked.
    PacketRef GetMacroParameterPacket(int index, BuildContext* context = nullptr);

    MacroIn* GetInputsDevice() const { return inputsDevice; }
    MacroOut* GetOutputsDevice() const { return outputsDevice; }
    MacroParam* GetParametersDevice() const { return parametersDevice; }
    MacroHelp* GetHelpDevice() const { return helpDevice; }

    // Copies style, name and mask of the macro's inputs from MacroIn's outputs and of its
    // outputs from MacroOut's inputs, and names MacroParam's outputs after the parameters.
    void MirrorBoundaryPorts(bool copyPortData, bool nameParameterOutputs);

    // ---- fields (after the Device part) ----
    TX_DECLARE_FIELDS(TX_MACRO_FIELDS)
    // fn(member name, FieldUseOf<use>, the member of each macro...) for every field after the
    // Device part (whose fields Device::ForEachField walks).
    TX_FIELD_VISITOR(ForEachMacroField, TX_MACRO_FIELDS)

private:
    // Clears the four pointers and takes the boundary devices from the inner world's first
    // four places; false when one is missing or of the wrong type.
    bool BindBoundaryDevices();
    // Takes every boundary device found anywhere in the inner world (copies).
    void FindBoundaryDevices();
    // One parameter port per parameter (accepting parameters and scalars).
    void RebuildParameterPorts();
    bool InnerWorldInStep() const;
    void BringInnerWorldInStep();

    mutable std::shared_mutex innerLock;
};
