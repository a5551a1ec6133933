/*
 * Runs a world of devices as if it were one device. The constructor puts four boundary devices at
 * indices 0 to 3 of the inner world, and loading and restoring refuse a world that does not begin
 * with them. A build brings the inner world's build inputs and result sets in step with the outer
 * world's, runs a nested builder, and takes the packets gathered at the outputs device as the
 * macro's outputs. The macro's ports match the boundary devices' ports by index, so both sides are
 * sized before names, styles and masks are copied.
 */
#include "buildengine/macro/MacroDev.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroHooks.h"
#include "buildengine/macro/MacroTypes.h"
#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/TXThreadPool.h"
#include "core/builder/ThreadedWorldBuilder.h"
#include "core/io/BinaryStream.h"
#include "core/world/BuildContext.h"

namespace {

constexpr int kParameterPortTypes = 3;   // parameter and scalar packets
constexpr int kDefaultPortTypes = 4;     // heightfield

// Reports the inner build as the macro's own progress: each inner device an equal share.
class InnerProgress : public BuildProgressFunctor {
public:
    InnerProgress(Device* macro, BuildContext& outer, int devices) : macro(macro), outer(outer), n(devices) {}
    void DeviceFinished(Device*) override {
        // fetch_add returns the count before the addition, so the added 1 makes c include this
        // device.
        int c = finished.fetch_add(1) + 1;
        outer.Progress(macro, 16 * c, 16 * n);
    }
    bool Progress(Device*, int percent) override {
        // Each inner device is worth 16 steps, which allows fractions in whole numbers. With 4
        // devices, one finished and another at 50 percent, this reports 16 * 50 / 100 + 16 = 24 of
        // 64. When several run at once, the report includes the partial share of the calling one
        // alone.
        return outer.Progress(macro, 16 * percent / 100 + 16 * finished.load(), 16 * n);
    }

private:
    Device* macro;
    BuildContext& outer;
    int n;
    std::atomic<int> finished{0};   // inner devices may finish on several pool workers
};

// Compares the first four characters, the length of the record tags; a null device has no match.
bool TagIs(const Device* d, const char* tag) { return d && std::strncmp(d->GetTag(), tag, 4) == 0; }

// A null on either side is ignored. Names are copied on request, while style and mask are copied
// together.
void CopyPortData(Port* to, const Port* from, bool withName) {
    if (!to || !from) return;
    to->style = from->style;
    to->acceptedTypes = from->acceptedTypes;
    if (withName) to->SetName(from->name);
}

// Reads a text stored as an int32 length and that many bytes; refuses negative lengths and
// lengths beyond the record.
bool ReadLengthText(Tellurix::BinaryReader& in, std::string& text, int64_t limit) {
    int32_t length = 0;
    if (!in.Read(length)) return false;
    // The limit and the remaining bytes are checked before the string is sized, so a damaged
    // length does not lead to a huge allocation.
    if (length < 0 || length > limit || !in.Fits(uint64_t(length), 1))
        return in.Fail("documentation text length outside the record");
    text.assign(size_t(length), '\0');
    return in.ReadBytes(text.data(), uint64_t(length));
}

} // namespace

// ---- life ----------------------------------------------------------------------------------

MacroDev::MacroDev() : innerWorld(this) {
    SetIdentity(kTag, &CreateMacroDev, &DestroyMacroDevice);
    parameters.replaceMode = 1;
    innerWorld.SetName("Macro");
    // Until the macro is built in an outer world, every slot shares the macro's own result set.
    // BringInnerWorldInStep later points the slots at the outer world's sets.
    for (int s = 0; s < DeviceWorld::kResultSets; ++s) innerWorld.SetResultSet(s, &ownResults);

    inputsDevice = new MacroIn();
    outputsDevice = new MacroOut();
    parametersDevice = new MacroParam();
    helpDevice = new MacroHelp();
    // The order of this table is the order in the inner world. BindBoundaryDevices expects inputs,
    // outputs, parameters and help at 0, 1, 2 and 3, so an entry moved here would make a saved
    // macro unreadable.
    const struct {
        Device* device;
        IntPoint at;
    } boundary[] = {{inputsDevice, kInputsPosition},
                    {outputsDevice, kOutputsPosition},
                    {parametersDevice, kParametersPosition},
                    {helpDevice, kHelpPosition}};
    // The owners are set before the devices enter the world, so they can already reach the macro
    // when they are added.
    inputsDevice->SetOwner(this);
    outputsDevice->SetOwner(this);
    parametersDevice->SetOwner(this);
    helpDevice->SetOwner(this);
    for (const auto& b : boundary) {
        b.device->SetPosition(b.at);
        innerWorld.AddDevice(b.device);
    }
}

