/*
 * Holds the document's central state: the main world, the stack of open worlds, the selection, the
 * observers, the previews and the colour ramps. Changes to the selection, the world stack or a
 * device end in UpdateAllViews, which passes a hint to the registered observers, models before
 * views. Preview requests either go to the engine for the whole world or, when that would take too
 * much memory, build only the devices that views report as shown. Colour ramps are published as
 * immutable shared sets under a lock, so that a build can pin one set while the document publishes
 * another.
 */
#include "app/doc/TellurixDoc.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <thread>

#include "app/doc/DocumentEdit.h"
#include "app/update/UpdateCheck.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/TXThreadPool.h"
#include "core/Units.h"
#include "core/device/Device.h"
#include "core/image/ColorTable.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {

namespace {

// The settings are collected afresh for each conversion, so a change of units or elevation span
// takes effect with the next call.
UnitSettings SettingsOf(const DeviceWorld& world) {
    UnitSettings s;
    s.unitSystem = world.fields.settings.unitSystem;
    s.realElevation = world.fields.settings.realElevationUnits != 0;
    s.elevationBase = world.fields.settings.elevationBase;
    s.elevationRange = world.fields.settings.elevationRange;
    return s;
}

} // namespace

CTellurixDoc::CTellurixDoc() {
    // Normalises the default light (0.75, -0.75, 1): the length is about 1.458, which gives
    // roughly (0.514, -0.514, 0.686).
    const float len = std::sqrt(0.75f * 0.75f + 0.75f * 0.75f + 1.0f);
    mainWorld.fields.lightDirection[0] = 0.75f / len;
    mainWorld.fields.lightDirection[1] = -0.75f / len;
    mainWorld.fields.lightDirection[2] = 1.0f / len;
    PublishLight();

    mainWorld.SetRootFlag(true);
    worldStack.push_back(&mainWorld);
    mainWorld.SetName(kMainWorldName);
    // The result sets belong to the document; the world is only given pointers to them.
    for (int i = 0; i < DeviceWorld::kResultSets; ++i) mainWorld.SetResultSet(i, &resultSets[i]);

    viewEngine.doc = this;
    // Registered as a model so that the explorer session hears of a change before the views do.
    AddObserver(&explorer.session, ObserverRank::Model);
    automation.SetDocument(this);
    previewEngine.world = &mainWorld;
    previewEngine.functor = &previewerProgress;
    // The preview engine has no thread of its own: SetAsynchronous keeps it synchronous.
    previewEngine.SetAsynchronous(true);

    std::string program = ProgramFolder();
    std::string why;
    // A table that cannot be loaded is reported but does not end the construction; BuildColorRamps
    // fills no pixels when it has no table data.
    if (!LoadColorTable(program + kColorTableFile, &why))
        ShowBox("Could not load colortable (file: resources/colors.tga)", "ERROR", TX_MB_OK);
    BuildColorRamps();
    StartUndoHistory();
    MarkSaved();
}

CTellurixDoc::~CTellurixDoc() {
    // The tile workers build on copies, but they hold pool workers the build may need.
    explorer.core.StopWorkers(true);
    explorer.core.SetTargetId(0);
    // A build still running works on the main world: it ends before the world goes.
    buildEngine.Stop();
    // The device pointers are dropped before the world that holds the devices is cleared.
    selectedDevice = nullptr;
    previewLocked = nullptr;
    viewDevice = nullptr;
    previewEngine.target = nullptr;
    mainWorld.Clear();
    macroLibrary.Clear();
    undo.Clear();
    // The global pointers are cleared only while they still name this document, so another one
    // registered since then stays in place.
    if (GetDocument() == this) SetDocument(nullptr);
    if (GetMacroDocument() == this) SetMacroDocument(nullptr);
    if (Tellurix::GetLayoutDocument() == this) Tellurix::SetLayoutDocument(nullptr);
}

float CTellurixDoc::GetTerrainHeightAt(float x, float y) {
    const float point[2] = {x, y};
    return explorer.core.GetHeightAt(point);
}

std::string CTellurixDoc::ProgramFolder() const {
    GlobalAccess* ga = GetGlobalAccess();
    return ga && ga->app ? std::string(ga->app->GetProgramFolder()) : std::string();
}

