/*
 * Resamples a grid of tile files to the area being built, as a heightfield or a bitmap, together
 * with a mask of the cells that found a tile. Activate takes a view, a copy of the settings with a
 * counted reference to the tile cache, picks a mip level and lets BuildAttempt sample the cells;
 * each sample goes through a short recent list to the cache and, failing that, to the file. The
 * device lock guards the settings and the cache has a lock of its own, so sampling works from the
 * view without the device lock. A view's reference must be given back or handed on once, and tiles
 * must be unpinned at the level they were fetched at.
 */
#include "plugins/tiled/devices/TiledFileInput.h"

#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/device/DeviceFrame.h"
#include "core/io/BinaryStream.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/DeviceWorld.h"
#include "core/world/ExtentRecords.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/formats/Conversion.h"
#include "plugins/standard/formats/TerrainFileType.h"
#include "plugins/tiled/devices/TileCache.h"
#include "plugins/tiled/devices/TileSpecifier.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr int kHeightfield = PACKET_HEIGHTFIELD;
constexpr int kBitmap = PACKET_BITMAP;

Device* CreateTiledFileInput() { return Tellurix::NewDeviceOrNull<TiledFileInput>(); }
void DestroyTiledFileInput(Device* d) { delete d; }

// Falls back to 8 when there is no application to ask, so altitude scaling still has a usable
// divisor.
float KmPerWorldUnit() {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    return ga && ga->app ? ga->app->GetKmPerWorldUnit() : 8.0f;
}

// ReadTile hands these codes to the Terragen, BT and HF2 readers. ScaleAltitude treats their
// values as metres in natural mode, unlike those of the other formats.
bool IsElevationFormat(int format) { return format == 1 || format == 5 || format == 10; }

// The tile's packet at its grid size, or (0, 0).
void GridSize(const PacketRef& p, int32_t& w, int32_t& h) {
    // Stays 0 by 0 for a null packet or one of another kind, which LoadTile takes as nothing
    // usable read.
    w = h = 0;
    if (HFieldRef f = CastToHField(p)) {
        w = f->Width();
        h = f->Height();
    } else if (BMPacketRef b = CastToBMPacket(p)) {
        w = b->Width();
        h = b->Height();
    }
}

} // namespace

TilesetBlock::TilesetBlock() {
    common.tilesX = 1;
    common.tilesY = 1;
    common.startNumberX = 0;
    common.startNumberY = 0;
    common.sharedEdges = 1;
    common.flipY = 0;
    common.options = 0;
    // The selection grid has the same size as the tile counts; ResetTileset changes the two
    // together as well.
    common.selection = Tellurix::TileSelectionContainer(1, 1);
}

TiledFileInput::TiledFileInput() : layoutClient(this) {
    SetIdentity(kTag, &CreateTiledFileInput, &DestroyTiledFileInput);
    originX = 0.0f;
    originY = 0.0f;
    SetupPorts(0, 2, kHeightfield);
    outputs[1]->SetName("Extents Mask");
    outputs[1]->style = PORT_STYLE_HIGHLIGHT;
}

TiledFileInput::~TiledFileInput() {
    TFITileCache* held = nullptr;
    {
        // The pointer is taken out under the lock and its reference given back after the lock is
        // dropped.
        Guard g(lock);
        held = std::exchange(cache, nullptr);
    }
    TileCacheRegistry::Release(held);
}

// ---- state ------------------------------------------------------------------------------------

TilesetBlock TiledFileInput::GetBlock() const {
    Guard g(lock);
    return block;
}

void TiledFileInput::SetBlock(const TilesetBlock& b) {
    Guard g(lock);
    block = b;
    // The incoming array may be full to its last byte. Other methods read it as a C string, so the
    // terminator is forced here.
    block.data.specifier[TiledInputData::kSpecifierSize - 1] = 0;
    ApplyOutputTypeLocked();
}

void TiledFileInput::SetSpecifier(const char* text) {
    Guard g(lock);
    // Clearing the whole array first leaves no rest of an older, longer name and supplies the
    // terminator, as the copy stops one byte short. A longer text is cut and a null one leaves the
    // specifier empty.
    std::memset(block.data.specifier, 0, sizeof block.data.specifier);
    if (text) std::strncpy(block.data.specifier, text, sizeof block.data.specifier - 1);
}

Tellurix::TileSelectionContainer TiledFileInput::GetPresentTiles() const {
    Guard g(lock);
    return present;
}

int TiledFileInput::GetLevelLimit() const {
    Guard g(lock);
    return levelLimit;
}

TFITileCache* TiledFileInput::GetCache() const {
    Guard g(lock);
    // No reference is added for the caller, so the pointer holds only while something else keeps
    // the cache. TakeView is the way to keep it longer.
    return cache;
}