MacroDev::~MacroDev() {
    // The inner slots may point at an outer world's sets that are gone by now; the outer
    // world drops the inner results before it deletes the macro (Notify, OnDelete).
    for (int s = 0; s < DeviceWorld::kResultSets; ++s) innerWorld.SetResultSet(s, nullptr);
    presets.clear();
    ownResults.Clear();
    innerWorld.Clear();
    // These devices belonged to the inner world just cleared, so the pointers no longer lead
    // anywhere.
    inputsDevice = nullptr;
    outputsDevice = nullptr;
    parametersDevice = nullptr;
    helpDevice = nullptr;
}

Device* MacroDev::Create() { return new MacroDev(); }

void* MacroDev::GetInterface(int id) {
    // The cast selects the interface's own base part before the address becomes a void pointer; a
    // plain `this` could be a different address.
    if (id == Tellurix::kContainerInterfaceId) return static_cast<Tellurix::ContainerDeviceInterface*>(this);
    return nullptr;
}

// ---- names ---------------------------------------------------------------------------------

void MacroDev::SetName(const char* text) {
    // The boundary names use the first 16 characters, which leaves room for the suffix: "Mountain
    // Range Generator" gives "Mountain Range G In". The macro itself is given the full text, and a
    // null text leaves just the suffixes.
    std::string base = text ? std::string(text).substr(0, 16) : std::string();
    Device::SetName(text);
    if (inputsDevice) inputsDevice->SetName((base + " In").c_str());
    if (outputsDevice) outputsDevice->SetName((base + " Out").c_str());
    if (parametersDevice) parametersDevice->SetName((base + " Params").c_str());
    if (helpDevice) helpDevice->SetName((base + " Help").c_str());
}

// Reads the boundary device's port rather than the macro's own, so the name given inside the macro
// is the one shown. An index out of range gives an empty text.
const char* MacroDev::GetInputName(int i) const {
    if (!inputsDevice || i < 0 || i >= inputsDevice->OutputCount()) return "";
    return inputsDevice->outputs[size_t(i)]->name;
}

const char* MacroDev::GetOutputName(int i) const {
    if (!outputsDevice || i < 0 || i >= outputsDevice->InputCount()) return "";
    return outputsDevice->inputs[size_t(i)]->name;
}

const char* MacroDev::GetCommandName(int i) const {
    switch (i) {
    case 0: return "Open Macro World for editing";
    case 1: return "View Macro Documentation";
    default: return "";
    }
}

bool MacroDev::RunCommand(int i) {
    if (i == 0) {
        // SetName does not rename the inner world, so it takes the macro's current name just
        // before it is shown.
        innerWorld.SetName(GetName());
        if (Tellurix::MacroDocument* doc = Tellurix::GetMacroDocument()) doc->OpenWorld(&innerWorld);
        return false;
    }
    if (i == 1) {
        GlobalAccess* ga = Tellurix::GetGlobalAccess();
        if (ga && ga->ui) ga->ui->MessageBox(helpDevice ? helpDevice->description.c_str() : "");
        return true;
    }
    return true;
}

// The inner devices get new ids too, so that a copied macro does not share them with its source.
// The macro's own id is the one returned.
int MacroDev::AssignNewId() {
    for (Device* d : innerWorld.Devices()) d->AssignNewId();
    return Device::AssignNewId();
}

// ---- results -------------------------------------------------------------------------------

void MacroDev::OnResultsReset() {
    // Set by MacroOut::OnResultsReset while it reports an inner change outward; the inner results
    // must survive that.
    if (innerChangeGuard) return;
    bool anySet = false;
    for (int s = 0; s < DeviceWorld::kResultSets; ++s) anySet |= innerWorld.GetResultSet(s) != nullptr;
    if (!anySet) return;
    for (Device* d : innerWorld.Devices()) {
        // The device hears of the loss before its records go. If it is a macro itself, its Notify
        // invalidates its own inner world, so the drop reaches nested macros at any depth.
        d->Notify(DeviceWorld::kNotifyResultsDropped, -1);
        for (int s : {1, 0, 2})
            if (BuildResultSet* set = innerWorld.GetResultSet(s)) set->RemoveDevice(d);
    }
}

