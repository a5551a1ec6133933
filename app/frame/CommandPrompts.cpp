/*
 * Looks up a command's prompt in a fixed table and splits it at the first newline into status text
 * and tooltip. CommandPrompt gives the whole string, or null for an id without an entry, and both
 * splitters accept that null.
 */
#include "app/frame/CommandPrompts.h"

#include <cstring>

#include "app/frame/CommandIds.h"
#include "app/frame/NameDialogState.h"

namespace Tellurix {

namespace {

struct PromptEntry {
    int id;
    const char* text;
};

// The search stops at the first match, so a second entry for the same id would never be found.
constexpr PromptEntry kPrompts[] = {
    {Cmd::Build, "Start the build sequence\nBuild"},
    {Cmd::BuildToDevice, "Build to Device.\nBuild to Current Device"},
    {Cmd::Randomize, "Create a new random terrain while retaining all other settings\nRandomize"},
    {Cmd::OutputManager, "Export Terrains\nExport Terrain"},
    {Cmd::Preferences, "Program Options\nPreferences"},
    {Cmd::ProjectSettings, "Extents\nWorld Extents and Resolultion"},
    {Cmd::SaveViewImage, "Save the active viewport as a bitmap file"},
    // The 3D view's toolbar. 32805 is also the main menu's Delete: the leading line break
    // leaves that no status text.
    {32805, "\nCamera orbits the terrain"},
    {32806, "\nFreely navigate the camera"},
    {32808, "\nReset the View"},
    {32840, "\nFull-detail Snapshot"},
    {32841, "\nUse detail texture"},
    {32894, "\nShow Information about this output"},
    // The explorer's toolbar (32792 keeps the document's prompt above).
    {32804, "Jump to a position\nJump To"},
    {32825, "Navigate as in the layout view\nLayout Navigation Mode"},
    {32796, "Fly over the terrain\nFlying Mode"},
    {32798, "Walk on the ground\nWalking Mode"},
    {32802, "Drive on the ground\nDriving Mode"},
    {32826, "Hover over ground and water\nHovercraft Mode"},
};

constexpr size_t kToolTipMax = 79;

} // namespace

const char* CommandPrompt(int id) {
    for (const PromptEntry& e : kPrompts)
        if (e.id == id) return e.text;
    return nullptr;
}

std::string PromptStatusText(const char* prompt) {
    if (!prompt) return {};
    const char* newline = std::strchr(prompt, '\n');
    // A leading newline gives an empty text, and a prompt without a newline, such as the one of
    // SaveViewImage, is all status text.
    return newline ? std::string(prompt, newline) : std::string(prompt);
}

std::string PromptToolTip(const char* prompt) {
    const char* newline = prompt ? std::strchr(prompt, '\n') : nullptr;
    if (!newline) return {};
    // Starts after the newline itself. CutUtf8 is declared through NameDialogState.h, which
    // includes Utf8Text.h, so that include must stay.
    return CutUtf8(newline + 1, kToolTipMax);
}

} // namespace Tellurix
