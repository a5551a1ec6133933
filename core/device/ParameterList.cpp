/*
 * Looks up and changes a device's parameters, applies the rules that enable one parameter from
 * another's value, and reads and writes the whole list. Rules refer to parameters by index, so
 * whatever reorders or removes parameters has to keep the rules in step, as Remove does. Loading
 * has two modes: replacing rebuilds the list from the records, while merging matches records to
 * the declared parameters by name and takes over little more than their values.
 */
#include "core/device/ParameterList.h"

#include <cmath>
#include <cstring>

#include "core/io/BinaryStream.h"

namespace {

// Bytes of the shortest "P1" record (version 4: no text, no skipped field).
constexpr uint64_t kMinimumParameterRecord = 55;

bool InRange(int i, size_t count) { return i >= 0 && static_cast<size_t>(i) < count; }

} // namespace

Parameter* ParameterList::GetParameter(int i) {
    return InRange(i, parameters.size()) ? &parameters[static_cast<size_t>(i)] : nullptr;
}

const Parameter* ParameterList::GetParameter(int i) const {
    return InRange(i, parameters.size()) ? &parameters[static_cast<size_t>(i)] : nullptr;
}

// An unknown or null name gives index -1, which GetParameter turns into null.
Parameter* ParameterList::Find(const char* name) { return GetParameter(IndexOf(name)); }