void MacroDev::Notify(int code, int resultSet) {
    // Passes the set index on; -1 is the value used for all sets, as in OnDelete and
    // OnResultsReset.
    if (code == DeviceWorld::kNotifyResultsDropped) innerWorld.InvalidateResultSet(resultSet);
}

void MacroDev::OnDelete() { innerWorld.InvalidateResultSet(-1); }

// The macro depends on whatever one of its enabled inner devices depends on. Disabled ones do not
// count, and nested macros answer through the same method.
bool MacroDev::DependsOn(int aspect) const {
    for (const Device* d : innerWorld.Devices())
        if (d->IsEnabled() && d->DependsOn(aspect)) return true;
    return false;
}

// ---- presets -------------------------------------------------------------------------------

bool MacroDev::AddPreset(const char* name) {
    // The limit keeps the count within the single byte that Save gives it. Names are cut for the
    // same reason, as their length is also stored in one byte.
    if (presets.size() >= kMaxPresets) return false;
    MacroPreset p;
    p.name = name ? std::string(name).substr(0, kMaxPresetName) : std::string();
    p.parameters = parameters;
    // The stored list is a snapshot that outlives changes to the macro's parameters, so it must
    // not refer back to the macro as its owner.
    p.parameters.owner = nullptr;
    presets.push_back(std::move(p));
    return true;
}

bool MacroDev::RemovePreset(int index) {
    if (index < 0 || index >= PresetCount()) return false;
    presets.erase(presets.begin() + index);
    return true;
}

// Matches parameters by name, not by position, so a preset still works after parameters were
// added, removed or moved. Parameters the preset does not know keep their values, and stored
// buttons are skipped.
bool MacroDev::ApplyPreset(int index) {
    if (index < 0 || index >= PresetCount()) return false;
    ParameterList& stored = presets[size_t(index)].parameters;
    for (Parameter& p : parameters.parameters) {
        const Parameter* q = stored.Find(p.name);
        if (!q || q->type == PT_BUTTON) continue;
        p.value = q->value;
        // The preset brings a value but not its range, and the range may have changed since it was
        // stored.
        p.Clamp();
    }
    return true;
}

// ---- boundary devices and ports ------------------------------------------------------------

bool MacroDev::BindBoundaryDevices() {
    // The pointers stay null unless all four devices pass, so a caller never sees a partly bound
    // macro. Used for records and restored worlds, where the fixed order is required;
    // FindBoundaryDevices is the tolerant counterpart for copies.
    inputsDevice = nullptr;
    outputsDevice = nullptr;
    parametersDevice = nullptr;
    helpDevice = nullptr;
    const std::span<Device* const> d = innerWorld.Devices();
    if (d.size() < 4) return false;
    if (!TagIs(d[0], MacroIn::kTag) || !TagIs(d[1], MacroOut::kTag) || !TagIs(d[2], MacroParam::kTag) ||
        !TagIs(d[3], MacroHelp::kTag))
        return false;
    // The tag is only text the device reports; the casts confirm the real types before any pointer
    // is kept.
    auto* in = dynamic_cast<MacroIn*>(d[0]);
    auto* out = dynamic_cast<MacroOut*>(d[1]);
    auto* par = dynamic_cast<MacroParam*>(d[2]);
    auto* help = dynamic_cast<MacroHelp*>(d[3]);
    if (!in || !out || !par || !help) return false;
    inputsDevice = in;
    outputsDevice = out;
    parametersDevice = par;
    helpDevice = help;
    in->SetOwner(this);
    out->SetOwner(this);
    par->SetOwner(this);
    help->SetOwner(this);
    return true;
}

