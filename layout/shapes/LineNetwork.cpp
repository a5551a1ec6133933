/*
 * Finds how far a point lies from an open path and which value the path carries there, and turns
 * that into coverage and height for the sampled cells. PrepareRender may index the path's segments
 * once; RenderWindow then asks NetworkDistance per sample, through the index or over the whole
 * path. The editing half sets vertex values from a lofting dialog or from a built surface and then
 * calls UpdateVertexValues. The L-system and river shapes share the distance code and record
 * layout but are created in their own way, and the L-system also draws differently.
 */
#include "layout/shapes/LineNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/GlobalAccess.h"
#include "core/CoreInterfaces.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/platform/ClassicRandom.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/DeviceWorldBuilder.h"
#include "layout/LayoutGenerator.h"
#include "layout/LayoutHooks.h"
#include "layout/draw/LayoutDrawList.h"

namespace {
constexpr float kNoDistance = 3.4028235e38f;
}

// Projects p on the line through a and b and clamps to the ends. With a = (0, 0) and b = (10, 0),
// p = (4, 3) gives u 0.4 and distance 3; p = (13, 4) gives u 1.3, clamped to 1, and distance 5.
SegmentNearest SegmentDistance(FloatPoint p, const PathPoint& a, const PathPoint& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // Written as a negation so that a NaN length also ends here, ahead of the division.
    if (!(len2 > 0.0f))
        return {kNoDistance, 0.0f};
    float u = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
    if (u > 1.0f)
        u = 1.0f;
    else if (!(u >= 0.0f))
        u = 0.0f;
    return {std::hypot(a.x + u * dx - p.x, a.y + u * dy - p.y), u};
}

LineNetwork::LineNetwork()
{
    falloff_type = 0;
    propertyMask = 123;
    useBezier = 1;
}

void LineNetwork::AssignNetwork(const LineNetwork& o)
{
    LineBasedShape::Assign(o);
    // InvalidateSpatialIndex replaces a shape's pointer instead of changing the shared index, so
    // invalidating one shape leaves the other's index alone.
    spatialIndex = o.spatialIndex;
}

LayoutShape* LineNetwork::Clone() const
{
    auto* copy = new LineNetwork;
    copy->AssignNetwork(*this);
    return copy;
}

LayoutShape* LSystemShape::Clone() const
{
    auto* copy = new LSystemShape;
    copy->AssignNetwork(*this);
    // Copied, since generating them again would draw new random numbers and give the clone other
    // branches.
    copy->branches = branches;
    copy->branchSpacing = branchSpacing;
    return copy;
}

LayoutShape* RiverDropShape::Clone() const
{
    auto* copy = new RiverDropShape;
    copy->AssignNetwork(*this);
    return copy;
}

// ---- distance and coverage ----

namespace {
struct NetworkRenderCache : ShapeRenderCache {
    SegmentGrid grid;
    bool indexed = false;
};
} // namespace

// A falloff of 100 gives about 100.1; the constant keeps some margin when the falloff is near
// zero.
float LineNetwork::Reach() const { return falloff * 1.001f + 1e-6f; }

NetworkNearest LineNetwork::NetworkDistance(FloatPoint p, std::vector<Candidate>& scratch) const
{
    return NetworkDistance(p, scratch, nullptr);
}