// The caller holds the lock. Has to run after each change of `block.data.rgb`, or output 0 would
// announce the wrong packet type.
void TiledFileInput::ApplyOutputTypeLocked() { SetOutputType(0, block.data.rgb ? kBitmap : kHeightfield); }

// Copies the cache pointer without counting it; TakeView adds the reference. The caller holds the
// lock.
TiledFileInput::TilesetView TiledFileInput::ViewLocked() const {
    TilesetView v;
    v.block = block;
    v.present = present;
    v.levelLimit = levelLimit;
    v.sampleTile = sampleTile;
    v.cache = cache;
    v.cacheKind = cacheKind;
    v.world = world;
    return v;
}

TiledFileInput::TilesetView TiledFileInput::TakeView() {
    Guard g(lock);
    FollowCacheKindLocked();
    TilesetView v = ViewLocked();
    // Counted while the lock is still held, so that another thread's ResetTileset cannot give back
    // the device's own reference between the copy and this call.
    TileCacheRegistry::AddReference(v.cache);
    return v;
}

// The view's pointer becomes null as its reference goes, so when Activate releases early and its
// holder runs later, the same reference is not given back twice.
void TiledFileInput::ReleaseView(TilesetView& view) { TileCacheRegistry::Release(std::exchange(view.cache, nullptr)); }

void TiledFileInput::ResetTileset() {
    Guard g(lock);
    TileCacheRegistry::Release(std::exchange(cache, nullptr));
    Tellurix::TiledCommonData& c = block.common;
    TiledInputData& d = block.data;
    // With this at 0, Activate refuses to build.
    d.valid = 0;
    originX = 0.0f;
    originY = 0.0f;
    c.startNumberX = c.startNumberY = 0;
    // Extents are a corner followed by a width and a height, so this is the unit square at the
    // origin.
    d.extents[0] = d.extents[1] = 0.0f;
    d.extents[2] = d.extents[3] = 1.0f;
    c.tilesX = c.tilesY = 1;
    c.selection.Resize(1, 1);
    d.tileWidth = d.tileHeight = 0;
    d.rangeDetected = 0;
    d.rgb = 0;
    c.sharedEdges = 1;
    c.flipY = 0;
    d.specificRange[0] = 0.0f;
    d.specificRange[1] = 2800.0f;
    d.optionFlags = 0;
    d.altitudeMode = 0;
    std::memset(d.specifier, 0, sizeof d.specifier);
    d.format = 0;
    levelLimit = 2;
    detectFailure = "no tileset is set";
    d.detectedRange[0] = 0.0f;
    d.detectedRange[1] = 1.0f;
    // Comes after `rgb` is cleared, so that output 0 goes back to a heightfield.
    ApplyOutputTypeLocked();
}

// ---- tiles ------------------------------------------------------------------------------------

std::string TiledFileInput::SizeMismatchText(const TilesetView& view, const InternalTFIException& e) {
    const TiledInputData& d = view.block.data;
    const std::string odd = "the tile \"" + e.file + "\" is " + std::to_string(e.width) + " x " + std::to_string(e.height);
    const std::string size = std::to_string(d.tileWidth) + " x " + std::to_string(d.tileHeight);
    // The tile the size came from is named too: either of the two may be the odd one.
    if (view.sampleTile.empty()) return odd + ", not the tileset's " + size;
    return odd + ", but \"" + view.sampleTile + "\", whose size the tileset took, is " + size +
           ": every tile of a tileset must have the same size";
}

// x and y are the numbers written in the file name, so callers first add the start numbers to a
// tile index: with a start number of 1, tile 0 is asked for as 1. When this returns false because
// Format refused, `name` is empty.
bool TiledFileInput::TileFileName(const TilesetView& view, int32_t x, int32_t y, std::string& name) {
    const TileSpecifier spec(view.block.data.specifier);
    if (!spec.Format(x, y, name)) return false;
    if (view.world) name = view.world->MakeAbsolutePath(name);
    return true;
}