std::string CTellurixDoc::DocumentsFolder() const {
    GlobalAccess* ga = GetGlobalAccess();
    return ga && ga->app ? std::string(ga->app->GetDocumentsFolder()) : std::string();
}

int CTellurixDoc::ShowBox(const std::string& text, const char* boxTitle, unsigned flags) {
    return GetUIServices()->ShowMessageBox(text.c_str(), boxTitle, flags);
}

// The preferences are applied whether or not the read succeeds; the result only tells the caller
// how the read went.
bool CTellurixDoc::ReadPreferences(const std::string& path, HostGlobalAccess& host, uint64_t totalPhysicalMemory) {
    PreferenceEnvironment env;
    bool ok = prefs.Read(path, env);
    ApplyPreferences(prefs, host, totalPhysicalMemory, this);
    SetPreferenceHost(&host, totalPhysicalMemory);
    ExplorerSettings& explorerSettings = explorer.core.settings;
    explorerSettings.seamFix = prefs.explorerSeamfix;
    explorerSettings.bake = prefs.explorerBake;
    // The wish for vertex buffers counts only where they are available, so the explorer's setting
    // can differ from the stored preference.
    explorerSettings.useVBO = prefs.useVBO && VertexBuffersAvailable();
    explorerSettings.previousUseVBO = explorerSettings.useVBO;
    explorerSettings.videoCacheBytes = prefs.layoutVideoCacheBytes;
    explorerSettings.systemCacheBytes = prefs.layoutSystemCacheBytes;
    explorerSettings.threadCount = std::min(prefs.systemThreadMax, ExplorerSettings::kMaxThreads);
    for (int i = 0; i < 3; ++i) mainWorld.fields.lightDirection[i] = prefs.sunAngle[i];
    PublishLight();
    return ok;
}

// Writes two files, the preferences and then the macro favourites. If the first fails the second
// is not tried; if the second fails, false is returned with the reason in prefs.error although the
// preferences are already on disk.
bool CTellurixDoc::WritePreferences(const std::string& path) {
    // The windows open now are the ones the next start reopens.
    prefs.multipleMonitors = secondaryWindows;
    bool ok = prefs.Write(path);
    if (!ok) return false;
    GlobalAccess* ga = GetGlobalAccess();
    if (!ga || !ga->app) return ok;
    std::vector<std::string> names;
    for (const MacroLibraryEntry& e : macroLibrary.Entries()) names.push_back(e.fileName);
    std::string why;
    if (WriteFavorites(std::string(ga->app->GetMacrosFolder()) + "favorites.ini", names, &why)) return true;
    prefs.error = why;
    return false;
}

// ---- views ----

void CTellurixDoc::AddObserver(DocumentObserver* observer, ObserverRank rank) {
    // A null or already registered observer is ignored, so none is told twice about one change.
    if (!observer || std::find(observers.begin(), observers.end(), observer) != observers.end()) return;
    if (rank == ObserverRank::Model) {
        // The first modelObservers entries are the models. A new one goes in at that boundary,
        // behind the earlier models: with M1, V1 and a count of 1, M2 lands at index 1 and the
        // list becomes M1, M2, V1.
        observers.insert(observers.begin() + std::ptrdiff_t(modelObservers), observer);
        ++modelObservers;
    } else {
        observers.push_back(observer);
    }
}

void CTellurixDoc::RemoveObserver(DocumentObserver* observer) {
    const auto at = std::find(observers.begin(), observers.end(), observer);
    if (at == observers.end()) return;
    // An index below the boundary means a model is leaving; the count must shrink with it or the
    // next model would be inserted among the views.
    if (size_t(at - observers.begin()) < modelObservers) --modelObservers;
    observers.erase(at);
}

void CTellurixDoc::PublishLight() {
    // While a script holds the world, the light published before stays in effect.
    if (ScriptHoldsWorld()) return;
    for (int i = 0; i < 3; ++i)
        viewEngine.light[i].store(mainWorld.fields.lightDirection[i], std::memory_order_relaxed);
}

bool CTellurixDoc::FalsifyDependents(int aspect) { return mainWorld.FalsifyDependents(aspect); }