// Gathers the segments in range, orders them by distance and returns the nearest one's distance
// and index with the weighted mean of all their values. With falloff 10, value 5 at distance 2 and
// value 1 at distance 6 weigh 0.8 and 0.4, so the value is 4.4 / 1.2, about 3.67. A grid must come
// from the current path, because its runs are turned into path indices.
NetworkNearest LineNetwork::NetworkDistance(FloatPoint p, std::vector<Candidate>& scratch,
                                            const SegmentGrid* grid) const
{
    scratch.clear();
    // A segment whose box, grown by a margin over the falloff, misses p cannot count; the
    // margin keeps rounding from ever dropping one that would.
    const float reach = Reach();
    auto consider = [&](size_t i) {
        const PathPoint& a0 = path[i];
        const PathPoint& b0 = path[i + 1];
        if (p.x < std::min(a0.x, b0.x) - reach || p.x > std::max(a0.x, b0.x) + reach ||
            p.y < std::min(a0.y, b0.y) - reach || p.y > std::max(a0.y, b0.y) + reach)
            return;
        const SegmentNearest s = SegmentDistance(p, a0, b0);
        // Distances are not negative, so passing this test also means a positive falloff, and the
        // weight below cannot divide by zero. A NaN distance fails it.
        if (!(s.distance < falloff))
            return;
        const PathPoint& a = path[i];
        const PathPoint& b = path[i + 1];
        scratch.push_back({s.distance, a.value + (b.value - a.value) * s.u, 1.0f - s.distance / falloff,
                           static_cast<int32_t>(i)});
    };
    if (grid) {
        // Only the runs of segments listed near p can pass the box test above.
        size_t count = 0;
        const uint32_t* runs = grid->RunsAt(p.x, p.y, count);
        for (size_t k = 0; k < count; ++k) {
            const SegmentGrid::Run& run = grid->runs[runs[k]];
            if (p.x < run.x0 || p.x > run.x1 || p.y < run.y0 || p.y > run.y1)
                continue;
            // Run r covers the segments from r * kRun on; the last run may be shorter, hence the
            // limit. Runs have to be listed in ascending order for the candidates to come in path
            // order.
            const size_t first = static_cast<size_t>(runs[k]) * SegmentGrid::kRun;
            const size_t last = std::min(first + SegmentGrid::kRun, grid->segments);
            for (size_t i = first; i < last; ++i)
                consider(i);
        }
    } else {
        for (size_t i = 0; i + 1 < path.size(); ++i)
            consider(i);
    }
    NetworkNearest r;
    // Nothing in range: the default distance, the largest float, reads as a miss to the callers.
    if (scratch.empty())
        return r;
    // Nearest first; equal distances in path order. The candidates came in path order and
    // their distances are not negative, so one key of the distance's bits over the position
    // orders them so.
    thread_local std::vector<uint64_t> order;
    order.resize(scratch.size());
    for (size_t k = 0; k < scratch.size(); ++k) {
        uint32_t bits;
        std::memcpy(&bits, &scratch[k].distance, sizeof bits);
        order[k] = static_cast<uint64_t>(bits) << 32 | k;
    }
    std::sort(order.begin(), order.end());
    float vw = 0.0f, w = 0.0f;
    // Float sums depend on their order, so a fixed one gives the same value whether or not a grid
    // chose the candidates.
    for (const uint64_t key : order) {
        const Candidate& c = scratch[static_cast<uint32_t>(key)];
        vw += c.value * c.weight;
        w += c.weight;
    }
    const Candidate& nearest = scratch[static_cast<uint32_t>(order.front())];
    r.distance = nearest.distance;
    r.segment = nearest.segment;
    r.value = w > 0.0f ? vw / w : nearest.value;
    return r;
}

NetworkNearest LineNetwork::NetworkDistance(FloatPoint p) const
{
    std::vector<Candidate> scratch;
    return NetworkDistance(p, scratch);
}

ShapeFootprint LineNetwork::Footprint(const ShapeRenderContext&) const
{
    // Nothing beyond the falloff of the path's points (a Bezier path stays in its points' box).
    ShapeFootprint fp;
    if (path.empty())
        return fp;
    ShapeBounds b = PathBox(path);
    b.Grow(std::fabs(Reach()));
    fp.bounded = true;
    fp.support = b;
    return fp;
}

// A path of at most two runs' worth of points, or a reach that is not finite, gets a cache without
// a grid, and NetworkDistance then walks the whole path.
std::shared_ptr<const ShapeRenderCache> LineNetwork::PrepareRender(const ShapeRenderContext&) const
{
    auto cache = std::make_shared<NetworkRenderCache>();
    const float reach = Reach();
    // The grid leaves out segments with an end that is not finite, which never count.
    if (std::isfinite(reach) && path.size() > 2 * SegmentGrid::kRun) {
        cache->grid.Build(path, reach);
        cache->indexed = true;
    }
    return cache;
}

