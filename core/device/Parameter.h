#pragma once
// One device setting: a named, typed value with its range, its presentation in the parameter
// dialog and its record "P1".
//
// Texts that parameters hold come from the packet core's shared heap, so that the program and
// a plug-in may free each other's parameters.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class Device;

namespace Tellurix {
class BinaryReader;
class BinaryWriter;
}

enum ParameterType : int32_t {
    PT_INTEGER = 0,
    PT_FLOAT = 1,
    PT_BOOLEAN = 2,
    PT_BUTTON = 3,
    PT_CHOICE = 4,
    PT_TEXT = 5,
    PT_COLOR = 6,
};

// Style flags: presentation in the parameter dialog.
enum ParameterStyle : int32_t {
    PS_EXPONENTIAL = 0x1,    // float slider (and port override) maps exponentially onto the range
    PS_HIDE_SLIDER = 0x2,    // integer slider hidden
    PS_ELEVATION = 0x100,    // float shown as an elevation
    PS_DISTANCE = 0x200,     // float shown as a distance
};

// Flag word.
enum ParameterFlag : int32_t {
    PF_NO_PORT = 0x1,        // no visible port: neither drawn nor hit in the graph editor
    PF_READ_ONLY = 0x2,      // SetParameter and merge loading leave it alone (text parameters excepted)
    PF_RAW_OVERRIDE = 0x4,   // a float port override is used as it comes, clamped to the range
    PF_SHOW_DISABLED = 0x8,  // the dialog shows the control disabled
    PF_PORT_HIDDEN = 0x40,   // no port drawn
    PF_RULE_DISABLED = 0x80, // disabled by a rule (ApplyRules sets and clears it)
};

// What a button parameter's value holds: the function the dialog calls with the device.
using ButtonFunction = void (*)(Device* device);

// One 8-byte slot: the value, minimum or maximum of a parameter, or a rule's compare value.
union ParameterValue {
    int32_t i;
    float f;
    uint8_t b;
    uint32_t color;          // 0x00RRGGBB
    ButtonFunction button;
    uint64_t raw;

    static ParameterValue Int(int32_t v) { ParameterValue p; p.raw = 0; p.i = v; return p; }
    static ParameterValue Float(float v) { ParameterValue p; p.raw = 0; p.f = v; return p; }
    static ParameterValue Bool(bool v) { ParameterValue p; p.raw = 0; p.b = v ? 1 : 0; return p; }
};
static_assert(sizeof(ParameterValue) == 8, "parameter slots are 8 bytes");

struct ParameterLabel {
    char text[32];
};

class Parameter {
public:
    static constexpr int kNameSize = 32;
    static constexpr int kLabelSize = 32;

    // A blank parameter: every field zero or empty.
    Parameter();
    Parameter(const char* name, int32_t type, ParameterValue value, ParameterValue minimum,
              ParameterValue maximum, int32_t style = 0, int32_t flags = 0, const char* text = nullptr);
    Parameter(const Parameter& other);
    Parameter(Parameter&& other) noexcept;
    Parameter& operator=(const Parameter& other);
    Parameter& operator=(Parameter&& other) noexcept;
    ~Parameter();

    // Convenience makers for device constructors; `text` is the description (the value of a
    // text parameter).
    static Parameter Integer(const char* name, int32_t value, int32_t minimum, int32_t maximum,
                             const char* text = nullptr);
    static Parameter Float(const char* name, float value, float minimum, float maximum,
                           const char* text = nullptr);
    static Parameter Boolean(const char* name, bool value, const char* text = nullptr);
    static Parameter Button(const char* name, ButtonFunction fn, const char* text = nullptr);
    // Labels belong to the values minimum, minimum + 1, ...; the maximum follows their count.
    static Parameter Choice(const char* name, int32_t value, std::initializer_list<const char*> labels,
                            const char* text = nullptr, int32_t minimum = 0);
    static Parameter Text(const char* name, const char* value);
    static Parameter Color(const char* name, uint32_t rgb, const char* text = nullptr);

    // Clamps integer, choice and float values into minimum..maximum; answers the type.
    int Clamp();
    // Replaces the text by a copy (null: no text).
    void SetText(const char* s);
    const char* GetText() const { return text; }
    // Copies at most 31 characters of s into the name.
    void SetName(const char* s);
    const char* GetName() const { return name; }
    int GetChoiceCount() const;
    // Sets the label at position k (value minimum + k), growing the list as needed.
    void SetChoiceLabel(int k, const char* label);
    const char* GetChoiceLabel(int k) const;

    // False for a float parameter whose value, minimum or maximum is NaN or infinite, which no
    // control or build can use: records holding one are damaged and none is written.
    bool IsFinite() const;
    // "the parameter <name> holds a value that is not a finite number (<value>)".
    std::string NonFiniteText() const;

    // The "P1" record (version 5). False, writing nothing, for a parameter that !IsFinite().
    bool Save(Tellurix::BinaryWriter& out) const;
    // Reads a "P1" body (its tag already read). False when the input ends early or is absurd
    // (a float that is not finite too); fields read before stay.
    bool Load(Tellurix::BinaryReader& in);

    ParameterValue value;
    ParameterValue minimum;
    ParameterValue maximum;
    int32_t type = PT_INTEGER;
    int32_t style = 0;
    char name[kNameSize] = {};
    int32_t flags = 0;
    std::vector<ParameterLabel> labels;
    char* text = nullptr;    // packet core heap; description, or the value of a text parameter

private:
    void CopyFields(const Parameter& other);
};