PacketRef TiledFileInput::ReadTile(const TilesetView& view, int32_t x, int32_t y, float& lo, float& hi,
                                   std::string* why) {
    // Reads straight from the file without touching the cache. A failure returns a null packet and
    // puts the reason in `why` if the caller wants one.
    lo = 0.0f;
    hi = 0.0f;
    const Tellurix::TiledCommonData& c = view.block.common;
    const TiledInputData& d = view.block.data;
    std::string name;
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return PacketRef();
    };
    // Added in 64 bits, since a large start number plus the index could overflow a 32-bit sum.
    if (!TileFileName(view, int32_t(int64_t(x) + c.startNumberX), int32_t(int64_t(y) + c.startNumberY), name))
        return fail("the specifier \"" + std::string(d.specifier) + "\" names no file for tile " +
                    std::to_string(x) + ", " + std::to_string(y));
    TerrainFileReader reader;
    reader.asBitmap = d.rgb != 0;
    reader.keepFloatValues = true;   // float tiles keep their values, so every range is on one scale
    PacketRef p;
    switch (d.format) {
    case 1: p = reader.ReadTerragen(name); break;
    case 2: p = reader.ReadRaw8(name); break;
    case 3: p = reader.ReadRaw16(name); break;
    case 4: p = reader.ReadRaw32(name); break;
    case 5: p = reader.ReadBT(name); break;
    case 6: p = reader.ReadBMP(name); break;
    case 7: p = reader.ReadTGA(name); break;
    case 8: p = reader.ReadTIFF(name); break;
    case 9: p = reader.ReadPNG(name); break;
    case 10: p = reader.ReadHF2(name); break;
    default: return fail("the extension of \"" + name + "\" names no tile format that can be read");
    }
    if (!p) {
        const std::string& error = reader.GetLastError();
        return fail("the tile \"" + name + "\" could not be read" + (error.empty() ? "" : ": " + error));
    }
    // A reader may still deliver heights when a bitmap was asked for, so they are converted here.
    // The reverse, an image in heightfield mode, passes through and is turned down in GetTile.
    if (d.rgb && CastToHField(p)) p = HFieldToBitmap(std::move(p));
    // The flip changes the packet itself, so cached tiles are already flipped. That is why
    // RestoreEdit flushes the cache when the setting changes back.
    if (c.flipY) FlipPacketVertically(p);
    // A range supplied by the reader comes first. Otherwise it is measured before Normalize
    // discards it: cells from 100 to 300 keep lo 100 and hi 300, and ScaleAltitude turns 0.5 back
    // into 200. An image without a scale keeps 0 and 0.
    if (reader.hasScale) {
        lo = reader.minElevation;
        hi = reader.maxElevation;
    } else if (HFieldRef f = CastToHField(p)) {
        float mn = 0.0f, mx = 0.0f;
        f->GetMinMax(mn, mx);
        lo = mn;
        hi = mx;
        f->Normalize();
    }
    return p;
}

PacketRef TiledFileInput::LoadTile(const TilesetView& view, int32_t x, int32_t y, int level, float& lo, float& hi,
                                   bool* absent, std::string* why) {
    lo = hi = 0.0f;
    const Tellurix::TiledCommonData& c = view.block.common;
    if (!view.cache) return PacketRef();
    // A tile left out by the selection returns null without being marked absent, so it stays blank
    // but is not logged as missing.
    if ((c.options & kFlagSelectedOnly) && !c.selection.IsSelected(x, y)) return PacketRef();
    auto missing = [absent] {
        if (absent) *absent = true;
        return PacketRef();
    };
    // No file access is tried for a tile not known to be present. `why` stays empty, and
    // LogAbsentTiles tells missing tiles from unreadable ones by that.
    if (!view.present.IsSelected(x, y)) return missing();
    // Held across lookup, read, insert and second lookup: one cache reads one tile at a time.
    std::lock_guard<std::recursive_mutex> g(view.cache->Lock());
    PacketRef tile = view.cache->Lookup(x, y, level, &lo, &hi);
    if (tile) return tile;
    float rlo = 0.0f, rhi = 0.0f;
    std::string failure;
    PacketRef read = ReadTile(view, x, y, rlo, rhi, &failure);
    int32_t w = 0, h = 0;
    GridSize(read, w, h);
    if (w == 0 && h == 0) {   // nothing read, or a packet of another kind
        if (why) {
            std::string name;
            TileFileName(view, int32_t(int64_t(x) + c.startNumberX), int32_t(int64_t(y) + c.startNumberY), name);
            *why = !failure.empty() ? failure : "the tile \"" + name + "\" is neither a heightfield nor an image";
        }
        return missing();
    }
    // Compared at full size, before any mip level. The exception passes through GetTile and
    // BuildAttempt, which unpins its tiles, and Activate answers it with a fresh detection.
    if (w != view.block.data.tileWidth || h != view.block.data.tileHeight) {
        std::string name;
        TileFileName(view, int32_t(int64_t(x) + c.startNumberX), int32_t(int64_t(y) + c.startNumberY), name);
        throw InternalTFIException(name, w, h);
    }
    // The packet goes in at full size with its range; the second lookup then fetches it at the
    // level asked for.
    view.cache->Insert(x, y, read, rlo, rhi);
    return view.cache->Lookup(x, y, level, &lo, &hi);
}

