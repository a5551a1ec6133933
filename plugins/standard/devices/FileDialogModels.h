#pragma once
// The values behind the file devices' dialogs (Height Output and File Input): positions,
// sizes, texts and enable rules, over plain values so that they work without a window.
#include <cstdint>
#include <functional>
#include <string>

namespace FileOutputDialogModel {
// Whether a typed or chosen name fits the device's name field (with its zero); a name that
// does not is refused, never cut.
bool NameFits(const std::string& name);
// The name with the format's extension (unchanged for formats without one).
std::string NameForFormat(const std::string& name, int format);
// The version number after OK: back to 2 when the format changed.
int32_t VersionAfterOk(int oldFormat, int newFormat, int32_t version);
} // namespace FileOutputDialogModel

namespace FileInputDialogModel {
inline constexpr float kMinSize = 0.05f;
inline constexpr float kMaxSize = 64.0f;
inline constexpr float kSpinStep = 0.125f;
inline constexpr int kQuickScalingMin = 1;
inline constexpr int kQuickScalingMax = 63;
inline constexpr int kBlendingMax = 16;
extern const char* const kLoadFilter;

// A typed Width or Height in the parameters' range (NaN to the smallest).
float ClampSize(float value);
// Quick Scaling position of a Width (clamped first) and the size at a position.
int QuickScalingPosition(float width);
float SizeAtPosition(int position);
// Edge Blending position of a Transition and back.
int BlendingPosition(float transition);
float TransitionAtPosition(int position);

struct Size {
    float width = 1.0f;
    float height = 1.0f;
};
// Width and Height from a Quick Scaling position; with aspect preserved and a file, the
// file's larger side takes the size.
Size SizeFromQuickScaling(int position, bool preserveAspect, int fileWidth, int fileHeight);
// A typed Width (or Height), clamped, and the other side by the file's aspect when preserved.
Size SizeFromTypedWidth(float width, float currentHeight, bool preserveAspect, int fileWidth, int fileHeight);
Size SizeFromTypedHeight(float height, float currentWidth, bool preserveAspect, int fileWidth, int fileHeight);
// The origin coordinate after a spin step of `delta`.
float SpinCoordinate(float coordinate, int delta);

// Width, Height and Quick Scaling are disabled when the file's scale is used and present.
bool SizeEnabled(uint32_t flags);
const char* ScaleNotice(uint32_t flags);
// "Original size: %d by %d", "Error reading input file" (with ": " and the reader's reason
// when there is one) or "".
std::string FileDetails(bool hasPacket, int width, int height, bool hasName, const std::string& reason = "",
                        uint64_t voidCells = 0, const std::string& voidValue = "");
// "30 void cells (NoData -9999) take the lowest valid height".
std::string VoidText(uint64_t voidCells, const std::string& voidValue);
// "Error while reading input file (name)", with ": " and the reader's reason when there is one.
std::string ReadErrorText(const std::string& name, const std::string& reason = "");
// Whether a name fits the device's 256-byte field.
bool NameFits(const std::string& name);

struct ElevationTexts {
    std::string low;
    std::string high;
    bool enabled = false;
};
using ElevationFormatter = std::function<std::string(float)>;
ElevationTexts ElevationTextsFor(int mode, uint32_t flags, float userLow, float userHigh, float fileLow, float fileHigh,
                                 const ElevationFormatter& formatElevation);
// A height in metres as the box shows it ("12.50m"), read whole; false for any other text.
bool ParseElevation(const std::string& text, float& value);
} // namespace FileInputDialogModel