void CTellurixDoc::UpdateAllViews(DocumentObserver* sender, ViewHint hint, const HintObject* object) {
    // A view may remove itself while it is told: work on a copy of the list.
    std::vector<DocumentObserver*> list = observers;
    // The live list is searched again before each call, so an observer removed by an earlier one
    // is not called. One added meanwhile first hears of the next update.
    for (DocumentObserver* o : list)
        if (o != sender && std::find(observers.begin(), observers.end(), o) != observers.end())
            o->OnUpdate(sender, hint, object);
    // This comes after the observers have been told, when they have had the chance to let go of
    // the replaced world's data.
    if (hint == ViewHint::WorldLoaded) ReleaseReplacedWorld();
}

// The heap is trimmed last, so that memory given up by the tiles and the packet pool can go back
// to the system too.
void CTellurixDoc::ReleaseReplacedWorld() {
    explorer.core.ClearTiles();
    if (SimpleCoreImplementation::PacketImpl* packets = SimpleCoreImplementation::InstalledPackets()) packets->TrimPool();
    ReturnFreeHeap();
}

void CTellurixDoc::ReturnFreeHeap() { malloc_trim(0); }

// Without a device the observers get a null object, not an object with a null device.
void CTellurixDoc::UpdateAllViews(int hint, Device* device) {
    HintObject object;
    object.device = device;
    UpdateAllViews(nullptr, static_cast<ViewHint>(hint), device ? &object : nullptr);
}

// ---- small operations ----

bool CTellurixDoc::AddDevice(DeviceWorld* world, Device* device, IntPoint position) {
    if (!world || !device) return false;
    DocumentEdit edit(*this);
    device->SetPosition(position);
    world->AddDevice(device);
    // The tag is read as at most four characters and may lack a terminator, hence the bounded
    // length.
    const std::string tag(device->GetTag(), strnlen(device->GetTag(), 4));
    if (frame && std::find(prefs.partbarFavorites.begin(), prefs.partbarFavorites.end(), tag) ==
                     prefs.partbarFavorites.end())
        frame->NoteRecentDevice(device->GetTag());
    edit.Hint(ViewHint::DevicesAdded);
    return true;
}

void CTellurixDoc::DropAllResults() {
    bool anySet = false;
    // With no result set attached there is nothing to drop, and the devices are not notified.
    for (int i = 0; i < DeviceWorld::kResultSets; ++i) anySet = anySet || mainWorld.GetResultSet(i);
    if (!anySet) return;
    // Each device is notified before its results are removed from the sets.
    for (Device* d : mainWorld.Devices()) {
        d->Notify(DeviceWorld::kNotifyResultsDropped, -1);
        for (int set : {1, 0, 2})
            if (BuildResultSet* rs = mainWorld.GetResultSet(set))
                if (rs->FindDevice(d)) rs->RemoveDevice(d);
    }
}

// The old results go before the rebuild is requested, so that IsBuilt does not pass them off as
// current. The hint is sent even while previews are switched off.
void CTellurixDoc::RefreshPreviews(bool dropResults) {
    if (dropResults) DropAllResults();
    RequestPreviewRebuild();
    UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
}

void CTellurixDoc::RequestPreviewRebuild() {
    if (!window.previewsEnabled) return;
    if (!LazyPreviews()) {
        previewEngine.RequestRebuild();
        return;
    }
    // Forgetting earlier attempts gives devices whose preview did not succeed another try.
    previewTried.clear();
    BuildShownPreviews();
}

// Estimates the memory for previewing the whole world as (size + 1) squared floats per device, and
// also sets the engine's keepShownOnly to match. At size 256 that is 257 * 257 * 4 = 264196 bytes
// a device, so 1000 devices need about 264 MB. The 64-bit arithmetic keeps large worlds from
// overflowing.
bool CTellurixDoc::LazyPreviews() {
    const uint64_t side = uint64_t(std::max(GetPreviewSize(), 1)) + 1;
    const bool lazy = uint64_t(mainWorld.Devices().size()) * side * side * sizeof(float) > kWholeWorldPreviewBytes;
    previewEngine.keepShownOnly = lazy;
    return lazy;
}

