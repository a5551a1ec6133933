/*
 * Reads a terrain or image file into a cached packet and resamples it onto the area of each build.
 * Activate takes a snapshot under the lock, lets ReadFile refill the cache when needed, and sets
 * three outputs: the placed file, a mask of its rectangle and the metadata text. Settings, ranges,
 * cache and read results share one recursive lock, which ReadFile does not take while it reads
 * from disk. Load, Save and CopyFrom carry the state between records and devices, and the extent
 * methods pass sizes between file, placement and world.
 */
#include "plugins/standard/devices/FileInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TextPacket.h"
#include "core/world/BuildContext.h"
#include "core/world/DeviceWorld.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileDialogModels.h"
#include "plugins/standard/formats/Conversion.h"
#include "plugins/standard/formats/TerrainFileType.h"

namespace {

// Type codes for the output ports. CreateExtentFromFile also compares the first with a packet's
// own type.
constexpr int kInputHeightfield = 4;
constexpr int kInputBitmap = 8;
constexpr int kInputText = 64;
constexpr double kInputPi = 3.14159265358979323846;

Parameter& Named(Device& d, const char* name) {
    Parameter* p = d.Parameters().Find(name);
    // An unknown name throws, so callers use the reference without a test.
    if (!p) throw Tellurix::ParameterException(name);
    return *p;
}

float KmPerWorldUnit() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    // Without an application one world unit counts as one kilometre.
    return ga && ga->app ? ga->app->GetKmPerWorldUnit() : 1.0f;
}

void LogLine(const std::string& text) {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->Log(0, text.c_str());
}

void CopyName(char (&dst)[FileInputSettings::kNameSize], const char* src) {
    // The field is cleared first and the copy stops one byte short, so the last byte stays zero
    // and Save writes no leftovers of an earlier name. Longer names are cut; a null source gives
    // an empty name.
    std::memset(dst, 0, sizeof dst);
    if (src) std::strncpy(dst, src, sizeof dst - 1);
}

} // namespace

// All a build reads of the device, taken at once under the lock.
struct FileInput::Snapshot {
    FileInputSettings settings;
    float fileRange[2] = {0.0f, 1.0f};
    float userRange[2] = {0.0f, 1.0f};
    bool rgb = false;
    // Holding a reference keeps the packet alive through the build, even when another thread drops
    // or replaces the cache.
    PacketRef packet;
    // The placement values from here on are filled when TakeSnapshot gets a build context; without
    // one they keep these defaults.
    float width = 1.0f;
    float height = 1.0f;
    float transition = 0.25f;
    FloatPoint origin;
};

FileInput::FileInput() : layoutClient(this) {
    SetIdentity(kTag, &Corvex::CreateDevice<FileInput>, &Corvex::DestroyDevice);
    originX = 0.0f;
    originY = 0.0f;
    SetupPorts(0, 3, kInputHeightfield);
    outputs[1]->SetName("Extents Mask");
    outputs[2]->SetName("File Metadata");
    outputs[2]->acceptedTypes = kInputText;
    outputs[1]->style = PORT_STYLE_HIGHLIGHT;
    outputs[2]->style = PORT_STYLE_HIGHLIGHT;

    const int32_t logDistance = PS_EXPONENTIAL | PS_DISTANCE;
    Parameter scale = Parameter::Float("Scale", 1.0f, 0.05f, 64.0f);
    scale.style = logDistance;
    Parameter width = Parameter::Float("Width", 1.0f, 0.05f, 64.0f);
    width.style = logDistance;
    Parameter height = Parameter::Float("Height", 1.0f, 0.05f, 64.0f);
    height.style = logDistance;
    // Placement works from Width and Height. Scale stays registered so that Load can take the
    // value of older records from it.
    AddParameter(scale, PF_READ_ONLY);
    AddParameter(width);
    AddParameter(height);
    // A share of the placed size; MaskAt gives half of it to each of two opposite borders.
    AddParameter(Parameter::Float("Transition", 0.25f, 0.0f, 1.0f));
}

FileInput::~FileInput() = default;

// ---- settings ---------------------------------------------------------------------------------

FileInputSettings FileInput::GetSettings() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    return settings;
}

void FileInput::SetSettings(const FileInputSettings& s) {
    std::lock_guard<std::recursive_mutex> g(lock);
    settings = s;
    // The caller's name may fill the whole field; the forced zero keeps it a proper string for
    // ReadFile, which turns it into a std::string.
    settings.fileName[FileInputSettings::kNameSize - 1] = 0;
}

void FileInput::SetFileName(const char* name) {
    std::lock_guard<std::recursive_mutex> g(lock);
    // The cached packet stays as it is. Unless auto refresh is on, the new name takes effect after
    // DropFile or ReadFile.
    CopyName(settings.fileName, name);
}

uint32_t FileInput::GetFlags() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    return settings.flags;
}