PacketRef TiledFileInput::GetTile(const TilesetView& view, TileMRUList& list, int32_t x, int32_t y, int level,
                                  float& lo, float& hi) {
    // Four places are enough for the up to four tiles around a seam, so neighbouring cells seldom
    // need the cache lock. The most recently used tile is in front.
    TileMRUList::Place* places = list.places;
    for (int k = 0; k < 4; ++k) {
        // An absent tile is remembered too, so that a missing or unreadable file is asked
        // for once per attempt, not once per cell.
        if (!places[k].used || places[k].x != x || places[k].y != y) continue;
        // Brings the hit to the front and keeps the order of the others: a hit on C in A, B, C, D
        // gives C, A, B, D.
        if (k > 0) std::rotate(places, places + k, places + k + 1);
        lo = places[0].lo;
        hi = places[0].hi;
        return places[0].tile;
    }
    TileMRUList::Place& last = places[3];
    // The least recently used tile makes room and must be unpinned, or the cache would go on
    // counting it as in use. An absent tile has no pin to give back.
    if (last.tile && view.cache) {
        std::lock_guard<std::recursive_mutex> g(view.cache->Lock());
        view.cache->Unpin(last.x, last.y, level);
    }
    last = TileMRUList::Place();
    std::rotate(places, places + 3, places + 4);
    TileMRUList::Place& first = places[0];
    // Filled in before the load. Should LoadTile throw, the place has a null tile and ReleaseTiles
    // will not unpin it.
    first.used = true;
    first.x = x;
    first.y = y;
    bool absent = false;
    std::string why;
    first.tile = LoadTile(view, x, y, level, first.lo, first.hi, &absent, &why);
    if (first.tile) first.resident = first.tile;
    // A tile of the other kind (a colour tile in heightfield mode) samples as absent too.
    const bool usable = first.tile && first.tile->GetType() == (view.block.data.rgb ? kBitmap : kHeightfield);
    if (first.tile && !usable) {
        std::string name;
        TileFileName(view, int32_t(int64_t(x) + view.block.common.startNumberX),
                     int32_t(int64_t(y) + view.block.common.startNumberY), name);
        why = "the tile \"" + name + "\" is " + (view.block.data.rgb ? "not an image" : "not a heightfield");
    }
    // Keyed row first, then column; LogAbsentTiles reads the pair in that order. A packet of the
    // wrong kind is still kept and returned, because it is pinned, and TileOf rejects it when
    // sampling.
    if (absent || (first.tile && !usable)) list.absent.emplace(std::pair(y, x), why);
    lo = first.lo;
    hi = first.hi;
    return first.tile;
}

void TiledFileInput::ReleaseTiles(const TilesetView& view, TileMRUList& list, int level) {
    // The level must be the one given to GetTile. Each place is emptied after its unpin, so a
    // second call finds nothing left to release.
    for (TileMRUList::Place& p : list.places) {
        if (p.tile && view.cache) {
            std::lock_guard<std::recursive_mutex> g(view.cache->Lock());
            view.cache->Unpin(p.x, p.y, level);
        }
        p = TileMRUList::Place();
    }
}

// ---- sampling ---------------------------------------------------------------------------------

float TiledFileInput::ScaleAltitude(const TiledInputData& d, float t, float lo, float hi, const WorldArea& area) {
    // Undoes the tile's own normalisation: lo 500, hi 1500 and t 0.5 give 1000.
    const float e = lo + (hi - lo) * t;
    // Metres to the output's heights; without a world scale the fraction of the range given.
    auto world = [&](float metres, float fraction) {
        const float km = KmPerWorldUnit();
        // Written as a negated test so that a NaN scale also falls back to the fraction.
        if (!(km > 0.0f) || area.elevationRange == 0.0f) return fraction;
        // At 8 km per world unit, 4000 metres become 0.5 units, which are then placed within the
        // area's elevation base and range.
        const float k = 1.0f / (km * 1000.0f);
        return (metres * k - area.elevationBase) / area.elevationRange;
    };
    const float span = d.detectedRange[1] - d.detectedRange[0];
    // The position in the range of the whole tileset, so tiles with different ranges of their own
    // meet at the same height. With a detected range of 0 to 2000, 1000 gives 0.5, and a specific
    // range of 0 to 2800 turns that into 1400. A flat range gives 0.
    const float n = span != 0.0f ? (e - d.detectedRange[0]) / span : 0.0f;
    const float specific = d.specificRange[0] + (d.specificRange[1] - d.specificRange[0]) * n;
    if (IsElevationFormat(d.format)) {
        if (d.altitudeMode == AltitudeNatural) return world(e, t);
        // Without a detected range there is no common scale, so the tile's own fraction is used.
        if (!d.rangeDetected) return t;
        return d.altitudeMode == AltitudeFullRange ? n : world(specific, n);
    }
    // Values of these formats are not taken as metres, so natural mode returns them without the
    // world scale.
    if (d.altitudeMode == AltitudeNatural || !d.rangeDetected) return e;
    return d.altitudeMode == AltitudeFullRange ? n : world(specific, n);
}

