#pragma once
// The project settings pages without their windows: each edits the document's main world at
// once (as the views should follow while the sheet is open) and reports through the sheet's
// page interface whether it changed anything, so that Cancel can restore.
#include <string>
#include <vector>

#include "app/doc/ProjectSettings.h"

namespace Tellurix {

class CTellurixDoc;

// The extents and resolution page (dialog 213).
class WorldExtentsPage : public ProjectSettingsPage {
public:
    static constexpr float kMinimumSize = 0.0125f;       // typed widths and heights
    static constexpr float kMinimumExtent = 0.000125f;   // any rectangle
    static constexpr int kMinimumPower = 5, kMaximumPower = 14;
    static constexpr int kMinimumCustom = 8;
    static constexpr int kMaximumCustom = (1 << kMaximumPower) + 1;
    static constexpr size_t kNameLength = 31;
    static constexpr const char* kDeleteRefused = "You cannot delete the primary render extents!";
    static constexpr const char* kDeleteRefusedTitle = "Render Extents Deletion Error";
    // Coordinate edits by id.
    enum Edit { X0 = 1023, Y0 = 1026, X1 = 1027, Y1 = 1028, Width = 1021, Height = 1031 };

    WorldExtentsPage(CTellurixDoc& doc, bool saveMemory);

    bool Changed() const override { return changed; }
    bool SaveMemory() const override { return saveMemory; }

    // The list: one name per extent; the active index.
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
    // The page shown again: the list and the controls from the world.
    void Reload();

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
    // Read with "%d" (capped at kMaximumCustom, at least kMinimumCustom); no number: unchanged.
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
    void Activate();
    void StoreRectangle();
    void CellCounts(int64_t& cx, int64_t& cy) const;

    CTellurixDoc& doc;
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    bool plusOne = false;
    bool custom = false;
    bool saveMemory = false;
    bool changed = false;
};

// The scale, units and paths page (dialog 250).
class WorldScalePage : public ProjectSettingsPage {
public:
    static constexpr float kMinimumSpan = 0.001f;
    static constexpr float kLowest = -50.0f, kHighest = 100.0f;
    static constexpr int kSliderMaximum = 150;
    static constexpr float kSliderScale = 75.0f;
    static constexpr const char* kFolderTitle = "Choose a folder that all relative paths will be based from";

    // `worldFolder`: the world file's folder, or the documents folder for a world without one.
    WorldScalePage(CTellurixDoc& doc, std::string worldFolder);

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
    float ReadElevation(const std::string& text) const;
    void ScaleChanged(bool rebuildRamps);

    CTellurixDoc& doc;
    std::string worldFolder;
    std::string folder;
    bool useWorldLocation = true;
    bool changed = false;
};

} // namespace Tellurix
