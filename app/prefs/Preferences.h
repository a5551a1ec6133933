#pragma once
// The program's settings file "world.ini" (key=value lines, ';' comments, "END") and the macro
// library list "favorites.ini". Preferences is plain data: reading fills it, writing emits
// every key in its fixed order; ApplyPreferences puts a read (or default) set into effect.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class HostGlobalAccess;
namespace TXAppCore { class TXAppImpl; }

namespace Tellurix {

// Facts of the running program that some defaults and reads depend on.
struct PreferenceEnvironment {
    int processorCount = 0;                 // <= 0: the machine's processor count
    bool previewAsynchSupported = false;    // the preview engine can preview asynchronously
};

struct Preferences {
    static constexpr int kKeyCount = 60;
    static constexpr int kVersionCode = 2049;
    static constexpr size_t kMaxFolderLength = 2047;
    static constexpr const char* kNilUserKey = "00000000-0000-0000-0000-000000000000";

    Preferences() : Preferences(PreferenceEnvironment{}) {}
    explicit Preferences(const PreferenceEnvironment& env);

    // In file order. Boolean keys are written 0/1 and read as "any non-zero is on".
    int previewSize = 128;                 //  1 "Preview_Size"
    int previewType = 0;                   //  2 "Preview_Type"
    int previewMode = 0;                   //  3 "Preview_Mode" (the document's one shading mode)
    bool previewAsynch = false;            //  4 "Preview_Asynch" (default: env support)
    int postBuildAction = 0;               //  5 "PostBuild_Action"
    bool firstRun = false;                 //  6 "First Run"
    bool smoothColortable = false;         //  7 "Smooth_Colortable"
    bool useWireframe = true;              //  8 "Use_wireframe"
    float sunAngle[3] = {0.514496f, -0.514496f, 0.685994f};   // 9 "Sun_angle" (0.75,-0.75,1) normalised
    bool explorerSeamfix = true;           // 10 "Explorer_seamfix"
    bool explorerBake = false;             // 11 "Explorer_bake"
    bool showReportAfter = true;           // 12 "Show_report_after"
    bool allowDeviceThreading = true;      // 13 "Allow Device Threading"
    bool autoClose = true;                 // 14 "Auto_close"
    int autoCloseTime = 1000;              // 15 "Auto_close_time" (ms)
    int sizeLimit3d = 512;                 // 16 "3d_size_limit"
    bool useDetailtex = true;              // 17 "Use_detailtex"
    bool leftbar3d = true;                 // 18 "3D_leftbar"
    bool routeWires = true;                // 19 "Route_wires"
    bool portTooltips = true;              // 20 "Port_tooltips"
    bool paramTooltips = true;             // 21 "Param_tooltips"
    bool twoPhasePreview = false;          // 22 "Two_phase_preview"
    bool snapToGrid = true;                // 23 "Snap_to_grid"
    bool hideDevnames = false;             // 24 "Hide_devnames"
    bool showParamPorts = false;           // 25 "Show_ParamPorts"
    bool showStartInfo = true;             // 26 "Show_StartInfo"
    bool buildLowPriority = false;         // 27 "Build_LowPriority"
    bool warnExplorerDevices = true;       // 28 "Warn_explorerdevices"
    bool invertMouseX = false;             // 29 "Invert_mouse_x"
    bool invertMouseY = false;             // 30 "Invert_mouse_y"
    int leftviewPreference = 0;            // 31 "Leftview_preference"
    bool mousewheelZoom = true;            // 32 "Mousewheel zoom"
    bool useVBO = false;                   // 33 "Use VBO"
    bool duplicateSharelist = false;       // 34 "Duplicate sharelist"
    int multipleMonitors = 0;              // 35 "Multiple Monitors Enabled" (written: windows open)
    uint64_t layoutVideoCacheBytes = 96ull << 20;    // 36 "Layout Video Cache" (file: MB)
    uint64_t layoutSystemCacheBytes = 256ull << 20;  // 37 "Layout System Cache" (file: MB)
    int layoutDetailMax = 262144;          // 38 "Layout Detail Max"
    int layoutDetailMode = 0;              // 39 "Layout Detail Mode"
    int layoutShowGrid[2] = {1, 1};        // 40 "Layout Show Grid"
    bool layoutSnapGrid[2] = {true, true};      // 41 "Layout Snap Grid"
    bool layoutOrtho[2] = {false, false};       // 42 "Layout Ortho"
    bool layoutOutput[2] = {true, false};       // 43 "Layout Output"
    int layoutShowExtents[2] = {1, 1};     // 44 "Layout Show Extents" (the layout pages too)
    int partbarFilter = 1;                 // 45 "Partbar Filter"
    std::vector<std::string> partbarFavorites;  // 46 "Partbar Favorites" (4-character tags)
    std::string userKey = kNilUserKey;     // 47 "User_key" (UUID text, 36 characters)
    uint64_t upgradeTimestamp = 0;         // 48 "Upgrade_timestamp" (seconds since 1970)
    int upgradeIgnore = 0;                 // 49 "Upgrade_ignore"
    bool upgradeCheck = true;              // 50 "Upgrade_check"
    int upgradeChannel = 0;                // 51 "Upgrade_channel"
    int memoryPercentage = 70;             // 52 "Memory_Percentage"
    bool memoryPaging = false;             // 53 "Memory_Paging"
    int systemThreadMax = 1;               // 54 "System_thread_max" (default: processors)
    int buildThreadMax = 1;                // 55 "Build_thread_max" (default: processors)
    // 56-59: folder texts ending in '/'; empty means "keep the folder fixed at start-up".
    std::string macroPath;                 // 56 "Macro Path"
    std::string presetPath;                // 57 "Preset Path"
    std::string tempPath;                  // 58 "Temp Path"
    std::string documentPath;              // 59 "Document Path"
    int tellurixVersion = kVersionCode;    // 60 "Tellurix Version"