namespace {

// The walk shared by heights and colours: the tile or tiles around a point.
struct TileWalk {
    // Stays true until the walk is complete, so each early return means no tile.
    bool outside = true;
    // gx and gy count cells across the whole tileset, u and v are their whole parts, and pw and ph
    // are the cells from one tile's start to the next. tA and tB are the tile columns of cells u
    // and u + 1; rA and rB are the rows of v and v + 1.
    double gx = 0.0, gy = 0.0;
    int64_t u = 0, v = 0;
    int32_t pw = 1, ph = 1;
    int32_t tA = 0, tB = 0, rA = 0, rB = 0;
};

// Worked in double: a georeferenced tileset lies hundreds of world units out, where one float
// step is a large part of a pixel. A point within one float step of the tileset's border (the
// stored corner and size, and an extent's far corner, are each rounded once) is on it.
TileWalk Walk(const TilesetBlock& b, double px, double py, int level) {
    TileWalk w;
    const Tellurix::TiledCommonData& c = b.common;
    const TiledInputData& d = b.data;
    const double ew = d.extents[2], eh = d.extents[3];
    const double step = std::numeric_limits<float>::epsilon();
    const double ex = std::max(std::fabs(double(d.extents[0])), std::fabs(double(d.extents[0]) + ew)) * step;
    const double ey = std::max(std::fabs(double(d.extents[1])), std::fabs(double(d.extents[1]) + eh)) * step;
    double dx = px - double(d.extents[0]), dy = py - double(d.extents[1]);
    // The negated form also puts NaN coordinates outside.
    if (!(dx >= -ex && dy >= -ey && dx <= ew + ex && dy <= eh + ey)) return w;
    // Pulls a point within the tolerance back onto the border, so the cell index cannot be
    // negative.
    dx = std::clamp(dx, 0.0, ew);
    dy = std::clamp(dy, 0.0, eh);
    // With shared edges neighbouring tiles repeat their border cells, so each tile advances one
    // cell less than its width.
    const int s = c.sharedEdges ? 1 : 0;
    w.pw = (d.tileWidth >> level) - s;
    w.ph = (d.tileHeight >> level) - s;
    if (w.pw < 1 || w.ph < 1 || c.tilesX < 1 || c.tilesY < 1) return w;   // refused by detection
    // Three shared tiles of 257 cells advance by 256 each and span 0 to 768; three unshared tiles
    // of 256 span 0 to 767.
    w.gx = dx / ew * static_cast<double>(int64_t(c.tilesX) * w.pw - (1 - s));
    w.gy = dy / eh * static_cast<double>(int64_t(c.tilesY) * w.ph - (1 - s));
    w.u = static_cast<int64_t>(std::floor(w.gx));
    w.v = static_cast<int64_t>(std::floor(w.gy));
    // The far border would fall into a tile past the end: 768 / 256 is 3. The limit puts it in
    // tile 2, where it is local cell 256, the last one.
    w.tA = static_cast<int32_t>(std::min<int64_t>(w.u / w.pw, c.tilesX - 1));
    w.tB = static_cast<int32_t>(std::min<int64_t>((w.u + 1) / w.pw, c.tilesX - 1));
    w.rA = static_cast<int32_t>(std::min<int64_t>(w.v / w.ph, c.tilesY - 1));
    w.rB = static_cast<int32_t>(std::min<int64_t>((w.v + 1) / w.ph, c.tilesY - 1));
    w.outside = false;
    return w;
}

// No packet, another type and a packet without cells all give null, so SampleTiles treats them
// alike as a missing tile.
template <class T>
const T* TileOf(const PacketRef& p) {
    return p && p->GetType() == T::kPacketType && static_cast<const T*>(p.Get())->HasCells()
               ? static_cast<const T*>(p.Get())
               : nullptr;
}

// At a seam in one direction, the neighbouring cell in the other may lie past the tile's border;
// it then repeats the border cell.
template <class T>
typename T::Element CellClamped(const T& t, int64_t x, int64_t y) {
    const int32_t cx = static_cast<int32_t>(std::clamp<int64_t>(x, 0, t.Width() - 1));
    const int32_t cy = static_cast<int32_t>(std::clamp<int64_t>(y, 0, t.Height() - 1));
    return t.At(cx, cy);
}

} // namespace

