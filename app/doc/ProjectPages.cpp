/*
 * Carries the logic behind the world settings pages: viewport rectangles and resolution, tiled
 * builds, and elevation scale, units and folders. Setters check or clamp what was typed or
 * dragged, mostly write it straight into the world or its active extent, and set the changed flag;
 * the text functions format the current values for display. The extent and tile pages share one
 * list, and a switch of active extent goes through Activate, which reloads the page before views
 * and previews are refreshed. The rectangle, the save-memory choice and the folder choice are also
 * held in the page itself, and of these only the rectangle is written back to the world here.
 */
#include "app/doc/ProjectPages.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/doc/TellurixDoc.h"
#include "buildengine/BuildEngine.h"
#include "core/world/ExtentRecords.h"
#include "core/HostGlobalAccess.h"
#include "core/Units.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "core/platform/Utf8Text.h"

namespace Tellurix {

// ---- extents and resolution ----

WorldExtentsPage::WorldExtentsPage(CTellurixDoc& doc, DeviceWorld& world, bool saveMemory)
    : ExtentListPage(doc, world), saveMemory(saveMemory) {
    Reload();
    // Loading the current values is not an edit, so a new page starts out unchanged.
    changed = false;
}

// Copies the active extent's rectangle into the page. Edits work on these copies and reach the
// world through StoreRectangle, so a switch of extent without a reload would write the old
// rectangle into the new extent.
void WorldExtentsPage::Reload() {
    const RenderExtent& e = world.GetActiveExtent();
    x0 = e.x0;
    y0 = e.y0;
    x1 = e.x1;
    y1 = e.y1;
    Refresh();
}

std::vector<std::string> ExtentListPage::Names() const {
    std::vector<std::string> names;
    // The name is a fixed array, and the bounded length keeps the read inside it even when no zero
    // byte ends it.
    for (const RenderExtent& e : world.fields.extents) names.emplace_back(e.name, strnlen(e.name, sizeof e.name));
    return names;
}

int ExtentListPage::ActiveIndex() const {
    // A stored index outside the list is brought to the nearest entry, and an empty list gives 0.
    return std::clamp(world.fields.activeExtent, 0, std::max(world.ExtentCount() - 1, 0));
}

void ExtentListPage::Select(int index) {
    if (index < 0 || index >= world.ExtentCount()) return;
    world.SetActiveExtent(index);
    Activate();
}

// A positive step moves towards the start of the list: from index 2, a step of 1 selects 1. The
// result is compared with the stored index, not the clamped one, so a step at either end does no
// refresh while a stored index out of range is still put right.
void ExtentListPage::Step(int step) {
    const int index = std::clamp(ActiveIndex() - step, 0, world.ExtentCount() - 1);
    if (index != world.fields.activeExtent) Select(index);
}

void ExtentListPage::RenameActive(const std::string& text) {
    world.GetActiveExtent().SetName(CutUtf8(text, kNameLength).c_str());
    changed = true;
}

std::string ExtentListPage::NewExtentName() const {
    // With three extents the suggestion is "New Viewport 4".
    return Numbers::Format("New Viewport %d", world.ExtentCount() + 1);
}

void ExtentListPage::AddExtent(const std::string& name) {
    // Works on a copy, so the new extent takes over the rectangle, resolution and tile settings
    // while the active one keeps its own name.
    RenderExtent copy = world.GetActiveExtent();
    copy.SetName(CutUtf8(name, kNameLength).c_str());
    world.SetActiveExtent(world.AddExtent(copy));
    Activate();
    changed = true;
}

bool ExtentListPage::DeleteExtent(int selected) {
    // The first extent cannot be deleted. This keeps the list from becoming empty and makes
    // selected - 1 a valid index below.
    if (selected <= 0 || selected >= world.ExtentCount()) {
        GetUIServices()->ShowMessageBox(kDeleteRefused, kDeleteRefusedTitle, TX_MB_OK | TX_MB_ICONERROR);
        return false;
    }
    world.RemoveExtent(selected);
    // The entry before the deleted one becomes active, whichever was active before: deleting 3
    // activates 2.
    world.SetActiveExtent(selected - 1);
    Activate();
    changed = true;
    return true;
}

// The page is reloaded first, so that anything the view update reads from it already belongs to
// the new extent.
void ExtentListPage::Activate() {
    Reload();
    doc.UpdateAllViews(nullptr, ViewHint::ExtentChanged);
    doc.RefreshPreviews(true);
}

void WorldExtentsPage::Refresh() {
    const int r = Resolution();
    // r & (r - 1) clears the lowest set bit, leaving zero only for a power of two. The next line
    // makes the same test on r - 1: 512 passes the first, 513 the second, and 1000 neither, so
    // 1000 is custom.
    const bool power = r > 0 && (r & (r - 1)) == 0;
    const bool powerPlusOne = r > 1 && ((r - 1) & (r - 2)) == 0;
    // Small resolutions count as custom even when they are powers of two, such as 16.
    custom = !(power || powerPlusOne) || r < 32;
    plusOne = (r & 1) != 0;
}

std::string WorldExtentsPage::EditText(Edit edit) const {
    float v = 0;
    switch (edit) {
    case X0: v = x0; break;
    case Y0: v = y0; break;
    case X1: v = x1; break;
    case Y1: v = y1; break;
    case Width: v = x1 - x0; break;
    case Height: v = y1 - y0; break;
    }
    return doc.FormatDistance(v, 0);
}

// Applies one typed distance to the page's rectangle and stores it; a locked extent ignores the
// edit and unreadable text is refused. When only square extents are allowed, a moved edge takes
// its opposite edge along, at a distance equal to the other axis's side. With a square from 0 to 2
// on both axes, typing 1 for X0 sets X1 to 3, so the square slides and keeps its size.
void WorldExtentsPage::SetEditText(Edit edit, const std::string& text) {
    if (Locked()) return;
    float v = 0.0f;
    if (!doc.ReadDistance(text.c_str(), -1, v)) return Units::ShowRefusal(Units::kDistanceRefused);
    const bool square = !NonSquare();
    switch (edit) {
    case X0:
        x0 = v;
        if (square) x1 = x0 + (y1 - y0);
        break;
    case Y0:
        y0 = v;
        if (square) y1 = y0 + (x1 - x0);
        break;
    case X1:
        x1 = v;
        if (square) x0 = x1 - (y1 - y0);
        break;
    case Y1:
        y1 = v;
        if (square) y0 = y1 - (x1 - x0);
        break;
    case Width: {
        // Raised to the minimum before use, so a zero or negative width cannot turn the rectangle
        // over; in square mode the height gets the same value.
        const float w = std::max(v, kMinimumSize);
        x1 = x0 + w;
        if (square) y1 = y0 + w;
        break;
    }
    case Height: {
        const float h = std::max(v, kMinimumSize);
        y1 = y0 + h;
        if (square) x1 = x0 + h;
        break;
    }
    }
    StoreRectangle();
    doc.RefreshPreviews(true);
}

void WorldExtentsPage::StoreRectangle() {
    // Also catches reversed edges: with X0 at 5 and X1 at 2, X1 becomes 5 plus the minimum. The
    // lower edge is the one that stays, even when the upper one was typed.
    if (x1 - x0 < kMinimumExtent) x1 = x0 + kMinimumExtent;
    if (y1 - y0 < kMinimumExtent) y1 = y0 + kMinimumExtent;
    RenderExtent& e = world.GetActiveExtent();
    e.x0 = x0;
    e.y0 = y0;
    e.x1 = x1;
    e.y1 = y1;
    // Invalidated after the new rectangle is stored and before the views are told, so they do not
    // redraw from results of the old one.
    world.InvalidateAll();
    doc.UpdateAllViews(nullptr, ViewHint::WorldSettingsChanged);
    changed = true;
    Refresh();
}

bool WorldExtentsPage::Locked() const {
    return (world.GetActiveExtent().flags & RenderExtent::kFlagLocked) != 0;
}

// Acts on the given list row, which need not be the active extent, while Locked looks only at the
// active one.
void WorldExtentsPage::ToggleLock(int selected) {
    if (selected < 0 || selected >= world.ExtentCount()) return;
    world.fields.extents[size_t(selected)].flags ^= RenderExtent::kFlagLocked;
    Refresh();
}

int WorldExtentsPage::Resolution() const { return world.GetActiveExtent().resolution; }

// Counts halvings, which gives the power of two at or below the resolution: 512, 513 and 1000 all
// give 9. The clamp keeps the result on the slider.
int WorldExtentsPage::SliderPosition() const {
    int r = Resolution(), n = 0;
    while (r > 1) {
        r >>= 1;
        ++n;
    }
    return std::clamp(n, kMinimumPower, kMaximumPower);
}

void WorldExtentsPage::SetSliderPosition(int position) {
    position = std::clamp(position, kMinimumPower, kMaximumPower);
    // The plus-one choice is kept when the slider moves: position 9 gives 513 with it and 512
    // without.
    world.GetActiveExtent().resolution = (1 << position) + (plusOne ? 1 : 0);
    changed = true;
}

void WorldExtentsPage::SetPlusOne(bool on) {
    plusOne = on;
    int32_t& r = world.GetActiveExtent().resolution;
    // Only the lowest bit changes, so 512 becomes 513 and back, and a custom 1001 becomes 1000
    // when switched off.
    r = on ? (r | 1) : (r & ~1);
    changed = true;
}

// Only opens or closes the typed field; the resolution stays as it is until a number is entered or
// the slider is moved.
void WorldExtentsPage::SetCustom(bool on) {
    custom = on;
    changed = true;
}

void WorldExtentsPage::SetCustomText(const std::string& text) {
    if (!custom) return;
    long v = 0;
    // Beyond the slider's largest resolution the cell and byte counts of a build overflow.
    if (!Units::ReadTypedIntegerInRange(text, kMinimumCustom, kMaximumCustom, "a resolution", v)) return;
    world.GetActiveExtent().resolution = int32_t(v);
    changed = true;
}

bool WorldExtentsPage::NonSquare() const { return world.fields.settings.allowNonSquare != 0; }

// The rectangle is not reshaped here. After non-square extents are switched off, the next typed
// edge or size makes it square.
void WorldExtentsPage::SetNonSquare(bool on) {
    world.fields.settings.allowNonSquare = on ? 1 : 0;
    changed = true;   // a world setting that Cancel restores
}

bool WorldExtentsPage::IntegerRatios() const { return world.fields.settings.integerRatiosOnly != 0; }

void WorldExtentsPage::SetIntegerRatios(bool on) {
    world.fields.settings.integerRatiosOnly = on ? 1 : 0;
    changed = true;
}

void WorldExtentsPage::SetSaveMemory(bool on) {
    saveMemory = on;
    changed = true;
}

bool WorldExtentsPage::Merge() const {
    return (world.GetActiveExtent().tiledData.options & TiledCommonData::kOptionMerge) != 0;
}

void WorldExtentsPage::SetMerge(bool on) {
    int32_t& options = world.GetActiveExtent().tiledData.options;
    options = on ? (options | TiledCommonData::kOptionMerge) : (options & ~TiledCommonData::kOptionMerge);
    changed = true;
}

// The longer side gets the full resolution and the shorter one its proportional share, rounded to
// the nearest cell. A 4 by 3 extent at 1024 gives 1024 x 768.
void WorldExtentsPage::CellCounts(int64_t& cx, int64_t& cy) const {
    const int64_t r = Resolution();
    const double w = double(x1 - x0), h = double(y1 - y0);
    if (w > h) {
        cx = r;
        cy = int64_t(double(r) * h / w + 0.5);
    } else {
        // Equal sides also come here and give r for both; a height of zero is kept out of the
        // division.
        cx = h > 0 ? int64_t(double(r) * w / h + 0.5) : r;
        cy = r;
    }
}

std::string WorldExtentsPage::ResolutionText() const {
    int64_t cx, cy;
    CellCounts(cx, cy);
    return Numbers::Format("%d x %d", int(cx), int(cy));
}

std::string WorldExtentsPage::DetailText() const {
    // Measured along the longer side, because that is the side the resolution counts cells on.
    const double span = std::max(double(x1 - x0), double(y1 - y0));
    return Numbers::Format("%.3f m/pixel", double(Units::kKmPerWorldUnit) * 1000.0 * span / std::max(Resolution(), 1));
}

std::string WorldExtentsPage::HeightfieldText() const {
    int64_t cx, cy;
    CellCounts(cx, cy);
    // Four bytes for each cell plus a fixed 512000. At 256 x 256 this is 774144 bytes, shown as
    // 756 kB; at 512 x 512 it is 1560576, shown as 1 MB because the division drops the rest.
    const uint64_t bytes = uint64_t(cx) * uint64_t(cy) * 4 + 512000;
    if (bytes >= 1048576) return Numbers::Format("%llu MB", static_cast<unsigned long long>(bytes / 1048576));
    return Numbers::Format("%llu kB", static_cast<unsigned long long>(bytes / 1024));
}

std::string WorldExtentsPage::EstimateText() const {
    int64_t minimum = 0, maximum = 0;
    doc.EstimateBuildMemory(minimum, maximum, &world, saveMemory);
    // The estimate comes in kilobytes and only the minimum is shown, with a negative one taken as
    // zero. Adding 511 rounds to the nearest megabyte with an exact half going down: 1536 gives 1
    // and 1537 gives 2.
    return Numbers::Format("%lld MB", static_cast<long long>((std::max<int64_t>(minimum, 0) + 511) / 1024));
}

// ---- tiles ----

namespace {
bool PagesReadInt(const std::string& text, long& value) { return Units::ReadTypedInteger(text, value); }
} // namespace

WorldTilesPage::WorldTilesPage(CTellurixDoc& doc, DeviceWorld& world) : ExtentListPage(doc, world) {}

TiledBuildData& WorldTilesPage::Data() { return world.GetActiveExtent().tiledData; }
const TiledBuildData& WorldTilesPage::Data() const {
    // A const page still holds a non-const reference to the world, so the cast is what selects
    // read-only access to the extent.
    return static_cast<const DeviceWorld&>(world).GetActiveExtent().tiledData;
}

void WorldTilesPage::SetOption(int32_t bit, bool on) {
    int32_t& options = Data().options;
    options = on ? (options | bit) : (options & ~bit);
    changed = true;
}

// The stored bit has the opposite sense: it is set when only the selected tiles are to be built.
void WorldTilesPage::SetAllTiles(bool on) { SetOption(TiledCommonData::kOptionSelectedOnly, !on); }

void WorldTilesPage::SetSharedEdges(bool on) {
    Data().sharedEdges = on ? 1 : 0;
    changed = true;
}

void WorldTilesPage::SetFlipY(bool on) {
    Data().flipY = on ? 1 : 0;
    changed = true;
}

void WorldTilesPage::SetForceSquare(bool on) {
    // This field is stored inverted, 0 when the option is on, unlike sharedEdges and flipY above.
    Data().squareTiles = on ? 0 : 1;
    changed = true;
}

// The power of two at or below the tile resolution, so a custom 700 shows as 9, before the clamp
// to the slider's range.
int WorldTilesPage::ResolutionPosition() const {
    int t = Data().tileResolution, n = 0;
    while (t > 1) {
        t >>= 1;
        ++n;
    }
    return std::clamp(n, kMinimumPower, kMaximumPower);
}

void WorldTilesPage::SetResolutionPosition(int position) {
    Data().tileResolution = 1 << std::clamp(position, kMinimumPower, kMaximumPower);
    changed = true;
}

void WorldTilesPage::SetCountPosition(int position) {
    TiledBuildData& d = Data();
    d.tilesX = d.tilesY = std::clamp(position, kMinimumCount, kMaximumCount);
    // The selection has a size of its own and must follow the counts whenever they change.
    d.selection.Resize(d.tilesX, d.tilesY);
    changed = true;
}

// Brings the selection to the size of the tile counts when the two differ. It does not mark the
// page as changed, since the user has edited nothing.
void WorldTilesPage::FitSelectionToCounts() {
    TiledBuildData& d = Data();
    if (d.selection.CountX() != d.tilesX || d.selection.CountY() != d.tilesY) d.selection.Resize(d.tilesX, d.tilesY);
}

void WorldTilesPage::SetBlendPosition(int position) {
    // The blend is stored as a right shift, so the slider runs against it: position 5 stores 0 and
    // shows 100%, position 3 stores 2 and shows 25%, and position 0 stores 5, which BlendText
    // shows as 0%.
    Data().blend = 5 - std::clamp(position, 0, 5);
    changed = true;
}

void WorldTilesPage::SetCustomResolution(bool on) {
    SetOption(kOptionCustomResolution, on);
    // The warning appears only when the option is switched on; switching it off is silent.
    if (on) GetUIServices()->ShowMessageBox(kResolutionWarning, kResolutionWarningTitle, TX_MB_OK | TX_MB_ICONWARNING);
}

void WorldTilesPage::SetCustomCount(bool on) { SetOption(kOptionCustomCount, on); }

void WorldTilesPage::SetCustomResolutionText(const std::string& text) {
    long v = 0;
    // Typed numbers count only while the custom option is on, and one out of range leaves the old
    // resolution in place.
    if (!Option(kOptionCustomResolution) ||
        !Units::ReadTypedIntegerInRange(text, kMinimumResolution, kMaximumResolution, "a tile resolution", v))
        return;
    Data().tileResolution = int32_t(v);
    changed = true;
}

void WorldTilesPage::SetCustomCountText(const std::string& text) {
    long v = 0;
    // More tiles overflow the tile index x + y × count and the selection's size.
    if (!Option(kOptionCustomCount) || !Units::ReadTypedIntegerInRange(text, 1, kMaximumCustomCount, "a tile count", v))
        return;
    TiledBuildData& d = Data();
    d.tilesX = d.tilesY = int32_t(v);
    d.selection.Resize(d.tilesX, d.tilesY);
    changed = true;
}

// Moves one corner of the tile selection to a typed "x,y". The numbers are those the user sees, so
// the start numbers are taken off first: with a start of 10 and 8 tiles, 12 becomes 2, and 30
// becomes 20 and is clamped to 8. Nothing is changed while all tiles are built or when either
// number is unreadable.
void WorldTilesPage::SetCorner(const std::string& text, bool lowerLeft) {
    if (AllTiles()) return;
    long x = 0, y = 0;
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return Units::ShowRefusal("Please enter a tile as two integers: x,y.");
    if (!PagesReadInt(text.substr(0, comma), x) || !PagesReadInt(text.substr(comma + 1), y)) return;
    TiledBuildData& d = Data();
    const int32_t cx = int32_t(std::clamp<long>(x - d.startNumberX, 0, d.tilesX));
    const int32_t cy = int32_t(std::clamp<long>(y - d.startNumberY, 0, d.tilesY));
    // Read before the selection is cleared, because the other corner comes from it. The result is
    // a full rectangle, so gaps in an earlier selection are filled.
    TileRect rect = d.selection.GetSelectedBounds();
    if (lowerLeft) {
        rect.minX = cx;
        rect.minY = cy;
    } else {
        rect.maxX = cx;
        rect.maxY = cy;
    }
    d.selection.Clear();
    d.selection.SetRange(rect, true);
    changed = true;
}

void WorldTilesPage::SetLowerLeftText(const std::string& text) { SetCorner(text, true); }
void WorldTilesPage::SetUpperRightText(const std::string& text) { SetCorner(text, false); }

void WorldTilesPage::SetFirstNumberText(bool y, const std::string& text) {
    long v = 0;
    if (!PagesReadInt(text, v)) return;
    (y ? Data().startNumberY : Data().startNumberX) = int32_t(std::clamp<long>(v, INT_MIN, INT_MAX));
    changed = true;
}

// Drops path separators, dots and other characters of the list from the pattern, since it becomes
// part of a file name. The search also matches the list's closing zero, so a zero byte in the text
// is dropped too instead of cutting the pattern short.
void WorldTilesPage::SetNamingText(const std::string& text) {
    std::string kept;
    for (char c : text)
        if (!std::strchr("/\\.<>:\"|", c)) kept += c;
    Data().SetNamingPattern(kept.c_str());
    changed = true;
}

// Cells of one tile, with the tile resolution on the longer side of the extent: 512 on a 2 by 1
// extent gives 512 x 256. An extent without size gives a square tile instead of a division by
// zero.
void WorldTilesPage::TileCells(int64_t& tw, int64_t& th) const {
    const RenderExtent& e = static_cast<const DeviceWorld&>(world).GetActiveExtent();
    const double w = double(e.Width()), h = double(e.Height()), m = std::max(w, h);
    const double t = Data().tileResolution;
    tw = m > 0 ? int64_t(t * w / m + 0.5) : int64_t(t);
    th = m > 0 ? int64_t(t * h / m + 0.5) : int64_t(t);
}

std::string WorldTilesPage::TileCellsText() const {
    int64_t tw, th;
    TileCells(tw, th);
    return Numbers::Format("%lld x %lld", static_cast<long long>(tw), static_cast<long long>(th));
}

std::string WorldTilesPage::CountText() const { return Numbers::Format("%d x %d", Data().tilesX, Data().tilesY); }

std::string WorldTilesPage::BlendText() const {
    const int shift = Data().blend;
    return Numbers::Format("%d%%", shift > 4 || shift < 0 ? 0 : 100 >> shift);
}

std::string WorldTilesPage::FinalText() const {
    int64_t tw, th;
    TileCells(tw, th);
    // The plain product of tile count and tile size, four tiles of 512 giving 2048, stands only
    // when no valid tile geometry can be made.
    int64_t fx = int64_t(Data().tilesX) * tw, fy = int64_t(Data().tilesY) * th;
    // The size the merge writes, shared edges lying once in it.
    const TileGeometry g = TileGeometry::From(static_cast<const DeviceWorld&>(world).GetActiveExtent());
    if (g.valid) {
        fx = g.MergedWidth();
        fy = g.MergedHeight();
    }
    return Numbers::Format("%lld x %lld, %.0fMB", static_cast<long long>(fx), static_cast<long long>(fy),
                           double(fx) * 4.0 * double(fy) / 1048510.0);
}

std::string WorldTilesPage::DetailText() const {
    const RenderExtent& e = static_cast<const DeviceWorld&>(world).GetActiveExtent();
    const double m = std::max(double(e.Width()), double(e.Height()));
    const double cells = double(Data().tilesX) * double(Data().tileResolution);
    return Numbers::Format("%.3f meters/pixel", cells > 0 ? double(Units::kKmPerWorldUnit) * 1000.0 * m / cells : 0.0);
}

std::string WorldTilesPage::EstimateText() const {
    return Numbers::Format("%.1f MB", double(doc.EstimateTiledBuildMemory()) / 1024.0);
}

// Adds the start numbers that SetCorner takes off, so the text shown can be typed back unchanged.
std::string WorldTilesPage::LowerLeftText() const {
    if (AllTiles()) return "(all)";
    const TileRect r = Data().selection.GetSelectedBounds();
    return Numbers::Format("%d, %d", r.minX + Data().startNumberX, r.minY + Data().startNumberY);
}

std::string WorldTilesPage::UpperRightText() const {
    if (AllTiles()) return "(all)";
    const TileRect r = Data().selection.GetSelectedBounds();
    return Numbers::Format("%d, %d", r.maxX + Data().startNumberX, r.maxY + Data().startNumberY);
}

std::string WorldTilesPage::ExampleName() const {
    const TiledBuildData& d = Data();
    return ExampleName(std::string(d.namingPattern, strnlen(d.namingPattern, sizeof d.namingPattern)));
}

// Takes the pattern as an argument and sets it on a copy, so a name can be previewed while it is
// being typed without touching the extent.
std::string WorldTilesPage::ExampleName(const std::string& naming) const {
    // The last tile's name as the build writes it, from the same function.
    TiledBuildData d = Data();
    d.SetNamingPattern(naming.c_str());
    return "file" + FormatTileName(d, d.tilesX - 1, d.tilesY - 1, ActiveIndex()) + ".bmp";
}

// ---- scale, units and paths ----

WorldScalePage::WorldScalePage(CTellurixDoc& doc, DeviceWorld& world, std::string worldFolder)
    : doc(doc), world(world), worldFolder(std::move(worldFolder)), folder(world.fields.pathFolder),
      useWorldLocation(world.fields.useWorldFileFolder) {}

std::string WorldScalePage::MaximumText() const {
    const WorldSettings& s = world.fields.settings;
    // The world stores a base and a range, not a maximum, so the maximum is always their sum.
    return doc.FormatDistance(s.elevationBase + s.elevationRange, 1);
}

std::string WorldScalePage::BaseText() const { return doc.FormatDistance(world.fields.settings.elevationBase, 1); }

int WorldScalePage::SliderPosition() const {
    return std::clamp(int(world.fields.settings.elevationRange * kSliderScale), 0, kSliderMaximum);
}

// The colour ramps are rebuilt before the previews are refreshed, so the previews are drawn with
// the new ramps.
void WorldScalePage::ScaleChanged(bool rebuildRamps) {
    if (rebuildRamps) doc.BuildColorRamps();
    doc.RefreshPreviews(true);
    changed = true;
}

void WorldScalePage::SetSliderPosition(int position) {
    position = std::clamp(position, 0, kSliderMaximum);
    // Position 0 gives the minimum span, so the elevation range does not reach zero.
    world.fields.settings.elevationRange = std::max(kMinimumSpan, float(position) / kSliderScale);
    ScaleChanged(true);
}

// Reads and clamps a typed elevation. On refusal the user is told and value is left as it was, so
// callers must return without storing anything.
bool WorldScalePage::ReadElevation(const std::string& text, float& value) const {
    // Plain numbers are metres in a kilometre world.
    const int mode = world.fields.settings.unitSystem == 1 ? 2 : 0;
    float v = 0.0f;
    if (!doc.ReadDistance(text.c_str(), mode, v)) {
        Units::ShowRefusal(Units::kDistanceRefused);
        return false;
    }
    value = std::clamp(v, kLowest, kHighest);
    return true;
}

void WorldScalePage::SetMaximumText(const std::string& text) {
    WorldSettings& s = world.fields.settings;
    float value = 0.0f;
    if (!ReadElevation(text, value)) return;
    // The base stays and the range takes up the change: with a base of 100, a maximum of 500 gives
    // 400. A maximum at or below the base gives the minimum span.
    s.elevationRange = std::max(kMinimumSpan, value - s.elevationBase);
    ScaleChanged(true);
}

void WorldScalePage::SetBaseText(const std::string& text) {
    WorldSettings& s = world.fields.settings;
    float value = 0.0f;
    if (!ReadElevation(text, value)) return;
    // Keeps the maximum where it was, so it must be worked out before the old base is overwritten.
    // A base of 100 with a range of 400, moved to 200, leaves a range of 300 and still tops out at
    // 500. A base above the maximum gets the minimum span and so lifts the maximum.
    s.elevationRange = std::max(kMinimumSpan, s.elevationRange + s.elevationBase - value);
    s.elevationBase = value;
    ScaleChanged(true);
}

void WorldScalePage::SetMetres(bool on) {
    world.fields.settings.realElevationUnits = on ? 1 : 0;
    changed = true;
}

void WorldScalePage::SetUnit(int unit) {
    // Any unit other than 1 is stored as 0.
    world.fields.settings.unitSystem = unit == 1 ? 1 : 0;
    changed = true;
}

void WorldScalePage::SetAuthor(const std::string& text) {
    world.fields.author = text;
    changed = true;
}

void WorldScalePage::SetDescription(const std::string& text) {
    world.fields.description = text;
    changed = true;
}

void WorldScalePage::SetShowInfo(bool on) {
    world.fields.showInfoOnOpen = on;
    changed = true;
}

void WorldScalePage::ChooseFolder(const std::string& chosen) {
    // An empty choice changes nothing, not even the world location option.
    if (chosen.empty()) return;
    folder = Paths::EnsureTrailingSeparator(chosen);
    // Picking a folder means it is to be used, so the world's own location is switched off; typing
    // one in SetFolderText leaves that option alone.
    useWorldLocation = false;
    changed = true;
}

void WorldScalePage::SetFolderText(const std::string& text) {
    // Empty text stays empty, so that clearing the field does not go through the separator step.
    folder = text.empty() ? text : Paths::EnsureTrailingSeparator(text);
    changed = true;
}

void WorldScalePage::SetUseWorldLocation(bool on) {
    useWorldLocation = on;
    changed = true;
}

std::string WorldScalePage::FolderEditText() const {
    // The brackets mark the world's own folder as in use; the page's folder is kept and shows
    // again once the option is off.
    return useWorldLocation ? "(" + worldFolder + ")" : folder;
}

} // namespace Tellurix