// Searches the whole inner world instead of relying on fixed positions, and leaves a pointer null
// when its type is absent. Callers must therefore check the pointers, as CopyFrom does.
void MacroDev::FindBoundaryDevices() {
    inputsDevice = nullptr;
    outputsDevice = nullptr;
    parametersDevice = nullptr;
    helpDevice = nullptr;
    // Each boundary device answers to this macro; the first of each type is the one the
    // macro uses (a damaged world may hold more).
    auto take = [this](auto*& slot, Device* d, const char* tag) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(slot)>>;
        T* t = TagIs(d, tag) ? dynamic_cast<T*>(d) : nullptr;
        if (!t) return false;
        t->SetOwner(this);
        if (!slot) slot = t;
        return true;
    };
    // Goes on to the last device even when all four slots are filled, so that surplus boundary
    // devices also get this macro as owner.
    for (Device* d : innerWorld.Devices()) {
        if (take(inputsDevice, d, MacroIn::kTag) || take(outputsDevice, d, MacroOut::kTag) ||
            take(parametersDevice, d, MacroParam::kTag))
            continue;
        take(helpDevice, d, MacroHelp::kTag);
    }
}

// Makes one unconnected port for each parameter. The old links are cut before a port is deleted,
// since the port at the other end would otherwise keep pointing at it. The parameter list must be
// complete before this is called.
void MacroDev::RebuildParameterPorts() {
    for (Port* p : parameterPorts) {
        p->Disconnect(nullptr);
        delete p;
    }
    parameterPorts.clear();
    for (int i = 0; i < ParameterCount(); ++i) parameterPorts.push_back(new Port(this, "Default", kParameterPortTypes));
    PortsChanged();
}

// Copies from the boundary devices to the macro's ports, and in the other direction from the
// parameters to the outputs of the parameters device. The flags let a caller run the two at
// different times. Loops stop at the shorter list and missing devices are passed over.
void MacroDev::MirrorBoundaryPorts(bool copyPortData, bool nameParameterOutputs) {
    if (copyPortData) {
        for (int i = 0; inputsDevice && i < InputCount() && i < inputsDevice->OutputCount(); ++i)
            CopyPortData(inputs[size_t(i)], inputsDevice->outputs[size_t(i)], true);
        for (int i = 0; outputsDevice && i < OutputCount() && i < outputsDevice->InputCount(); ++i)
            CopyPortData(outputs[size_t(i)], outputsDevice->inputs[size_t(i)], true);
    }
    if (nameParameterOutputs && parametersDevice) {
        for (int i = 0; i < ParameterCount() && i < parametersDevice->OutputCount(); ++i)
            parametersDevice->outputs[size_t(i)]->SetName(parameters.parameters[size_t(i)].name);
    }
}

// ---- the "MACR" record ---------------------------------------------------------------------

bool MacroDev::Load(Tellurix::BinaryReader& in) {
    // The caller gets failures through the reader, so exceptions raised while the record is read
    // are turned into a failed read with a reason.
    try {
        if (!in.ExpectTag(kTag)) return false;
        uint8_t version = 0;
        if (!in.Read(version)) return false;
        if (version < 3)   // versions 0 to 2 are not read
            return in.Fail("its record version is " + std::to_string(version) + ", not 3 or later");

        // Collected apart and moved over once they are all read, so a record that breaks off among
        // its presets leaves the present ones alone. For versions 3 to 5 the list stays empty,
        // which clears the macro's presets.
        std::vector<MacroPreset> loadedPresets;
        if (version >= 6) {
            // Versions 6 and later: reserved, (7: identifier), presets.
            if (!in.Read(reserved)) return false;
            if (version >= 7) {
                uint8_t bytes[16];
                if (!in.ReadBytes(bytes, sizeof bytes)) return false;
                identifier = Tellurix::MacroGuid::FromBytes(bytes);
            }
            uint8_t count = 0;
            if (!in.Read(count)) return false;
            for (int k = 0; k < count; ++k) {
                uint8_t length = 0;
                if (!in.Read(length)) return false;
                MacroPreset preset;
                // The length is a single byte, so a name takes at most 255 bytes and needs no
                // further limit.
                preset.name.assign(length, '\0');
                if (!in.ReadBytes(preset.name.data(), length)) return false;
                preset.parameters.replaceMode = 1;
                if (!preset.parameters.Load(in)) return false;
                loadedPresets.push_back(std::move(preset));
            }
        } else if (version == 5) {
            // Version 5: the reserved field only.
            if (!in.Read(reserved)) return false;
        }
        presets = std::move(loadedPresets);

        // ClearAndLoad deletes the devices these point at. If the load fails they stay null, and
        // Activate then refuses to build.
        inputsDevice = nullptr;
        outputsDevice = nullptr;
        parametersDevice = nullptr;
        helpDevice = nullptr;
        if (!innerWorld.ClearAndLoad(in)) return in.Fail("its inner world: " + innerWorld.GetRecordError());

        if (version == 3) {
            // Version 3: three boundary devices in the world, the documentation after it.
            auto* help = static_cast<MacroHelp*>(MacroHelp::Create());
            help->SetOwner(this);
            // Puts the new device at index 3, where BindBoundaryDevices looks for it next. Its
            // texts can be read after the insertion because the world keeps the same object.
            innerWorld.InsertAsFourth(help, kHelpPosition);
            if (!ReadLengthText(in, help->author, MacroHelp::kMaxTextBytes)) return false;
            if (!ReadLengthText(in, help->description, MacroHelp::kMaxTextBytes)) return false;
        }
        if (!BindBoundaryDevices())
            return in.Fail("its inner world does not begin with the macro's input, output, parameter and help devices");

        parameters.replaceMode = 1;
        LoadBase(in);   // its answer does not decide; a reader left failed does (ReadDevice)
        // Needs the parameters that LoadBase has just read, and the next step needs the bound
        // boundary devices, whose port counts decide how many inputs and outputs the macro gets.
        RebuildParameterPorts();
        SetupPorts(inputsDevice->OutputCount(), outputsDevice->InputCount(), kDefaultPortTypes);
        // Version 3 ports keep "Primary Input", "Primary Output" and the heightfield mask.
        MirrorBoundaryPorts(version >= 4, version >= 4);
        return true;
    } catch (const Tellurix::TXException& e) {
        return in.Fail(e.what());
    } catch (const std::length_error&) {
        return in.Fail("it holds more than can be kept in memory");
    } catch (const std::bad_alloc&) {
        return in.Fail("it holds more than can be kept in memory");
    }
}