namespace {

// The value at a world point from the tile under it (bilinear inside the tile) or from the
// corner cells of up to four tiles around a seam; `scale` maps a tile's value with its range.
template <class Packet, class Scale>
typename Packet::Element SampleTiles(const TiledFileInput::TilesetView& view, TileMRUList& list, double px, double py,
                                     int level, bool& inside, Scale scale) {
    using Value = typename Packet::Element;
    inside = false;
    const TileWalk w = Walk(view.block, px, py, level);
    if (w.outside) return Value{};
    float lo = 0.0f, hi = 0.0f;
    // The cell and its next neighbours lie in one tile, so the packet interpolates by itself.
    // Positions become local to the tile: gx 300 with pw 256 is 44 in tile 1.
    if (w.tA == w.tB && w.rA == w.rB) {
        const PacketRef p = TiledFileInput::GetTile(view, list, w.tA, w.rA, level, lo, hi);
        const Packet* t = TileOf<Packet>(p);
        if (!t) return Value{};
        inside = true;
        return scale(t->GetBilinear(static_cast<float>(w.gx - static_cast<double>(int64_t(w.tA) * w.pw)),
                                    static_cast<float>(w.gy - static_cast<double>(int64_t(w.rA) * w.ph))),
                     lo, hi);
    }
    // The four corners go column first, then row, the order in which the interpolation below pairs
    // them. With pw 256, u 255 is cell 255 of tile 0 and u + 1 is cell 0 of tile 1.
    const int32_t cols[4] = {w.tA, w.tB, w.tA, w.tB};
    const int32_t rows[4] = {w.rA, w.rA, w.rB, w.rB};
    const int64_t us[4] = {w.u, w.u + 1, w.u, w.u + 1};
    const int64_t vs[4] = {w.v, w.v, w.v + 1, w.v + 1};
    Value c[4];
    for (int k = 0; k < 4; ++k) {
        const PacketRef p = TiledFileInput::GetTile(view, list, cols[k], rows[k], level, lo, hi);
        const Packet* t = TileOf<Packet>(p);
        if (!t) return Value{};   // a seam into a missing tile stays blank
        // Scaled before blending, because each tile was normalised to its own range and the raw
        // fractions of two tiles cannot be mixed.
        c[k] = scale(CellClamped(*t, us[k] - int64_t(cols[k]) * w.pw, vs[k] - int64_t(rows[k]) * w.ph), lo, hi);
    }
    const float fx = static_cast<float>(w.gx - static_cast<double>(w.u));
    const float fy = static_cast<float>(w.gy - static_cast<double>(w.v));
    const Value top = c[0] + (c[1] - c[0]) * fx;
    const Value bottom = c[2] + (c[3] - c[2]) * fx;
    // Set only after all four corners were found, so the mask stays 0 for a cell that lacks one.
    inside = true;
    return top + (bottom - top) * fy;
}

} // namespace

float TiledFileInput::SampleHeight(const TilesetView& view, TileMRUList& list, double px, double py, int level,
                                   const WorldArea& area, bool& inside) {
    const TiledInputData& d = view.block.data;
    return SampleTiles<HField>(view, list, px, py, level, inside,
                               [&](float t, float lo, float hi) { return ScaleAltitude(d, t, lo, hi, area); });
}

rgb96_data_element TiledFileInput::SampleColor(const TilesetView& view, TileMRUList& list, double px, double py,
                                               int level, bool& inside) {
    // Colours pass through as they are; the tile's range is ignored.
    return SampleTiles<BMPacket>(view, list, px, py, level, inside,
                                 [](const rgb96_data_element& c, float, float) { return c; });
}

// ---- builds -----------------------------------------------------------------------------------

int TiledFileInput::ChooseMipLevel(const TilesetBlock& b, int limit, const WorldArea& area) {
    const double extentsWidth = b.data.extents[2];
    const double cellsPerUnit = double(area.width) / (double(area.x1) - double(area.x0));
    // Source cells per output cell along x. Four tiles of 1024 cells over a width of 4 are 1024
    // cells per unit; an area with 256 cells per unit gives 4, and so level 2.
    const double r = (double(b.data.tileWidth) * double(b.common.tilesX) / extentsWidth) / cellsPerUnit;
    if (!std::isfinite(r) || r < 2.0) return 0;
    // The cap keeps the conversion to an integer defined for huge ratios.
    const uint64_t whole = r >= 9.0e18 ? uint64_t(9.0e18) : static_cast<uint64_t>(r);
    int level = 0;
    // Counts the halvings down to 1, the logarithm rounded down: 7 goes to 3 and then 1, which is
    // level 2.
    for (uint64_t n = whole; n > 1; n >>= 1) ++level;
    return std::clamp(level, 0, std::max(0, limit));
}

