/*
 * Keeps a working copy of the preferences while the sheet is open and puts it into effect on OK.
 * The constructor and setters hold the thread counts in range, the text methods turn values into
 * labels, and ReadFolders stores the folder texts and reports whether they are usable.
 * ApplyPreferencesSheet then copies the working values into the live preferences, the host, the
 * explorer and the session. It does not call FoldersValid, so that check belongs before it.
 */
#include "app/prefs/PreferencesSheet.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>

#include "core/HostGlobalAccess.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

namespace Tellurix {

namespace {
// Atomic, so one thread can set the flag while another reads it without a lock.
std::atomic<bool> vertexBuffersAvailable{false};
constexpr uint64_t kSheetMegabyte = 1048576ull;
} // namespace

void SetVertexBuffersAvailable(bool available) { vertexBuffersAvailable.store(available); }
bool VertexBuffersAvailable() { return vertexBuffersAvailable.load(); }

namespace PreferenceSliders {
// Stopping at 30 keeps the shift inside a 32-bit signed int. Position 5 gives 32, -3 gives 1, and
// 40 gives the same as 30, 1073741824.
int PowerOfTwo(int position) { return position <= 0 ? 1 : position >= 30 ? 1 << 30 : 1 << position; }
// Counts halvings until 1 is left, the base-2 logarithm rounded down. 1000 takes nine halvings and
// gives 9, yet PowerOfTwo(9) is 512, so only exact powers of two survive the round trip.
int PowerOfTwoPosition(int value) {
    int position = 0;
    while (value > 1) {
        value >>= 1;
        ++position;
    }
    return position;
}
} // namespace PreferenceSliders

PreferencesSheetState::PreferencesSheetState(const Preferences& current, const SessionDisplaySettings& session,
                                             uint64_t totalPhysicalMemory)
    : values(current), session(session), totalPhysicalMemory(totalPhysicalMemory) {
    // The system count is clamped first because it is the upper bound for the build count. Its
    // minimum of 1 also keeps the next clamp's range from being inverted. Stored counts of 40
    // system and 35 build both become 31.
    values.systemThreadMax = std::clamp(values.systemThreadMax, 1, kMaxThreads);
    values.buildThreadMax = std::clamp(values.buildThreadMax, 1, values.systemThreadMax);
}

void PreferencesSheetState::SetAutoCloseTimeText(const std::string& text) {
    // Read whole as typed; a text that is no integer (yet) changes nothing.
    int v = 0;
    if (Numbers::ReadInteger(text.c_str(), INT_MIN, INT_MAX, v) == Numbers::WholeRead::Ok) values.autoCloseTime = v;
}

void PreferencesSheetState::SetSystemThreads(int threads) {
    values.systemThreadMax = std::clamp(threads, 1, kMaxThreads);
    // With 12 system and 8 build threads, lowering the system count to 4 gives 4 and 4. Raising it
    // again later does not bring the 8 back.
    if (values.buildThreadMax > values.systemThreadMax) values.buildThreadMax = values.systemThreadMax;
}

void PreferencesSheetState::SetBuildThreads(int threads) {
    // std::clamp needs an upper bound of at least 1 here, which the constructor and
    // SetSystemThreads ensure.
    values.buildThreadMax = std::clamp(threads, 1, values.systemThreadMax);
}

std::string PreferencesSheetState::ThreadsText() const {
    return Numbers::Format("%d / %d", values.buildThreadMax, values.systemThreadMax);
}

std::string PreferencesSheetState::MemoryText() const {
    const uint64_t megabytes = totalPhysicalMemory / kSheetMegabyte;
    const int percentage = values.memoryPercentage;
    // A negative percentage counts as 0 for the amount, since the unsigned cast would otherwise
    // turn it into a huge number, but it is still shown as it is. 16384 megabytes at 50 give
    // "8192MB (50%)".
    return Numbers::Format("%dMB (%d%%)", int(megabytes * uint64_t(std::max(percentage, 0)) / 100), percentage);
}

std::string PreferencesSheetState::PreviewSizeText() const { return Numbers::Format("%d pixels", values.previewSize); }
std::string PreferencesSheetState::SizeLimitText() const { return Numbers::Format("%d", values.sizeLimit3d); }
std::string PreferencesSheetState::DetailText() const {
    // Whole division: 1000 shows as 4k, and anything below 250 as 0k.
    return Numbers::Format("%dk Tris", values.layoutDetailMax / 250);
}
std::string PreferencesSheetState::VideoCacheText() const { return Numbers::Format("%d MB", VideoCacheMegabytes()); }
std::string PreferencesSheetState::SystemCacheText() const {
    return Numbers::Format("%d MB", SystemCacheMegabytes());
}

std::string PreferencesSheetState::ReadFolderText(const std::string& text) {
    // An empty text stays empty so that IsValidFolder refuses it; with a slash added it would name
    // the root folder.
    if (text.empty() || text.back() == '/') return text;
    return text + '/';
}

bool PreferencesSheetState::IsValidFolder(const std::string& text) {
    // A relative text would be resolved against whatever the current folder is.
    if (text.empty() || !Paths::IsAbsolute(text) || text.size() > Preferences::kMaxFolderLength) return false;
    std::error_code ec;
    // With an error code passed in, a missing or unreadable path answers false instead of
    // throwing.
    return std::filesystem::is_directory(text, ec);
}

bool PreferencesSheetState::ReadFolders(const std::string& documents, const std::string& temp,
                                        const std::string& macros, const std::string& presets) {
    // All four texts are stored before the check, so after a false answer the sheet still holds
    // what was entered, the rejected texts included.
    values.documentPath = ReadFolderText(documents);
    values.tempPath = ReadFolderText(temp);
    values.macroPath = ReadFolderText(macros);
    values.presetPath = ReadFolderText(presets);
    return FoldersValid();
}

bool PreferencesSheetState::FoldersValid() const {
    // The disk is asked again on each call, so a folder deleted since the last check is noticed.
    // The first bad folder ends the test.
    return IsValidFolder(values.documentPath) && IsValidFolder(values.tempPath) && IsValidFolder(values.macroPath) &&
           IsValidFolder(values.presetPath);
}

PreferencesSheetOutcome ApplyPreferencesSheet(Preferences& prefs, const PreferencesSheetState& sheet,
                                              HostGlobalAccess& host, const PreferencesSheetFacts& facts,
                                              ExplorerSettings& explorer, SessionDisplaySettings& session,
                                              PreferencesSheetTargets& targets) {
    PreferencesSheetOutcome out;
    // The sheet is only read. Each new value goes into `prefs` before the helper that takes
    // `prefs`, so moving a call above its assignments would hand it the old setting.
    const Preferences& v = sheet.values;
    // a. build reporting
    prefs.showReportAfter = v.showReportAfter;
    prefs.autoClose = v.autoClose;
    prefs.autoCloseTime = v.autoCloseTime;
    prefs.postBuildAction = v.postBuildAction;
    prefs.buildLowPriority = v.buildLowPriority;
    // b.
    if (facts.previewAsynchSupported) prefs.previewAsynch = v.previewAsynch;
    // c. d. memory
    prefs.memoryPercentage = v.memoryPercentage;
    out.applied.memoryLimit = ApplyMemoryLimit(prefs, host, facts.totalPhysicalMemory);
    prefs.memoryPaging = v.memoryPaging;
    host.packetImpl.pagingEnabled = prefs.memoryPaging;
    // e.
    prefs.allowDeviceThreading = v.allowDeviceThreading;
    targets.SetDeviceThreading(prefs.allowDeviceThreading);
    // f. g. threads: the build engine, the pool, the explorer
    prefs.systemThreadMax = v.systemThreadMax;
    prefs.buildThreadMax = v.buildThreadMax;
    targets.SetBuildThreadLimit(prefs.buildThreadMax);
    StartWorkerPool(prefs, host, out.applied);
    // The explorer has its own maximum, so its setting may be lower than the system thread count.
    explorer.threadCount = std::min(prefs.systemThreadMax, ExplorerSettings::kMaxThreads);
    targets.SetExplorerThreadCount(prefs.systemThreadMax);
    // h. display
    out.previewSizeChanged = prefs.previewSize != v.previewSize;
    // The comparison above has to come before this assignment; afterwards both sizes would be
    // equal and the refresh at the end would never be told to drop results.
    prefs.previewSize = v.previewSize;
    prefs.sizeLimit3d = v.sizeLimit3d;
    prefs.smoothColortable = v.smoothColortable;
    prefs.useWireframe = v.useWireframe;
    session.displayHint = sheet.session.displayHint;
    prefs.useDetailtex = v.useDetailtex;
    prefs.layoutDetailMax = v.layoutDetailMax;
    prefs.layoutSystemCacheBytes = v.layoutSystemCacheBytes;
    prefs.layoutVideoCacheBytes = v.layoutVideoCacheBytes;
    explorer.systemCacheBytes = prefs.layoutSystemCacheBytes;
    explorer.videoCacheBytes = prefs.layoutVideoCacheBytes;
    prefs.explorerBake = v.explorerBake;
    explorer.bake = prefs.explorerBake;
    // i. vertex buffers only where OpenGL offers them
    const bool useVBO = v.useVBO && facts.vertexBuffersAvailable;
    // Tiles are cleared while explorer.useVBO still holds the old mode, which previousUseVBO then
    // records. Setting the new mode first would lose it.
    if (useVBO != explorer.useVBO) {
        targets.ClearExplorerTiles();
        explorer.previousUseVBO = explorer.useVBO;
    }
    explorer.useVBO = useVBO;
    // The preference keeps the effective choice, not the ticked one: ticked without vertex buffers
    // available is stored as false.
    prefs.useVBO = useVBO;
    // j.
    prefs.explorerSeamfix = v.explorerSeamfix;
    explorer.seamFix = prefs.explorerSeamfix;
    // Runs on each OK, whether or not the seam setting changed, and only after the explorer has
    // the new value.
    targets.ClearExplorerTiles();
    session.skyColor = sheet.session.skyColor;
    // Comes once the explorer settings and the sky colour hold their new values, so the sync does
    // not work from old ones.
    targets.SyncExplorerWorld(true);
    // k. the UI page
    prefs.mousewheelZoom = v.mousewheelZoom;
    prefs.twoPhasePreview = v.twoPhasePreview;
    prefs.routeWires = v.routeWires;
    prefs.portTooltips = v.portTooltips;
    prefs.paramTooltips = v.paramTooltips;
    prefs.showParamPorts = v.showParamPorts;
    host.appImpl.showParamPorts = prefs.showParamPorts;
    prefs.snapToGrid = v.snapToGrid;
    prefs.hideDevnames = v.hideDevnames;
    prefs.warnExplorerDevices = v.warnExplorerDevices;
    prefs.invertMouseX = v.invertMouseX;
    prefs.invertMouseY = v.invertMouseY;
    prefs.leftviewPreference = v.leftviewPreference;
    // l. the folders (the application core refuses a text too long for it)
    prefs.macroPath = v.macroPath;
    prefs.presetPath = v.presetPath;
    prefs.tempPath = v.tempPath;
    prefs.documentPath = v.documentPath;
    // Needs all four paths in `prefs` first, and comes before the write of the preference file.
    ApplyFolders(prefs, host);
    // n. o. (m, the page, is the document's)
    out.written = targets.WritePreferenceFile(out.writeError);
    // Sent even when the write failed: the new values stay in effect for the run, and `written`
    // and `writeError` tell the caller about the failure.
    targets.SendViewHint(kViewHintPreferencesRead);
    targets.RefreshPreviewResults(out.previewSizeChanged);
    return out;
}

} // namespace Tellurix
