/*
 * Holds a table of values by bank and variable and sends the selected bank's values, one float
 * packet per output. Whatever replaces the table must also bring the selection's maximum and the
 * output ports into line with it, as Load does in a fixed order. Activate copies the values under
 * the edit lock and builds its packets after releasing it. The dialog works on the live table, so
 * EditParameters keeps a copy to put back on cancel.
 */
#include "plugins/standard/filters/ParamBank.h"

#include <algorithm>
#include <cstring>

#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/ParamPacket.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

namespace {

constexpr const char* kSelection = "Current Selection";

// Cutting to 23 characters leaves room for the terminator in the record's 24-byte name field. A
// null name becomes an empty one.
std::string CutName(const char* name) {
    std::string s = name ? name : "";
    if (s.size() > ParamBankTable::kNameSize - 1) s.resize(ParamBankTable::kNameSize - 1);
    return s;
}

} // namespace

// ---- ParamBankTable -------------------------------------------------------------------------

float ParamBankTable::Value(int bank, int variable) const {
    const int B = BankCount();
    // Activate relies on this answer when there are no banks or when an output has no variable
    // behind it.
    if (bank < 0 || bank >= B || variable < 0 || variable >= VariableCount()) return kNewValue;
    // The values of one variable lie together, one per bank: with 3 banks, bank 1 of variable 2 is
    // at 1 + 2 x 3 = 7.
    return values[static_cast<size_t>(bank) + static_cast<size_t>(variable) * static_cast<size_t>(B)];
}

void ParamBankTable::SetValue(int bank, int variable, float v) {
    const int B = BankCount();
    if (bank < 0 || bank >= B || variable < 0 || variable >= VariableCount()) return;
    values[static_cast<size_t>(bank) + static_cast<size_t>(variable) * static_cast<size_t>(B)] = v;
}

// The bank count is the stride, so a new count moves cells: going from 2 banks to 3, bank 1 of
// variable 1 moves from index 3 to 4. The old counts come from the name lists, so they must be
// taken before those lists change.
void ParamBankTable::Resize(int banks, int variables) {
    const size_t oldB = static_cast<size_t>(BankCount()), oldV = static_cast<size_t>(VariableCount());
    const size_t B = static_cast<size_t>(std::max(banks, 0)), V = static_cast<size_t>(std::max(variables, 0));
    std::vector<float> next(B * V, kNewValue);
    // Old values are copied only if their number matches the old counts; otherwise the indices
    // could run past the end, and every cell starts at 0.5.
    if (values.size() == oldB * oldV)
        for (size_t j = 0; j < std::min(oldV, V); ++j)
            for (size_t b = 0; b < std::min(oldB, B); ++b) next[b + j * B] = values[b + j * oldB];
    values = std::move(next);
    while (bankNames.size() > B) bankNames.pop_back();
    while (bankNames.size() < B) bankNames.push_back(std::to_string(bankNames.size() + 1));
    while (variableNames.size() > V) variableNames.pop_back();
    while (variableNames.size() < V) variableNames.emplace_back("Default");
}

void ParamBankTable::AddBank(const char* name) {
    Resize(BankCount() + 1, VariableCount());
    // Resize has just appended a numbered name, so back() exists and is the new bank's.
    bankNames.back() = CutName(name);
}

void ParamBankTable::AddVariable(const char* name) {
    Resize(BankCount(), VariableCount() + 1);
    variableNames.back() = CutName(name);
}

void ParamBankTable::SetVariableName(int variable, const char* name) {
    if (variable >= 0 && variable < VariableCount()) variableNames[static_cast<size_t>(variable)] = CutName(name);
}

// The pointer refers to the stored string, so it holds only until that name or the list of names
// changes.
const char* ParamBankTable::BankName(int bank) const {
    return bank >= 0 && bank < BankCount() ? bankNames[static_cast<size_t>(bank)].c_str() : "";
}

const char* ParamBankTable::VariableName(int variable) const {
    return variable >= 0 && variable < VariableCount() ? variableNames[static_cast<size_t>(variable)].c_str() : "";
}

// ---- ParamBank ------------------------------------------------------------------------------