bool TiledFileInput::BuildAttempt(const TilesetView& view, BuildContext& context, int level, PacketRef& main,
                                  PacketRef& mask) {
    const WorldArea& area = context.area;
    const TiledInputData& d = view.block.data;
    const bool rgb = d.rgb != 0;
    HFieldRef maskField = HField::CreateWithArea(area);
    // Outputs start at zero, so cells outside the tileset, and an area that misses it altogether,
    // come out as 0 with mask 0.
    maskField->Clear();
    HFieldRef heights;
    BMPacketRef colours;
    if (rgb) {
        colours = BMPacket::CreateWithArea(area);
        colours->Clear();
    } else {
        heights = HField::CreateWithArea(area);
        heights->Clear();
    }
    const int W = area.width, H = area.height;
    // Areas that only touch the tileset's border still count as overlapping. Without an overlap no
    // tile is read at all.
    const bool overlaps = !(d.extents[0] > area.x1) && !(area.x0 > d.extents[0] + d.extents[2]) &&
                          !(d.extents[1] > area.y1) && !(area.y0 > d.extents[1] + d.extents[3]);
    if (overlaps) {
        TileMRUList list;
        try {
            for (int i = 0; i < H; ++i) {
                // Dividing by H - 1 puts the first and last rows on the area's two edges; a single
                // row uses 0.
                const double v = H > 1 ? double(i) / double(H - 1) : 0.0;
                for (int j = 0; j < W; ++j) {
                    const double u = W > 1 ? double(j) / double(W - 1) : 0.0;
                    double px = u, py = v;
                    // In mode 2 the fractions from 0 to 1 serve directly as the position.
                    if (area.mode != 2) {
                        // The last row and column land exactly on the area's far edges.
                        px = j == W - 1 && W > 1 ? double(area.x1) : area.x0 + u * (double(area.x1) - double(area.x0));
                        py = i == H - 1 && H > 1 ? double(area.y1) : area.y0 + v * (double(area.y1) - double(area.y0));
                    }
                    bool inside = false;
                    if (rgb)
                        colours->At(j, i) = SampleColor(view, list, px, py, level, inside);
                    else
                        heights->At(j, i) = SampleHeight(view, list, px, py, level, area, inside);
                    maskField->At(j, i) = inside ? 1.0f : 0.0f;
                }
                // Asked once per row. On a stop the pins are given back and the packets made so
                // far are dropped.
                if (!context.Progress(this, i, H)) {
                    ReleaseTiles(view, list, level);
                    return false;
                }
            }
        } catch (...) {
            // Unpins on any exception before passing it on, since Activate may flush this cache
            // and start over.
            ReleaseTiles(view, list, level);
            throw;
        }
        ReleaseTiles(view, list, level);
        LogAbsentTiles(view, list);
    }
    // Natural and specific altitudes may lie outside 0 to 1 and are cut off here. The mask is not
    // affected.
    if (heights) heights->Clamp01();
    main = rgb ? PacketRef(colours) : PacketRef(heights);
    mask = maskField;
    return true;
}

void TiledFileInput::LogAbsentTiles(const TilesetView& view, const TileMRUList& list) const {
    if (list.absent.empty()) return;
    // Only five tiles are named, while the count at the start of the line covers them all: seven
    // absent tiles give five names and ", ...".
    constexpr size_t kNamed = 5;
    const Tellurix::TiledCommonData& c = view.block.common;
    std::string text = std::string(GetName()) + ": " + std::to_string(list.absent.size()) +
                       (list.absent.size() == 1 ? " tile is" : " tiles are") +
                       " missing or unreadable and left 0 with mask 0: ";
    // The unreadable tiles first, each with its reason, then the missing ones by name.
    size_t named = 0;
    for (const bool unreadable : {true, false})
        for (const auto& [at, why] : list.absent) {
            // Lets through tiles with a reason in the first pass and those without one in the
            // second.
            if (named == kNamed || why.empty() == unreadable) continue;
            std::string name;
            TileFileName(view, int32_t(int64_t(at.second) + c.startNumberX), int32_t(int64_t(at.first) + c.startNumberY),
                         name);
            // A missing tile that is not simply absent (a dangling or looping link, a folder
            // that cannot be entered) says why.
            bool absent = true;
            const std::string notThere =
                unreadable ? std::string() : Tellurix::Paths::WhyNotThere(name, &absent);
            text += (named++ ? ", " : "") + (unreadable ? why : absent || notThere.empty() ? name : name + " (" + notThere + ")");
        }
    if (list.absent.size() > kNamed) text += ", ...";
    LogLine(text);
}

bool TiledFileInput::Activate(BuildContext& context) {
    const WorldArea& area = context.area;
    if (area.width < 1 || area.height < 1) return false;
    TilesetView view = TakeView();
    struct ViewHolder {
        // Holds a reference to the variable and not a copy, so it also releases the view taken
        // anew for the second attempt.
        TilesetView& v;
        ~ViewHolder() { ReleaseView(v); }
    } holder{view};
    // An output that cannot be made fails the build, saying why (the builder adds the device).
    auto fail = [](const std::string& why) -> bool { throw Tellurix::TXException(why); };
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TilesetBlock& b = view.block;
        // Checked on each attempt, because a new detection may have changed the block or the
        // cache.
        if (!b.data.valid || b.common.tilesX < 1 || b.common.tilesY < 1 || !view.cache) {
            const std::string why = GetDetectFailure();
            return fail(why.empty() ? "no tileset was detected" : why);
        }
        // A rectangle of no width or height has no ratio and no positions.
        if (!(b.data.extents[2] > 0.0f) || !(b.data.extents[3] > 0.0f))
            return fail("the rectangle of the tileset \"" + std::string(b.data.specifier) +
                        "\" in the world has no width or height");
        // Chosen again on the retry too, as the tile size and count may differ by then.
        const int level = ChooseMipLevel(b, view.levelLimit, area);
        PacketRef main, mask;
        try {
            if (!BuildAttempt(view, context, level, main, mask)) return false;   // stopped
        } catch (const InternalTFIException& e) {
            const std::string why = SizeMismatchText(view, e);
            if (attempt == 1) return fail(why);
            // A tile changed under the tileset: read it all again and retry once.
            view.cache->Flush();
            // Flushing comes first because it uses the reference given back here. If the new
            // detection fails, the holder finds the pointer already null.
            ReleaseView(view);
            if (RedetectTileset() == 0) return fail(GetDetectFailure());
            view = TakeView();
            continue;
        }
        // Set only after a complete attempt, so a stopped or failed build hands over no partial
        // packets.
        SetOutput(std::move(main), 0, context);
        SetOutput(std::move(mask), 1, context);
        return true;
    }
    return false;
}