bool MacroDev::Save(Tellurix::BinaryWriter& out) {
    // This check, and the one on the names below, comes before the first byte is written, because
    // the count and the lengths are each stored in one byte.
    if (presets.size() > kMaxPresets) return false;
    // The inner world's settings, water and light follow the outer world's (a build brings
    // them in step): the record holds them as the build will, so a build changes no record.
    if (!InnerWorldInStep()) BringInnerWorldInStep();
    for (const MacroPreset& p : presets)
        if (p.name.size() > kMaxPresetName) return false;
    out.WriteTag(kTag);
    out.Write<uint8_t>(kRecordVersion);
    out.Write<int32_t>(reserved);
    const auto bytes = identifier.ToBytes();
    out.WriteBytes(bytes.data(), bytes.size());
    out.Write<uint8_t>(static_cast<uint8_t>(presets.size()));
    for (const MacroPreset& p : presets) {
        out.Write<uint8_t>(static_cast<uint8_t>(p.name.size()));
        out.WriteBytes(p.name.data(), p.name.size());
        if (!p.parameters.Save(out)) return false;
    }
    if (!innerWorld.Save(out)) return false;
    return SaveBase(out);
}

// ---- copies --------------------------------------------------------------------------------

void MacroDev::CopyFrom(Device* other) {
    auto* source = dynamic_cast<MacroDev*>(other);
    if (!source || source == this) return;
    // The order matters: the inner world is copied first, then made to answer to this macro, then
    // searched for its boundary devices, because the port counts come from those. Copying from
    // itself would destroy the source, which is why it is ruled out above.
    innerWorld.CopyFrom(source->innerWorld);
    innerWorld.SetOwner(this);
    FindBoundaryDevices();
    SetupPorts(inputsDevice ? inputsDevice->OutputCount() : 0, outputsDevice ? outputsDevice->InputCount() : 0,
               kDefaultPortTypes);
    // Not done through RebuildParameterPorts, which would give every port the default mask and
    // style; here each port takes those of the source's port.
    for (Port* p : parameterPorts) {
        p->Disconnect(nullptr);
        delete p;
    }
    parameterPorts.clear();
    for (const Port* p : source->parameterPorts)
        parameterPorts.push_back(new Port(this, "Default", p->acceptedTypes, p->style));
    // Only the port data for now; the parameter names follow below, once the macro's fields and
    // its base part have been copied.
    MirrorBoundaryPorts(true, false);
    ForEachMacroField(Tellurix::CopyTheCopiedFields{}, *this, *source);
    Device::CopyFrom(other);
    parameters.replaceMode = 1;
    MirrorBoundaryPorts(false, true);
    PortsChanged();
}