bool LineNetwork::RenderWindow(float* coverage, float* height, const CellWindow& window,
                               const ShapeRenderContext& context, const ShapeRenderCache* cache) const
{
    if (!owner || !enabled || vertices.size() < 2 || !(falloff >= 1e-8f))
        return false;
    std::shared_ptr<const ShapeRenderCache> own;
    if (!cache) {
        own = PrepareRender(context);
        cache = own.get();
    }
    // A cache of another type casts to null, which falls back to walking the whole path.
    const auto* prepared = dynamic_cast<const NetworkRenderCache*>(cache);
    const SegmentGrid* grid = prepared && prepared->indexed ? &prepared->grid : nullptr;
    ShapeBounds grown = GetBounds();
    grown.Grow(breakup * context.breakup);
    std::vector<Candidate> scratch;
    return RenderCellPairs(coverage, height, window, context, GetBounds(), [&](float x, float y, float& c, float& h) {
        c = h = 0.0f;
        // Samples outside the bounds, grown by the breakup amount, stay at zero without a distance
        // query.
        if (!grown.Contains(x, y))
            return;
        const NetworkNearest n = NetworkDistance({x, y}, scratch, grid);
        if (n.distance <= falloff) {
            // The profile is fed 1 on the path and 0 at the falloff: distance 2.5 with falloff 10
            // gives 0.75. The height is already multiplied by the coverage.
            c = ApplyFalloffProfile(1.0f - n.distance / falloff);
            h = c * n.value;
        }
    });
}

bool LineNetwork::HitTest(const CursorRay& ray, float tolerance) const
{
    // Nothing past the falloff is a candidate, so a tolerance larger than the falloff does not
    // widen the hit.
    return tolerance > NetworkDistance({ray.x, ray.y}).distance;
}

// ---- drawing ----

void LineNetwork::DrawNetwork(const ShapeDrawStyle& style, LayoutDrawList& list) const
{
    // While it is created one vertex is enough: the edge to the cursor shows.
    if (vertices.size() < (creating ? 1u : 2u))
        return;
    const float e = style.elevationScale;
    list.Begin(LayoutPrimitive::LineStrip);
    for (const PathPoint& p : path)
        list.Vertex(p.x, p.y, e * p.value, style.outlineColour1);
    if (creating) {
        const ShapeVertex& last = vertices.back();
        const VertexHandles& h = handles.back();
        const float z = e * strength;
        list.Begin(LayoutPrimitive::LineStrip);
        if (useBezier) {
            const FloatPoint p0{last.x, last.y}, p1{last.x + h.outX, last.y + h.outY};
            for (int k = 0; k < 16; ++k) {
                // The cursor serves as both second control point and end point, so only the last
                // placed vertex's handle bends the preview.
                const FloatPoint q = BezierPoint(p0, p1, createPoint, createPoint, static_cast<float>(k) * 0.0625f);
                list.Vertex(q.x, q.y, z, style.outlineColour1);
            }
        } else {
            list.Vertex(last.x, last.y, z, style.outlineColour1);
            list.Vertex(createPoint.x, createPoint.y, z, style.outlineColour1);
        }
    }
    if (style.style > 0) {
        list.Begin(LayoutPrimitive::QuadStrip);
        for (const PathPoint& p : path) {
            list.Vertex(p.x, p.y, 0.0f, PackArgb(0, 0, 0, 0));
            list.Vertex(p.x, p.y, e * p.value, style.fillColour);
        }
    }
    DrawHandleLines(style, list);
    DrawHandles(style, list);
}

void LineNetwork::DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const { DrawNetwork(style, list); }

