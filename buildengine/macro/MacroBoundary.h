#pragma once
// The four devices that form a macro's boundary inside its inner world: MacroIn hands the
// macro's input packets to the inner devices, MacroOut gathers what leaves the macro,
// MacroParam hands on the macro's parameters and MacroHelp carries its documentation and
// icon. Each lives at a fixed place of the inner world (devices 0 to 3) and points back at
// its macro (not owned).
#include <cstdint>
#include <string>
#include <vector>

#include "buildengine/macro/MacroHooks.h"
#include "core/device/Device.h"
#include "core/device/RoleBases.h"
#include "core/image/Bitmap.h"

class MacroDev;

// What the four types share: the owner, the box colour, the category, the one command, and
// that the editor neither deletes them nor takes them into a new macro.
template <class Base>
class MacroBoundaryDevice : public Base {
public:
    static constexpr int kBoxColor = 0xBAD6C8;

    int GetColor() const override { return kBoxColor; }
    int GetCategory() const override { return DC_MACRO; }
    bool IsPermanent() const override { return true; }
    int GetCommandCount() const override { return 1; }
    const char* GetCommandName(int i) const override { return i == 0 ? "Close Macro World" : ""; }
    // Asks the document to close the tab that shows this device's world.
    bool RunCommand(int i) override {
        if (i == 0)
            if (Tellurix::MacroDocument* doc = Tellurix::GetMacroDocument()) doc->CloseWorld(this->GetWorld());
        return false;
    }

    MacroDev* GetOwner() const { return owner; }
    void SetOwner(MacroDev* macro) { owner = macro; }

protected:
    MacroDev* owner = nullptr;
};

// MacroIn and MacroOut: a list of ports whose style says whether each is required (0) or
// optional, mirrored by the macro's inputs (MacroIn's outputs) or outputs (MacroOut's inputs).
class MacroPortDevice : public MacroBoundaryDevice<Device> {
public:
    // The kind of this device's own ports that form the boundary, and the kind of the
    // macro's ports that mirror them.
    int BoundaryKind() const { return mirrorsInputs ? PK_OUTPUT : PK_INPUT; }
    int MacroKind() const { return mirrorsInputs ? PK_INPUT : PK_OUTPUT; }
    int BoundaryCount() const { return mirrorsInputs ? OutputCount() : InputCount(); }
    Port* BoundaryPort(int i) const { return GetPort(i, BoundaryKind()); }

    // The "MACI" / "MACO" record. Version 3 stores each mask in one byte; a port whose mask
    // does not fit is written as version 4, which stores masks as int32 (otherwise alike).
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    void CopyFrom(Device* other) override;
    // The port set-up dialog; OK applies its rows (ApplyPortRows).
    bool EditParameters() override;

    // The dialog's rows for the current ports (status = index).
    std::vector<Tellurix::MacroPortRow> CurrentRows() const;
    // Applies the rows of the port set-up dialog to this device and the owner macro's
    // mirrored ports, walking them with a running port index. True.
    bool ApplyPortRows(const std::vector<Tellurix::MacroPortRow>& rows);

    static constexpr uint8_t kRecordVersion = 3;
    static constexpr uint8_t kWideMaskVersion = 4;

protected:
    explicit MacroPortDevice(bool inputs) : mirrorsInputs(inputs) {}
    bool mirrorsInputs;   // true: MacroIn

private:
    void TakeRow(int k, const Tellurix::MacroPortRow& row);
};

class MacroIn : public MacroPortDevice {
public:
    static constexpr const char* kTag = "MACI";
    MacroIn();
    static Device* Create();

    const char* GetDescription() const override { return "Input from the outside world."; }
    const char* GetTypeName() const override { return "Macro In"; }
    const char* GetOutputName(int i) const override;
    // Each output takes the packet arriving at the macro's input of the same index; a
    // required output without one leaves the device not built.
    bool Activate(BuildContext& context) override;
};

class MacroOut : public MacroPortDevice {
public:
    static constexpr const char* kTag = "MACO";
    MacroOut();
    static Device* Create();

    const char* GetDescription() const override { return "Output to the outside world."; }
    const char* GetTypeName() const override { return "Macro Out"; }
    const char* GetInputName(int i) const override;
    // Built when every required input holds a packet; the macro then takes them.
    bool Activate(BuildContext& context) override;
    // An inner change reached the macro's outputs: the outer world learns that the macro
    // changed, while the inner results that are still valid stay.
    void OnResultsReset() override;
};

class MacroParam : public MacroBoundaryDevice<ScalarDevice> {
public:
    static constexpr const char* kTag = "MACP";
    static constexpr uint8_t kRecordVersion = 3;
    MacroParam();
    static Device* Create();

    const char* GetDescription() const override {
        return "A block of parameters that allows the user to manipulate inside controls";
    }
    const char* GetTypeName() const override { return "Macro Parameters"; }
    const char* GetOutputName(int i) const override;
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    void CopyFrom(Device* other) override;
    bool EditParameters() override;
    // Output i: what arrives at the macro's parameter port i, else a parameter packet with
    // the value, range, type, style and flags of the macro's parameter i.
    bool Activate(BuildContext& context) override;
    // Selecting the parameters device previews what the macro puts out.
    Device* GetPreviewTarget() override;
    PacketRef GetPreviewPacket(int resultSet) override;

    std::vector<Tellurix::MacroParameterRow> CurrentRows() const;
    // Applies the rows of the parameter set-up dialog to the owner macro and this device's
    // outputs, then marks this device changed. True (false without an owner).
    bool ApplyParameterRows(const std::vector<Tellurix::MacroParameterRow>& rows);

private:
    // The owner macro's parameter values, to see what a cancelled set-up dialog left changed.
    std::vector<uint64_t> OwnerValues() const;
};

class MacroHelp : public MacroBoundaryDevice<Device> {
public:
    static constexpr const char* kTag = "MACH";
    static constexpr uint8_t kRecordVersion = 2;
    static constexpr int kIconSize = 32;
    // Bounds of what a record may hold: texts beyond these sizes and icons beyond this many
    // pixels a side are refused as damaged.
    static constexpr int64_t kMaxTextBytes = int64_t(1) << 24;
    static constexpr int32_t kMaxIconSide = 256;

    MacroHelp();
    static Device* Create();

    const char* GetDescription() const override { return "Edit Macro Authoring and Configuration Info"; }
    const char* GetTypeName() const override { return "Macro Configuration"; }
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    void CopyFrom(Device* other) override;
    // The documentation dialog with the icon, author, description and the macro's identifier.
    bool EditParameters() override;
    bool Activate(BuildContext&) override { return true; }

    std::string author;
    std::string description;
    Bitmap icon;   // 32 x 32 pixels of 4 bytes in a new device
};
