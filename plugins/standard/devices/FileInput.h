#pragma once
// "File Input" ("FILI"): brings a heightfield or image file into a world. The file is read once
// and cached (the cache is shared with clones), placed on the world as a rectangle of its own
// (origin, Width, Height), mapped into the world's height range, and produced with an extents
// mask and the file's metadata text.
//
// Sharing with the GUI thread: the dialog and the layout handles change the settings, the
// origin, Width/Height and the cached packet while a build may run on another thread. Every
// such access takes the device's lock; a build takes a snapshot of all it reads under the
// lock (the packet by reference), then works without it. The file itself is read outside the
// lock and the new packet swapped in under it.
#include <cstdint>
#include <mutex>
#include <string>

#include "core/device/RoleBases.h"
#include "core/packet/PacketRef.h"
#include "core/packet/WorldArea.h"
#include "plugins/standard/devices/FileInputHandles.h"

// The settings block stored whole in the record (280 bytes).
struct FileInputSettings {
    static constexpr int kNameSize = 256;
    char fileName[kNameSize] = {};   // relative to the project folder unless absolute
    int32_t reserved[2] = {0, 0};    // stored and read back unchanged
    int32_t elevationMode = 0;       // 0 natural, 1 full range, 2 user range
    int32_t outsideMode = 0;         // 0 blank, 1 clamp, 2 tile, 3 mirror
    int32_t autoRefresh = 0;
    uint32_t flags = 0x1;
    static constexpr size_t kRecordSize = 280;
};

class FileInput : public Generator {
public:
    static constexpr const char* kTag = "FILI";
    static constexpr int32_t kRecordVersion = 6;

    static constexpr uint32_t kFlagPreserveAspect = 0x1;
    static constexpr uint32_t kFlagAbsolutePath = 0x2;
    static constexpr uint32_t kFlagUseFileScale = 0x4;
    static constexpr uint32_t kFlagHasElevation = 0x8;   // set by reading only
    static constexpr uint32_t kFlagFlipY = 0x10;

    enum ElevationMode : int32_t { ElevationNatural = 0, ElevationFull = 1, ElevationUser = 2 };
    enum OutsideMode : int32_t { OutsideBlank = 0, OutsideClamp = 1, OutsideTile = 2, OutsideMirror = 3 };

    FileInput();
    ~FileInput() override;

    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Read a terrain or bitmap file from disk"; }
    const char* GetTypeName() const override { return "File Input"; }
    LayoutUIClient* GetLayoutUIClient() override { return &layoutClient; }
    bool EditParameters() override;
    int BuildIfNeeded(BuildContext& context) override;
    bool Activate(BuildContext& context) override;
    void CopyFrom(Device* other) override;

    // ---- the dialog's and the layout client's operations ----
    PacketRef GetFilePacket() const;
    // (width, height) in cells of the cached packet; (1, 1) without one.
    void GetFileSize(int& width, int& height) const;
    // Releases the cached packet, so that the next build reads the file again.
    void DropFile();
    // Reads the file now (what a build does when it needs to). False when nothing was read;
    // GetReadError() then says why ("" when no file name is set).
    bool ReadFile();
    std::string GetReadError() const;
    // The void (NoData) cells of the last file read, which took its lowest valid height, and
    // the void value as the file gives it.
    uint64_t GetVoidCells() const;
    std::string GetVoidValue() const;
    void CreateExtentFromFile();
    void FitActiveExtent();
    // "Place from Current": the rectangle becomes the world's active extent, and the stored
    // origin places it (the coordinate input no longer does). Reports nothing.
    void PlaceOnActiveExtent();

    // Settings, under the device's lock. The name is cut to 255 characters.
    FileInputSettings GetSettings() const;
    void SetSettings(const FileInputSettings& s);
    void SetFileName(const char* name);
    uint32_t GetFlags() const;
    void SetUserRange(float low, float high);
    void GetUserRange(float& low, float& high) const;
    void GetFileRange(float& low, float& high) const;
    bool GetInterpretAsRGB() const;
    // Sets the RGB byte and what output 0 accepts (8 when on, 4 when off).
    void SetInterpretAsRGB(bool on);
    std::string GetMetadata() const;

    // The rectangle as stored: origin (from the world), Width and Height.
    struct Placement {
        float originX = 0.0f;
        float originY = 0.0f;
        float width = 1.0f;
        float height = 1.0f;
    };
    Placement GetPlacement() const;
    // Stores origin, Width and Height (the layout handles); reports nothing.
    void SetPlacement(float x, float y, float width, float height);

    // ---- the placement maths, over plain values ----
    // Positions are worked in double: a georeferenced file lies hundreds of world units from
    // the origin, where one float step is a large part of a cell.
    //
    // A file position this many file cells past a border counts as on it (blank mode).
    static constexpr double kBorderCells = 0.01;
    // Maps a file coordinate by the outside mode; false for blank mode outside [0, 1] by more
    // than `tolerance` (a position that close to a border counts as on it and is clamped to it).
    static bool MapOutside(int mode, double& u, double tolerance = 1e-9);
    // The mask at world (x, y) for the rectangle at (ox, oy) of size w x h.
    static float MaskAt(double x, double y, double ox, double oy, double w, double h, double transition);
    // The world position of column i of n over [a0, a1] (normalised positions in mode 2); the
    // first and last columns land exactly on a0 and a1.
    static double CellPosition(int i, int n, double a0, double a1, bool normalised);

    // The rectangle a file covers in world units: its packet's area, except that the readers'
    // unit square of a grid that is not square becomes (0, 0)-(w / m, h / m), m the longer
    // side, so that an extent made from it has the file's own grid.
    struct Rect {
        double x0 = 0.0, y0 = 0.0, x1 = 1.0, y1 = 1.0;
    };
    static Rect FileRectangle(const PacketRef& packet);

    // The layout client, held by value, pointing back at this device.
    FileInUIClient layoutClient;

    std::recursive_mutex& Lock() const { return lock; }

private:
    struct Snapshot;
    Snapshot TakeSnapshot(BuildContext* context);
    // (low, high) in normalised heights for a heightfield output.
    static void ElevationRange(const Snapshot& s, const WorldArea& area, float& low, float& high);
    PacketRef BuildPlacedOutput(const Snapshot& s, BuildContext& context);
    PacketRef BuildMask(const Snapshot& s, BuildContext& context);

    mutable std::recursive_mutex lock;
    FileInputSettings settings;
    std::string metadata;
    float fileRange[2] = {0.0f, 2800.0f};
    float userRange[2] = {0.0f, 2800.0f};
    uint8_t interpretAsRGB = 0;
    PacketRef cached;
    std::string readError;
    uint64_t voidCells = 0;
    std::string voidValue;
};