namespace {
void DrawBranch(const LSystemBranch& b, uint32_t colour, LayoutDrawList& list)
{
    list.Begin(LayoutPrimitive::LineStrip);
    for (const FloatPoint& p : b.points)
        list.Vertex(p.x, p.y, 0.0f, colour);
    for (const LSystemBranch& c : b.children)
        DrawBranch(c, colour, list);
}
} // namespace

void LSystemShape::DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const
{
    if (vertices.size() < 2)
        return;
    list.Begin(LayoutPrimitive::LineStrip);
    // Straight lines between the vertices at height 0; the Bezier path and the vertex values are
    // not drawn.
    for (const ShapeVertex& v : vertices)
        list.Vertex(v.x, v.y, 0.0f, style.outlineColour1);
    for (const LSystemBranch& b : branches)
        DrawBranch(b, style.outlineColour1, list);
}

// ---- creation ----

bool LSystemShape::EndCreate(FloatPoint point, int32_t modifiers)
{
    const bool more = LineNetwork::EndCreate(point, modifiers);
    // Starts over on each call, so the branches match the vertices as the base call leaves them.
    GenerateBranches();
    return more;
}

void LSystemShape::GenerateBranches()
{
    branches.clear();
    int32_t k = branchSpacing - 2;
    const size_t n = vertices.size();
    for (size_t i = 1; i + 1 < n; ++i) {
        // Each interior vertex adds 1 to 4, and a branch pair needs a sum above the spacing. With
        // spacing 5 the count starts at 3, so the first interior vertex branches on a step of 3 or
        // 4; after a pair it takes two to six vertices to reach the next.
        k += 1 + ((Tellurix::ClassicRand() >> 2) & 3);
        if (k <= branchSpacing)
            continue;
        const float dx = vertices[i + 1].x - vertices[i - 1].x, dy = vertices[i + 1].y - vertices[i - 1].y;
        float r[4];
        for (float& x : r)
            x = static_cast<float>(Tellurix::ClassicRand()) / 131068.0f;
        // The chord (dx, dy) between the neighbours, turned a quarter to either side, each with
        // its own jitter: (2, 0) gives (0, -2) and (0, 2) plus the random parts.
        FloatPoint d1{dy + r[0], -dx + r[1]}, d2{r[2] - dy, r[3] + dx};
        for (FloatPoint* d : {&d1, &d2}) {
            const float len = std::hypot(d->x, d->y);
            if (len > 0.0f) {
                d->x /= len;
                d->y /= len;
            }
        }
        const FloatPoint v{vertices[i].x, vertices[i].y};
        branches.push_back({{v, {v.x + d1.x, v.y + d1.y}}, {}});
        branches.push_back({{v, {v.x + d2.x, v.y + d2.y}}, {}});
        k = 0;
    }
}

bool RiverDropShape::BeginCreate(FloatPoint p, int32_t)
{
    createPoint = p;
    vertices.push_back({p.x, p.y, Tellurix::LayoutTerrainHeightAt(p.x, p.y), 1});
    handles.push_back({});
    creating = 1;
    dragged = 0;
    lastAdded = p;
    lastAddTime = Now();
    return true;
}

bool RiverDropShape::EndCreate(FloatPoint p, int32_t)
{
    vertices.push_back({p.x, p.y, Tellurix::LayoutTerrainHeightAt(p.x, p.y), 1});
    handles.push_back({});
    UpdateVertexValues();
    creating = 0;
    createStage = 2;
    return false;
}

// ---- menu ----

ShapeMenuItem LineNetwork::GetShapeMenuItem(int32_t index) const
{
    switch (index) {
    case SM_LOFTING: return {"Edit lofting curve", MENU_NORMAL};
    case SM_DROP: return {"Drop curve to surface of selected device", MENU_NORMAL};
    default: return LineBasedShape::GetShapeMenuItem(index);
    }
}

