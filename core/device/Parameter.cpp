/*
 * Builds, copies, clamps and stores a single device setting. The makers all go through the main
 * constructor, which copies the description to the shared heap; from then on the parameter owns
 * that block, and copies duplicate it while moves hand it over. Save and Load are mirror images:
 * the order of the writes is the record's format, and Load branches on the version byte to read
 * older layouts. A float that is not finite is refused on both sides.
 */
#include "core/device/Parameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CoreAllocator.h"
#include "core/io/BinaryStream.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

namespace {

// Longest text a parameter record may carry: far beyond any description or path, and small
// enough that a hostile length cannot ask for gigabytes.
constexpr int32_t kMaxTextLength = 1 << 24;

// The size counts the terminator. Null stays null, so a parameter without text remains distinct
// from one whose text is empty.
char* CopyToCoreHeap(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* block = static_cast<char*>(Tellurix::CoreAllocate(n));
    std::memcpy(block, s, n);
    return block;
}

// Clearing the whole field first keeps stale bytes out of saved records and supplies the
// terminator: strncpy writes at most size - 1 characters, so a 40-character name in a 32-byte
// field keeps 31.
void CopyName(char* dst, size_t size, const char* src) {
    std::memset(dst, 0, size);
    if (src) std::strncpy(dst, src, size - 1);
}

} // namespace

Parameter::Parameter() {
    value.raw = 0;
    minimum.raw = 0;
    maximum.raw = 0;
}

Parameter::Parameter(const char* n, int32_t t, ParameterValue v, ParameterValue lo, ParameterValue hi,
                     int32_t st, int32_t fl, const char* description)
    : value(v), minimum(lo), maximum(hi), type(t), style(st), flags(fl) {
    CopyName(name, sizeof name, n);
    text = CopyToCoreHeap(description);
}

Parameter::Parameter(const Parameter& other) {
    CopyFields(other);
    labels = other.labels;
    text = CopyToCoreHeap(other.text);
}

// The source gives up its text pointer; otherwise both destructors would free the same block.
Parameter::Parameter(Parameter&& other) noexcept {
    CopyFields(other);
    labels = std::move(other.labels);
    text = other.text;
    other.text = nullptr;
}

Parameter& Parameter::operator=(const Parameter& other) {
    if (this == &other) return *this;
    char* fresh = CopyToCoreHeap(other.text);   // may throw: leave this parameter intact
    // Copying the labels can throw as well, so it also comes before the old text is freed. From
    // here on nothing allocates.
    std::vector<ParameterLabel> copied = other.labels;
    Tellurix::CoreFree(text);
    text = fresh;
    CopyFields(other);
    labels = std::move(copied);
    return *this;
}

Parameter& Parameter::operator=(Parameter&& other) noexcept {
    if (this == &other) return *this;
    Tellurix::CoreFree(text);
    CopyFields(other);
    labels = std::move(other.labels);
    text = other.text;
    other.text = nullptr;
    return *this;
}

Parameter::~Parameter() { Tellurix::CoreFree(text); }

// Copies the plain fields only. The text and the labels are left to the callers, since copying and
// moving treat their ownership differently.
void Parameter::CopyFields(const Parameter& other) {
    value = other.value;
    minimum = other.minimum;
    maximum = other.maximum;
    type = other.type;
    style = other.style;
    std::memcpy(name, other.name, sizeof name);
    // The name is a public array that may have been filled without a terminator, and strlen or
    // strcmp on it would then run on.
    name[kNameSize - 1] = 0;
    flags = other.flags;
}

Parameter Parameter::Integer(const char* n, int32_t v, int32_t lo, int32_t hi, const char* description) {
    return Parameter(n, PT_INTEGER, ParameterValue::Int(v), ParameterValue::Int(lo), ParameterValue::Int(hi), 0, 0,
                     description);
}

Parameter Parameter::Float(const char* n, float v, float lo, float hi, const char* description) {
    return Parameter(n, PT_FLOAT, ParameterValue::Float(v), ParameterValue::Float(lo), ParameterValue::Float(hi), 0,
                     0, description);
}

Parameter Parameter::Boolean(const char* n, bool v, const char* description) {
    return Parameter(n, PT_BOOLEAN, ParameterValue::Bool(v), ParameterValue::Int(0), ParameterValue::Int(1), 0, 0,
                     description);
}

// The slot is cleared before the pointer goes in, so that no byte of it stays undefined where a
// function pointer is shorter than 8 bytes.
Parameter Parameter::Button(const char* n, ButtonFunction fn, const char* description) {
    ParameterValue v;
    v.raw = 0;
    v.button = fn;
    return Parameter(n, PT_BUTTON, v, ParameterValue::Int(0), ParameterValue::Int(0), 0, 0, description);
}