ParamBank::ParamBank() {
    SetIdentity(kTag, &Corvex::CreateDevice<ParamBank>, &Corvex::DestroyDevice);
    // There are no outputs until a table with variables arrives.
    SetupPorts(0, 0, PACKET_PARAMETER);
    AddParameter(Parameter::Integer(kSelection, 0, 0, 0), 0x10);
}

// The names come from the table at the time of the call, so a renamed variable shows without
// rebuilding the ports.
const char* ParamBank::GetOutputName(int i) const {
    if (i >= 0 && i < table.VariableCount()) return table.VariableName(i);
    return ParamDevice::GetOutputName(i);
}

void ParamBank::UpdateSelectionRange() {
    auto hold = editLock.Lock();
    // The maximum is the last bank's index: 3 for four banks, and 0 for one bank or none. The
    // selection's value is not touched here.
    if (Parameter* p = parameters.Find(kSelection)) p->maximum.i = std::max(table.BankCount() - 1, 0);
}

void ParamBank::RebuildOutputs(int count) { SetupPorts(0, count, PACKET_PARAMETER); }

bool ParamBank::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0, banks = 0, variables = 0;
    if (!in.Read(version) || !in.Read(banks) || !in.Read(variables)) return false;
    const uint64_t B = banks, V = variables;
    // Both counts are bytes: the products cannot overflow, but they must fit the record.
    const uint64_t bytes = (B + V) * ParamBankTable::kNameSize + B * V * sizeof(float);
    // Checked before the table is allocated. Two banks and three variables need 5 x 24 + 6 x 4 =
    // 144 bytes.
    if (!in.Fits(bytes, 1)) return in.Fail("bank table larger than the record");

    // The record's table replaces the device's (a preset loaded onto a device that holds banks
    // would otherwise append to them and misplace every value).
    ParamBankTable loaded;
    char name[ParamBankTable::kNameSize];
    for (uint64_t b = 0; b < B; ++b) {
        if (!in.ReadFixedString(name, sizeof name)) return false;
        loaded.bankNames.emplace_back(name);
    }
    for (uint64_t j = 0; j < V; ++j) {
        if (!in.ReadFixedString(name, sizeof name)) return false;
        loaded.variableNames.emplace_back(name);
    }
    loaded.values.assign(static_cast<size_t>(B * V), ParamBankTable::kNewValue);
    // The record runs bank by bank while memory runs variable by variable, so each value is placed
    // by its index rather than appended.
    for (uint64_t b = 0; b < B; ++b)
        for (uint64_t j = 0; j < V; ++j)
            if (!in.Read(loaded.values[static_cast<size_t>(b + j * B)])) return false;

    {
        // Every name and value has been read by now; a failure before this point leaves the old
        // table in place.
        auto hold = editLock.Lock();
        table = std::move(loaded);
    }
    // The range first, so that the stored selection read with the list is not pulled to 0.
    UpdateSelectionRange();
    bool ok = false;
    {
        auto hold = editLock.Lock();
        ok = LoadBase(in);
    }
    // Done even when the base record failed, because the new table is already in place and the
    // ports must match it.
    RebuildOutputs(table.VariableCount());
    UpdateSelectionRange();
    return ok;
}

bool ParamBank::Save(Tellurix::BinaryWriter& out) {
    // Held for the whole save, so that counts, names and values describe the same state of the
    // table.
    auto hold = editLock.Lock();
    const int B = table.BankCount(), V = table.VariableCount();
    if (B > 255 || V > 255) return false;   // the counts are bytes
    if (!Corvex::WriteRecordTag(*this, out) || !out.Write<uint8_t>(kRecordVersion) ||
        !out.Write(static_cast<uint8_t>(B)) || !out.Write(static_cast<uint8_t>(V)))
        return false;
    for (const std::string& s : table.bankNames)
        if (!out.WriteFixedString(s.c_str(), ParamBankTable::kNameSize)) return false;
    for (const std::string& s : table.variableNames)
        if (!out.WriteFixedString(s.c_str(), ParamBankTable::kNameSize)) return false;
    for (int b = 0; b < B; ++b)
        for (int j = 0; j < V; ++j)
            if (!out.Write(table.Value(b, j))) return false;
    return SaveBase(out);
}