bool LineNetwork::RunShapeMenuItem(int32_t index)
{
    std::unique_lock<std::recursive_mutex> g;
    if (owner)
        g = std::unique_lock<std::recursive_mutex>(owner->Lock());
    switch (index) {
    case SM_LOFTING: EditLoftingCurve(); return true;
    case SM_DROP: DropToSurface(); return true;
    // The base method locks again while this lock is held, which the recursive mutex permits.
    default: return LineBasedShape::RunShapeMenuItem(index);
    }
}

// ---- lofting ----

LayoutCurve LineNetwork::BuildLoftingCurve(float* length) const
{
    LayoutCurve curve;
    curve.type = CURVE_LINEAR;
    curve.points.clear();
    const std::vector<float> a = ArcLengths();
    float total = 0.0f;
    for (size_t i = 0; i < vertices.size(); ++i) {
        CurvePoint p;
        p.x = a[i];
        p.y = vertices[i].value;
        p.set = vertices[i].key;
        curve.points.push_back(p);
        // Adds the straight distances between vertices, also when the path is a Bezier: (0, 0),
        // (3, 4), (3, 10) give 5 + 6 = 11.
        if (i > 0)
            total += std::hypot(vertices[i].x - vertices[i - 1].x, vertices[i].y - vertices[i - 1].y);
    }
    if (length)
        *length = total;
    return curve;
}

std::vector<float> LineNetwork::SampleTerrainProfile() const
{
    std::vector<float> profile(kProfileSamples, 0.0f);
    for (int i = 0; i < kProfileSamples; ++i) {
        const float c = static_cast<float>(i) / static_cast<float>(kProfileSamples);
        for (size_t k = 0; k + 1 < path.size(); ++k) {
            const PathPoint& a = path[k];
            const PathPoint& b = path[k + 1];
            // Strict on both sides, so b.t exceeds a.t and the division cannot be by zero. With t
            // from 0.25 to 0.75, sample 288 has c = 0.5 and f = 0.5, the segment's middle.
            if (a.t < c && c < b.t) {
                const float f = (c - a.t) / (b.t - a.t);
                profile[static_cast<size_t>(i)] =
                    Tellurix::LayoutTerrainHeightAt(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f);
                break;
            }
        }
    }
    return profile;
}

bool LineNetwork::ApplyLoftingCurve(const LayoutCurve& curve)
{
    // Points past the last vertex are ignored, and vertices without a point are not written here.
    // The points' x is not read, so the edit cannot move a vertex.
    const size_t n = std::min(curve.points.size(), vertices.size());
    for (size_t i = 0; i < n; ++i) {
        vertices[i].value = curve.points[i].y;
        vertices[i].key = curve.points[i].set == 1 ? 1 : 0;
    }
    UpdateVertexValues();
    return true;
}

bool LineNetwork::EditLoftingCurve()
{
    const Tellurix::LayoutDialogHooks hooks = Tellurix::GetLayoutDialogHooks();
    Tellurix::LoftingCurveRequest request;
    float length = 0.0f;
    request.curve = BuildLoftingCurve(&length);
    request.terrainProfile = SampleTerrainProfile();
    request.showPresets = false;
    request.fixedEndPoints = false;
    request.worldUnitLabels = true;
    request.xScale = length;
    const DeviceWorld* world = owner ? owner->GetWorld() : nullptr;
    const float span = world ? world->fields.settings.elevationRange : 0.0f;
    // A path without length gets the smallest extent rather than a division by zero.
    const double ratio = length > 0.0f ? static_cast<double>(span) / length * 384.0 : 0.0;
    // Keeps the proportion of the world's height to the path's length, within 1 to 384: a range of
    // 1000 over a length of 4000 gives 96, and a range above the length gives 384.
    request.verticalExtent = static_cast<int>(std::max(1.0, std::min(384.0, std::isfinite(ratio) ? std::trunc(ratio) : 0.0)));
    // The hook edits the request in place; without a hook, or when it declines, no vertex changes.
    if (!hooks.editLoftingCurve || !hooks.editLoftingCurve(request))
        return false;
    return ApplyLoftingCurve(request.curve);
}

// ---- drop to surface ----

