#pragma once
// The project settings pages without their windows: each edits the document's main world at
// once (as the views should follow while the sheet is open) and reports through the sheet's
// page interface whether it changed anything, so that Cancel can restore.
#include <algorithm>
#include <string>
#include <vector>

#include "app/doc/ProjectSettings.h"
#include "core/world/ExtentRecords.h"

namespace Tellurix {

class CTellurixDoc;

// The extent list that the extents page and the tiles page both carry: one name per extent,
// the active one selected.
class ExtentListPage : public ProjectSettingsPage {
public:
    static constexpr size_t kNameLength = 31;
    static constexpr const char* kDeleteRefused = "You cannot delete the primary render extents!";
    static constexpr const char* kDeleteRefusedTitle = "Render Extents Deletion Error";

    // `world`: the main world, as the edit the sheet runs in hands it out.
    ExtentListPage(CTellurixDoc& doc, DeviceWorld& world) : doc(doc), world(world) {}
    bool Changed() const override { return changed; }

    std::vector<std::string> Names() const;
    int ActiveIndex() const;
    void Select(int index);
    // The up-down control: index = active − step, clamped.
    void Step(int step);
    void RenameActive(const std::string& text);
    // A copy of the active extent with its tiled-build data, named, appended and made active.
    void AddExtent(const std::string& name);
    // The name the new-extent dialog starts with.
    std::string NewExtentName() const;
    // False (and the message box) for the primary extent or no selection.
    bool DeleteExtent(int selected);
    // The page shown again (the other page may have changed the list): its values from the world.
    virtual void Reload() = 0;

protected:
    // Another extent became active: the page's values, hint 14, previews refreshed.
    void Activate();
    CTellurixDoc& doc;
    DeviceWorld& world;
    bool changed = false;
};

// The extents and resolution page (dialog 213).
class WorldExtentsPage : public ExtentListPage {
public:
    static constexpr float kMinimumSize = 0.0125f;       // typed widths and heights
    static constexpr float kMinimumExtent = Tellurix::kMinExtentSide;   // any rectangle
    static constexpr int kMinimumPower = 5, kMaximumPower = 14;
    static constexpr int kMinimumCustom = Tellurix::kMinExtentResolution;
    static constexpr int kMaximumCustom = Tellurix::kMaxExtentResolution;
    static_assert(kMaximumCustom == (1 << kMaximumPower) + 1);
    // Coordinate edits by id.
    enum Edit { X0 = 1023, Y0 = 1026, X1 = 1027, Y1 = 1028, Width = 1021, Height = 1031 };

    WorldExtentsPage(CTellurixDoc& doc, DeviceWorld& world, bool saveMemory);

    bool SaveMemory() const override { return saveMemory; }
    void Reload() override;

    // The coordinate edits.
    std::string EditText(Edit edit) const;
    void SetEditText(Edit edit, const std::string& text);
    bool Locked() const;
    void ToggleLock(int selected);

    // Resolution.
    int Resolution() const;
    int SliderPosition() const;
    bool PlusOne() const { return plusOne; }
    bool Custom() const { return custom; }
    void SetSliderPosition(int position);
    void SetPlusOne(bool on);
    void SetCustom(bool on);
    // An integer from kMinimumCustom to kMaximumCustom; any other text is refused with the
    // range and changes nothing.
    void SetCustomText(const std::string& text);

    bool NonSquare() const;
    void SetNonSquare(bool on);
    bool IntegerRatios() const;
    void SetIntegerRatios(bool on);
    void SetSaveMemory(bool on);
    bool Merge() const;
    void SetMerge(bool on);

    std::string ResolutionText() const;   // "%d x %d"
    std::string DetailText() const;       // "%.3f m/pixel"
    std::string HeightfieldText() const;  // "%u MB" / "%u kB"
    std::string EstimateText() const;     // "%u MB"

private:
    void Refresh();
    void StoreRectangle();
    void CellCounts(int64_t& cx, int64_t& cy) const;

    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    bool plusOne = false;
    bool custom = false;
    bool saveMemory = false;
};

// The tiles page (dialog 249): the active extent's tiled-build settings.
class WorldTilesPage : public ExtentListPage {
public:
    static constexpr int32_t kOptionCustomResolution = 0x08;
    static constexpr int32_t kOptionCustomCount = 0x10;
    static constexpr int kMinimumPower = 5, kMaximumPower = 12;
    static constexpr int kMinimumCount = 2, kMaximumCount = 64;
    static constexpr int kMaximumCustomCount = Tellurix::kMaxTilesPerSide;
    static constexpr int kMinimumResolution = Tellurix::kMinExtentResolution;
    static constexpr int kMaximumResolution = WorldExtentsPage::kMaximumCustom;
    static constexpr const char* kResolutionWarning =
        "Please note: Using a resolution that is not a power-of-two size (256, 512, ...) may lead to unusual "
        "behavior with some devices.";
    static constexpr const char* kResolutionWarningTitle = "Resolution Warning";