// Rebinds the macro after its inner world was put back from elsewhere. It compares the port counts
// instead of resizing, so the macro's present ports and their links stay; a difference answers
// false and leaves the ports unchanged.
bool MacroDev::InnerWorldRestored() {
    if (!BindBoundaryDevices()) return false;
    if (InputCount() != inputsDevice->OutputCount() || OutputCount() != outputsDevice->InputCount() ||
        int(parameterPorts.size()) != ParameterCount())
        return false;
    MirrorBoundaryPorts(true, true);
    return true;
}

// ---- building ------------------------------------------------------------------------------

PacketRef MacroDev::RetrieveMacroInput(int index, BuildContext& context) { return RetrieveInput(index, context); }

// Gives null when nothing is linked to the port, which tells MacroParam::Activate to use the
// parameter's own value. A packet held in the current build's results comes first, and the port
// itself is asked when there is none.
PacketRef MacroDev::GetMacroParameterPacket(int index, BuildContext* context) {
    if (index < 0 || size_t(index) >= parameterPorts.size() || !parameterPorts[size_t(index)]->GetConnectedPort())
        return PacketRef();
    if (context && context->results) {
        if (DeviceBuildResult* r = context->results->FindDevice(this)) {
            PacketRef p = r->GetPacket(RESULT_SLOT_PARAMETER, index);
            if (p) {
                p->SetPageable(false);
                return p;
            }
        }
    }
    return GetParameterPortPacket(index);
}

// A macro outside any world has nothing to follow and counts as in step. Otherwise both the build
// inputs and the result set pointers must equal the outer world's. Activate calls this with
// innerLock held, since another build may be changing these fields.
bool MacroDev::InnerWorldInStep() const {
    DeviceWorld* outer = GetWorldForCoreWrite();
    if (!outer) return true;
    if (innerWorld.fields.BuildInputs() != outer->fields.BuildInputs()) return false;
    for (int s = 0; s < DeviceWorld::kResultSets; ++s)
        if (innerWorld.resultSets[s] != outer->GetResultSet(s)) return false;
    return true;
}

// Copies what InnerWorldInStep compares, so a check right after it succeeds as long as the outer
// world stays the same. Without an outer world it does nothing.
void MacroDev::BringInnerWorldInStep() {
    DeviceWorld* outer = GetWorldForCoreWrite();
    if (!outer) return;
    innerWorld.fields.BuildInputs() = outer->fields.BuildInputs();
    for (int s = 0; s < DeviceWorld::kResultSets; ++s) innerWorld.SetResultSet(s, outer->GetResultSet(s));
}

// With keepBuiltMacros set, a macro whose record is already built is not run again. In all other
// cases it is built anew, even if a result exists.
int MacroDev::BuildIfNeeded(BuildContext& context) {
    if (context.keepBuiltMacros && context.results &&
        context.results->doGetDevice(this).GetState() == RESULT_BUILT)
        return BUILD_DONE;
    return Activate(context) ? BUILD_DONE : BUILD_NOT_BUILT;
}