bool LineNetwork::DropToSurface()
{
    const uint8_t wasEnabled = enabled;
    // RenderWindow skips a disabled shape, so the line does not add to the surface it is to be
    // dropped on.
    enabled = 0;
    bool ok = false;
    try {
        Device* selected = Tellurix::LayoutSelectedDevice();
        Device* surface = nullptr;
        int output = -1;   // -1: the preview packet
        // For the shape's own layout the surface is what feeds its first input, not the layout's
        // own result.
        if (selected && selected == owner) {
            if (owner->CountConnectedInputs() > 0 && !owner->Inputs().empty()) {
                Port* from = owner->Inputs()[0]->GetConnectedPort();
                int index = 0, kind = 0;
                if (from && from->GetOwner() && from->GetOwner()->FindPort(from, &index, &kind) && kind == 1) {
                    surface = from->GetOwner();
                    output = index;
                }
            }
        } else {
            surface = selected;
        }
        if (surface) {
            const DeviceWorld* world = surface->GetWorld();
            BuildResultSet results;
            DeviceWorldBuilder builder(world);
            BuildContext context(&builder, &results);
            const ShapeBounds b = GetBounds();
            context.area.SetExtents(b.x0, b.y0, b.x1, b.y1);
            // The build covers just the shape's bounds, at a resolution of 128 whatever their
            // size.
            context.area.SetResolution(128);
            if (world) {
                context.area.elevationBase = world->fields.settings.elevationBase;
                context.area.elevationRange = world->fields.settings.elevationRange;
            }
            builder.BuildDevice(context, surface);
            PacketRef packet;
            if (DeviceBuildResult* r = results.FindDevice(surface))
                packet = output >= 0 ? PacketRef(r->GetOutput(output)) : PacketRef(r->GetPreviewPacket());
            if (packet) {
                if (packet->GetType() == PACKET_HEIGHTFIELD) {
                    const auto* f = static_cast<const HField*>(packet.Get());
                    const WorldArea& a = f->area;
                    for (ShapeVertex& v : vertices) {
                        // From world position to cell position: with x0 = 0, x1 = 1000 and width
                        // 128, x = 500 gives 0.5 * 127 = 63.5, halfway between columns 63 and 64.
                        // In mode 2 the offset is scaled without the division.
                        float cx = v.x - a.x0, cy = v.y - a.y0;
                        if (a.mode != 2) {
                            cx /= a.x1 - a.x0;
                            cy /= a.y1 - a.y0;
                        }
                        const float value = f->GetBilinear(cx * static_cast<float>(a.width - 1),
                                                           cy * static_cast<float>(a.height - 1));
                        v.value = value;
                        v.key = 1;
                    }
                }
                ok = true;
            }
            packet = PacketRef();
            results.Clear();
        }
    } catch (const Tellurix::TXException&) {
        ok = false;
    }
    if (ok) {
        UpdateVertexValues();
    } else if (Tellurix::CommonUICore* ui = Tellurix::GetUICore()) {
        ui->MessageBox(kDropFailedText);
    }
    // Puts back the earlier state, not simply 1, so a shape that was off stays off.
    enabled = wasEnabled;
    return ok;
}

// ---- record ----

bool LineNetwork::LoadNetwork(Tellurix::BinaryReader& in, int32_t typeId)
{
    if (!ReadTypeId(in, typeId))
        return false;
    uint8_t version = 0;
    return in.Read(version) && LineBasedShape::Load(in);
}

bool LineNetwork::SaveNetwork(Tellurix::BinaryWriter& out, int32_t typeId) const
{
    // Type id, version byte, base record: LoadNetwork reads in this same order.
    WriteTypeId(out, typeId);
    out.Write(kRecordVersion);
    return LineBasedShape::Save(out);
}

bool LineNetwork::Load(Tellurix::BinaryReader& in) { return LoadNetwork(in, kShapeLines); }
bool LineNetwork::Save(Tellurix::BinaryWriter& out) const { return SaveNetwork(out, kShapeLines); }