// Replaces what this view reported before; the view pointer serves only as a key. A view showing
// more than kMostShownDevices is recorded with an empty list and so asks for no previews of its
// own.
void CTellurixDoc::ShowDevices(const void* view, const std::vector<const Device*>& devices) {
    std::vector<int32_t>& ids = shownDevices[view];
    ids.clear();
    if (devices.size() <= kMostShownDevices)
        for (const Device* d : devices)
            if (d) ids.push_back(d->GetId());
    if (window.previewsEnabled && LazyPreviews() && BuildShownPreviews())
        UpdateAllViews(nullptr, ViewHint::PreviewsBuilt);
}

// Builds the missing previews of the devices that views have reported, and returns true only when
// it handed the engine something to build. ShowDevices relies on that to send its hint only when
// there is news.
bool CTellurixDoc::BuildShownPreviews() {
    // Ids, not pointers: a view's list may outlive the devices it named.
    std::unordered_set<int32_t> wanted;
    for (const auto& [view, ids] : shownDevices) wanted.insert(ids.begin(), ids.end());
    if (wanted.empty()) return false;
    BuildResultSet* previews = mainWorld.GetResultSet(1);
    if (!previews) return false;
    // This set holds pointers, so it is refilled from the world's current devices on each pass.
    previewEngine.shown.clear();
    std::vector<Device*> build;
    for (Device* d : mainWorld.Devices()) {
        if (!wanted.count(d->GetId())) continue;
        previewEngine.shown.insert(d);
        // The attempt is recorded last, after the other tests. A disabled device is therefore not
        // marked as tried and gets its preview once enabled, while one that was tried without
        // success is not rebuilt at each ShowDevices call.
        if (!d->IsEnabled() || mainWorld.IsBuilt(d, 1) || !previewTried.insert(d->GetId()).second) continue;
        build.push_back(d);
    }
    if (!build.empty()) previewEngine.BuildDevices(build);
    return !build.empty();
}

// Does nothing without a selection, even when a device is passed.
void CTellurixDoc::OnDeviceChanged(Device* device) {
    if (!selectedDevice) return;
    // A dialog's live change: its open edit marks the device, else an edit of its own.
    if (previewLocked && device) {
        // With nested edits the innermost open one takes the change.
        if (!openEdits.empty()) openEdits.back()->DeviceChanged(device);
        else DocumentEdit(*this).DeviceChanged(device);
    }
    // With previews off the target is only noted, without going through SetTarget.
    if (window.previewsEnabled) previewEngine.SetTarget(device);
    else previewEngine.target = device;
    HintObject object;
    object.device = device;
    UpdateAllViews(nullptr, ViewHint::DeviceChanged, &object);
}

// Retargets the preview and tells the views as OnDeviceChanged does, but marks no edit, since
// nothing in the world has changed.
void CTellurixDoc::PreviewSelectedDevice() {
    if (!selectedDevice) return;
    if (window.previewsEnabled) previewEngine.SetTarget(selectedDevice);
    else previewEngine.target = selectedDevice;
    HintObject object;
    object.device = selectedDevice;
    UpdateAllViews(nullptr, ViewHint::DeviceChanged, &object);
}

void CTellurixDoc::PublishExplorerTarget() {
    // A device fixed for the view takes precedence over the previewed one; id 0 stands for no
    // target.
    const Device* target = viewDevice ? viewDevice : GetPreviewedDevice();
    explorer.core.SetTargetId(target ? target->GetId() : 0);
}

void CTellurixDoc::SetSelectedDevice(const Device* shown) {
    // Views hold const devices; the writable pointer is obtained through the device's own world.
    DeviceWorld* world = shown ? shown->GetWorldForCoreWrite() : nullptr;
    Device* device = world ? world->Own(shown) : nullptr;
    // Selecting the same device again sends no hint, which also ends a loop of views that set the
    // selection in response to one.
    if (device == selectedDevice) return;
    selectedDevice = device;
    // The explorer gets its target before the views hear of the new selection.
    PublishExplorerTarget();
    HintObject object;
    object.device = device;
    UpdateAllViews(nullptr, ViewHint::SelectionChanged, &object);
}

