#pragma once
// What the macro library dialogs show, without windows: the rows of their folder trees, the
// paths and folder texts made from tree items, the preview of a macro file and the 32 x 32
// icon the documentation dialog edits.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "buildengine/macro/DeviceFile.h"

class Bitmap;
class Device;

namespace Tellurix {

// One item of a library tree, in the order the tree is filled (a parent before its children).
struct LibraryTreeRow {
    std::string text;           // folder name, or macro name without ".dev"
    bool folder = false;        // shown bold and expanded
    int parent = -1;            // row index of the parent, -1 under the tree's root
    std::string relativePath;   // files: the path after the macros folder
    bool checked = false;       // files: in the document's macro library
};

// The rows of `root`'s subtree: each folder's subfolders first, then its files (none when
// `foldersOnly`). `inLibrary` tells which relative paths start checked.
std::vector<LibraryTreeRow> LibraryTreeRows(const LibraryNode& root, bool foldersOnly,
                                            const std::function<bool(const std::string&)>& inLibrary = {});

// The texts of a row and its ancestors, outermost first.
std::vector<std::string> LibraryRowTexts(const std::vector<LibraryTreeRow>& rows, int row);

// The save dialog's answer for a folder given by its texts below the root: "/" for the root
// itself, else each name followed by "/".
std::string LibrarySubfolderText(const std::vector<std::string>& namesBelowRoot);

// The macro file of a tree item: the library folder, each ancestor's text and "/", the item's
// text and ".dev".
std::string LibraryItemFilePath(const std::string& libraryFolder, const std::vector<std::string>& ancestors,
                                const std::string& text);

// The load dialog's preview: owns the macro read from the selected file until it is taken.
class MacroPreview {
public:
    static constexpr const char* kNoMacroName = "(No Macro Selected)";
    static constexpr const char* kLoadError = "There was an unknown error loading this macro.";
    static constexpr const char* kSelectFirst = "Please select a valid macro device first.";

    MacroPreview() = default;
    MacroPreview(const MacroPreview&) = delete;
    MacroPreview& operator=(const MacroPreview&) = delete;
    ~MacroPreview() { Clear(); }

    // Deletes the macro previewed; the texts show no macro.
    void Clear();
    // Clears, then reads the file. False (texts showing the error, `why` its reason) when no
    // device came back.
    bool Load(const std::string& path, const std::string& name);
    // Hands the macro to the caller (null when none); the preview is then empty.
    Device* Take();

    Device* GetDevice() const { return device; }
    // The icon's 4096 bytes (all zero without a macro or icon).
    const std::vector<uint8_t>& Icon() const { return icon; }

    std::string name = kNoMacroName;
    std::string author;
    std::string description;
    std::string version;
    std::string why;

private:
    Device* device = nullptr;
    std::vector<uint8_t> icon = std::vector<uint8_t>(4096, 0);
};

// ---- the macro's icon: 32 x 32 pixels of four bytes (blue, green, red, unused) ----
constexpr int kMacroIconSide = 32;
constexpr size_t kMacroIconBytes = size_t(kMacroIconSide) * kMacroIconSide * 4;

// The stored icon's pixels: a 32-bit bitmap's first 4096 bytes (zeros past its data or for
// another pixel format).
std::vector<uint8_t> MacroIconPixels(const Bitmap& icon);
// Clears the bitmap and makes it again as a 32 x 32 32-bit bitmap holding the pixels.
void StoreMacroIcon(Bitmap& icon, const std::vector<uint8_t>& pixels);

// The stock icons: a strip of seven 32 x 32 images side by side (224 x 32), pixels as 32-bit
// words 0x..RRGGBB in rows from the top; magenta (0xFF00FF) is transparent.
constexpr int kStockIconCount = 7;
constexpr uint32_t kStockIconTransparent = 0xFF00FF;
// Draws stock image `index` over the pixels; its transparent parts keep them. An index
// outside the strip changes nothing.
void DrawStockIconOver(std::vector<uint8_t>& pixels, const std::vector<uint32_t>& strip, int index);

} // namespace Tellurix