void ParamBank::CopyFrom(Device* other) {
    if (!other || other == this) return;
    if (auto* source = dynamic_cast<ParamBank*>(other)) {
        // The copy passes through a local so that the two devices' locks are not held together
        // here; two devices copying from each other could otherwise block one another.
        ParamBankTable copy;
        {
            auto hold = source->editLock.Lock();
            copy = source->table;
        }
        auto hold = editLock.Lock();
        table = std::move(copy);
    }
    // The count comes from the other device's ports, not its table, so it also works when that
    // device is of another type.
    RebuildOutputs(other->OutputCount());
    Device::CopyFrom(other);
}

bool ParamBank::EditParameters() {
    Corvex::DialogHook hook = Corvex::FindDialogHook(kTag);
    if (!hook) return Device::EditParameters();
    ParamBankTable saved;
    int variablesBefore = 0;
    int32_t selectionBefore = 0;
    {
        auto hold = editLock.Lock();
        // The hook edits the live table, so this copy is the only way back on cancel.
        saved = table;
        variablesBefore = table.VariableCount();
        if (const Parameter* p = parameters.Find(kSelection)) selectionBefore = p->value.i;
    }
    bool changed = false;
    if (hook(this, &changed) == 1) {
        UpdateSelectionRange();
        const int variables = table.VariableCount();
        // Adds ports just for the new variables and leaves the existing ones alone: from 3
        // variables to 5, the loop runs twice.
        for (int j = variablesBefore; j < variables; ++j) AddPort(PK_OUTPUT, PACKET_SCALAR, -1);
        Changed();
        return true;
    }
    bool selectionChanged = false;
    {
        auto hold = editLock.Lock();
        table = std::move(saved);
        if (const Parameter* p = parameters.Find(kSelection)) selectionChanged = p->value.i != selectionBefore;
    }
    // The selection keeps the dialog's choice: what was built from the old one is stale.
    if (selectionChanged) Changed();
    if (changed || selectionChanged) Corvex::NotifyDeviceChanged(*this);
    return false;
}

// Lends the selection to a bank for the length of one notification, then puts the old value back.
// A bank above the maximum leaves the selection as it is; a negative one is raised to 0 by
// Activate.
void ParamBank::PreviewBank(int bank, int output) {
    Device* target = output >= 0 && output < OutputCount() ? outputs[static_cast<size_t>(output)]->GetConnectedDevice()
                                                           : nullptr;
    Parameter* p = parameters.Find(kSelection);
    if (!p) return;
    int32_t saved = 0;
    {
        auto hold = editLock.Lock();
        saved = p->value.i;
        if (bank <= p->maximum.i) p->value.i = bank;
        previewOverride.store(true);
    }
    // Sent with the lock released, so that a build on another thread can take it in Activate
    // meanwhile.
    if (target) Corvex::NotifyDeviceChanged(*target);
    // Flag and selection go back under one lock, so Activate, which reads both under it, cannot
    // see one restored without the other.
    auto hold = editLock.Lock();
    previewOverride.store(false);
    p->value.i = saved;
}

bool ParamBank::Activate(BuildContext& context) {
    std::vector<float> send;
    {
        auto hold = editLock.Lock();
        int s = 0;
        if (previewOverride.load()) {
            const Parameter* p = parameters.Find(kSelection);
            // In a preview the parameter's own value is read, since that is where PreviewBank put
            // the bank.
            s = p ? p->value.i : 0;
        } else {
            s = GetIntParameter(kSelection);
        }
        const int B = table.BankCount();
        // A selection past the table picks the last bank: 7 with four banks becomes 3. Without
        // banks the upper bound is held at 0, as clamp needs a bound not below the lower one.
        s = std::clamp(s, 0, std::max(B - 1, 0));
        send.reserve(static_cast<size_t>(OutputCount()));
        // Without banks there is no value to pick: outputs send the value of a new cell.
        for (int i = 0; i < OutputCount(); ++i) send.push_back(table.Value(s, i));
    }
    // Works from the copied values alone, so an edit made from here on does not affect what this
    // build sends.
    for (size_t i = 0; i < send.size(); ++i) {
        ParamPacketRef packet = ParamPacket::Create();
        packet->parameter.type = PT_FLOAT;
        packet->parameter.value = ParameterValue::Float(send[i]);
        packet->parameter.minimum = ParameterValue::Float(0.0f);
        packet->parameter.maximum = ParameterValue::Float(1.0f);
        SetOutput(std::move(packet), static_cast<int>(i), context);
    }
    return true;
}