// The match is exact and case-sensitive. With duplicate names the first one is found.
int ParameterList::IndexOf(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (std::strcmp(parameters[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

bool ParameterList::SetParameter(int i, const Parameter& p) {
    Parameter* current = GetParameter(i);
    if (!current) return false;
    // A button holds a function rather than a setting, so the call succeeds without changing it.
    if (current->type == PT_BUTTON) return true;
    if ((current->flags & PF_READ_ONLY) && current->type != PT_TEXT) return false;
    *current = p;
    return true;
}

// Names are resolved to indices at once, so both parameters must already be in the list. Fails for
// an unknown name or a parameter ruling itself.
bool ParameterList::AddRule(const char* target, const char* source, int mode, ParameterValue compare,
                            RuleCallback callback) {
    int t = IndexOf(target);
    int s = IndexOf(source);
    if (t < 0 || s < 0 || t == s) return false;
    ParameterRule rule;
    rule.target = t;
    rule.source = s;
    rule.compare = compare;
    rule.mode = mode;
    rule.callback = callback;
    rules.push_back(rule);
    return true;
}

// Source -1 runs the rules of all sources. Rules run in the order they were added, so when two set
// the flag of one target, the later one decides. Callbacks get a pointer into the rule list and
// must not add or remove rules while this loop walks it.
bool ParameterList::ApplyRules(int source) {
    bool applied = false;
    for (ParameterRule& rule : rules) {
        if (source != -1 && rule.source != source) continue;
        // Indices can outlive their parameters, for example after a replacing load brought a
        // shorter list.
        if (!InRange(rule.source, parameters.size()) || !InRange(rule.target, parameters.size())) continue;
        applied = true;
        if (rule.mode == ParameterRule::Callback) {
            if (rule.callback) rule.callback(owner, &rule, false);
            continue;
        }
        const Parameter& src = parameters[static_cast<size_t>(rule.source)];
        bool equal = false;
        switch (src.type) {
        case PT_INTEGER:
        case PT_CHOICE: equal = src.value.i == rule.compare.i; break;
        // Floats match within a tolerance: 0.5 and 0.500005 count as equal, 0.5 and 0.5001 do not.
        case PT_FLOAT: equal = std::fabs(src.value.f - rule.compare.f) <= 0.00001f; break;
        case PT_BOOLEAN: equal = src.value.b == rule.compare.b; break;
        default: equal = false; break;
        }
        if (rule.callback) {
            rule.callback(owner, &rule, equal);
            continue;
        }
        Parameter& target = parameters[static_cast<size_t>(rule.target)];
        // A source type that cannot be compared, such as a text, counts as different, so
        // EnableWhenDifferent enables its target. Any mode other than these two disables it.
        bool enable = (rule.mode == ParameterRule::EnableWhenEqual && equal) ||
                      (rule.mode == ParameterRule::EnableWhenDifferent && !equal);
        if (enable)
            target.flags &= ~PF_RULE_DISABLED;
        else
            target.flags |= PF_RULE_DISABLED;
    }
    return applied;
}

void ParameterList::Remove(int i) {
    if (!InRange(i, parameters.size())) return;
    parameters.erase(parameters.begin() + i);
    // Rules address parameters by index: drop those that named the removed one and move the
    // others down with their parameters.
    std::vector<ParameterRule> kept;
    // Works on a copy that can be renumbered. Removing parameter 2 turns a rule with target 4 and
    // source 1 into target 3 and source 1.
    for (ParameterRule rule : rules) {
        if (rule.target == i || rule.source == i) continue;
        if (rule.target > i) --rule.target;
        if (rule.source > i) --rule.source;
        kept.push_back(rule);
    }
    rules.swap(kept);
}

// ---- the "PAR2" record --------------------------------------------------------------------

bool ParameterList::Save(Tellurix::BinaryWriter& out) const {
    out.Write<uint8_t>(0xCE);
    out.Write<uint8_t>(0xFF);
    out.WriteTag("PAR2");
    out.Write<uint8_t>(1);
    out.Write<int32_t>(static_cast<int32_t>(parameters.size()));
    // A parameter that is not finite ends the save, with the header and the records before it
    // already written.
    for (const Parameter& p : parameters)
        if (!p.Save(out)) return false;
    return out.Ok();
}

bool ParameterList::Load(Tellurix::BinaryReader& in) {
    // A marker byte (0xCE, then 0xFF whose value is ignored); older writers put one other byte.
    uint8_t marker = 0;
    if (!in.Read(marker)) return false;
    if (marker == 0xCE && !in.Read(marker)) return false;

    char tag[4];
    if (!in.ReadBytes(tag, 4)) return false;
    // Only PAR2 carries a version byte; in a PARM list the count follows the tag directly.
    if (std::memcmp(tag, "PAR2", 4) == 0) {
        uint8_t version = 0;
        if (!in.Read(version)) return false;
    } else if (std::memcmp(tag, "PARM", 4) != 0) {
        return in.Fail("parameter list tag not found");
    }

    if (replaceMode) parameters.clear();

    int32_t count = 0;
    if (!in.Read(count)) return false;
    if (count < 0) return in.Fail("negative parameter count");
    if (replaceMode) {
        uint64_t room = static_cast<uint64_t>(count);
        // The stored count is only a claim, so the reservation is limited to what the input could
        // hold: 550 remaining bytes allow 10 records. When the remaining size is unknown, 256 is
        // the limit.
        uint64_t fits = in.Remaining() == Tellurix::BinaryReader::kUnknown ? 256
                                                                          : in.Remaining() / kMinimumParameterRecord;
        parameters.reserve(parameters.size() + static_cast<size_t>(room < fits ? room : fits));
    }

    for (int32_t n = 0; n < count; ++n) {
        Parameter loaded;
        loaded.SetName("UNINIT-PARAM");
        if (!in.ExpectTag("P1")) return in.Fail("parameter record tag not found");
        if (!loaded.Load(in)) return false;

        if (replaceMode) {
            parameters.push_back(std::move(loaded));
            continue;
        }
        // The record has been read in full by now, so skipping an undeclared name leaves the
        // stream at the next record.
        Parameter* declared = Find(loaded.name);
        if (!declared) continue;
        if (declared->type == PT_BUTTON) continue;
        // Here the text is the value, so the whole record is taken over. This comes before the
        // read-only test, which does not hold for texts.
        if (declared->type == PT_TEXT) {
            *declared = std::move(loaded);
            continue;
        }
        if (declared->flags & PF_READ_ONLY) continue;
        // Range, labels, flags and description stay as declared. A stored 12 for an integer
        // declared as 0..8 ends up as 8.
        declared->value = loaded.value;
        // A stored slot of another type can be a float that is not finite.
        if (!declared->IsFinite()) return in.Fail(declared->NonFiniteText());
        // The declared range is what the device relies on (a count that sizes ports, a choice
        // that indexes labels): a stored value outside it is pulled back in.
        if (declared->type == PT_INTEGER || declared->type == PT_CHOICE) declared->Clamp();
    }
    return true;
}