void CTellurixDoc::ClearSelection() {
    if (!selectedDevice) return;
    selectedDevice = nullptr;
    PublishExplorerTarget();
    HintObject none;
    UpdateAllViews(nullptr, ViewHint::SelectionChanged, &none);
}

// The main world is at index 0 of the stack; CloseWorld depends on that entry being there.
void CTellurixDoc::ResetWorldStack() {
    worldStack.clear();
    worldStack.push_back(&mainWorld);
    activeWorld = 0;
}

bool CTellurixDoc::IsWorldOpen(const DeviceWorld* world) {
    return std::find(worldStack.begin(), worldStack.end(), world) != worldStack.end();
}

void CTellurixDoc::OpenWorld(DeviceWorld* world) {
    if (!world) return;
    ClearSelection();
    // A world that is already open is switched to and not added a second time, so each world has
    // at most one entry.
    auto it = std::find(worldStack.begin(), worldStack.end(), world);
    if (it == worldStack.end()) {
        worldStack.push_back(world);
        activeWorld = static_cast<int32_t>(worldStack.size() - 1);
    } else {
        activeWorld = static_cast<int32_t>(it - worldStack.begin());
    }
    UpdateAllViews(nullptr, ViewHint::WorldTabsChanged);
}

void CTellurixDoc::CloseWorld(const DeviceWorld* world) {
    ClearSelection();
    // The search starts behind the main world, which therefore cannot be closed. The main world
    // becomes active afterwards, even if the given world was not open.
    auto it = std::find(worldStack.begin() + 1, worldStack.end(), world);
    if (it != worldStack.end()) worldStack.erase(it);
    activeWorld = 0;
    UpdateAllViews(nullptr, ViewHint::WorldTabsChanged);
}

void CTellurixDoc::SelectWorld(int index) {
    ClearSelection();
    // The index is stored as given; GetActiveWorld throws if it lies outside the stack.
    activeWorld = index;
    UpdateAllViews(nullptr, ViewHint::WorldTabsChanged);
}

const DeviceWorld* CTellurixDoc::GetActiveWorld() const {
    if (activeWorld < 0 || size_t(activeWorld) >= worldStack.size())
        throw TXException("GetActiveWorld() called with invalid world selected!");
    return worldStack[size_t(activeWorld)];
}

void CTellurixDoc::ResetWorldTabs() {
    ClearSelection();
    ResetWorldStack();
    UpdateAllViews(nullptr, ViewHint::WorldTabsChanged);
}

void CTellurixDoc::PostRunFunctionMessage() {
    if (window.runFunctionPoster) window.runFunctionPoster();
}

void CTellurixDoc::PreviewerProgress::DeviceFinished(Device* device) {
    if (doc && doc->window.previewStatusPoster) doc->window.previewStatusPoster(device);
}

// ---- units ----

float CTellurixDoc::ParseDistance(const char* text, int mode) {
    return Units::ParseDistance(text, mode, SettingsOf(mainWorld));
}
float CTellurixDoc::ParseElevation(const char* text) {
    return Units::ParseElevation(text, SettingsOf(mainWorld));
}
bool CTellurixDoc::ReadDistance(const char* text, int mode, float& out) {
    return Units::ReadDistance(text, mode, SettingsOf(mainWorld), out);
}
bool CTellurixDoc::ReadElevation(const char* text, float& out) {
    return Units::ReadElevation(text, SettingsOf(mainWorld), out);
}
std::string CTellurixDoc::FormatDistance(float v, int type) {
    return Units::FormatDistance(v, type, SettingsOf(mainWorld));
}
std::string CTellurixDoc::FormatElevation(float v, int type) {
    return Units::FormatElevation(v, type, SettingsOf(mainWorld));
}

// ---- builds ----

// ---- colour table ----

bool CTellurixDoc::LoadColorTable(const std::string& path, std::string* why) {
    const bool ok = LoadColorTableImage(colorTable, path, why);
    // A failed load selects row 0. The clamp then keeps the row within the new table, which may
    // have fewer rows, and yields 0 for an empty one.
    if (!ok) colorRow = 0;
    colorRow = std::clamp(colorRow, 0, std::max(colorTable.height - 1, 0));
    return ok;
}