void FileInput::SetUserRange(float low, float high) {
    std::lock_guard<std::recursive_mutex> g(lock);
    userRange[0] = low;
    userRange[1] = high;
}

void FileInput::GetUserRange(float& low, float& high) const {
    std::lock_guard<std::recursive_mutex> g(lock);
    low = userRange[0];
    high = userRange[1];
}

void FileInput::GetFileRange(float& low, float& high) const {
    std::lock_guard<std::recursive_mutex> g(lock);
    low = fileRange[0];
    high = fileRange[1];
}

bool FileInput::GetInterpretAsRGB() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    return interpretAsRGB != 0;
}

void FileInput::SetInterpretAsRGB(bool on) {
    std::lock_guard<std::recursive_mutex> g(lock);
    interpretAsRGB = on ? 1 : 0;
    // Flag and output type change together under the lock. The cache may now hold the other kind
    // of packet, which Activate notices and reads again.
    SetOutputType(0, on ? kInputBitmap : kInputHeightfield);
}

std::string FileInput::GetMetadata() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    return metadata;
}

FileInput::Placement FileInput::GetPlacement() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    // Named and GetCoordinateFromWorld need a device that is not const, hence the cast.
    FileInput& self = const_cast<FileInput&>(*this);
    Placement p;
    const FloatPoint o = self.GetCoordinateFromWorld();
    p.originX = o.x;
    p.originY = o.y;
    p.width = Named(self, "Width").value.f;
    p.height = Named(self, "Height").value.f;
    return p;
}

void FileInput::SetPlacement(float x, float y, float width, float height) {
    std::lock_guard<std::recursive_mutex> g(lock);
    originX = x;
    originY = y;
    // Written straight into the parameter, with no clamping to its range. PlaceOnActiveExtent
    // depends on this for extents smaller than 0.05.
    Named(*this, "Width").value.f = width;
    Named(*this, "Height").value.f = height;
}

// ---- the cached file --------------------------------------------------------------------------

PacketRef FileInput::GetFilePacket() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    return cached;
}

void FileInput::GetFileSize(int& width, int& height) const {
    PacketRef p = GetFilePacket();
    // With no file the size is 1 by 1, so a caller can divide by either side.
    width = height = 1;
    if (HFieldRef h = CastToHField(p)) {
        width = h->Width();
        height = h->Height();
    } else if (BMPacketRef b = CastToBMPacket(p)) {
        width = b->Width();
        height = b->Height();
    }
}

void FileInput::DropFile() {
    // Declared before the guard so that it is destroyed after the unlock: a large packet is then
    // released without holding up other users of the lock. ReadFile and CopyFrom do the same.
    PacketRef old;
    std::lock_guard<std::recursive_mutex> g(lock);
    old = std::move(cached);
}

std::string FileInput::GetReadError() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    return readError;
}

uint64_t FileInput::GetVoidCells() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    return voidCells;
}

std::string FileInput::GetVoidValue() const {
    std::lock_guard<std::recursive_mutex> g(lock);
    return voidValue;
}

