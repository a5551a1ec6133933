/*
 * Ties command ids to the document's methods: one call fills the caller's table with small
 * handlers, and each command run later goes straight to the document. The handlers hold a plain
 * pointer and own nothing, so the document must outlive their use.
 */
#include "app/doc/DocumentCommandTable.h"

#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"

namespace Tellurix {

void AddDocumentCommands(CommandTable& table, CTellurixDoc& doc, std::function<bool()> shiftHeld) {
    CTellurixDoc* d = &doc;
    table.On(Cmd::FileOpen, [d](int) { d->OnFileOpen(); });
    table.On(Cmd::OpenExample, [d](int) { d->OnOpenExample(); });
    table.On(Cmd::FileSave, [d](int) { d->OnFileSave(); });
    table.On(Cmd::FileSaveAs, [d](int) { d->OnFileSaveAs(); });
    table.On(Cmd::ImportDevices, [d](int) { d->ImportDevices(); });
    // The key is read when the command runs, not here. An empty `shiftHeld` counts as Shift up, so
    // OnRandomize asks its question; calling it unchecked would throw.
    table.On(Cmd::Randomize, [d, shiftHeld](int) { d->OnRandomize(shiftHeld && shiftHeld()); });
    table.On(Cmd::ColorTable, [d](int) { d->OnColorTable(); });
    table.On(Cmd::TogglePreviewType, [d](int) { d->OnTogglePreviewType(); });
    table.On(Cmd::ToggleParamPorts, [d](int) { d->OnToggleParamPorts(); });
    table.On(Cmd::RunScript, [d](int) { d->OnRunScript(); });
    table.On(Cmd::SaveToLibrary, [d](int) { d->OnSaveToLibrary(); });
    table.On(Cmd::OutputManager, [d](int) { d->OnOutputManager(); });
    table.On(Cmd::CopyHeightfield, [d](int) { d->OnCopyHeightfield(); });
    table.On(Cmd::Preferences, [d](int) { d->OnPreferences(); });
    table.On(Cmd::ProjectSettings, [d](int) { d->OnProjectSettings(); });
    // One handler serves the whole range, so it passes the id on to tell the sessions apart.
    table.OnRange(Cmd::RecentSessionFirst, Cmd::RecentSessionLast, [d](int id) { d->OnRecentSession(id); });
    table.On(Cmd::Build, [d](int) { d->OnBuild(); });
    table.On(Cmd::BuildToDevice, [d](int) { d->OnBuildToDevice(); });
    table.On(Cmd::TiledBuild, [d](int) { d->OnTiledBuild(); });
    const CommandTable::Update disabled = [](int, CommandState& s) { s.enabled = false; };
    // 32852 equals OpenWorldTab and gets the disabling update; an id matching neither test gets an
    // empty one.
    for (int id : Cmd::DocumentNoOps)
        table.On(id, [](int) {}, id == Cmd::FileClose || id == Cmd::OpenWorldTab ? disabled : CommandTable::Update{});
}

} // namespace Tellurix