bool MacroDev::Activate(BuildContext& context) {
    context.ProgressRaw(this, 0, 0);
    if (!inputsDevice || !outputsDevice || !parametersDevice || !helpDevice || !context.results) return false;

    // Builds share this lock, so several can run in the inner world together, while bringing it in
    // step needs it alone. A shared lock cannot be turned into an exclusive one, so it is released
    // first. Another thread may act in the gap, hence the second check under the exclusive lock
    // and the loop after the shared one is regained.
    std::shared_lock<std::shared_mutex> hold(innerLock);
    while (!InnerWorldInStep()) {
        hold.unlock();
        {
            std::unique_lock<std::shared_mutex> sync(innerLock);
            if (!InnerWorldInStep()) BringInnerWorldInStep();
        }
        hold.lock();
    }

    ThreadedWorldBuilder builder(&innerWorld);
    // A copy, so the nested builder and the flag set below do not alter the outer build's context.
    // It still refers to the same result sets, which is how the gathered packets are found
    // afterwards.
    BuildContext inner = context;
    inner.builder = &builder;
    Tellurix::TXThreadPool* pool = builder.GetPool();
    // A pool of 8 workers gives a limit of 8. Without a pool, or when threads are not allowed, it
    // is 1, and a pool that reports 0 workers is also raised to 1.
    builder.workerLimit = context.threadsAllowed && pool ? std::max(1, pool->GetWorkerCount()) : 1;
    builder.threadsAllowed = context.threadsAllowed;
    InnerProgress progress(this, context, innerWorld.DeviceCount());
    builder.functor = &progress;
    if (context.keepBuiltMacros) {
        // Nobody can look at the inner results when the inner world is not open.
        Tellurix::MacroDocument* doc = Tellurix::GetMacroDocument();
        if (!doc || !doc->IsWorldOpen(&innerWorld)) inner.handOnOutputs = true;
    }
    builder.BuildWorld(inner);   // a failure inside leaves as an exception
    context.ProgressRaw(this, 100, 0);

    DeviceBuildResult* gathered = context.results->FindDevice(outputsDevice);
    // All three must hold: no inner device failed, the outputs device has a record, and that
    // record was built. A missing required output therefore fails the macro even if no failure was
    // counted.
    const bool success = !builder.AnyFailure() && gathered && gathered->GetState() == RESULT_BUILT;
    if (gathered) {
        for (int i = 0; i < gathered->InputCount(); ++i) {
            // Taking moves the packet out of the inner record, so the macro's output becomes its
            // holder. After a failure the packets are taken as well, but released, so no partial
            // result stays behind.
            PacketRef packet = gathered->TakeInput(i);
            if (!packet) continue;
            if (success) {
                SetOutput(std::move(packet), i, context);
            } else {
                packet->SetTag("Macro Inside Destroyed");
                packet = PacketRef();
            }
        }
        // MacroOut::Activate stored the first packet as its preview. Clearing it drops that extra
        // reference, as nobody is looking at the inner world.
        if (inner.handOnOutputs) gathered->SetPreviewPacket(PacketRef());
    }
    return success;
}

// ---- making a macro from a selection -------------------------------------------------------

MacroDev::LinkClass MacroDev::ClassifyLink(const ExternalLink& link) {
    // Decides how a link that crosses the edge of the selection enters the macro. A mask of 4 has
    // neither of the two low bits, so it becomes an input; 2 and 5 have one and become parameters,
    // and so does 0.
    if (link.direction == 1) return LINK_OUTPUT;
    if (link.downstreamKind == PK_PARAMETER) return LINK_PARAMETER;
    int32_t mask = link.typeMask;
    // The source port's own mask is preferred to the one noted in the link, when that port still
    // exists.
    if (link.upstream && link.upstreamIndex >= 0 && link.upstreamIndex < link.upstream->OutputCount())
        mask = link.upstream->outputs[size_t(link.upstreamIndex)]->acceptedTypes;
    return mask != 0 && (mask & 3) == 0 ? LINK_INPUT : LINK_PARAMETER;
}

// Moves the selected devices inside and recreates their outside links through the boundary. First
// the links are grouped and numbered, then both sides get the ports this needs, and finally the
// links are made. The boundary devices must already be bound, as they are used without a check.
bool MacroDev::BuildFromDevices(const std::vector<Device*>& selected, const std::vector<ExternalLink>& links) {
    innerWorld.AddDevices(selected);
    innerWorld.SetName(GetName());

    // Groups of links by their source port, in the order they are first met.
    struct Group {
        const Device* device;
        int32_t output;
        LinkClass kind;
        int index;
        std::vector<size_t> members;
    };
    std::vector<Group> groups;
    // Numbering continues after the ports already present, so existing links of the macro keep
    // their indices.
    int nextInput = InputCount();
    int nextOutput = OutputCount();
    int nextParameter = static_cast<int>(parameterPorts.size());
    const int formerParameters = ParameterCount();
    for (size_t k = 0; k < links.size(); ++k) {
        const ExternalLink& l = links[k];
        // Links from the same source port share one macro port. If an outside heightfield output
        // feeds two selected devices, the macro gets one input, and its boundary port feeds both.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return g.device == l.upstream && g.output == l.upstreamIndex;
        });
        if (it == groups.end()) {
            LinkClass kind = ClassifyLink(l);
            int index = kind == LINK_OUTPUT ? nextOutput++ : kind == LINK_INPUT ? nextInput++ : nextParameter++;
            groups.push_back(Group{l.upstream, l.upstreamIndex, kind, index, {}});
            it = groups.end() - 1;
        }
        it->members.push_back(k);
    }
    // Placeholders for the new parameter ports. They come before the connecting loop because
    // ConnectExternalLink gives up on an index beyond the existing ports.
    for (int k = formerParameters; k < nextParameter; ++k) AddParameter(Parameter::Float("Dummy Parm", 0.5f, 0.0f, 1.0f));
    SetupPorts(nextInput, nextOutput, kDefaultPortTypes);
    inputsDevice->ResizePorts(0, nextInput, kDefaultPortTypes);
    outputsDevice->ResizePorts(nextOutput, 0, kDefaultPortTypes);
    parametersDevice->ResizePorts(0, nextParameter, 2);
    // The parameters device's outputs carry their parameters' names, as after loading.
    MirrorBoundaryPorts(false, true);
    for (const Group& g : groups)
        for (size_t k : g.members) ConnectExternalLink(links[k], g.index);
    // The macro's ports carry the names their boundary ports have, as after loading.
    MirrorBoundaryPorts(true, false);
    return true;
}