// Works in three stages: copy the settings under the lock, read and convert on local variables
// without taking it, then publish all results in one locked step. A failed read is published too:
// it empties the cache, so the file of an earlier read is not served under the new name.
bool FileInput::ReadFile() {
    FileInputSettings s;
    bool rgb;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        s = settings;
        rgb = interpretAsRGB != 0;
    }
    const std::string stored(s.fileName);
    // Outside a world there is no base folder, so the stored path is used as it stands.
    const std::string path = world ? world->MakeAbsolutePath(stored) : stored;

    TerrainFileReader reader;
    reader.asBitmap = rgb;
    PacketRef packet;
    std::string error;
    if (stored.empty()) {
        // No file chosen yet: nothing to read and nothing to say.
    } else if (GetTerrainFileType(path) == TERRAIN_FILE_UNKNOWN) {
        error = "unknown file type";
    } else {
        packet = reader.Read(path);
        // An error text is needed even when the reader gives none, since an empty one means
        // success or no file chosen and is not logged.
        if (!packet) error = reader.GetLastError().empty() ? "the file could not be read" : reader.GetLastError();
    }
    float low = 0.0f, high = 1.0f;
    bool hasScale = false;
    // With a scale in the file, low and high are elevations in metres. Without one they are the
    // raw bounds of the cells, which are then normalised.
    if (packet && reader.hasScale) {
        hasScale = true;
        low = reader.minElevation;
        high = reader.maxElevation;
    } else if (HFieldRef h = CastToHField(packet)) {
        // Not HField::GetMinMax: a NaN in the first cell (a RAW32 file can hold one) would make
        // the whole range NaN; NaN cells are skipped here.
        float mn = 0.0f, mx = 0.0f;
        bool first = true;
        for (uint64_t k = 0; h->HasCells() && k < h->CellCount(); ++k) {
            const float v = h->cells[k];
            if (std::isnan(v)) continue;
            // The first number found replaces the zeros that mn and mx start with: cells NaN, 3, 7
            // give 3 and 7, where comparing with 0 would leave a low of 0. A field without any
            // number keeps 0 and 0.
            if (first || v < mn) mn = v;
            if (first || v > mx) mx = v;
            first = false;
        }
        low = mn;
        high = mx;
        // Must come after the bounds are taken, as it changes the cells. BuildPlacedOutput later
        // stretches them from low to high again.
        h->Normalize();
    }
    if (rgb && CastToHField(packet)) {
        // Formats that hold only heights: their grey image, so that output 0 carries a bitmap.
        packet = HFieldToBitmap(std::move(packet));
        // The raw bounds belonged to the height cells, which are gone now; elevations read from
        // the file stay valid.
        if (!hasScale) {
            low = 0.0f;
            high = 1.0f;
        }
    }
    if (packet) packet->SetTag("File Input Native");
    // The flip is applied to the packet that gets cached, not at build time, so a changed flag
    // shows after the next read.
    if ((s.flags & kFlagFlipY) && packet) FlipPacketVertically(packet);

    PacketRef old;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        if (!reader.metadata.empty()) metadata = reader.metadata;
        // This flag is a result of the read, not a choice of the user, so a failed read clears it
        // as well. Just this bit is changed, rather than writing the copy back, so that settings
        // edited during the read survive.
        if (hasScale)
            settings.flags |= kFlagHasElevation;
        else
            settings.flags &= ~kFlagHasElevation;
        fileRange[0] = low;
        fileRange[1] = high;
        old = std::move(cached);
        cached = packet;
        readError = error;
        // Void counts describe the packet in the cache, so without a packet they are reset.
        voidCells = packet ? reader.voidCells : 0;
        voidValue = packet ? reader.voidValue : std::string();
    }
    // Logging uses the local copies and comes after the unlock, so the application is not called
    // from inside this method's locked block.
    if (!error.empty()) LogLine(std::string(GetName()) + ": cannot read \"" + path + "\": " + error);
    if (packet && reader.voidCells > 0)
        LogLine(std::string(GetName()) + ": \"" + path + "\": " +
                FileInputDialogModel::VoidText(reader.voidCells, reader.voidValue));
    return static_cast<bool>(packet);
}

// ---- placement maths --------------------------------------------------------------------------

bool FileInput::MapOutside(int mode, double& u, double tolerance) {
    // Here u runs from 0 at one border of the file to 1 at the other. Each mode decides whether a
    // position outside gets data, and from where.
    switch (mode) {
    case OutsideClamp:
        return true;   // the sampler repeats the edge cells
    case OutsideTile:
        // fmod keeps the sign, so negative positions need the extra 1: -0.25 becomes 0.75. Exactly
        // 1 wraps to 0.
        u = std::fmod(u, 1.0);
        if (u < 0.0) u += 1.0;
        return true;
    case OutsideMirror:
        // The pattern repeats every 2, forward and then back: 1.25 reads at 0.75, and -0.25
        // becomes 1.75 and reads at 0.25.
        u = std::fmod(u, 2.0);
        if (u < 0.0) u += 2.0;
        if (u > 1.0) u = 2.0 - u;
        return true;
    default:
        // The negated test also sends NaN outside. Positions within the tolerance are pulled onto
        // the border next, so that the sampler gets a position inside the file.
        if (!(u >= -tolerance && u <= 1.0 + tolerance)) return false;
        u = std::clamp(u, 0.0, 1.0);
        return true;
    }
}

double FileInput::CellPosition(int i, int n, double a0, double a1, bool normalised) {
    // Cells sit on the borders, not in the middle of a pixel: with n = 5 from 0 to 1, cell 1 lies
    // at 0.25. A single cell sits at the start, which also avoids dividing by zero.
    const double t = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
    if (normalised) return t;
    // The last cell returns a1 itself, because a0 + (a1 - a0) can differ from it by rounding and
    // fall outside the file's border.
    return i == n - 1 && n > 1 ? a1 : a0 + (a1 - a0) * t;
}

