#pragma once
// What the document asks of the window layer: its main frame, the graph editor and layout
// views, and the dialogs its commands open. The window layer implements and fills these; a
// headless run has none of them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/doc/ProjectSettings.h"
#include "app/prefs/PreferencesSheet.h"
#include "buildengine/macro/DeviceFile.h"
#include "core/device/Port.h"

class Device;
class DeviceWorld;

namespace Tellurix {

class CTellurixDoc;

// The graph editor view's part of the world file's view block.
class GraphEditorView {
public:
    virtual IntPoint GetOrigin() const = 0;
    virtual void SetOrigin(IntPoint origin) = 0;
    virtual float GetZoom() const = 0;
    virtual void SetZoom(float zoom) = 0;
    // The size of the drawing area in pixels.
    virtual IntPoint GetDrawingSize() const = 0;
    // The graph editor's selection becomes these devices.
    virtual void SelectDevices(const std::vector<Device*>& devices) = 0;
    // The graph editor's selection, the primary device first.
    virtual std::vector<Device*> SelectedDevices() const { return {}; }
protected:
    virtual ~GraphEditorView() = default;
};

// What the document asks of the layout view (a placeholder view has none).
class LayoutViewOperations {
public:
    // Resets the current edit operation, rebuilds the handle lists and shows the view's hint.
    virtual void ResetEditState() = 0;
    virtual float GetZoom() const = 0;
    // Starts moving the camera to the world coordinate at that zoom.
    virtual void MoveCameraTo(FloatPoint target, float zoom) = 0;
    // The device becomes the edited layout.
    virtual void SelectLayout(Device* device) = 0;
protected:
    virtual ~LayoutViewOperations() = default;
};

// What the document asks of its main frame. Without a frame (headless runs) these steps are
// skipped.
class DocumentFrame {
public:
    // Shows the view of that kind in the right pane (1 graph editor ... 5 explorer).
    virtual void ShowView(int kind) = 0;
    virtual void NoteRecentDevice(const char* tag) = 0;
    virtual void ShowDeviceInLayout(Device* device) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // The open-file dialog: true and the chosen path on OK.
    virtual bool ChooseOpenFile(const char* defaultExtension, const char* fileName, const char* filter,
                                std::string& chosen) = 0;
    // The graph editor view, or null while there is none.
    virtual GraphEditorView* GetGraphEditor() = 0;
    // Whether the view of that kind exists (a view that could not be made has none).
    virtual bool HasViewWindow(int /*kind*/) { return false; }
    // A text in a status bar pane, by pane id (1 memory, 129 view name, 2 messages).
    virtual void SetStatusText(int /*pane*/, const std::string& /*text*/) {}
    // A world file opened or saved goes to the front of the recent-file list.
    virtual void AddRecentFile(const std::string& /*path*/) {}
    // Redraws the graph editor view (after a display switch changed).
    virtual void RepaintGraphEditor() {}
    // The kind shown in the right pane (0: none known).
    virtual int CurrentViewKind() { return 0; }
    // The shown view of a graphical kind (2, 3, 5) saves itself as an image.
    virtual void SaveViewImage(int /*kind*/) {}
    // The layout view's operations, or null while there is none.
    virtual LayoutViewOperations* GetLayoutView() { return nullptr; }
    // A main-frame command (the id of a menu or toolbar command); false when unhandled.
    virtual bool ExecuteFrameCommand(int /*id*/) { return false; }
    // The graphical view kind shown last (2 the 3D view, 3 the 2D view).
    virtual int GetLastGraphicalViewKind() { return 2; }
    // The parts bar rebuilds its Macros tab from the document's macro library.
    virtual void BuildMacrosTab() {}
protected:
    virtual ~DocumentFrame() = default;
};

// The dialogs the document commands open, filled by the window layer. Without them the world
// information pop-up is not shown and the colour-table chooser answers Cancel.
struct DocumentDialogHooks {
    // The world's author and description with a timestamp text; `showAgain` arrives set and
    // leaves with the check box's state.
    std::function<void(const std::string& author, const std::string& description, const std::string& timestamp,
                       bool& showAgain)>
        worldInfo;
    // The colour-table chooser: may change the rows (and rebuild the ramps) while open;
    // true for OK.
    std::function<bool(class CTellurixDoc& doc, int32_t& terrainRow, int32_t& maskRow)> colorTable;
    // The automation dialog: runs the script at the path with the document's engine, modally.
    std::function<void(class CTellurixDoc& doc, const std::string& path)> automation;
    // The session dialog saving or loading the main world's session of that world path,
    // modally; answers the load's result (1, -1, 0), or after a save 1. Without it no session
    // is offered or restored.
    std::function<int(class CTellurixDoc& doc, bool loading, const std::string& worldPath)> session;
    // The preferences sheet opened on one of its pages (the tiled build asks for the paths page).
    std::function<void(int page)> preferences;
    // The library's folder dialog of the save-to-library command (Cancel without it).
    LibraryFolderChooser macroSaveFolder;
    // The library's load dialog over the macros folder: the macro to place (the caller's) or
    // null. Without it nothing is offered.
    std::function<Device*(class CTellurixDoc& doc, const std::string& macrosFolder)> macroLoad;
    // The output manager, modally over the main world.
    std::function<void(class CTellurixDoc& doc)> outputManager;
    // Places the block on the clipboard under the MIME type: 0 placed, -1 no clipboard to
    // reach, else the system's error code. Without it there is no clipboard.
    std::function<int(const char* mimeType, std::vector<uint8_t> block)> clipboard;
    // The preferences sheet run modally over the pages' values, opened on `state.page`, which
    // leaves with the page active at its end; true for OK.
    std::function<bool(class CTellurixDoc& doc, PreferencesSheetState& state)> preferencesSheet;
    // The project settings sheet run modally over the main world as the open edit hands it
    // out (the pages change it live); fills each page's report; true for OK.
    std::function<bool(class CTellurixDoc& doc, DeviceWorld& world, const std::string& baseFolder,
                       ProjectSettingsReports& pages)>
        projectSettings;
};

} // namespace Tellurix
