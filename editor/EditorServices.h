#pragma once
// What the graph editor's model asks of the window around it: the width of a group title in
// the bold font, the parts bar's placement buttons and the colour chooser. The window and the
// frame implement these; tests replace them. Qt-free.
#include <cstdint>
#include <string>
#include <vector>

namespace Tellurix {

class TextWidthSource {
public:
    virtual ~TextWidthSource() = default;
    // Width of the text in graph units; may throw while no font is loaded.
    virtual float GetStringWidth(const std::string& text) = 0;
};

class PartsBarButtons {
public:
    virtual ~PartsBarButtons() = default;
    // The placement button of that command shows released.
    virtual void UncheckButton(int32_t command) = 0;
};

class ColourChooser {
public:
    virtual ~ColourChooser() = default;
    // Opened fully on `colour` (0x00BBGGRR) with the custom colours in order; true and the
    // chosen colour on OK.
    virtual bool ChooseColour(int32_t& colour, const std::vector<uint32_t>& customColours) = 0;
};

// The custom colours the group colour command offers (the group dialog's first nine).
inline const std::vector<uint32_t>& GroupCustomColours() {
    static const std::vector<uint32_t> colours{0x7F7F7F, 0x68B12C, 0x3030CC, 0xB0723D, 0xD5935E,
                                               0x456F9C, 0x965096, 0x6699FF, 0xD4BDBD};
    return colours;
}

} // namespace Tellurix