float FileInput::MaskAt(double x, double y, double ox, double oy, double w, double h, double transition) {
    // A margin relative to the size of the coordinates, so that a cell meant to lie on the border
    // is not lost to rounding in ox + w.
    const double ex = std::max(std::fabs(ox), std::fabs(ox + w)) * 1e-12;
    const double ey = std::max(std::fabs(oy), std::fabs(oy + h)) * 1e-12;
    if (x < ox - ex || x > ox + w + ex || y < oy - ey || y > oy + h + ey) return 0.0f;
    const double tx = w * transition * 0.5;
    const double ty = h * transition * 0.5;
    // Ramps this thin give a hard edge, which also keeps the divisions below away from zero.
    if (tx < 1e-6 || ty < 1e-6) return 1.0f;
    const double ix0 = ox + tx, ix1 = ox + w - tx, iy0 = oy + ty, iy1 = oy + h - ty;
    if (x >= ix0 && x <= ix1 && y >= iy0 && y <= iy1) return 1.0f;
    double rx = 1.0, ry = 1.0;
    // The ramp falls from 1 at the inner rectangle to 0 at the border. With ox 0, width 1 and
    // transition 0.25, tx is 0.125 and x = 0.0625 lies halfway, so rx is 0.5.
    if (x < ix0 || x > ix1) rx = 1.0 - std::min(std::fabs(x - ix0), std::fabs(x - ix1)) / tx;
    if (y < iy0 || y > iy1) ry = 1.0 - std::min(std::fabs(y - iy0), std::fabs(y - iy1)) / ty;
    // In a corner both ramps multiply: 0.5 and 0.5 give 0.25. The margin ex or ey lets in points
    // just past the border, where a ramp is slightly negative, hence the floor at 0.
    const double a = std::max(0.0, rx * ry);
    // Squared sine makes the ramp smooth at both ends: 0 stays 0, 0.5 stays 0.5, 1 stays 1, while
    // a corner value of 0.25 becomes about 0.146.
    const double s = std::sin(a * kInputPi / 2.0);
    return static_cast<float>(s * s);
}

FileInput::Rect FileInput::FileRectangle(const PacketRef& packet) {
    Rect r;
    const TXAreaPacket* p = dynamic_cast<const TXAreaPacket*>(packet.Get());
    if (!p) return r;
    const WorldArea& a = p->area;
    r.x0 = a.x0;
    r.y0 = a.y0;
    r.x1 = a.x1;
    r.y1 = a.y1;
    const bool unitSquare = a.x0 == 0.0f && a.y0 == 0.0f && a.x1 == 1.0f && a.y1 == 1.0f;
    // A unit square with unequal counts is taken as having no georeference, so the longer side
    // becomes 1 and the other follows the counts: 1024 by 512 gives 1 by 0.5.
    if (unitSquare && a.width != a.height && a.width > 0 && a.height > 0) {
        // In float, as an extent stores the corners (and as the BT reader makes them), so that
        // a ratio taken from this rectangle is the ratio of the extent made from it.
        const float longer = static_cast<float>(std::max(a.width, a.height));
        r.x1 = static_cast<float>(a.width) / longer;
        r.y1 = static_cast<float>(a.height) / longer;
    }
    return r;
}

// ---- builds -----------------------------------------------------------------------------------

FileInput::Snapshot FileInput::TakeSnapshot(BuildContext* context) {
    std::lock_guard<std::recursive_mutex> g(lock);
    Snapshot s;
    s.settings = settings;
    s.fileRange[0] = fileRange[0];
    s.fileRange[1] = fileRange[1];
    s.userRange[0] = userRange[0];
    s.userRange[1] = userRange[1];
    s.rgb = interpretAsRGB != 0;
    s.packet = cached;
    // CreateExtentFromFile passes null, as it needs just the file and the settings. The origin can
    // be resolved here only with a build context.
    if (context) {
        s.width = GetFloatParameter("Width");
        s.height = GetFloatParameter("Height");
        s.transition = GetFloatParameter("Transition");
        s.origin = GetCoordinate(*context);
    }
    return s;
}

void FileInput::ElevationRange(const Snapshot& s, const WorldArea& area, float& low, float& high) {
    const float k = KmPerWorldUnit();
    const bool convertible = k > 0.0f && area.elevationRange > 0.0f;
    // Metres to world units, then to the share of the area's elevation range. With 1 km per unit,
    // base 0 and range 2.8, a height of 1400 m is 1.4 units and gives 0.5.
    auto convert = [&](float m) { return (m / (k * 1000.0f) - area.elevationBase) / area.elevationRange; };
    low = 0.0f;
    high = 1.0f;
    switch (s.settings.elevationMode) {
    case ElevationNatural:
        // Without a scale the file's bounds are already plain cell values and are used as they
        // are; converting them as metres would flatten the terrain.
        if (!(s.settings.flags & kFlagHasElevation)) {
            low = s.fileRange[0];
            high = s.fileRange[1];
        } else if (convertible) {
            low = convert(s.fileRange[0]);
            high = convert(s.fileRange[1]);
        }
        break;
    case ElevationUser:
        if (convertible) {
            low = convert(s.userRange[0]);
            high = convert(s.userRange[1]);
        }
        break;
    // Full mode, and any mode not listed, keeps 0 to 1, as do metres that cannot be converted for
    // lack of a positive scale or range.
    default:
        break;
    }
}

