/*
 * Drives a device dialog's preset list on top of a store, by default the device type's preset
 * files. Fill asks the store for names and builds the rows; Save and Delete act through the store
 * and then fill again, so rows and saved indices stay in step. Row numbers and store indices
 * differ by one when the starting settings take row 0, and SavedIndex converts between them. The
 * file store in turn opens its library anew on each listing, and its other calls work on what that
 * listing left.
 */
#include "core/preset/PresetListModel.h"

#include <cstdio>
#include <cstring>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {

namespace {

int PresetBox(const std::string& text, const char* title, unsigned flags) {
    UIServices* ui = GetUIServices();
    // Without a user interface the flags' default answer stands in, so callers get an answer
    // either way and need no null check.
    return ui ? ui->ShowMessageBox(text.c_str(), title, flags) : DefaultMessageBoxAnswer(flags);
}

} // namespace

// ---- the device type's preset files ---------------------------------------------------------

bool PresetFileStore::List(Device* device, std::vector<std::string>& names) {
    return device && ListFolder(device, device->GetTag(), names);
}

bool PresetFileStore::ListFolder(Device* device, const char* tag, std::vector<std::string>& names) {
    AppCore* app = GetAppCore();
    const char* presets = app ? app->GetPresetsFolder() : nullptr;
    // Without a presets folder the type's folder would be made relative to the working folder.
    if (!presets || !*presets) {
        // A fresh library is not ok and has no entries, so later saves, loads and deletions are
        // refused instead of reaching the folder listed before.
        library = PresetLibrary();
        return false;
    }
    // The program's own presets, when the presets folder is another, are the library's defaults.
    const char* program = app->GetProgramFolder();
    const std::string defaults = program && *program ? std::string(program) + "presets/" : std::string();
    library.Open(device, tag, presets, defaults);
    if (!library.Scan()) return false;
    // Names go out in the order of the library's entries, because Delete and Load use the index of
    // a name as an index into those entries.
    for (const PresetFileEntry& e : library.entries) names.push_back(e.name);
    return true;
}

bool PresetFileStore::Save(Device* device, const std::string& name, std::string& error) {
    if (!device) return false;
    // The list matters only to a library without a device; one that List bound to a device writes
    // the device's whole record instead.
    return SaveInFolder(name, device->Parameters(), error);
}

bool PresetFileStore::SaveInFolder(const std::string& name, const ParameterList& source, std::string& error) {
    if (!library.ok) {
        error = "the preset folder is not there";
        return false;
    }
    PresetFileEntry entry;
    std::memcpy(entry.tag, library.tag, sizeof entry.tag);
    entry.name = name;
    if (library.SavePreset(entry, source)) return true;
    error = library.GetLastError();
    return false;
}

bool PresetFileStore::Delete(Device*, int index, std::string& error) {
    if (index < 0 || index >= static_cast<int>(library.entries.size())) return false;
    if (library.DeletePreset(library.entries[index])) return true;
    error = library.GetLastError();
    return false;
}

bool PresetFileStore::Load(Device*, int index, ParameterList& scratch, std::string& error) {
    if (!library.ok || index < 0 || index >= static_cast<int>(library.entries.size())) return false;
    if (library.LoadPreset(library.entries[index], scratch)) return true;
    error = library.GetLastError();
    return false;
}

// ---- the list -------------------------------------------------------------------------------

PresetListModel::PresetListModel(PresetStore* store, bool startingSettings)
    : store(store ? store : &files), startingSettings(startingSettings) {}

bool PresetListModel::Fill() {
    rows.clear();
    selection = -1;
    enabled = false;
    if (!IsReady()) return false;
    if (startingSettings) {
        // Retaken by the fills after Save and Delete too, so row 0 then stands for the settings at
        // that moment, not those from when the dialog opened.
        snapshot = device->Parameters();
        rows.push_back(kStartingSettings);
        selection = 0;
    }
    std::vector<std::string> names;
    enabled = store->List(device, names);
    // When listing fails, the starting settings row stays but the list is disabled.
    if (enabled) rows.insert(rows.end(), names.begin(), names.end());
    return enabled;
}

std::string PresetListModel::Caption() const {
    char text[96];
    std::snprintf(text, sizeof text, "Presets... %d saved presets available", SavedCount());
    return text;
}

PresetListModel::Outcome PresetListModel::Save(const std::string& text) {
    if (!IsReady()) return Outcome::Nothing;
    // The label of row 0 is refused as a name, also in a list without that row, since a preset
    // called so could not be told from it.
    if (text.empty() || text == kStartingSettings) {
        PresetBox(kNameMissing, kSaveErrorTitle, TX_MB_OK);
        return Outcome::Refused;
    }
    // Must come before the store's Save, which takes the settings from the device: edits still
    // pending in the dialog would be missing from the preset.
    if (commit && !commit()) return Outcome::Refused;
    std::string error;
    const bool saved = store->Save(device, text, error);
    // A name that would leave the preset folder, or a file that could not be written.
    if (!saved) PresetBox("This preset could not be saved: " + error, kSaveErrorTitle, TX_MB_OK);
    // Fills after a failure too, so the rows show what the store holds now; the selection is reset
    // with them.
    Fill();
    return saved ? Outcome::Done : Outcome::Failed;
}

PresetListModel::Outcome PresetListModel::Delete(int row) {
    if (!IsReady()) return Outcome::Nothing;
    if (row < 0) {
        PresetBox(kNotSaved, kDeletionErrorTitle, TX_MB_OK);
        return Outcome::Refused;
    }
    // With starting settings, row 0 has the saved index -1 and stops here, while row 3 is saved
    // preset 2.
    if (row >= static_cast<int>(rows.size()) || SavedIndex(row) < 0) return Outcome::Nothing;
    char question[512];
    // A very long name is cut to fit the question, which does not change what is deleted: the
    // store is given the index.
    std::snprintf(question, sizeof question, kDeleteQuestion, rows[row].c_str());
    if (PresetBox(question, kDeleteQuestionTitle, TX_MB_YESNO) != TX_IDYES) return Outcome::Declined;
    std::string error;
    const bool deleted = store->Delete(device, SavedIndex(row), error);
    Fill();
    return deleted ? Outcome::Done : Outcome::Failed;
}

PresetListModel::Outcome PresetListModel::Select(int row) {
    if (!IsReady() || row < 0 || row >= static_cast<int>(rows.size())) return Outcome::Nothing;
    if (SavedIndex(row) < 0) {
        ApplyByName(snapshot, device->Parameters());
        return Outcome::Done;
    }
    // Emptied first, so that a preset that goes straight into the device does not leave an earlier
    // preset's list in Scratch.
    scratch = ParameterList();
    std::string error;
    return store->Load(device, SavedIndex(row), scratch, error) ? Outcome::Done : Outcome::Failed;
}

void PresetListModel::ApplyByName(const ParameterList& source, ParameterList& target) {
    for (Parameter& p : target.parameters) {
        if (p.type == PT_BUTTON) continue;
        // Matching by name instead of position keeps the values right when the two lists differ in
        // order or length; a parameter without a namesake keeps its value.
        const int i = source.IndexOf(p.GetName());
        if (i < 0) continue;
        const Parameter& from = *source.GetParameter(i);
        if (from.type == PT_BUTTON) continue;
        p.value = from.value;
        // The text is set separately from the value, and only when both sides are text parameters.
        if (p.type == PT_TEXT && from.type == PT_TEXT) p.SetText(from.GetText());
        // The range is the target's own, so a value of 12 from the source ends as 10 where the
        // target allows 0 .. 10.
        p.Clamp();
    }
}

} // namespace Tellurix