// Replaces one crossing link by two: one between the outside device and the macro, and one between
// the boundary device and the inside device. Each half is made on its own, so a missing device or
// a refused link on one side does not stop the other.
void MacroDev::ConnectExternalLink(const ExternalLink& link, int index) {
    auto connect = [](Port* from, Port* to, DeviceWorld* w) {
        if (!from || !to || !from->Connect(to)) return;
        // The cycle test runs on the link already made, so a link that closes a loop has to be
        // taken back. Otherwise the receiving device's results are declared out of date.
        if (w && w->ClosesCycle(from, to)) from->Disconnect(to);
        else if (w) w->Falsify(to->GetOwner());
    };
    DeviceWorld* outer = GetWorldForCoreWrite();
    Port* outsideSource = nullptr;
    Port* insideTarget = nullptr;
    switch (ClassifyLink(link)) {
    case LINK_OUTPUT: {
        if (index < 0 || index >= OutputCount() || index >= outputsDevice->InputCount()) return;
        // Both ports take the link's mask before connecting, as the default set by SetupPorts need
        // not suit the packets on this link.
        outputs[size_t(index)]->acceptedTypes = link.typeMask;
        outputsDevice->inputs[size_t(index)]->acceptedTypes = link.typeMask;
        Port* outsideTarget = link.downstream ? link.downstream->GetPort(link.downstreamIndex, link.downstreamKind) : nullptr;
        Port* insideSource = link.upstream ? link.upstream->GetPort(link.upstreamIndex, PK_OUTPUT) : nullptr;
        connect(outputs[size_t(index)], outsideTarget, outer);
        connect(insideSource, outputsDevice->inputs[size_t(index)], &innerWorld);
        return;
    }
    case LINK_INPUT: {
        if (index < 0 || index >= InputCount() || index >= inputsDevice->OutputCount()) return;
        Port* macroInput = inputs[size_t(index)];
        Port* boundary = inputsDevice->outputs[size_t(index)];
        macroInput->acceptedTypes = link.typeMask;
        boundary->acceptedTypes = link.typeMask;
        // A link into a mask port stays recognisable from outside: the macro's input and the
        // boundary port both take the highlight style and the name.
        if (link.downstreamKind == PK_MASK) {
            for (Port* p : {macroInput, boundary}) {
                p->style = PORT_STYLE_HIGHLIGHT;
                p->SetName("Mask Input");
            }
        }
        outsideSource = link.upstream ? link.upstream->GetPort(link.upstreamIndex, PK_OUTPUT) : nullptr;
        insideTarget = link.downstream ? link.downstream->GetPort(link.downstreamIndex, link.downstreamKind) : nullptr;
        connect(outsideSource, macroInput, outer);
        connect(boundary, insideTarget, &innerWorld);
        return;
    }
    case LINK_PARAMETER: {
        // The two lists can differ in length, so the index is checked against both before either
        // half of the link is made.
        if (index < 0 || size_t(index) >= parameterPorts.size() || index >= parametersDevice->OutputCount()) return;
        outsideSource = link.upstream ? link.upstream->GetPort(link.upstreamIndex, PK_OUTPUT) : nullptr;
        insideTarget = link.downstream ? link.downstream->GetPort(link.downstreamIndex, link.downstreamKind) : nullptr;
        connect(outsideSource, parameterPorts[size_t(index)], outer);
        connect(parametersDevice->outputs[size_t(index)], insideTarget, &innerWorld);
        return;
    }
    }
}
