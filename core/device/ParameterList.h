#pragma once
// A device's parameter list with its enabling rules and groups, and the list's record
// ("PAR2"; the older "PARM" is still read).
#include <cstdint>
#include <vector>

#include "core/device/Parameter.h"

struct ParameterRule;

// Rule callback: for mode 1 `matched` is false; for modes 0 and 2 it is the comparison result.
using RuleCallback = void (*)(Device* owner, ParameterRule* rule, bool matched);

struct ParameterRule {
    enum Mode : int32_t { EnableWhenEqual = 0, Callback = 1, EnableWhenDifferent = 2 };
    int32_t target = -1;
    int32_t source = -1;
    ParameterValue compare{};
    int32_t mode = EnableWhenEqual;
    RuleCallback callback = nullptr;
};

struct ParameterGroup {
    char title[32] = {};
    int32_t first = 0;       // meaning left to the declaring device
    int32_t second = 0;
};

class ParameterList {
public:
    explicit ParameterList(Device* owner = nullptr) : owner(owner) {}
    ParameterList(const ParameterList&) = default;
    ParameterList& operator=(const ParameterList&) = default;

    int Count() const { return static_cast<int>(parameters.size()); }
    Parameter* GetParameter(int i);
    const Parameter* GetParameter(int i) const;
    Parameter* Find(const char* name);
    int IndexOf(const char* name) const;
    // Buttons: true, unchanged. Read-only non-text parameters: false, unchanged.
    bool SetParameter(int i, const Parameter& p);
    bool AddRule(const char* target, const char* source, int mode, ParameterValue compare,
                 RuleCallback callback = nullptr);
    // Applies the rules whose source is `source` (all of them for -1); true when any applied.
    bool ApplyRules(int source);
    // Removes parameter i; rules that name it are dropped and the others renumbered.
    void Remove(int i);

    // The "PAR2" record.
    bool Save(Tellurix::BinaryWriter& out) const;
    bool Load(Tellurix::BinaryReader& in);

    uint8_t replaceMode = 0;     // 0 merge, 1 replace
    Device* owner = nullptr;
    std::vector<Parameter> parameters;
    std::vector<ParameterRule> rules;
    std::vector<ParameterGroup> groups;
};