PacketRef FileInput::BuildPlacedOutput(const Snapshot& s, BuildContext& context) {
    const WorldArea& area = context.area;
    // In this mode CellPosition ignores the area's corners and runs from 0 to 1.
    const bool normalised = area.mode == 2;
    // File widths per world unit: a placed width of 2 gives 0.5, so one world unit crosses half
    // the file.
    double sx = 1.0 / s.width;
    double sy = 1.0 / s.height;
    const HFieldRef fileField = CastToHField(s.packet);
    const BMPacketRef fileBitmap = CastToBMPacket(s.packet);
    int fw = 1, fh = 1;
    if (fileField) {
        fw = fileField->Width();
        fh = fileField->Height();
    } else if (fileBitmap) {
        fw = fileBitmap->Width();
        fh = fileBitmap->Height();
    }
    // A packet without cells cannot be sampled. Past this line both counts are at least 1, so the
    // ratio and the grid steps below are valid.
    if (fw < 1 || fh < 1 || !(fileField ? fileField->HasCells() : fileBitmap && fileBitmap->HasCells())) return PacketRef();

    const bool bitmap = s.rgb && fileBitmap;
    float low = 0.0f, high = 1.0f;
    const Rect own = FileRectangle(s.packet);
    if (bitmap) {
        // For bitmaps both flags together replace the Width and Height parameters by the size of
        // the file's own rectangle.
        if ((s.settings.flags & kFlagUseFileScale) && (s.settings.flags & kFlagHasElevation)) {
            sx = 1.0 / (own.x1 - own.x0);
            sy = 1.0 / (own.y1 - own.y0);
        }
    } else if (fileField) {
        ElevationRange(s, area, low, high);
    } else {
        return PacketRef();   // a cache of the other kind (Activate reads it again first)
    }
    if (s.settings.flags & kFlagPreserveAspect) {
        // The file keeps the aspect of the rectangle it covers: its cells' count for files
        // without a georeference, its georeferenced extents otherwise.
        const double ow = own.x1 - own.x0, oh = own.y1 - own.y0;
        // Width leads and the height follows. A file covering 1 by 0.5 at width 1 has sx = 1 and
        // gets sy = 2, which is a height of 0.5. A rectangle with no area falls back to the ratio
        // of the counts.
        sy = ow > 0.0 && oh > 0.0 ? sx * (ow / oh) : sx * (static_cast<double>(fw) / static_cast<double>(fh));
    }

    // The last cell has index count - 1, so u = 1 lands on it exactly: in a file 1025 wide, u =
    // 0.5 is cell 512.
    const double gx = static_cast<double>(fw - 1), gy = static_cast<double>(fh - 1);
    const double ox = s.origin.x, oy = s.origin.y;
    const int mode = s.settings.outsideMode;
    // The inside test in file cells: a position within a hundredth of a cell of a border is on
    // it. Placements made from float corners and ratios miss the border by rounding, which
    // grows with the grid (a float step is 6e-8 of a side: 4e-3 cells at 65,536).
    const double tu = gx > 0.0 ? kBorderCells / gx : kBorderCells, tv = gy > 0.0 ? kBorderCells / gy : kBorderCells;
    // The file position of a world position; false where blank mode gives no data.
    auto filePosition = [&](double x, double y, float& fx, float& fy) {
        // Works backwards, from a world position to a place in the file, so each output cell gets
        // one value whatever the two resolutions are.
        double u = (x - ox) * sx, v = (y - oy) * sy;
        const bool inU = MapOutside(mode, u, tu);
        const bool inV = MapOutside(mode, v, tv);
        fx = static_cast<float>(gx * u);
        fy = static_cast<float>(gy * v);
        return inU && inV;
    };
    // Every cell from `sample` at its file position, `blank` where the file gives no data.
    auto fill = [&](auto& out, auto sample, auto blank) {
        out->Clear();
        for (int j = 0; j < area.height; ++j) {
            const double y = CellPosition(j, area.height, area.y0, area.y1, normalised);
            for (int i = 0; i < area.width; ++i) {
                const double x = CellPosition(i, area.width, area.x0, area.x1, normalised);
                float fx = 0.0f, fy = 0.0f;
                // The sampler is called just for positions that have data, so blank cells stay out
                // of the elevation mapping and do not become low.
                out->At(i, j) = filePosition(x, y, fx, fy) ? sample(fx, fy) : blank;
            }
        }
        // Elevations may reach beyond the area's range: 4200 m over a range of 2800 m maps to 1.5
        // and is cut to 1 here.
        out->Clamp01();
    };
    if (bitmap) {
        BMPacketRef out = BMPacket::CreateWithArea(area);
        fill(out, [&](float fx, float fy) { return fileBitmap->GetBilinear(fx, fy); }, rgb96_data_element{});
        return out;
    }
    HFieldRef out = HField::CreateWithArea(area);
    // File cells are shares of the file's range, so low 0.2 and high 0.6 turn a cell of 0.5 into
    // 0.4.
    fill(out, [&](float fx, float fy) { return low + (high - low) * fileField->GetBilinear(fx, fy); }, 0.0f);
    return out;
}