    // Reads "world.ini". False (with `error`) when the file cannot be opened or read; then no
    // member changes. Otherwise the thread counts first become the processor count, then each
    // known key line sets its member. CRLF and LF line ends are both read. Numbers are read
    // whole (Numbers::ReadInteger, ReadNumber) within the key's range: a value that is not is
    // refused, the key keeps what it held, and `refused` gets a line naming the file
    // (`source` for a stream), the key, the value and why.
    bool Read(const std::string& path, const PreferenceEnvironment& env = {});
    bool Read(std::istream& in, const PreferenceEnvironment& env = {}, const std::string& source = "world.ini");
    // The file text: two comment lines, the 60 key lines in order, "END"; LF line ends.
    std::string Text() const;
    // Replaces the file at `path` only when complete. False (with `error`) on failure.
    bool Write(const std::string& path) const;

    // True when the user key is a UUID in 8-4-4-4-12 hexadecimal form and not the nil one.
    bool HasUserKey() const;
    // The memory limit these preferences give for `totalPhysicalMemory` bytes:
    // total / 100 * Memory_Percentage, the percentage taken within 1..100.
    uint64_t MemoryLimit(uint64_t totalPhysicalMemory) const;

    mutable std::string error;   // why the last Read or Write failed
    std::vector<std::string> refused;   // the values the last Read refused, one line each
};

// "favorites.ini": one macro file name per line. Reading skips empty lines; false when the
// file cannot be read (then `names` is left empty).
bool ReadFavorites(const std::string& path, std::vector<std::string>& names, std::string* error = nullptr);
bool WriteFavorites(const std::string& path, const std::vector<std::string>& names, std::string* error = nullptr);

// What the document and its engines take from the preferences; the document implements it.
// Defaults do nothing, so start-up without views or engines can pass null.
class PreferenceTargets {
public:
    virtual ~PreferenceTargets() = default;
    virtual void SetBuildThreadLimit(int /*limit*/) {}
    virtual void SetDeviceThreading(bool /*on*/) {}
    virtual void SetExplorerThreadCount(int /*count*/) {}   // the explorer keeps at most 8
    // Sent `count` times (0..4): the main frame's command that opens a secondary view window.
    virtual void OpenSecondaryViewWindow() {}
    virtual void SendViewHint(int /*hint*/) {}
    virtual void RefreshPreviews() {}
};

// What ApplyPreferences did, for the caller and for tests.
struct AppliedPreferences {
    int poolWorkers = 0;            // workers the pool was started with
    int priority = 0;               // TXThreadPool::kPriorityNormal or kPriorityBelowNormal
    uint64_t memoryLimit = 0;       // the packet core's limit in bytes
    int secondaryWindows = 0;       // times the open-window command was sent
};

// Puts preferences into effect, whether or not the file could be read: folder keys replace
// the application core's folders (and then hold all four folders as they now are), the packet core takes the memory limit and the paging
// switch, showParamPorts the program-wide switch, and the worker pool is (re)started with
// System_thread_max (raised to at least 1, the pool keeps at most 32) at the chosen priority.
// Then, through `targets`: the build engine's thread limit and device threading, the explorer's
// worker count, the secondary windows, view hint 40 and a preview refresh.
// `totalPhysicalMemory` 0 leaves the packet core's limit as it is.
AppliedPreferences ApplyPreferences(Preferences& prefs, HostGlobalAccess& host, uint64_t totalPhysicalMemory,
                                    PreferenceTargets* targets = nullptr);

// The pieces ApplyPreferences is made of, for the preferences sheet's apply step.
// The non-empty folder keys replace the application core's folders, then CaptureFolders.
void ApplyFolders(Preferences& prefs, HostGlobalAccess& host);
// The packet core's limit for that memory (0: left as it is); answers the limit in effect.
uint64_t ApplyMemoryLimit(const Preferences& prefs, HostGlobalAccess& host, uint64_t totalPhysicalMemory);
// (Re)starts the pool with System_thread_max at the chosen priority; the key then holds the
// count the pool runs.
void StartWorkerPool(Preferences& prefs, HostGlobalAccess& host, AppliedPreferences& done);

// Copies the application core's macros, presets, temporary and documents folders into the
// four folder keys, so that a write records them. ApplyPreferences and the first-run set-up
// do this themselves; whoever else moves a folder calls it before writing.
void CaptureFolders(Preferences& prefs, HostGlobalAccess& host);
void CaptureFolders(Preferences& prefs, TXAppCore::TXAppImpl& app);

// Total physical memory in bytes (0 when unknown).
uint64_t TotalPhysicalMemory();

constexpr int kViewHintPreferencesRead = 40;

} // namespace Tellurix
