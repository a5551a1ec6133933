/*
 * Builds the data behind the macro library dialogs. A library tree is flattened depth first into
 * rows that refer to their parent by index, and walking those indices back up gives the texts from
 * which folder and file paths are joined. The preview owns at most one loaded device, which is
 * deleted by the next load or by clearing unless the caller takes it first. The icon functions
 * move pixels between a bitmap and a plain 4096-byte buffer.
 */
#include "buildengine/macro/MacroLibraryModel.h"

#include <algorithm>
#include <cstring>

#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroDev.h"
#include "core/image/Bitmap.h"

namespace Tellurix {

namespace {

void AddLibraryRows(const LibraryNode& node, int parent, bool foldersOnly,
                    const std::function<bool(const std::string&)>& inLibrary, std::vector<LibraryTreeRow>& rows) {
    // Rows follow the order of `children`; nothing is sorted here.
    for (const LibraryNode& child : node.children) {
        if (!child.folder && foldersOnly) continue;
        LibraryTreeRow row;
        row.text = child.name;
        row.folder = child.folder;
        row.parent = parent;
        if (!child.folder) {
            row.relativePath = child.relativePath;
            // An empty `inLibrary` leaves the row unchecked; calling it would throw.
            row.checked = inLibrary && inLibrary(child.relativePath);
        }
        rows.push_back(std::move(row));
        // The folder's row was just pushed, so its index is size - 1. An index stays valid when
        // the recursion makes the vector reallocate, where a reference would not.
        if (child.folder) AddLibraryRows(child, int(rows.size()) - 1, foldersOnly, inLibrary, rows);
    }
}

} // namespace

std::vector<LibraryTreeRow> LibraryTreeRows(const LibraryNode& root, bool foldersOnly,
                                            const std::function<bool(const std::string&)>& inLibrary) {
    std::vector<LibraryTreeRow> rows;
    AddLibraryRows(root, -1, foldersOnly, inLibrary, rows);
    return rows;
}

std::vector<std::string> LibraryRowTexts(const std::vector<LibraryTreeRow>& rows, int row) {
    std::vector<std::string> texts;
    // Parents come before their children, so the walk up always ends.
    for (int r = row; r >= 0 && r < int(rows.size());) {
        texts.push_back(rows[size_t(r)].text);
        const int parent = rows[size_t(r)].parent;
        // With rows A (parent -1), B (parent 0) and x (parent 1), row 2 collects x, B, A, which
        // the reverse turns into A, B, x.
        r = parent < r ? parent : -1;
    }
    std::reverse(texts.begin(), texts.end());
    return texts;
}

std::string LibrarySubfolderText(const std::vector<std::string>& namesBelowRoot) {
    if (namesBelowRoot.empty()) return "/";
    std::string folder;
    for (const std::string& name : namesBelowRoot) folder += name + "/";
    return folder;
}

std::string LibraryItemFilePath(const std::string& libraryFolder, const std::vector<std::string>& ancestors,
                                const std::string& text) {
    // No separator is added after `libraryFolder`, so it must bring its own: "macros/", {"fx"} and
    // "blur" give "macros/fx/blur.dev".
    std::string path = libraryFolder;
    for (const std::string& name : ancestors) path += name + "/";
    return path + text + ".dev";
}

// ---- preview ----

void MacroPreview::Clear() {
    if (device) device->DeleteSelf();
    device = nullptr;
    name = kNoMacroName;
    author.clear();
    description.clear();
    version.clear();
    why.clear();
    std::fill(icon.begin(), icon.end(), uint8_t(0));
}

bool MacroPreview::Load(const std::string& path, const std::string& itemName) {
    // The previous device goes first, so a failed load leaves none behind.
    Clear();
    name = itemName;
    int fileVersion = 0;
    uint8_t flags = 0;
    device = LoadDeviceFile(path, &fileVersion, &flags, &why);
    if (!device) {
        description = kLoadError;
        return false;
    }
    // A device that is not a macro, or a macro without a help device, still counts as loaded; its
    // author, description and icon stay blank.
    if (auto* macro = dynamic_cast<MacroDev*>(device))
        if (MacroHelp* help = macro->GetHelpDevice()) {
            author = help->author;
            description = help->description;
            icon = MacroIconPixels(help->icon);
        }
    version = DeviceFileVersionText(fileVersion, flags);
    return true;
}

Device* MacroPreview::Take() {
    Device* taken = device;
    // Dropped before Clear, which would otherwise delete the device being handed over.
    device = nullptr;
    Clear();
    return taken;
}

// ---- icon ----

std::vector<uint8_t> MacroIconPixels(const Bitmap& icon) {
    std::vector<uint8_t> pixels(kMacroIconBytes, 0);
    // The size is tested as positive before the cast, since a negative one would become huge as
    // size_t.
    if (icon.data && icon.format == Bitmap::Format32 && icon.dataSize > 0)
        std::memcpy(pixels.data(), icon.data, std::min(size_t(icon.dataSize), kMacroIconBytes));
    return pixels;
}

void StoreMacroIcon(Bitmap& icon, const std::vector<uint8_t>& pixels) {
    icon.Clear();
    icon.Create(kMacroIconSide, kMacroIconSide);
    if (icon.data) std::memcpy(icon.data, pixels.data(), std::min(pixels.size(), size_t(icon.dataSize)));
}

void DrawStockIconOver(std::vector<uint8_t>& pixels, const std::vector<uint32_t>& strip, int index) {
    constexpr int side = kMacroIconSide;
    const size_t stripWidth = size_t(side) * kStockIconCount;
    if (index < 0 || index >= kStockIconCount || strip.size() < stripWidth * side || pixels.size() < kMacroIconBytes)
        return;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Image 2, x 3, y 1 reads word 1 * 224 + 2 * 32 + 3 = 291. The mask drops the top byte
            // so that it cannot spoil the transparency test.
            const uint32_t c = strip[size_t(y) * stripWidth + size_t(index) * side + size_t(x)] & 0xFFFFFFu;
            if (c == kStockIconTransparent) continue;
            // The same pixel lies at byte (32 + 3) * 4 = 140; its fourth byte is left as it was.
            uint8_t* p = pixels.data() + (size_t(y) * side + size_t(x)) * 4;
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
        }
}

} // namespace Tellurix
