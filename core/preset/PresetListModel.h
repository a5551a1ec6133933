#pragma once
// The preset list of a device dialog, without windows: the rows of its combo box, the group
// caption, and what Save, Del and a selection do, with their messages. The preset control and
// the parameter dialogs each hold one and forward their controls to it; a dialog that differs
// (how a selection reaches the rows, where a macro keeps its presets) adds only that.
#include <functional>
#include <string>
#include <vector>

#include "core/device/ParameterList.h"
#include "core/preset/PresetLibrary.h"

class Device;

namespace Tellurix {

// Where the saved presets of a list live. Indices count the saved presets only, from 0. The
// device is the list's bound device: never null for a store that needs one.
class PresetStore {
public:
    virtual ~PresetStore() = default;
    // False for a store of presets that belong to no device (the list then runs unbound).
    virtual bool NeedsDevice() const { return true; }
    // The names in the store's order; false when they cannot be listed.
    virtual bool List(Device* device, std::vector<std::string>& names) = 0;
    // Saves the current settings under the name; false with the reason.
    virtual bool Save(Device* device, const std::string& name, std::string& error) = 0;
    virtual bool Delete(Device* device, int index, std::string& error) = 0;
    // Puts the preset into the device, or into `scratch` when the preset holds only a
    // parameter list; false with the reason.
    virtual bool Load(Device* device, int index, ParameterList& scratch, std::string& error) = 0;
};

// The device type's ".pre" files in its folder under the presets folder, the device bound:
// saves are whole device records, loads keep the device's id and place.
class PresetFileStore : public PresetStore {
public:
    bool List(Device* device, std::vector<std::string>& names) override;
    bool Save(Device* device, const std::string& name, std::string& error) override;
    bool Delete(Device* device, int index, std::string& error) override;
    bool Load(Device* device, int index, ParameterList& scratch, std::string& error) override;

    PresetLibrary library;

protected:
    // Opens the library on the tag's folder under the presets folder (bound to `device`, which
    // may be null) and lists it; false without a presets folder or when it cannot be read.
    bool ListFolder(Device* device, const char* tag, std::vector<std::string>& names);
    // Writes the preset of that name into the listed folder; false with the reason.
    bool SaveInFolder(const std::string& name, const ParameterList& source, std::string& error);
};

class PresetListModel {
public:
    static constexpr const char* kStartingSettings = "(Starting Settings)";
    static constexpr const char* kNameMissing = "You must give this preset a name before you can save";
    static constexpr const char* kSaveErrorTitle = "Save Error";
    static constexpr const char* kNotSaved = "This preset cannot be deleted, because it has not yet been saved.";
    static constexpr const char* kDeletionErrorTitle = "Deletion Error";
    static constexpr const char* kDeleteQuestion = "Are you SURE you want to delete the preset: %s";
    static constexpr const char* kDeleteQuestionTitle = "Deletion Confirmation";

    enum class Outcome {
        Nothing,    // nothing to do for this row
        Refused,    // a message said why; nothing changed
        Declined,   // the user answered No
        Failed,     // the store could not do it (a failed save was reported)
        Done,
    };

    // `store` null: the device type's preset files. With `startingSettings`, row 0 is
    // "(Starting Settings)", whose snapshot each fill retakes (that needs a device). A store
    // that needs no device runs without one.
    explicit PresetListModel(PresetStore* store = nullptr, bool startingSettings = true);

    void SetDevice(Device* device) { this->device = device; }
    Device* GetDevice() const { return device; }

    // Refills the rows (the snapshot first) and selects row 0 when it is the starting
    // settings, nothing otherwise. False when the presets cannot be listed: the list and its
    // buttons are then disabled.
    bool Fill();
    const std::vector<std::string>& Rows() const { return rows; }
    int Selection() const { return selection; }
    bool IsEnabled() const { return enabled; }
    bool HasStartingSettings() const { return startingSettings; }
    // A device is bound, or the store needs none.
    bool IsReady() const { return device || (!store->NeedsDevice() && !startingSettings); }
    // 0 while nothing is listed (no device, or not filled yet).
    int SavedCount() const {
        return rows.empty() ? 0 : static_cast<int>(rows.size()) - (startingSettings ? 1 : 0);
    }
    // "Presets... %d saved presets available".
    std::string Caption() const;
    const ParameterList& StartingSettings() const { return snapshot; }
    // What the last selection loaded of a preset that holds only a parameter list.
    const ParameterList& Scratch() const { return scratch; }

    // What a dialog shows and has not yet put into the device (text typed and not yet left)
    // goes in first: every save runs it after the name guard. False (the user told why) saves
    // nothing.
    void SetCommit(std::function<bool()> commit) { this->commit = std::move(commit); }
    // Save with the combo box's text: the name guard, the dialog's pending edits, the store, a
    // report when the store refuses or fails, then a fill.
    Outcome Save(const std::string& text);
    // Del with the selected row, -1 when the edit field holds typed text: the deletion error,
    // nothing for the starting settings, else the question and on Yes the store and a fill.
    Outcome Delete(int row);
    // A selection: the starting settings go back into the device (by name); a saved preset is
    // loaded through the store. -1 does nothing.
    Outcome Select(int row);

    // Each parameter of `target` with a namesake in `source` (its first, exact match) takes its
    // value, a text parameter its text too; buttons are skipped and values clamped.
    static void ApplyByName(const ParameterList& source, ParameterList& target);

private:
    int SavedIndex(int row) const { return row - (startingSettings ? 1 : 0); }

    PresetFileStore files;
    PresetStore* store;
    bool startingSettings;
    Device* device = nullptr;
    std::vector<std::string> rows;
    int selection = -1;
    bool enabled = false;
    ParameterList snapshot;
    ParameterList scratch;
    std::function<bool()> commit;
};

} // namespace Tellurix