PacketRef FileInput::BuildMask(const Snapshot& s, BuildContext& context) {
    const WorldArea& area = context.area;
    const bool normalised = area.mode == 2;
    HFieldRef mask = HField::CreateWithArea(area);
    for (int j = 0; j < area.height; ++j) {
        // The same cell positions as in BuildPlacedOutput, so that mask and placed file line up
        // cell by cell.
        const double y = CellPosition(j, area.height, area.y0, area.y1, normalised);
        for (int i = 0; i < area.width; ++i) {
            const double x = CellPosition(i, area.width, area.x0, area.x1, normalised);
            // The transition shapes this mask alone; the placed output is not faded by it.
            mask->At(i, j) = MaskAt(x, y, s.origin.x, s.origin.y, s.width, s.height, s.transition);
        }
        context.Progress(this, j, area.height);
    }
    return mask;
}

bool FileInput::Activate(BuildContext& context) {
    Snapshot s = TakeSnapshot(&context);
    // A cache of the other kind than the RGB setting asks for (the setting changed without
    // the cache being dropped) is read again.
    const bool otherKind = s.packet && (s.rgb ? !CastToBMPacket(s.packet) : !CastToHField(s.packet));
    if (s.settings.autoRefresh || !s.packet || otherKind) {
        ReadFile();
        // Takes over just what ReadFile publishes for the build. The other settings stay from the
        // first snapshot, so an edit during the read does not mix two states in one build.
        std::lock_guard<std::recursive_mutex> g(lock);
        s.packet = cached;
        s.settings.flags = settings.flags;
        s.fileRange[0] = fileRange[0];
        s.fileRange[1] = fileRange[1];
    }
    if (!s.packet) return false;
    PacketRef placed = BuildPlacedOutput(s, context);
    // Also reached when the packet does not match the RGB setting even after the new read.
    if (!placed) return false;
    PacketRef text;
    const std::string meta = GetMetadata();
    if (!meta.empty()) {
        TextPacketRef t = TextPacket::Create();
        t->SetText(meta.c_str());
        text = t;
    }
    PacketRef mask = BuildMask(s, context);
    // All packets are finished before the first output is set, so a build that returns false above
    // leaves the outputs as they were. The text reference is empty when there is no metadata.
    SetOutput(std::move(placed), 0, context);
    SetOutput(std::move(mask), 1, context);
    SetOutput(std::move(text), 2, context);
    return true;
}

int FileInput::BuildIfNeeded(BuildContext& context) {
    bool refresh;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        refresh = settings.autoRefresh != 0;
    }
    // With auto refresh a final build runs Activate without asking the base class whether anything
    // changed, since the file on disk may have changed unnoticed. Other builds take the usual
    // path.
    if (context.finalBuild && refresh) return Activate(context) ? BUILD_DONE : BUILD_NOT_BUILT;
    return Device::BuildIfNeeded(context);
}

// ---- record -----------------------------------------------------------------------------------

bool FileInput::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    int32_t version = 0;
    FileInputSettings s;
    // Versions newer than ours read as ours.
    if (!in.Read(version) || version < 0) return false;
    version = std::min(version, kRecordVersion);
    // The fields go into local variables first, so a record that ends within this part leaves the
    // device's settings untouched. The order of reads must match Save.
    if (!in.ReadFixedString(s.fileName, sizeof s.fileName)) return false;
    if (!in.Read(s.reserved[0]) || !in.Read(s.reserved[1]) || !in.Read(s.elevationMode) ||
        !in.Read(s.outsideMode) || !in.Read(s.autoRefresh) || !in.Read(s.flags))
        return false;
    // The stored flag describes a read made before saving. ReadFile sets it again once this device
    // has read the file.
    s.flags &= ~kFlagHasElevation;
    float user[2] = {0.0f, 2800.0f}, file[2] = {0.0f, 2800.0f};
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // Starts from the device's present ranges, which therefore survive a record too old to
        // carry any.
        user[0] = userRange[0];
        user[1] = userRange[1];
        file[0] = fileRange[0];
        file[1] = fileRange[1];
    }
    if (version >= 6) {
        if (!in.Read(user[0]) || !in.Read(user[1]) || !in.Read(file[0]) || !in.Read(file[1])) return false;
    } else {
        // Records before version 6 hold no ranges, so the mode falls back to the one that uses the
        // file's own.
        s.elevationMode = ElevationNatural;
    }
    uint8_t rgb = 0;
    if (version >= 3 && !in.Read(rgb)) return false;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        settings = s;
        userRange[0] = user[0];
        userRange[1] = user[1];
        fileRange[0] = file[0];
        fileRange[1] = file[1];
        interpretAsRGB = rgb ? 1 : 0;
        // The oldest records have their flags word read above, to keep the stream in step, but its
        // value is dropped here and the origin starts at 0, 0.
        if (version <= 1) {
            settings.flags = 0;
            originX = 0.0f;
            originY = 0.0f;
        }
        SetOutputType(0, interpretAsRGB ? kInputBitmap : kInputHeightfield);
    }
    // "Scale" is read-only, which the merge of the base record skips; records older than
    // version 5 need its stored value, so the flag is lifted while the base record loads.
    Parameter& scaleParameter = Named(*this, "Scale");
    const int32_t scaleFlags = scaleParameter.flags;
    if (version < 5) scaleParameter.flags &= ~PF_READ_ONLY;
    const bool ok = LoadBase(in);
    // Restored before ok is tested, so that a failed base record also leaves Scale with its
    // original flags.
    Named(*this, "Scale").flags = scaleFlags;
    if (ok && version < 5) {
        std::lock_guard<std::recursive_mutex> g(lock);
        Parameter& scale = Named(*this, "Scale");
        // Before version 4 the scale was stored 256 times as large: 512 means 2. The single value
        // then becomes both Width and Height.
        if (version < 4) scale.value.f /= 256.0f;
        Named(*this, "Width").value.f = scale.value.f;
        Named(*this, "Height").value.f = scale.value.f;
    }
    return ok;
}