    WorldTilesPage(CTellurixDoc& doc, DeviceWorld& world);
    void Reload() override {}

    TiledBuildData& Data();
    const TiledBuildData& Data() const;
    bool Option(int32_t bit) const { return (Data().options & bit) != 0; }
    // Check 1039: every tile is built (the selected-only bit clear).
    bool AllTiles() const { return !Option(TiledCommonData::kOptionSelectedOnly); }
    void SetAllTiles(bool on);
    void SetOption(int32_t bit, bool on);   // padding, merge, partial edges
    void SetSharedEdges(bool on);
    void SetFlipY(bool on);
    void SetForceSquare(bool on);   // check 1063: squareTiles 0

    int ResolutionPosition() const;
    int CountPosition() const { return std::clamp(int(Data().tilesX), kMinimumCount, kMaximumCount); }
    int BlendPosition() const { return std::clamp(5 - int(Data().blend), 0, 5); }
    void SetResolutionPosition(int position);
    void SetCountPosition(int position);
    void SetBlendPosition(int position);
    // Turning the custom resolution on shows the resolution warning.
    void SetCustomResolution(bool on);
    void SetCustomCount(bool on);
    // Read with "%d" while custom; no number: unchanged.
    void SetCustomResolutionText(const std::string& text);
    void SetCustomCountText(const std::string& text);
    // "%d,%d" of a corner, numbered from the first tile numbers; the selection becomes the
    // rectangle from it to the current selection's other corner. Only while tiles are chosen.
    void SetLowerLeftText(const std::string& text);
    void SetUpperRightText(const std::string& text);
    void SetFirstNumberText(bool y, const std::string& text);
    // Characters that cannot stand in a file name are removed; at most 31 are kept.
    void SetNamingText(const std::string& text);
    // The tile picker or the big tile chooser changed the selection.
    void SelectionEdited() { changed = true; }
    // A selection of another grid than the tile counts (a new extent's empty one) takes the
    // counts, so that the pickers show and edit the whole grid; no change of the settings.
    void FitSelectionToCounts();

    std::string TileCellsText() const;    // "%d x %d"
    std::string CountText() const;        // "%d x %d"
    std::string BlendText() const;        // "%d%%"
    std::string FinalText() const;        // "%d x %d, %.0fMB"
    std::string DetailText() const;       // "%.3f meters/pixel"
    std::string EstimateText() const;     // "%.1f MB"
    std::string LowerLeftText() const;    // "%d, %d" or "(all)"
    std::string UpperRightText() const;
    // "file" + the naming string expanded + ".bmp", from the stored string or a typed one.
    std::string ExampleName() const;
    std::string ExampleName(const std::string& naming) const;

private:
    void SetCorner(const std::string& text, bool lowerLeft);
    void TileCells(int64_t& tw, int64_t& th) const;
};

// The scale, units and paths page (dialog 250).
class WorldScalePage : public ProjectSettingsPage {
public:
    static constexpr float kMinimumSpan = 0.001f;
    static constexpr float kLowest = -50.0f, kHighest = 100.0f;
    static constexpr int kSliderMaximum = 150;
    static constexpr float kSliderScale = 75.0f;
    static constexpr const char* kFolderTitle = "Choose a folder that all relative paths will be based from";

    // `worldFolder`: the world file's folder, or the documents folder for a world without one;
    // `world`: the main world, as the edit the sheet runs in hands it out.
    WorldScalePage(CTellurixDoc& doc, DeviceWorld& world, std::string worldFolder);

    bool Changed() const override { return changed; }
    bool UseWorldFileFolder() const override { return useWorldLocation; }
    std::string FolderText() const override { return folder; }

    std::string MaximumText() const;
    std::string BaseText() const;
    int SliderPosition() const;
    void SetSliderPosition(int position);
    void SetMaximumText(const std::string& text);
    void SetBaseText(const std::string& text);
    void SetMetres(bool on);
    void SetUnit(int unit);   // 0 world units, 1 kilometres

    void SetAuthor(const std::string& text);
    void SetDescription(const std::string& text);
    void SetShowInfo(bool on);

    // A folder chosen in the browser: it ends with '/', and the world location is left.
    void ChooseFolder(const std::string& chosen);
    void SetFolderText(const std::string& text);
    void SetUseWorldLocation(bool on);
    bool FolderEditEnabled() const { return !useWorldLocation; }
    // "(%s)" of the world folder while the world location is used, else the folder.
    std::string FolderEditText() const;

private:
    // A typed height whole (a distance in the world's units, plain numbers metres in a
    // kilometre world); false when refused, the user told why.
    bool ReadElevation(const std::string& text, float& value) const;
    void ScaleChanged(bool rebuildRamps);

    CTellurixDoc& doc;
    DeviceWorld& world;
    std::string worldFolder;
    std::string folder;
    bool useWorldLocation = true;
    bool changed = false;
};

} // namespace Tellurix