// Resamples each colour table row to kRampColumns entries spread over the world's elevation span.
// It has to run again when the table, the range or the base changes. The new set is filled in
// private and swapped in under the lock, so readers never see a half-built one.
void CTellurixDoc::BuildColorRamps() {
    auto next = std::make_shared<ColorRampSet>();
    const int rows = colorTable.height;
    const int w = colorTable.width;
    Bitmap& ramps = next->image;
    ramps.Create(kRampColumns, rows);
    if (ramps.data && colorTable.data && w > 0) {
        const float s = mainWorld.fields.settings.elevationRange;
        const float o = mainWorld.fields.settings.elevationBase;
        const float top = s + o;
        for (int r = 0; r < rows; ++r) {
            const uint8_t* row = colorTable.data + size_t(r) * size_t(w) * 4;
            uint8_t* out = ramps.data + size_t(r) * kRampColumns * 4;
            for (int j = 0; j < kRampColumns; ++j) {
                float v = static_cast<float>(j) / kRampColumns * s + o;
                // Heights at or below zero take the first table pixel, and those above it spread
                // over the whole row. With range 8000 and base -2000 the top is 6000; in a table
                // 256 wide, height 3000 gives 3000 / 6000 * 255 = 127.5, an even mix of pixels 127
                // and 128.
                float p = (v <= 0.0f || top == 0.0f) ? 0.0f : v / top * static_cast<float>(w - 1);
                if (!(p >= 0.0f)) p = 0.0f;   // NaN from damaged settings
                // The limit is applied while the value is still a float, because converting one
                // too large for an int is undefined.
                int k = std::min(static_cast<int>(std::min(p, static_cast<float>(w - 1))), w - 1);
                // At the last pixel the right neighbour is the pixel itself, so the blend does not
                // read past the row.
                int k2 = std::min(k + 1, w - 1);
                float f = p - static_cast<float>(k);
                // Only the three colour channels are written; the fourth byte stays as Create left
                // it.
                for (int c = 0; c < 3; ++c)
                    out[j * 4 + c] = static_cast<uint8_t>(
                        std::clamp(row[k * 4 + c] * (1.0f - f) + row[k2 * 4 + c] * f, 0.0f, 255.0f));
            }
        }
    }
    std::shared_ptr<const ColorRampSet> previous;
    {
        std::lock_guard<std::mutex> g(rampLock);
        previous = std::move(colorRamps);
        colorRamps = std::move(next);
    }
    // A set no build holds is freed here, outside the lock.
}

std::shared_ptr<const ColorRampSet> CTellurixDoc::GetColorRamps() const {
    std::lock_guard<std::mutex> g(rampLock);
    // The returned copy keeps its set alive after the lock is released, even if a new one is
    // published.
    return colorRamps;
}

// Freezes the ramps and the selected row together for as long as the caller keeps the result. The
// document holds only a weak pointer, so overlapping callers share one pin, and a new one with the
// current state is made once the last holder has let go.
std::shared_ptr<const void> CTellurixDoc::PinBuildState() {
    std::lock_guard<std::mutex> g(rampLock);
    if (std::shared_ptr<const PinnedRamps> held = pinnedRamps.lock()) return held;
    auto pin = std::make_shared<const PinnedRamps>(PinnedRamps{colorRamps, colorRow});
    pinnedRamps = pin;
    return pin;
}

// A pin wins over the current state: if row 2 was pinned and the user then picks row 5, this
// returns row 2 of the pinned set until the pin is released. The result is null when no ramps
// exist.
const uint32_t* CTellurixDoc::GetColorRampRow() {
    std::lock_guard<std::mutex> g(rampLock);
    // Valid while the pin is held (by the build that asks) or, without a build, until the
    // GUI thread publishes the next set.
    if (std::shared_ptr<const PinnedRamps> held = pinnedRamps.lock())
        return held->ramps ? held->ramps->Row(held->row) : nullptr;
    return colorRamps ? colorRamps->Row(colorRow) : nullptr;
}

bool CTellurixDoc::IsUpdateCheckDue() {
    return UpdateCheck::IsUpdateCheckDue(prefs, static_cast<uint64_t>(std::time(nullptr)));
}

} // namespace Tellurix
