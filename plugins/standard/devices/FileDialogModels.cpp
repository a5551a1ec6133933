/*
 * Converts between what the two file dialogs show and what the devices store: slider positions,
 * clamped sizes, notices, error texts and elevation boxes. The functions work from their arguments
 * and fixed limits, so they hold no state and need no order of calls. Slider functions come in
 * pairs, one to a position and one back. The size functions build on the same clamp and aspect
 * rule, and the text functions share small helpers for reasons and metres.
 */
#include "plugins/standard/devices/FileDialogModels.h"

#include "core/Units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/devices/FileOutput.h"

namespace FileOutputDialogModel {

// A name exactly as long as the field is refused, because the closing zero needs the last byte.
bool NameFits(const std::string& name) { return name.size() < static_cast<size_t>(FileOutput::kFileNameSize); }

std::string NameForFormat(const std::string& name, int format) {
    const char* ext = FileOutput::FormatExtension(format);
    return ext ? OutputNames::ApplyExtension(name, ext) : name;
}

int32_t VersionAfterOk(int oldFormat, int newFormat, int32_t version) { return oldFormat != newFormat ? 2 : version; }

} // namespace FileOutputDialogModel

namespace FileInputDialogModel {

// Pairs of label and patterns split by bars, closed by a double bar. A new file type needs its
// pattern in the first, combined pair as well as in a pair of its own.
const char* const kLoadFilter =
    "All data files|*.ter;*.bt;*.hfz;*.hf2;*.hf2.gz;*.tga;*.bmp;*.png;*.tif;*.tiff;*.r32;*.r16;*.raw;|"
    "Terragen terrain(*.ter)|*.ter|VTP BT(*.bt)|*.bt|HF2/HFZ terrain(*.hfz;*.hf2,*.hf2.gz)|*.hfz;*.hf2|"
    "PNG bitmap(*.png)|*.png|TIFF bitmap(*.tiff;*.tif)|*.tif;*.tiff|BMP bitmap(*.bmp)|*.bmp|"
    "TGA bitmap(*.tga)|*.tga|32bit-FP RAW(*.r32)|*.r32|16bit RAW(*.r16)|*.r16|8bit RAW(*.raw)|*.raw||";

float ClampSize(float v) {
    // The negation matters: v < kMinSize is false for NaN, which would then pass through std::min
    // unchanged.
    if (!(v >= kMinSize)) return kMinSize;   // also NaN
    return std::min(v, kMaxSize);
}

int QuickScalingPosition(float width) {
    // Six positions make a doubling and 24 stands for width 1, so width 2 gives 30. Truncation
    // goes towards zero, so widths from about 0.9 to 1.12 all give 24. The smallest width, 0.05,
    // works out at -1 and is raised to 1.
    int p = 24 + static_cast<int>(std::trunc(6.0 * std::log2(static_cast<double>(ClampSize(width)))));
    return std::clamp(p, kQuickScalingMin, kQuickScalingMax);
}

// Inverse of the position formula at whole positions: 30 gives 2, 18 gives 0.5.
float SizeAtPosition(int position) { return static_cast<float>(std::pow(2.0, (position - 24) / 6.0)); }

int BlendingPosition(float transition) {
    // Rounds to the nearest sixteenth: 0.25 becomes 4.5 and truncates to 4.
    return std::clamp(static_cast<int>(std::trunc(transition * 16.0f + 0.5f)), 0, kBlendingMax);
}

float TransitionAtPosition(int position) { return position * 0.0625f; }

Size SizeFromQuickScaling(int position, bool preserveAspect, int fw, int fh) {
    float size = SizeAtPosition(position);
    // Without a known file size the aspect is undefined, so both sides take the size. A file of
    // 1024 by 512 at position 24 gives 1 by 0.5.
    if (preserveAspect && fw > 0 && fh > 0) {
        float m = static_cast<float>(std::max(fw, fh));
        return {fw / m * size, fh / m * size};
    }
    return {size, size};
}

Size SizeFromTypedWidth(float width, float currentHeight, bool preserveAspect, int fw, int fh) {
    Size s{ClampSize(width), currentHeight};
    // The height follows the clamped width and is then clamped itself, so the range wins over the
    // aspect: for a file of 1024 by 512, width 0.05 would need 0.025 and gets 0.05.
    if (preserveAspect && fw > 0 && fh > 0) s.height = ClampSize(s.width * fh / fw);
    return s;
}

Size SizeFromTypedHeight(float height, float currentWidth, bool preserveAspect, int fw, int fh) {
    Size s{currentWidth, ClampSize(height)};
    if (preserveAspect && fw > 0 && fh > 0) s.width = ClampSize(s.height * fw / fh);
    return s;
}

// A positive delta lowers the coordinate: 1.0 with delta 1 becomes 0.875.
float SpinCoordinate(float coordinate, int delta) { return coordinate - delta * kSpinStep; }

bool SizeEnabled(uint32_t flags) {
    const uint32_t both = FileInput::kFlagUseFileScale | FileInput::kFlagHasElevation;
    // Either flag alone leaves the sizes editable.
    return (flags & both) != both;
}

const char* ScaleNotice(uint32_t flags) {
    return (flags & FileInput::kFlagHasElevation) ? "File contains scaling information" : "No scale data present in file!";
}

namespace {
std::string WithReason(std::string text, const std::string& reason) {
    return reason.empty() ? text : text + ": " + reason;
}
} // namespace

std::string VoidText(uint64_t voidCells, const std::string& voidValue) {
    return std::to_string(voidCells) + (voidCells == 1 ? " void cell" : " void cells") + " (NoData " + voidValue +
           ") " + (voidCells == 1 ? "takes" : "take") + " the lowest valid height";
}

std::string FileDetails(bool hasPacket, int width, int height, bool hasName, const std::string& reason,
                        uint64_t voidCells, const std::string& voidValue) {
    if (hasPacket) {
        // Two ints of at most 11 characters each plus the fixed text stay well below 64 bytes.
        char buf[64];
        std::snprintf(buf, sizeof buf, "Original size: %d by %d", width, height);
        return voidCells > 0 ? std::string(buf) + "; " + VoidText(voidCells, voidValue) : std::string(buf);
    }
    // With no name there is no failed read to report, so the text stays empty.
    return hasName ? WithReason("Error reading input file", reason) : "";
}

std::string ReadErrorText(const std::string& name, const std::string& reason) {
    return WithReason("Error while reading input file (" + name + ")", reason);
}

bool NameFits(const std::string& name) { return name.size() < static_cast<size_t>(FileInputSettings::kNameSize); }

namespace {
std::string Metres(float v) {
    // Large enough for the longest finite float, which has 39 digits before the point.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2fm", v);
    return buf;
}
std::string WithFormatted(float v, const ElevationFormatter& f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    // Without a formatter the brackets stay, with nothing between them.
    return std::string(buf) + " (" + (f ? f(v) : std::string()) + ")";
}
} // namespace

ElevationTexts ElevationTextsFor(int mode, uint32_t flags, float userLow, float userHigh, float fileLow, float fileHigh,
                                 const ElevationFormatter& f) {
    ElevationTexts t;
    // The user mode is the one that enables the boxes. Full shows the texts for 0 and 1; other
    // modes show the file's range, in metres when the file carries a scale, otherwise as plain
    // numbers with the formatted height beside them.
    if (mode == FileInput::ElevationUser) {
        t.enabled = true;
        t.low = Metres(userLow);
        t.high = Metres(userHigh);
    } else if (mode == FileInput::ElevationFull) {
        t.low = f ? f(0.0f) : std::string();
        t.high = f ? f(1.0f) : std::string();
    } else if (flags & FileInput::kFlagHasElevation) {
        t.low = Metres(fileLow);
        t.high = Metres(fileHigh);
    } else {
        t.low = WithFormatted(fileLow, f);
        t.high = WithFormatted(fileHigh, f);
    }
    return t;
}

bool ParseElevation(const std::string& text, float& value) { return Tellurix::Units::ReadInUnit(text, "m", value); }

} // namespace FileInputDialogModel