// The maximum is derived from the labels: three labels with lo 1 give the range 1..3, and label
// position 0 belongs to value 1. Without labels the maximum equals lo. The value v is stored
// unclamped.
Parameter Parameter::Choice(const char* n, int32_t v, std::initializer_list<const char*> choices,
                            const char* description, int32_t lo) {
    int32_t count = static_cast<int32_t>(choices.size());
    Parameter p(n, PT_CHOICE, ParameterValue::Int(v), ParameterValue::Int(lo),
                ParameterValue::Int(lo + (count > 0 ? count - 1 : 0)), 0, 0, description);
    int k = 0;
    for (const char* label : choices) p.SetChoiceLabel(k++, label);
    return p;
}

// The value travels in the description argument, and the numeric slots stay 0. Null becomes an
// empty text, so GetText on a fresh text parameter is not null.
Parameter Parameter::Text(const char* n, const char* v) {
    return Parameter(n, PT_TEXT, ParameterValue::Int(0), ParameterValue::Int(0), ParameterValue::Int(0), 0, 0,
                     v ? v : "");
}

Parameter Parameter::Color(const char* n, uint32_t rgb, const char* description) {
    ParameterValue v;
    v.raw = 0;
    // Drops the top byte, so 0xFF102030 is kept as 0x102030, within the maximum set below.
    v.color = rgb & 0xFFFFFFu;
    return Parameter(n, PT_COLOR, v, ParameterValue::Int(0), ParameterValue::Int(0xFFFFFF), 0, 0, description);
}

// The maximum is applied last and wins if the range is reversed: value 5 in 10..3 becomes 10, then
// 3. A NaN value passes through unchanged because its comparisons are false; IsFinite is the test
// for that. Other types are not touched.
int Parameter::Clamp() {
    switch (type) {
    case PT_INTEGER:
    case PT_CHOICE:
        value.i = std::min(std::max(value.i, minimum.i), maximum.i);
        break;
    case PT_FLOAT:
        value.f = std::min(std::max(value.f, minimum.f), maximum.f);
        break;
    default:
        break;
    }
    return type;
}

// The copy is made before the old block is freed, so s may point into this parameter's own text,
// and a failed allocation leaves the text as it was.
void Parameter::SetText(const char* s) {
    char* fresh = CopyToCoreHeap(s);
    Tellurix::CoreFree(text);
    text = fresh;
}

void Parameter::SetName(const char* s) { CopyName(name, sizeof name, s); }

int Parameter::GetChoiceCount() const { return type == PT_CHOICE ? static_cast<int>(labels.size()) : 0; }

// Positions skipped while growing get empty labels, and a negative position is ignored. The type
// is not checked here, but only a choice counts its labels or saves them.
void Parameter::SetChoiceLabel(int k, const char* label) {
    if (k < 0) return;
    if (static_cast<size_t>(k) >= labels.size()) labels.resize(static_cast<size_t>(k) + 1, ParameterLabel{});
    CopyName(labels[static_cast<size_t>(k)].text, kLabelSize, label);
}

// The pointer leads into the label list, so it is good only until that list grows or is replaced.
const char* Parameter::GetChoiceLabel(int k) const {
    if (k < 0 || static_cast<size_t>(k) >= labels.size()) return nullptr;
    return labels[static_cast<size_t>(k)].text;
}

// ---- the "P1" record ----------------------------------------------------------------------

bool Parameter::IsFinite() const {
    return type != PT_FLOAT || (std::isfinite(value.f) && std::isfinite(minimum.f) && std::isfinite(maximum.f));
}

// Names the first offender in the order value, minimum, maximum. Call it only when IsFinite is
// false: for a finite parameter it would blame the maximum.
std::string Parameter::NonFiniteText() const {
    const float shown = !std::isfinite(value.f) ? value.f : !std::isfinite(minimum.f) ? minimum.f : maximum.f;
    const char* which = !std::isfinite(value.f) ? "value" : !std::isfinite(minimum.f) ? "minimum" : "maximum";
    return Tellurix::Numbers::Format("the parameter %s holds a %s that is not a finite number (%g)",
                                     Tellurix::Paths::Printable(name).c_str(), which, double(shown));
}