// ---- copies and the dialog --------------------------------------------------------------------

void TiledFileInput::CopyFrom(Device* other) {
    TiledFileInput* src = dynamic_cast<TiledFileInput*>(other);
    if (src && src != this) {
        // The source's lock is taken and dropped inside this call, before this device's own lock
        // is taken below.
        TilesetView v = src->TakeView();   // the source's block with a reference to its cache
        TFITileCache* old = nullptr;
        {
            Guard g(lock);
            block = v.block;
            present = v.present;
            // The reference counted by TakeView passes to this device, so the view is not
            // released. The old cache is given back after the lock is dropped.
            old = std::exchange(cache, v.cache);
            cacheKind = v.cacheKind;
            ApplyOutputTypeLocked();
        }
        TileCacheRegistry::Release(old);
    }
    Guard g(lock);
    // Runs for any source, including a device of another type from which no tileset was taken.
    Device::CopyFrom(other);
}

TiledFileInput::Placement TiledFileInput::GetPlacement() const {
    Guard g(lock);
    Placement p;
    const float* e = block.data.extents;
    // Turns corner and size into two corners: 2, 3 with size 4, 5 becomes 2, 3, 6, 8.
    p.rect = LayoutRect{e[0], e[1], e[0] + e[2], e[1] + e[3]};
    p.tilesX = block.common.tilesX;
    p.tilesY = block.common.tilesY;
    p.valid = block.data.valid != 0;
    return p;
}

void TiledFileInput::SetExtents(float x0, float y0, float width, float height) {
    // Sizes are stored unchecked; Activate refuses to build when the width or height is not above
    // 0.
    Guard g(lock);
    float* e = block.data.extents;
    e[0] = x0;
    e[1] = y0;
    e[2] = width;
    e[3] = height;
}

void TiledFileInput::CommitEdit(bool rgbBefore) {
    bool rgb = false;
    {
        // The lock covers only the read and is dropped before the output is retyped and the change
        // announced.
        Guard g(lock);
        rgb = block.data.rgb != 0;
    }
    if (rgb != rgbBefore) Corvex::RetypeOutput(*this, 0, rgb ? kBitmap : kHeightfield);
    else SetOutputType(0, rgb ? kBitmap : kHeightfield);
    Changed();
}

void TiledFileInput::RestoreEdit(const TilesetBlock& snapshot, bool redetect) {
    Guard g(lock);
    // Cached tiles were converted and flipped as they were read, so a change in either setting
    // makes them wrong. This has to be compared before the block is overwritten.
    const bool stale = (snapshot.data.rgb != 0) != (block.data.rgb != 0) ||
                       (snapshot.common.flipY != 0) != (block.common.flipY != 0);
    block = snapshot;
    ApplyOutputTypeLocked();
    if (redetect) {
        // Runs with the lock held, which the recursive mutex lets the same thread take again.
        RedetectTileset();
        const Tellurix::TileSelectionContainer& kept = snapshot.common.selection;
        // Detection rebuilds the block, so the earlier selection is put back, but only onto a grid
        // of the same size.
        if (kept.CountX() == block.common.tilesX && kept.CountY() == block.common.tilesY)
            block.common.selection = kept;
    } else if (stale && cache) {
        cache->Flush();
    }
}

bool TiledFileInput::EditParameters() {
    Corvex::DialogHook hook = Corvex::FindDialogHook(kTag);
    if (!hook) return Device::EditParameters();
    // Taken before the dialog opens, because the hook works on the device itself and a cancel has
    // to undo its edits.
    const TilesetBlock snapshot = GetBlock();
    bool redetect = false;   // the dialog set it when it changed the specifier, detected or rescanned
    // Only 1 accepts the edits; any other answer restores the snapshot and reports the device as
    // changed.
    if (hook(this, &redetect) != 1) {
        RestoreEdit(snapshot, redetect);
        Corvex::NotifyDeviceChanged(*this);
        return false;
    }
    CommitEdit(snapshot.data.rgb != 0);
    return true;
}