bool FileInput::Save(Tellurix::BinaryWriter& out) {
    FileInputSettings s;
    float user[2], file[2];
    uint8_t rgb;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // Copied under the lock and written after it is released, so slow output does not block a
        // build.
        s = settings;
        user[0] = userRange[0];
        user[1] = userRange[1];
        file[0] = fileRange[0];
        file[1] = fileRange[1];
        rgb = interpretAsRGB;
    }
    s.fileName[FileInputSettings::kNameSize - 1] = 0;
    // The order and sizes here are the record format that Load reads back. A new field needs a
    // higher version and a matching version test in Load, and the base record stays last.
    if (!Corvex::WriteRecordTag(*this, out) || !out.Write(kRecordVersion) ||
        !out.WriteBytes(s.fileName, sizeof s.fileName) || !out.Write(s.reserved[0]) || !out.Write(s.reserved[1]) ||
        !out.Write(s.elevationMode) || !out.Write(s.outsideMode) || !out.Write(s.autoRefresh) ||
        !out.Write(s.flags) || !out.Write(user[0]) || !out.Write(user[1]) || !out.Write(file[0]) ||
        !out.Write(file[1]) || !out.Write(rgb))
        return false;
    return SaveBase(out);
}

// ---- copies and the dialog ----------------------------------------------------------------------

void FileInput::CopyFrom(Device* other) {
    FileInput* src = dynamic_cast<FileInput*>(other);
    // Copying a device onto itself would move its own packet about for nothing, so it skips this
    // block.
    if (src && src != this) {
        FileInputSettings s;
        float user[2], file[2];
        uint8_t rgb;
        PacketRef packet;
        {
            // In this block the two locks are held one after the other, not together, so copies in
            // opposite directions do not wait for each other here.
            std::lock_guard<std::recursive_mutex> g(src->lock);
            s = src->settings;
            user[0] = src->userRange[0];
            user[1] = src->userRange[1];
            file[0] = src->fileRange[0];
            file[1] = src->fileRange[1];
            rgb = src->interpretAsRGB;
            // The packet is shared rather than read again. That works because ReadFile puts a new
            // packet in the cache instead of changing the old one.
            packet = src->cached;
        }
        PacketRef old;
        std::lock_guard<std::recursive_mutex> g(lock);
        old = std::move(cached);
        cached = std::move(packet);
        settings = s;
        userRange[0] = user[0];
        userRange[1] = user[1];
        fileRange[0] = file[0];
        fileRange[1] = file[1];
        interpretAsRGB = rgb;
        SetOutputType(0, rgb ? kInputBitmap : kInputHeightfield);
        // The layout client must point to the device that owns it, not to the source.
        layoutClient.device = this;
    }
    std::lock_guard<std::recursive_mutex> g(lock);
    // Runs for any source, so a device of another kind still hands over what the base class
    // copies.
    Device::CopyFrom(other);
}

bool FileInput::EditParameters() {
    Corvex::DialogHook hook = Corvex::FindDialogHook(kTag);
    if (!hook) return Device::EditParameters();
    const FileInputSettings savedSettings = GetSettings();
    const bool savedRGB = GetInterpretAsRGB();
    bool changed = false;
    // Any result but 1 counts as cancelled: the dialog may have edited the device directly, so
    // settings, RGB choice and output type are put back.
    if (hook(this, &changed) != 1) {
        std::lock_guard<std::recursive_mutex> g(lock);
        settings = savedSettings;
        interpretAsRGB = savedRGB ? 1 : 0;
        SetOutputType(0, savedRGB ? kInputBitmap : kInputHeightfield);
        return false;
    }
    const bool rgb = GetInterpretAsRGB();
    // Compares with the choice saved before the dialog, because the dialog may already have set
    // the new type on the device.
    if (rgb != savedRGB) Corvex::RetypeOutput(*this, 0, rgb ? kInputBitmap : kInputHeightfield);
    else SetOutputType(0, rgb ? kInputBitmap : kInputHeightfield);
    Changed();
    return true;
}

