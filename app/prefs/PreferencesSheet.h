#pragma once
// The preferences sheet without its windows: the values its four pages keep while it runs,
// their enabling rules, slider mappings and texts, the paths page's folder check, and the
// step that puts the values into effect on OK.
#include <cstdint>
#include <string>

#include "app/prefs/Preferences.h"
#include "viewengine/explorer/ExplorerSettings.h"

namespace Tellurix {

// Settings the sheet edits that live only for the session ("world.ini" has no key for them).
struct SessionDisplaySettings {
    bool displayHint = true;        // the side panel's preview follows the devices' display hints
    uint32_t skyColor = 0xFFC2A2;   // the explorer's sky, 0x00BBGGRR
};

// Whether OpenGL vertex buffers can be used: the views' OpenGL set-up sets it once it knows
// (off until then). Read by the preferences' "Use VBO".
void SetVertexBuffersAvailable(bool available);
bool VertexBuffersAvailable();

// Slider positions and the values they stand for.
namespace PreferenceSliders {
inline int MemoryPercentage(int position) { return position * 10; }
inline int MemoryPosition(int percentage) { return percentage / 10; }
inline int PreviewSize(int position) { return position * 32; }
inline int PreviewSizePosition(int size) { return size / 32; }
// "3d_size_limit" and "Layout Detail Max": 2 to the power of the position; a value of 0 or
// less gives position 0.
int PowerOfTwo(int position);
int PowerOfTwoPosition(int value);
inline int CacheMegabytes(int position) { return position * 16; }
inline int CachePosition(int megabytes) { return megabytes / 16; }
} // namespace PreferenceSliders

struct PreferencesSheetState {
    static constexpr int kBuildPage = 0, kDataPage = 1, kPathsPage = 2, kUIPage = 3, kPageCount = 4;
    static constexpr int kMaxThreads = 31;
    static constexpr const char* kInvalidPathMessage =
        "You have specified an invalid path. Please correct it and try again!";

    PreferencesSheetState() = default;
    // The pages filled from the settings in use; the folder keys of `values` are the four folders.
    PreferencesSheetState(const Preferences& current, const SessionDisplaySettings& session,
                          uint64_t totalPhysicalMemory);

    Preferences values;
    SessionDisplaySettings session;
    uint64_t totalPhysicalMemory = 0;
    int page = 0;   // the page to open on; the page active when the sheet closed

    // Build page.
    bool AutoCloseEnabled() const { return values.showReportAfter; }
    bool AutoCloseTimeEnabled() const { return values.showReportAfter && values.autoClose; }
    // Read with "%d": a text that holds no number keeps the last number read.
    void SetAutoCloseTimeText(const std::string& text);
    // The build threads' range follows the system threads; a larger build value is lowered.
    void SetSystemThreads(int threads);
    void SetBuildThreads(int threads);
    std::string ThreadsText() const;   // "%d / %d": build, system
    std::string MemoryText() const;    // "%dMB (%d%%)"
    // Data page.
    std::string PreviewSizeText() const;      // "%d pixels"
    std::string SizeLimitText() const;        // "%d"
    std::string DetailText() const;           // "%dk Tris", value / 250
    std::string VideoCacheText() const;       // "%d MB"
    std::string SystemCacheText() const;      // "%d MB"
    int VideoCacheMegabytes() const { return int(values.layoutVideoCacheBytes >> 20); }
    int SystemCacheMegabytes() const { return int(values.layoutSystemCacheBytes >> 20); }
    void SetVideoCacheMegabytes(int mb) { values.layoutVideoCacheBytes = uint64_t(mb) << 20; }
    void SetSystemCacheMegabytes(int mb) { values.layoutSystemCacheBytes = uint64_t(mb) << 20; }
    // Paths page: a folder text as read back from its edit (a '/' appended when it lacks one).
    static std::string ReadFolderText(const std::string& text);
    // An absolute path to an existing folder, at most kMaxFolderLength bytes with its '/'.
    static bool IsValidFolder(const std::string& text);
    // The four folder texts read back; false while any is not a valid folder.
    bool ReadFolders(const std::string& documents, const std::string& temp, const std::string& macros,
                     const std::string& presets);
    bool FoldersValid() const;
};

// What the sheet's OK changes beyond the preferences, through the document. The defaults do
// nothing.
class PreferencesSheetTargets : public PreferenceTargets {
public:
    virtual void ClearExplorerTiles() {}
    // The explorer takes a fresh copy of the world, freeing its tiles when asked.
    virtual void SyncExplorerWorld(bool /*clearTiles*/) {}
    virtual void RefreshPreviewResults(bool /*dropResults*/) {}
    // Writes "world.ini" in the user folder; false with the reason.
    virtual bool WritePreferenceFile(std::string& /*why*/) { return true; }
};

// The facts of the running program that the apply step reads.
struct PreferencesSheetFacts {
    uint64_t totalPhysicalMemory = 0;     // 0: the packet core's limit is left
    bool previewAsynchSupported = false;
    bool vertexBuffersAvailable = false;
};

struct PreferencesSheetOutcome {
    AppliedPreferences applied;
    bool previewSizeChanged = false;
    bool written = true;
    std::string writeError;
};

// OK of the sheet: the values of `sheet` into `prefs`, the session settings, the explorer's
// settings and the application core, in the sheet's fixed order, ending with the write of
// "world.ini", hint 40 and a preview refresh that drops results only when "Preview_Size"
// changed.
PreferencesSheetOutcome ApplyPreferencesSheet(Preferences& prefs, const PreferencesSheetState& sheet,
                                              HostGlobalAccess& host, const PreferencesSheetFacts& facts,
                                              ExplorerSettings& explorer, SessionDisplaySettings& session,
                                              PreferencesSheetTargets& targets);

} // namespace Tellurix
