#pragma once
// The program's single document: the main world with its three result sets and the stack of
// open worlds, the build and preview engines, the device-type catalogue, the colour table and
// its ramps, the selection and the preview lock, the view block of world files. Views and
// frames reach the world only through the document and learn about every change through the
// ViewHint codes sent to its observers. Qt-free: the window layer implements DocumentFrame
// and GraphEditorView and registers its views as observers.
//
// Everything here runs on the GUI thread (the main thread of a headless run), except
// GetColorRampRow and PinBuildState, which build workers call too.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/doc/BuildCommands.h"
#include "app/doc/DocumentWindows.h"
#include "app/doc/ExplorerCoreAdapter.h"
#include "app/doc/ExplorerSession.h"
#include "app/doc/ProjectSettings.h"
#include "app/doc/ViewHint.h"
#include "app/loader/DeviceCatalogue.h"
#include "app/prefs/Preferences.h"
#include "app/prefs/PreferencesSheet.h"
#include "app/session/RecentSessionList.h"
#include "buildengine/automation/AutomationDocument.h"
#include "buildengine/automation/AutomationEngine.h"
#include "layout/LayoutHooks.h"
#include "buildengine/BuildEngine.h"
#include "buildengine/PreviewEngine.h"
#include "buildengine/macro/DeviceFile.h"
#include "buildengine/macro/MacroHooks.h"
#include "core/DocumentInterface.h"
#include "core/TXException.h"
#include "core/device/Port.h"
#include "core/image/Bitmap.h"
#include "core/platform/Paths.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/WorldImage.h"
#include "viewengine/display/PacketDisplay.h"

namespace Tellurix {

class CommandTable;
class DocumentEdit;

// The world file's trailing block of view settings (written as version 9, 29 bytes).
struct DocumentViewBlock {
    static constexpr int32_t kVersion = 9;
    static constexpr size_t kSize = 29;

    int32_t version = kVersion;
    IntPoint origin{0, 0};
    float zoom = 1.0f;
    int32_t colorRow = 0;
    uint8_t lightFlag = 0;
    float light[3] = {0.5f, -1.0f, 1.0f};
    float lightExtra[2] = {0.0f, 75.0f};
    int32_t treeMode = 0;
    int32_t lockedIndex = -1;
    // How far a read got: the fields of the version present in full.
    bool hasOrigin = false;
    bool hasTreeMode = false;
    bool hasLockedIndex = false;