// ---- extents ----------------------------------------------------------------------------------

void FileInput::CreateExtentFromFile() {
    if (!world) return;
    const Snapshot s = TakeSnapshot(nullptr);
    if (!s.packet) return;
    TXAreaPacket* area = dynamic_cast<TXAreaPacket*>(s.packet.Get());
    if (!area) return;
    int fw = 1, fh = 1;
    GetFileSize(fw, fh);
    const bool heightfield = s.packet->GetType() == kInputHeightfield;

    std::string name = (heightfield ? "NewExtent: " : "File Extent: ") + std::string(s.settings.fileName);
    // Set before the extent is sized and added below, since the file's rectangle is not square.
    if (fw != fh) world->fields.settings.allowNonSquare = 1;
    if (heightfield && (s.settings.flags & (kFlagUseFileScale | kFlagHasElevation))) {
        const float k = KmPerWorldUnit();
        // Metres to world units: with 1 km per unit, 2800 m becomes 2.8.
        const float toWorld = k > 0.0f ? 1.0f / (k * 1000.0f) : 1.0f;
        float low = 0.0f, high = 1.0f;
        if (s.settings.elevationMode == ElevationNatural) {
            low = s.fileRange[0] * toWorld;
            high = s.fileRange[1] * toWorld;
        } else if (s.settings.elevationMode == ElevationUser) {
            low = s.userRange[0] * toWorld;
            high = s.userRange[1] * toWorld;
        }
        world->fields.settings.elevationBase = low;
        // Makes the conversion in ElevationRange fill the whole range: for 200 m to 3000 m the
        // base is 0.2 and the range 2.8, so the file's low maps to 0 and its high to 1.
        world->fields.settings.elevationRange = high - low;
    }
    const Rect own = FileRectangle(s.packet);
    // A copy of the active extent, so the new one inherits what is not set below and the active
    // one stays unchanged.
    Tellurix::RenderExtent extent = world->GetActiveExtent();
    extent.SetName(name.c_str());
    extent.x0 = static_cast<float>(own.x0);
    extent.y0 = static_cast<float>(own.y0);
    extent.x1 = static_cast<float>(own.x1);
    extent.y1 = static_cast<float>(own.y1);
    extent.SetFileGrid(fw, fh);
    {
        // The file's own grid on both sides. Only a georeferenced file whose cells are not
        // square (its rectangle's proportions a cell or more from its counts') is resampled,
        // and the log says so.
        WorldArea grid;
        extent.SizeArea(grid);
        if (grid.width != fw || grid.height != fh)
            LogLine(std::string(GetName()) + ": the new extent has " + std::to_string(grid.width) + " x " +
                    std::to_string(grid.height) + " cells where the file has " + std::to_string(fw) + " x " +
                    std::to_string(fh) + ": the file is resampled onto it");
    }
    const int index = world->AddExtent(extent);
    // A negative index means that no extent was added, and the active one stays selected.
    if (index >= 0) world->SetActiveExtent(index);
    Corvex::NotifyDeviceChanged(*this);
}

void FileInput::PlaceOnActiveExtent() {
    if (!world) return;
    const Tellurix::RenderExtent& e = world->GetActiveExtent();
    // The extent's own size, also below the smallest a user may type: a small file's extent
    // clamped up would stretch it.
    auto size = [](float v) { return v > 0.0f && std::isfinite(v) ? v : FileInputDialogModel::ClampSize(v); };
    // SetPlacement takes the same lock again, which works because the mutex is recursive. Holding
    // it here makes origin mode and placement change in one step.
    std::lock_guard<std::recursive_mutex> g(lock);
    // The extent's corners are world coordinates, so the origin has to be read in that mode.
    originMode = ORIGIN_WORLD;
    SetPlacement(e.x0, e.y0, size(e.x1 - e.x0), size(e.y1 - e.y0));
}

void FileInput::FitActiveExtent() {
    if (!world) return;
    const Placement p = GetPlacement();
    // The counterpart of PlaceOnActiveExtent. This is a reference, so the active extent itself
    // changes, unlike the copy in CreateExtentFromFile.
    Tellurix::RenderExtent& extent = world->GetActiveExtent();
    extent.x0 = p.originX;
    extent.y0 = p.originY;
    extent.x1 = p.originX + p.width;
    extent.y1 = p.originY + p.height;
    if (std::fabs(p.width - p.height) > 1e-7f) world->fields.settings.allowNonSquare = 1;
    // New corners change the area that devices build for, so results made for the old extent must
    // not be reused.
    world->InvalidateAll();
    Corvex::NotifyDeviceChanged(*this);
}