// The finite check comes before the first byte is written, so a refused parameter leaves no
// partial record in the stream.
bool Parameter::Save(Tellurix::BinaryWriter& out) const {
    if (!IsFinite()) return false;
    // Slots are stored by their first 4 bytes. A button's value is a function address of this
    // process and means nothing in a file.
    uint32_t storedValue = type == PT_BUTTON ? 0u : static_cast<uint32_t>(value.raw & 0xFFFFFFFFu);
    out.WriteTag("P1");
    out.Write<uint8_t>(5);
    out.Write<uint32_t>(storedValue);
    out.Write<uint32_t>(static_cast<uint32_t>(minimum.raw & 0xFFFFFFFFu));
    out.Write<uint32_t>(static_cast<uint32_t>(maximum.raw & 0xFFFFFFFFu));
    out.Write<int32_t>(type);
    out.Write<int32_t>(style);
    out.WriteFixedString(name, kNameSize);
    if (text) {
        // The stored length includes the terminator: "abc" is stored as 4 and an empty text as 1,
        // which leaves 0 to mean no text at all.
        size_t n = std::strlen(text) + 1;
        out.Write<int32_t>(static_cast<int32_t>(n));
        out.WriteBytes(text, n);
    } else {
        out.Write<int32_t>(0);
    }
    // A rule's mark follows from the values (a dialog sets it again as it opens): written, it
    // would make two records of the same values differ by whether a dialog had been open.
    out.Write<int32_t>(flags & ~int32_t(PF_RULE_DISABLED));
    if (type == PT_CHOICE) {
        // The count field has 16 bits. Capping the count first keeps it in step with the number of
        // labels that follow.
        size_t count = std::min<size_t>(labels.size(), 0xFFFF);
        out.Write<uint16_t>(static_cast<uint16_t>(count));
        for (size_t k = 0; k < count; ++k) out.WriteFixedString(labels[k].text, kLabelSize);
    }
    return out.Ok();
}

bool Parameter::Load(Tellurix::BinaryReader& in) {
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    uint32_t slot = 0;
    if (!in.Read(slot)) return false;
    // Assigning raw also clears the upper half of the slot, which the record does not carry.
    value.raw = slot;
    if (!in.Read(slot)) return false;
    minimum.raw = slot;
    if (!in.Read(slot)) return false;
    maximum.raw = slot;
    // v1-v3: a 4-byte field after the maximum, unused.
    if (version < 4 && !in.Skip(4)) return false;
    if (!in.Read(type) || !in.Read(style)) return false;
    if (!in.ReadFixedString(name, kNameSize)) return false;
    // An address from a file must not become callable, so the button is left without a function.
    if (type == PT_BUTTON) value.raw = 0;

    // v5: the text.
    if (version >= 5) {
        int32_t length = 0;
        if (!in.Read(length)) return false;
        if (length < 0) return in.Fail("parameter text with a negative length");
        // Both limits are tested before the allocation: the fixed cap, and whether the input still
        // holds that many bytes.
        if (length > kMaxTextLength || !in.Fits(static_cast<uint64_t>(length), 1))
            return in.Fail("parameter text longer than the record");
        // Frees the old text and leaves the pointer null, so a failed read below leaves the
        // parameter without text rather than with a freed block.
        SetText(nullptr);
        if (length > 0) {
            char* block = static_cast<char*>(Tellurix::CoreAllocate(static_cast<size_t>(length)));
            if (!in.ReadBytes(block, static_cast<uint64_t>(length))) {
                Tellurix::CoreFree(block);
                return false;
            }
            // The last byte is forced to zero, since the record may not have ended its text with
            // one.
            block[length - 1] = 0;
            text = block;
        }
    }
    // v3: the flag word.
    if (version >= 3 && !in.Read(flags)) return false;

    if (!IsFinite()) return in.Fail(NonFiniteText());

    // v2: the labels of a choice, stored by position (position k belongs to value minimum + k).
    // The list is sized by the stored count alone, so that an absurd range cannot ask for
    // memory; positions past the range are read and dropped.
    if (type != PT_CHOICE) {
        labels.clear();
    } else if (version >= 2) {
        uint16_t count = 0;
        if (!in.Read(count)) return false;
        if (!in.Fits(count, kLabelSize)) return in.Fail("choice labels longer than the record");
        labels.assign(count, ParameterLabel{});
        // Computed in 64 bits because a full int32 range has 2^32 positions. With range 1..3 and a
        // stored count of 5 there are 3 positions: labels 0 to 2 are filled, and entries 3 and 4
        // stay in the list but empty.
        int64_t positions = static_cast<int64_t>(maximum.i) - static_cast<int64_t>(minimum.i) + 1;
        for (int64_t k = 0; k < count; ++k) {
            ParameterLabel label{};
            if (!in.ReadFixedString(label.text, kLabelSize)) return false;
            if (k < positions) labels[static_cast<size_t>(k)] = label;
        }
    }
    return true;
}