    // False when no block follows (nothing could be read) or the version is not positive.
    // A block that ends early keeps the fields read before the end and the defaults after it.
    bool Read(BinaryReader& in, std::string* why = nullptr);
    bool Write(BinaryWriter& out) const;
};

// The colour ramps: one row of 4096 entries 0x00RRGGBB per colour-table row. A set is made
// whole and never changed afterwards, so that a build keeps reading the set it started with
// while the document publishes a new one.
struct ColorRampSet {
    static constexpr int kColumns = 4096;
    Bitmap image;   // kColumns x rows, 32 bits per entry
    int Rows() const { return image.data ? image.height : 0; }
    const uint32_t* Row(int row) const {
        if (row < 0 || row >= Rows()) return nullptr;
        return reinterpret_cast<const uint32_t*>(image.data + size_t(row) * kColumns * 4);
    }
};

class CTellurixDoc : public DocumentInterface,
                     public AutomationDocument,
                     public PreferenceTargets,
                     public MacroDocument,
                     public Tellurix::LayoutDocument {
public:
    static constexpr const char* kMainWorldName = "(Top-level)";
    static constexpr const char* kTemplateFile = "startup.trd";
    static constexpr int kRampColumns = ColorRampSet::kColumns;
    static constexpr int kVersionCode = 2049;

    // The colour table comes from the program folder of the application core (when set).
    CTellurixDoc();
    ~CTellurixDoc() override;
    CTellurixDoc(const CTellurixDoc&) = delete;
    CTellurixDoc& operator=(const CTellurixDoc&) = delete;

    // ---- views ----
    // Models are told before windows; within a rank in the order they were added.
    void AddObserver(DocumentObserver* observer, ObserverRank rank = ObserverRank::Window);
    void RemoveObserver(DocumentObserver* observer);
    // Once every view has taken ViewHint::WorldLoaded, what belonged to the world replaced is
    // released (ReleaseReplacedWorld).
    void UpdateAllViews(DocumentObserver* sender, ViewHint hint, const HintObject* object = nullptr);
    // The explorer's tiles of the world replaced go (they are built again from the new world
    // when a view shows it), then the packet core's kept blocks and the allocator's free pages
    // go back to the system.
    void ReleaseReplacedWorld();
    // Marks unbuilt what depends on that aspect of the main world (light 1, water 2, colour
    // table 4, extent 8): results only, not an edit. True when anything was.
    bool FalsifyDependents(int aspect);
    // The edits merged under the key (DocumentEdit::MergeUnder) end their series: the next
    // edit under it is a step of its own (a new drag).
    void EndMergedEdits(const void* key);
    // The allocator's free pages back to the system: after a build, when the build's
    // intermediate results have gone, and after a replaced world.
    static void ReturnFreeHeap();
    void SetFrame(DocumentFrame* f) { frame = f; }
    DocumentFrame* GetFrame() const { return frame; }

    // ---- the small operations other parts call ----
    // An edit, or a step of the caller's one.
    bool AddDevice(DeviceWorld* world, Device* device, IntPoint position);
    void RefreshPreviews(bool dropResults);
    void PreviewSelectedDevice();
    // The devices a view shows now (the graph editor's visible area, the side panel's visible
    // rows), the view's earlier list replaced. In a world too large to keep every device's
    // preview (LazyPreviews), previews are built for the devices shown, each tried once until
    // the previews restart, and the views told (hint PreviewsBuilt). A view showing more than
    // kMostShownDevices at once is an overview: it shows none for this.
    static constexpr size_t kMostShownDevices = 1024;
    void ShowDevices(const void* view, const std::vector<const Device*>& devices);
    void ForgetShownDevices(const void* view) { shownDevices.erase(view); }
    // Whether every device's preview would take more than kWholeWorldPreviewBytes: previews
    // are then made as devices are shown, not for the whole world at once.
    static constexpr uint64_t kWholeWorldPreviewBytes = uint64_t{256} << 20;
    bool LazyPreviews();
    // The device is held to be edited later, so it must sit in a world of the document.
    void SetSelectedDevice(const Device* device);
    Device* GetSelectedDevice() const { return selectedDevice; }
    // Tests only: the selection without its hint.
    void SetSelectedDeviceForTest(Device* device) { selectedDevice = device; }
    void SetPreviewLockedDevice(Device* device) {
        previewLocked = device;
        PublishExplorerTarget();
    }
    // The device the explorer shows (null: none); its tile workers build it, else the
    // preview-locked device, else the selected device.
    Device* GetViewDevice() const { return viewDevice; }
    void SetViewDevice(Device* device) {
        viewDevice = device;
        PublishExplorerTarget();
    }
    // Releases the preview lock, and with it the view device.
    void ClearPreviewLock() {
        previewLocked = nullptr;
        viewDevice = nullptr;
        PublishExplorerTarget();
    }
    // Hands the tile workers their target (the view device, else the preview-locked device,
    // else the selected device) as a device id: they look it up in their own copies and never
    // read these pointers.
    void PublishExplorerTarget();
    // Makes a new set of ramps from the colour table and the main world's elevation range and
    // publishes it; builds running keep the set they started with.
    void BuildColorRamps();
    // The set published last (never null once the document is constructed).
    std::shared_ptr<const ColorRampSet> GetColorRamps() const;
    // Loads the colour table; false (and the grey table) when the file cannot be read.
    bool LoadColorTable(const std::string& path, std::string* why = nullptr);
    // The world differs from the one last read or saved: its change stamp moved on since.
    // The document differs from the one last read or saved: an edit since, or an undo or
    // redo to a state other than the saved one.
    bool IsModified() const { return stateId != savedState; }
    // The world as it stands counts as saved.
    void MarkSaved() {
        savedState = stateId;
        savedWorldId = mainWorld.worldId;
    }
    // The world stack (the graph editor's tabs): each change clears the selection and sends
    // WorldTabsChanged.
    bool IsWorldOpen(const DeviceWorld* world) override;
    void OpenWorld(DeviceWorld* world) override;
    void CloseWorld(const DeviceWorld* world) override;
    // What the layout shapes ask: the selected device, and the normalised terrain height under
    // a point from the tile engine's finest built tile there (0 where none is built).
    Device* GetSelectedLayoutDevice() override { return selectedDevice; }
    float GetTerrainHeightAt(float x, float y) override;
    void SelectWorld(int index);
    // The world of the graph editor's active tab. Throws TXException when the active index is
    // outside the stack. Read only: an open DocumentEdit gives it to change (ActiveWorld).
    const DeviceWorld* GetActiveWorld() const;
    void ResetWorldTabs();
    GraphEditorView* GetWorkView() { return frame ? frame->GetGraphEditor() : nullptr; }

    // ---- world files ----
    // Replaces the main world by the stream's world record; `folder` (may be empty) becomes
    // the world's base folder when the world keeps it. False when the stream holds no world
    // record; raises WorldLoadFailure when the record was read only in part (the devices read
    // stay) and passes ComponentInputVersionException on (a world from a newer program).
    bool LoadWorld(std::istream& in, const std::string& folder) override;
    // The world record and the view block.
    bool ReadWorldFile(std::istream& in, const std::string& path);
    bool WriteWorldFile(std::ostream& out, const std::string& path);
    // Opening a world file as the program does: a failure is shown and leaves a new project.
    // False only when the file cannot be opened or read at all.
    bool OpenDocument(const std::string& path);
    // Reads the file whole and checks that it is a world that loads whole; false, with the
    // reason shown, otherwise. OpenCheckedDocument then opens those bytes.
    bool ReadWholeWorld(const std::string& path, std::vector<char>& data);
    bool OpenCheckedDocument(const std::string& path, const std::vector<char>& data);
    // Saves to the path, replacing an existing file only when complete.
    bool SaveDocument(const std::string& path, std::string* why = nullptr);
    // Adds the devices of another world file to the main world (command 183). The dialog asks
    // for the file unless a path is given.
    bool ImportDevices(const std::string& path = std::string());
    void NewProject();
    // Asked before the world is closed or replaced: false keeps it (Cancel, or a save that
    // did not happen).
    bool SaveModified();
    bool OnNewDocument() { NewProject(); return true; }
    // Reads the world file and shows its information; false when it did not load whole.
    // `checked`: the file's bytes, read and checked by ReadWholeWorld already.
    bool OnOpenDocument(const std::string& path, const std::vector<char>* checked = nullptr);
    // Drops every result once start-up has finished.
    void OnCloseDocument();
    // ---- build sessions ----
    static constexpr const char* kSessionQuestion =
        "Do you want to save the contents of this session? It will be restored the next time you load the world "
        "file.\n\nThis could take several minutes.";
    static constexpr const char* kSessionStampWarning =
        "The version stamp of this session file does not seem to match that of the saved file. The output may be "
        "incorrect!";
    // The recent-session list, kept in that profile (null: for the run only). The list before
    // is written to its profile.
    void AttachSessionProfile(Tellurix::Profile* profile);
    // The list is written to its profile and goes (RecentSessions then starts one for the run).
    void DetachSessionProfile() { recentSessions.reset(); }
    Tellurix::RecentSessionList& RecentSessions();
    // Commands 34401 to 34408.
    void OnRecentSession(int id);
    // Offers to save the session of a world closed with enough built devices.
    void OfferSession();
    // Whether closing the world offers its session (a saved world with enough built devices).
    bool SessionWorthOffering();
    static constexpr const char* kSessionWithSave =
        "The built results are saved with it as a session, restored the next time you load the world file. This "
        "could take several minutes.";
    // Clearing is done by the load and new-project code.
    void DeleteContents() {}

    // ---- document commands ----
    static constexpr const char* kWorldFilter = "Tellurix Datafile (*.trd)|*.trd||";
    // %s: the file. Asked before a save replaces a file that changed since it was read or written.
    static constexpr const char* kChangedOnDiskQuestion =
        "The file %s has been changed on disk since it was opened or saved.\n\nDo you want to overwrite it?";
    static constexpr const char* kRandomizeQuestion =
        "Do you really wish to randomize this world?\n\n(You may avoid this dialog in the future by holding down shift)";
    void OnFileNew();
    void OnFileOpen();
    void OnOpenExample();
    // True when the world was written.
    bool OnFileSave();
    bool OnFileSaveAs();
    // A world file chosen, dropped or taken from the recent list: the save question, then
    // the open; the right pane then shows the graph editor. False when nothing was opened.
    bool OpenWorldFile(const std::string& path);
    void OnRandomize(bool shiftHeld);
    void OnColorTable();
    void OnTogglePreviewType();
    void OnToggleParamPorts();
    // ---- the macro library ----
    // Loads the library from names relative to the macros folder, then the parts bar rebuilds
    // its Macros tab.
    void LoadMacroLibrary(const std::vector<std::string>& names);
    // Command 204: saves the selected macro into the library; the library in memory stays.
    LibrarySaveResult OnSaveToLibrary();
    // The load dialog: the macro chosen for placing (owned by the caller), or null.
    Device* ChooseLibraryMacro();
    std::string MacrosFolder() const;
    // Command 181: asks for a script and shows the automation dialog. The world stays until the
    // script runs, on a cleared world; afterwards the world it left is a new project.
    static constexpr const char* kScriptFilter = "Tellurix Script Files (*.trs;*.xml)|*.trs;*xml||";
    void OnRunScript();
    // The automation dialog's run: held, the main world is cleared and handed to the script
    // thread; released, it is the GUI thread's again.
    void HoldWorldForScript(bool held);
    // Command 32873: the output manager.
    void OnOutputManager();
    // Command 194: the selected device's heightfield of the main build to the clipboard.
    static constexpr const char* kNoDeviceToCopy = "You must first select a device to copy the heightfield from!";
    static constexpr const char* kBuildBeforeCopy = "You must first build the device before copying its heightfield!";
    static constexpr const char* kHeightfieldTooLargeToCopy =
        "This heightfield is too large to copy to the clipboard: its cells take more than 4,294,967,295 bytes.";
    void OnCopyHeightfield();

    // ---- build commands ----
    static constexpr int kPreferencesPathsPage = PreferencesSheetState::kPathsPage;
    // Bit 0: explorer tile workers had to be waited for; bit 1: build workers were busy.
    int StopBackgroundWork();
    // kB figures; a null world is the main world.
    static int64_t EstimateLevelPeakMemory(DeviceWorld* world);
    void EstimateBuildMemory(int64_t& minimum, int64_t& maximum, DeviceWorld* world, bool detailed);
    int64_t EstimateTiledBuildMemory();
    void OnBuild() { BuildWorld(nullptr, false); }
    void OnBuildToDevice();
    void OnTiledBuild();
    // Physical memory in bytes, measured at start-up (0: not measured, no question asked).
    uint64_t TotalPhysicalMemory() const { return totalPhysicalMemory; }
private:
    uint64_t totalPhysicalMemory = 0;
public:
    DocumentDialogHooks dialogs;
private:
    std::unique_ptr<Tellurix::RecentSessionList> recentSessions;
public:
    // Tests only: what stands in for a wait or a write.
    struct TestHooks {
        // Replaces the 150 ms sleep while explorer workers end.
        std::function<void()> backgroundPollSleep;
        // Replaces the file write of a save (false makes the save fail).
        std::function<bool(Paths::FileReplacer& file, const void* data, size_t size)> saveWrite;
    } forTest;

    // ---- settings sheets ----
    static constexpr const char* kPreferencesWriteFailed = "Tellurix could not save its preferences file:\n\n%s";
    void OnPreferences() { ShowPreferences(-1); }
    // The preferences sheet on that page (-1: the page last active in the session).
    void ShowPreferences(int page);
    void OnProjectSettings();
    // The sheet's settings that live for the session only.
    const SessionDisplaySettings& SessionDisplay() const { return sessionDisplay; }
    // The core services the preferences are applied to (null: none, the sheet does not open)
    // and the physical memory they count with; ReadPreferences sets both.
    void SetPreferenceHost(HostGlobalAccess* host, uint64_t totalPhysicalMemory) {
        preferenceHost = host;
        this->totalPhysicalMemory = totalPhysicalMemory;
    }
private:
    int32_t preferencesPage = 0;
    SessionDisplaySettings sessionDisplay;
    HostGlobalAccess* preferenceHost = nullptr;
public:

    // ---- the automation engine's view of the document ----
    BuildEngine* GetBuildEngine() override { return &buildEngine; }
    PreviewEngine* GetPreviewEngine() override { return &previewEngine; }
    bool AllowDeviceThreading() override { return prefs.allowDeviceThreading; }
    AutomationEngine* GetAutomationEngine() override { return &automation; }

    // ---- preferences ("world.ini") ----
    // Reads the file and puts it into effect; a file that cannot be read leaves the defaults,
    // which are put into effect all the same (the worker pool starts). False when unreadable.
    bool ReadPreferences(const std::string& path, HostGlobalAccess& host, uint64_t totalPhysicalMemory);
    // "world.ini" at the path, then "favorites.ini" in the macros folder; false on a failure.
    bool WritePreferences(const std::string& path);
    // The preferences into the user folder's "world.ini" (true, writing nothing, without a user
    // folder); `why` tells a failure.
    bool WriteUserPreferences(std::string& why);
    // Whether an automatic update check is due now (the weekly stamp renewed when it is).
    bool IsUpdateCheckDue();
    // PreferenceTargets
    void SetBuildThreadLimit(int limit) override { prefs.buildThreadMax = limit; }
    void SetDeviceThreading(bool on) override { prefs.allowDeviceThreading = on; }
    void SetExplorerThreadCount(int count) override { explorer.core.SetThreadCount(count); }
    void SendViewHint(int hint) override { UpdateAllViews(hint, nullptr); }
    void RefreshPreviews() override { RefreshPreviews(true); }

    // ---- DocumentInterface (what the core services forward) ----
    float ParseDistance(const char* text, int mode) override;
    float ParseElevation(const char* text) override;
    bool ReadDistance(const char* text, int mode, float& out) override;
    bool ReadElevation(const char* text, float& out) override;
    std::string FormatDistance(float worldUnits, int type) override;
    std::string FormatElevation(float normalised, int type) override;
    // A script run holds the run functions as a build does, from its start to its end.
    bool IsBuildEngineFinished() override { return buildEngine.IsFinished() && !ScriptHoldsWorld(); }
    void ShowDeviceInLayout(Device* device) override;
    void RequestPreviewRebuild() override;
    void UpdateAllViews(int hint, Device* device) override;
    // The normal build; `quiet` never switches the pane and closes the status without a
    // report. Headless (no status runner) it runs to its end on the calling thread, runs the
    // posted functions, then hint 30.
    void BuildWorld(Device* target, bool stayOnView) override;
    void OnDeviceChanged(Device* device) override;
    const uint32_t* GetColorRampRow() override;
    // The ramps and the chosen row as they are now, kept until the last pin goes.
    std::shared_ptr<const void> PinBuildState() override;
    PageableStore* GetPagingStore() override { return mainWorld.GetResultSet(0); }
    void PostRunFunctionMessage() override;
    Device* GetPreviewLockedDevice() override { return previewLocked; }
    // The device the previews show: the locked one, else the selected one.
    Device* GetPreviewedDevice() const { return previewLocked ? previewLocked : selectedDevice; }
    int GetPreviewSize() override { return prefs.previewSize; }

    // ---- view, preview and undo commands ----
    static constexpr float kMinLayoutZoom = 0.00625f;
    static constexpr const char* kNoWorkviewImage =
        "You cannot save the workview as an image file.\nSwitch to a Graphical view and try again.";
    void EditLayoutShapes(Device* layout) override;
    void OnLockPreview();
    void OnSaveViewImage();
    // 0 standard, 1 mask, 2 terrain, on the selected device.
    void SetSelectedDisplayHint(int hint);
    // Neither while a build runs.
    bool CanUndo();
    bool CanRedo();
    void OnUndo();
    void OnRedo();
    // ---- undo recording ----
    // Edits record through DocumentEdit (app/doc/DocumentEdit.h), the only door for them:
    // each step holds the document's state before and after one edit.
    static constexpr size_t kUndoMaxItems = 100;
    static constexpr size_t kUndoMaxBytes = size_t(64) << 20;
    // The packet data that the newest step may keep of the results its edit dropped.
    static constexpr uint64_t kUndoMaxKeptBytes = uint64_t(64) << 20;
    // Clears the history; the world as it stands is the present state (a world loaded or started).
    void StartUndoHistory();
    // The device's record as it saves it (empty when it cannot).
    static std::vector<uint8_t> SaveDeviceRecord(Device* device);
    // Nothing records while a script holds the world or a build runs.
    bool CanRecordUndo();
    // The steps held and how many of them are undone (the next Undo applies the step at
    // that index, newest first).
    size_t UndoStepCount() const { return undo.items.size(); }
    int32_t UndoPosition() const { return undo.position; }
    size_t UndoBytes() const { return undo.Bytes(); }
    // Tests: every edit's end compares each record it shares with the last state with the
    // device's own record, and stops the program when a change moved no edit stamp.
    static inline bool checkEditStamps = false;
    // Commands 176, 159, 198 to 200, undo and redo, with their update steps.
    void AddViewCommands(CommandTable& table);
    // The preferences' count of secondary windows opens them through the frame.
    void OpenSecondaryViewWindow() override;

    // The preview engine's functor: each finished preview device is handed to the poster
    // (the window layer posts it to the GUI thread).
    class PreviewerProgress : public BuildEngineProgressFunctor {
    public:
        explicit PreviewerProgress(CTellurixDoc* doc) : doc(doc) {}
        void DeviceFinished(Device* device) override;
        CTellurixDoc* doc;
    };

    // ---- members, in construction order ----
    // Packet to image conversions with the document's display settings. Each conversion
    // copies the settings once at its start (the ramps pinned, the terrain row with them);
    // the mode and the light are read atomically, since the 3D view's mesh worker converts too.
    // The water settings are world fields written on the GUI thread: only conversions with
    // water read them, and those run on the GUI thread.
    struct InternalViewEngine {
        virtual ~InternalViewEngine() = default;
        CTellurixDoc* doc = nullptr;
        // The main world's light direction as the document published it last.
        std::array<float, 3> Light() const {
            return {light[0].load(std::memory_order_relaxed), light[1].load(std::memory_order_relaxed),
                    light[2].load(std::memory_order_relaxed)};
        }

        DisplaySettings Settings(bool withWater) const;
        std::unique_ptr<Bitmap> RenderHeightfield(PacketRef heightfield) const;
        std::unique_ptr<Bitmap> RenderColorTable(PacketRef heightfield, bool withWater) const;
        std::unique_ptr<Bitmap> RenderShaded(PacketRef heightfield) const;
        std::unique_ptr<Bitmap> RenderShadedColor(PacketRef heightfield) const;
        std::unique_ptr<Bitmap> RenderTerrainCombo(PacketRef combo) const;
        // In the given view mode instead of the stored one (the stored mode stays as it is).
        std::unique_ptr<Bitmap> RenderTerrainCombo(PacketRef combo, int32_t viewMode) const;
        static std::unique_ptr<Bitmap> RenderBitmapPacket(PacketRef bitmap);
        static std::unique_ptr<Bitmap> RenderHeightfieldGrey(PacketRef heightfield);

    private:
        friend class CTellurixDoc;
        // Not a second light: the world owns it and PublishLight copies it here, for the
        // conversions on other threads to read.
        std::atomic<float> light[3] = {0.0f, 0.0f, 1.0f};
    };
    // The conversions; the document alone sets them up and publishes the light.
    const InternalViewEngine& ViewEngine() const { return viewEngine; }
    // The one stored shading mode (0 colour table, 1 shaded grey, 2 shaded colour): the
    // preference "Preview_Mode" itself, read atomically where a worker converts.
    int32_t DisplayMode() const {
        return std::atomic_ref<int>(const_cast<int&>(prefs.previewMode)).load(std::memory_order_relaxed);
    }
    void SetDisplayMode(int32_t mode) {
        std::atomic_ref<int>(prefs.previewMode).store(mode, std::memory_order_relaxed);
    }
    // The build, preview and automation engines are reached through GetBuildEngine,
    // GetPreviewEngine and GetAutomationEngine; the document sets up their world and back
    // pointers.
private:
    InternalViewEngine viewEngine;
    BuildEngine buildEngine;
    PreviewEngine previewEngine;
    // Ids of the devices each view shows, and of those built (or tried) for the previews
    // since they last restarted.
    std::map<const void*, std::vector<int32_t>> shownDevices;
    std::unordered_set<int32_t> previewTried;
    // Builds the shown devices not tried yet; true when there were any.
    bool BuildShownPreviews();
    AutomationEngine automation;
public:
    // The preference fields; "Tellurix Version" is the version code, "Partbar Favorites" the
    // favourite device tags.
    Preferences prefs;
    // The secondary view windows open now (each window counts itself in and out).
    int32_t SecondaryWindows() const { return secondaryWindows; }
    void NoteSecondaryWindow(bool opened) { secondaryWindows += opened ? 1 : -1; }
    // Mask heightfields (display hint bit 0) show in grey; not stored with the preferences' file.
    bool MaskDisplay() const { return maskDisplay != 0; }
    void SetMaskDisplay(bool grey) { maskDisplay = grey ? 1 : 0; }
private:
    int32_t secondaryWindows = 0;
    uint8_t maskDisplay = 1;
public:

    MacroLibrary macroLibrary;
    DeviceCatalogue catalogue;

    // The colour table (LoadColorTable reads it; one gradient per row).
    const Bitmap& ColorTable() const { return colorTable; }
    // The colour-table row of terrain colours, stored with the world (its view block).
    int32_t GetColorRow() const { return colorRow; }
    // The row of mask colours, chosen in the chooser, not stored with the world.
    int32_t GetMaskColorRow() const { return maskColorRow; }
    // Both rows at once, the terrain row under the ramps' lock (conversions and builds read
    // it). A change of the terrain row is part of the edit open now (the chooser's live picks
    // inside OnColorTable's).
    void SetColorRows(int32_t terrain, int32_t mask);

    // The side panel's tree mode (0, 1 or 2; anything else is 0), stored in the view block.
    int32_t TreeMode() const { return treeMode; }
    void SetTreeMode(int32_t mode) { treeMode = mode >= 0 && mode <= 2 ? mode : 0; }
private:
    Bitmap colorTable;
    int32_t maskColorRow = 0;
    int32_t treeMode = 0;
    // The main world's result sets 0, 1 and 2 (DeviceWorld::GetResultSet), which builds write.
    std::array<BuildResultSet, DeviceWorld::kResultSets> resultSets;
public:
    // The main world, read here and written only through an open DocumentEdit
    // (DocumentEdit::World); builds write its result sets, which it does not own.
    const DeviceWorld& World() const { return mainWorld; }
    // Tests only: arranges a fixture world outside the undo history (the next edit starts
    // from the world as the test left it).
    DeviceWorld& WorldForTest() {
        ForgetPresentForTest();
        return mainWorld;
    }
    // Tests only: the state the last edit left is not kept, as when the world moved on without
    // an edit of its own; an edit then starts from the world as it is when it opens.
    void ForgetPresentForTest() { present.state.world.reset(); }
    // The world stack (the graph editor's tabs, the main world first) and the active tab,
    // changed through OpenWorld, CloseWorld, SelectWorld and ResetWorldTabs only. The worlds
    // are read here; an open DocumentEdit gives them to change.
    std::vector<const DeviceWorld*> WorldStack() const { return {worldStack.begin(), worldStack.end()}; }
    int32_t ActiveWorldIndex() const { return activeWorld; }
private:
    DeviceWorld mainWorld;
    std::deque<DeviceWorld*> worldStack;
    int32_t activeWorld = 0;
    // The selection's other half: the preview lock and the explorer's view device, set
    // through SetPreviewLockedDevice, SetViewDevice and ClearPreviewLock.
    Device* previewLocked = nullptr;
    Device* viewDevice = nullptr;
public:
    // The explorer's tile engine over the main world and what its views share over it.
    struct ExplorerEngine {
        ExplorerEngine(DeviceWorld* world, CTellurixDoc& doc) : core(world), session(doc) {}
        ExplorerEngine(const ExplorerEngine&) = delete;
        ExplorerEngine& operator=(const ExplorerEngine&) = delete;
        // Its settings are the preferences'; its workers start only when a view shows the tiles.
        ExplorerCore core;
        ExplorerCoreAdapter adapter{core};
        // The workers the build commands stop and restart and the session drives: the
        // adapter over the core, or a test's stand-in (null: nothing is stopped or restarted).
        ExplorerWorkers* workers = &adapter;
        // What the explorer view and the layout view share over the core: the world copy kept
        // in step, the workers, the shared camera, the explorer's flag word.
        ExplorerSession session;
    } explorer{&mainWorld, *this};

    // What the last world file's view block said, kept for saving without a view.
    struct StoredView {
        // Where the graph editor was left.
        IntPoint origin{0, 0};
        float zoom = 1.0f;
        // The file stored a view: the graph editor shows it rather than fitting.
        bool stored = false;
        // The light block of old world files (read, kept, never used).
        float light[3] = {0.5f, -1.0f, 1.0f};
        float lightExtra[2] = {0.0f, 75.0f};
    };
    const StoredView& GetStoredView() const { return storedView; }
    // Where the graph editor is saved to be when the world is written without a view.
    void SetStoredView(IntPoint origin, float zoom) {
        storedView.origin = origin;
        storedView.zoom = zoom;
    }
    // The title shown ("New Project" until the world is read or saved), and the world file's
    // path (empty for a world never saved); both change with the file the world is read
    // from or saved to.
    const std::string& Title() const { return title; }
    const std::string& DocumentPath() const { return documentPath; }
    // Tests only: the world counts as read from that path.
    void SetDocumentPathForTest(const std::string& path);
private:
    StoredView storedView;
    std::string title = "New Project";
    std::string documentPath;
    // The world file as it was when last read or written here (size and time).
    Paths::FileStamp diskStamp;
    // The world now belongs to that file, as read or written just now.
    // `bytes`: the file's content as read or written, which a later save compares with the file.
    void BindDocumentFile(const std::string& path, const void* bytes, size_t count);
    // A world that takes its file's folder for relative names has that file's folder, from the
    // moment it is saved there and whatever state an undo gives it: the folder is where the
    // file is, no step's.
    void FollowDocumentFolder();
    // A world of no file: "New Project".
    void ForgetDocumentFile();
public:
    // Set by start-up once it has dealt with the command-line file: NewProject then reads
    // the template.
    bool startupFinished = false;
    // What the window layer hands the document; a headless run leaves all of it empty.
    struct WindowHooks {
        // Previews are built only while something shows them.
        bool previewsEnabled = false;
        // Posts a run-function message to the GUI thread.
        std::function<void()> runFunctionPoster;
        // Hands a finished preview device to the GUI thread.
        std::function<void(Device*)> previewStatusPoster;
        // Runs a build under the build status dialog; without it the build runs to its end
        // on the calling thread.
        BuildStatusRunner* statusRunner = nullptr;
    } window;
    // While a script thread loads, changes and builds the main world, the GUI thread leaves it
    // alone: views draw their background only and preview-status calls are dropped.
    bool ScriptHoldsWorld() const { return scriptHoldsWorld.load(std::memory_order_acquire); }
    void SetScriptHoldsWorld(bool held) { scriptHoldsWorld.store(held, std::memory_order_release); }
    // What the last ReadWorldFile / OpenDocument met.
    struct LastOpen {
        // OpenDocument could not read its file at all (a damaged world gives a new project).
        bool unreadable = false;
        // Why it failed or what it dropped ("" when clean).
        std::string message;
    };
    const LastOpen& GetLastOpen() const { return lastOpen; }
private:
    std::atomic<bool> scriptHoldsWorld{false};
    bool scriptRan = false;   // a script ran in the last automation dialog
    LastOpen lastOpen;

private:
    friend class DocumentEdit;
    // A script run holds the main world (ScriptHoldsWorld) and writes it through the
    // automation engine's view of the document only.
    DeviceWorld* GetMainWorld() override { return &mainWorld; }
    // ---- the undo history ----
    // What an undo step restores: the main world's records (each device's held by shared
    // pointer, so that states share what an edit did not touch) and the colour row stored
    // with it.
    struct DocState {
        std::shared_ptr<const WorldImage> world;
        int32_t colorRow = 0;
        uint64_t id = 0;   // the document state it is (see IsModified)
    };
    // Where an edit was made, and what the graph editor had selected there.
    struct EditPlace {
        std::vector<int32_t> worldPath;   // ids of the macro devices down from the main world
        std::vector<int32_t> selected;    // device ids in that world, the primary first
    };
    // The built results an edit dropped, by result set and device id. They were built for the
    // state before the edit, so its undo gives them back; only the newest step keeps them.
    struct KeptResults {
        BuildResultSet::KeptRecords sets[DeviceWorld::kResultSets];
        uint64_t bytes = 0;   // their packets' data, each packet counted once
    };
    // One step: the state before one edit and after it.
    struct UndoItem {
        DocState before;
        DocState after;
        EditPlace placeBefore;
        EditPlace placeAfter;
        std::shared_ptr<KeptResults> kept;
        size_t bytes = 0;      // what the after state holds that the before state does not share
        size_t released = 0;   // what the before state holds that the after state does not share
    };
    struct UndoHistory {
        std::deque<UndoItem> items;   // newest first
        int32_t position = 0;         // steps undone
        // The merge key of the step pushed last (null: none, or an undo or redo since).
        const void* mergeKey = nullptr;
        // All that the oldest step's before state holds. Each step's after state is its
        // before state with `bytes` added and `released` gone, so the history holds this
        // and every step's `bytes`: a record shared by many states counts once.
        size_t baseBytes = 0;
        void Clear() { items.clear(); position = 0; mergeKey = nullptr; baseBytes = 0; }
        // Drops the steps Redo would reach and puts the step first, then drops the oldest steps
        // beyond the bounds (the new one always stays). A step under the key of the one before
        // takes its place, keeping its before state, when nothing came between
        // (DocumentEdit::MergeUnder).
        void Push(UndoItem item, size_t maxItems, size_t maxBytes, const void* key);
        size_t Bytes() const;
    } undo;
    // The state the last edit, load, undo or redo left. The next edit starts from it, and
    // its end writes again only the records of devices whose edit stamp moved since.
    struct PresentState {
        DocState state;
        uint64_t stamp = 0;   // the world's change stamp when it was taken
    } present;
    // The present state, taken anew when the world moved on without an edit of its own.
    const PresentState& Present();
    void TakePresent();
    // The main world's image from the present one (see DeviceWorld::Capture); with the
    // stamp check on, every record it shares is compared with the device's own.
    WorldImage CaptureMainWorld(bool* changed, bool* unwritten);
    // Where the user works now: the active world and the graph editor's selection in it.
    EditPlace CurrentPlace();
    // Moves the change stamp on and makes the state a new one: the world is modified.
    void MarkEdited();
    // Applies the state of an undo or redo step; the tabs open stay open where their macro
    // is still there, and the step's place is shown with its selection. Results kept with the
    // step are given back to the devices that have none.
    void ApplyState(const DocState& state, const EditPlace& place, KeptResults* kept);
    // While the outermost edit is open: what its result sets drop.
    std::shared_ptr<KeptResults> editKept;
    void KeepDroppedResults(bool on);
    // The main world's light into the view engine, at the end of every edit that changed the
    // world and wherever the world is replaced (GUI thread; not while a script holds it).
    void PublishLight();
    // Devices about to be destroyed: nothing keeps naming them.
    void ForgetDevices(const std::vector<Device*>& devices);
    // Empties the main world, and first lets go of every device the document points at.
    void ClearWorld();
    // The document's state now and the one last read or saved: they differ while modified.
    uint64_t stateId = 0;
    uint64_t savedState = 0;
    uint64_t stateCounter = 0;
    // The main world's id when it was last read or saved, and the highest revision given
    // since: every state gets a revision of its own, but for the saved state, which keeps the
    // file's (so a file saved again there is the same file, and its session still matches).
    uint64_t savedWorldId = 0;
    uint64_t revisionPeak = 0;
    void NextWorldRevision();
    // The edits open now, the innermost last, and whether one inside the outermost changed the
    // world.
    std::vector<DocumentEdit*> openEdits;
    bool innerEdited = false;
    int32_t colorRow = 0;   // written on the GUI thread only; builds read it through a pin
    Device* selectedDevice = nullptr;
    void ResetWorldStack();
    void ClearSelection();
    void DropAllResults();
    bool SaveTo(const std::string& path);
    bool ChooseSavePath(const std::string& initial);
    std::string ProgramFolder() const;
    std::string DocumentsFolder() const;
    int ShowBox(const std::string& text, const char* title, unsigned flags);
    void BuildHeadless(Device* target);
    void DropMainResults();
    BuildStatusSetup PrepareStatus(bool autoClose);

    // What a build pinned: the ramps and the row when the first pin was taken.
    struct PinnedRamps {
        std::shared_ptr<const ColorRampSet> ramps;
        int32_t row = 0;
    };
    mutable std::mutex rampLock;   // guards the two pointers below, not the sets they name
    std::shared_ptr<const ColorRampSet> colorRamps;
    std::weak_ptr<const PinnedRamps> pinnedRamps;

    PreviewerProgress previewerProgress{this};
    std::vector<DocumentObserver*> observers;   // the models first
    size_t modelObservers = 0;
    DocumentFrame* frame = nullptr;
    bool readingTemplate = false;
};

} // namespace Tellurix
