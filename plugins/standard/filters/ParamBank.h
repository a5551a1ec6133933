#pragma once
// "Bank Selector" ("P_BA"): a table of named variables with one value per bank. An integer
// selection picks a bank; output i sends variable i's value in that bank as a float parameter
// packet, so that one integer drives several parameters downstream.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/device/RoleBases.h"
#include "plugins/standard/filters/Selectors.h"

// The table: variable j's value in bank b at index b + j x B; new cells hold 0.5.
class ParamBankTable {
public:
    static constexpr int kNameSize = 24;   // 23 characters and the terminator
    static constexpr float kNewValue = 0.5f;

    int BankCount() const { return static_cast<int>(bankNames.size()); }
    int VariableCount() const { return static_cast<int>(variableNames.size()); }
    // 0.5 for a bank or variable outside the table.
    float Value(int bank, int variable) const;
    void SetValue(int bank, int variable, float v);

    // New counts: values of the banks and variables in both tables keep their place, the rest
    // are 0.5; new banks are named by their one-based number, new variables "Default".
    void Resize(int banks, int variables);
    // Appends a bank or a variable (the name cut to 23 characters), its values 0.5.
    void AddBank(const char* name);
    void AddVariable(const char* name);
    void SetVariableName(int variable, const char* name);
    const char* BankName(int bank) const;
    const char* VariableName(int variable) const;

    bool operator==(const ParamBankTable&) const = default;

    std::vector<std::string> bankNames;
    std::vector<std::string> variableNames;
    std::vector<float> values;   // B x V cells; empty while either count is 0
};

class ParamBank : public ParamDevice {
public:
    static constexpr const char* kTag = "P_BA";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kMaxBanks = 10;       // what the dialog lets a user add
    static constexpr int kMaxVariables = 11;

    ParamBank();
    int GetColor() const override { return 0xF4DDDD; }
    int GetCategory() const override { return DC_PARAMETER; }
    const char* GetDescription() const override { return "Output scalar values depending on the input integer"; }
    const char* GetTypeName() const override { return "Bank Selector"; }
    // Variable i's name (ParamDevice's past the variables).
    const char* GetOutputName(int i) const override;
    bool IsPreviewable() const override { return false; }
    bool SupportsPresets() const override { return true; }
    bool HasMaskInput() const override { return false; }
    bool PrepareOutputs(std::vector<PacketRef>&, BuildContext&) override { return false; }

    // Tag, version 1, bank and variable counts (a byte each), the names in 24-byte fields, the
    // B x V values (by bank, then variable), base record. Loading replaces the table; a
    // record whose counts do not fit its bytes changes nothing and answers false.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    void CopyFrom(Device* other) override;
    // The bank dialog on the live table (a copy restores it on cancel; the selection made in
    // the dialog stays). OK appends an output (scalar mask) for every variable added.
    bool EditParameters() override;
    // One float parameter packet per output: its variable's value in the selected bank.
    bool Activate(BuildContext& context) override;

    // Previews a bank through one output (for the dialog): the selection is the bank while
    // the device downstream of that output is handed to the application's device-changed
    // notification.
    void PreviewBank(int bank, int output);
    // The selection's maximum follows the bank count.
    void UpdateSelectionRange();

    // The dialog edits the table under the edit lock; builds copy what they send under it.
    ParamBankTable table;
    Corvex::LiveEditLock editLock;
    std::atomic<bool> previewOverride{false};

private:
    void RebuildOutputs(int count);
};
