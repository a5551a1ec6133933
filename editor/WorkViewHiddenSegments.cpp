// The rule by which the graph editor leaves out line segments that change no pixel: a segment
// whose ray (start and direction) carries enough longer segments, drawn as often as saturates
// their colour. Qt-free.
#include "editor/WorkViewDrawing.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

namespace Tellurix {

size_t WorkViewDrawing::SaturatingCopies(uint8_t alpha) {
    // An opaque line replaces what was there. Blending one colour of alpha a over a pixel n
    // times leaves (1 - a)^n of what was there: the least n that leaves less than half a step,
    // and a margin for the renderer's rounding. Faint lines would need too many to be worth it.
    if (alpha == 255) return 1;
    if (alpha < 32) return 0;
    constexpr size_t kMargin = 4;
    const double keep = 1.0 - alpha / 255.0;
    size_t n = 1;
    for (double left = 255.0 * keep; left >= 0.5; left *= keep) ++n;
    return n + kMargin;
}

namespace {

// A segment's ray: where it starts and its direction; the length it reaches along it.
struct SegmentRay {
    float x0, y0, dx, dy;   // the unit direction, or the end less the start for exact copies only
    bool exact = false;
    bool operator==(const SegmentRay&) const = default;
};

struct SegmentRayHash {
    size_t operator()(const SegmentRay& k) const {
        const auto h = [](float f) { return std::hash<float>()(f); };
        return ((h(k.x0) * 31 + h(k.y0)) * 31 + h(k.dx)) * 31 + h(k.dy);
    }
};

// Horizontal and vertical segments between whole graph units share a ray with every segment
// from that start in that direction, rasterised over the same pixels as far as the shorter
// reaches, with the same stipple phase; 45-degree ones too while they lie in `inside`: the
// renderer cuts a line at the frame's edge, and whether a 45-degree line's last pixel is drawn
// there goes by its rounding, one way for one length and the other for another. Any other
// segment shares a ray with its exact copies only.
std::pair<SegmentRay, float> RayOf(const DrawVertex& a, const DrawVertex& b, const float* inside) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const bool whole = a.x == std::trunc(a.x) && a.y == std::trunc(a.y) && b.x == std::trunc(b.x) &&
                       b.y == std::trunc(b.y) && std::fabs(a.x) < 1e7f && std::fabs(a.y) < 1e7f &&
                       std::fabs(b.x) < 1e7f && std::fabs(b.y) < 1e7f;
    const float length = std::max(std::fabs(dx), std::fabs(dy));
    const auto in = [inside](const DrawVertex& p) {
        return inside && p.x >= inside[0] && p.x <= inside[2] && p.y >= inside[1] && p.y <= inside[3];
    };
    if (whole && length > 0 && (dx == 0 || dy == 0 || (std::fabs(dx) == std::fabs(dy) && in(a) && in(b))))
        return {{a.x, a.y, dx / length, dy / length}, length};
    return {{a.x, a.y, dx, dy, true}, 0.0f};
}

} // namespace

std::vector<uint8_t> WorkViewDrawing::HiddenSegments(const std::vector<DrawVertex>& lines, size_t copies,
                                                     const float* inside, bool ordered) {
    // A segment is hidden when `copies` kept segments of its ray reach as far: they draw every
    // pixel it draws as often as saturates it. Ordered, only those after it count (they also
    // keep what was drawn before in its place: see DrawWires); else each ray keeps its longest.
    const size_t segments = lines.size() / 2;
    std::vector<uint8_t> hidden(segments, 0);
    if (copies == 0 || segments <= copies) return hidden;
    struct Ray {
        std::vector<float> longest;   // at most `copies` kept lengths, a heap with the shortest first
        size_t ties = 0;              // unordered: how many of the shortest of them may still be kept
    };
    std::unordered_map<SegmentRay, size_t, SegmentRayHash> index;
    std::vector<Ray> rays;
    std::vector<uint32_t> rayOf(segments);
    std::vector<float> lengthOf(segments);
    const auto keep = [copies](std::vector<float>& kept, float length) {
        kept.push_back(length);
        std::push_heap(kept.begin(), kept.end(), std::greater<>());
        if (kept.size() > copies) {
            std::pop_heap(kept.begin(), kept.end(), std::greater<>());
            kept.pop_back();
        }
    };
    for (size_t n = 0; n < segments; ++n) {
        // From the last segment back when ordered: what is kept so far comes after.
        const size_t s = ordered ? segments - 1 - n : n;
        const auto [ray, length] = RayOf(lines[2 * s], lines[2 * s + 1], inside);
        const auto [at, added] = index.try_emplace(ray, rays.size());
        if (added) rays.emplace_back();
        std::vector<float>& kept = rays[at->second].longest;
        rayOf[s] = uint32_t(at->second);
        lengthOf[s] = length;
        if (ordered && kept.size() == copies && kept.front() >= length) hidden[s] = 1;
        else keep(kept, length);
    }
    if (ordered) return hidden;
    // The longest `copies` of each ray stay, of those as long as the shortest of them the first.
    for (Ray& r : rays)
        if (r.longest.size() == copies)
            r.ties = size_t(std::count(r.longest.begin(), r.longest.end(), r.longest.front()));
    for (size_t s = 0; s < segments; ++s) {
        Ray& r = rays[rayOf[s]];
        if (r.longest.size() < copies || lengthOf[s] > r.longest.front()) continue;
        if (lengthOf[s] == r.longest.front() && r.ties > 0) --r.ties;
        else hidden[s] = 1;
    }
    return hidden;
}

void WorkViewDrawing::DropHiddenCopies(DrawBatch& batch, const float* inside) {
    // Only in a batch of one colour: there a pixel's result depends on how many of its
    // segments cover it, not on their order, and past SaturatingCopies not on how many: each
    // ray keeps its longest.
    std::vector<DrawVertex>& v = batch.vertices;
    if (batch.primitive != DrawPrimitive::Lines || v.empty()) return;
    const size_t copies = SaturatingCopies(v[0].colour.a);
    if (copies == 0 || v.size() <= 2 * copies) return;
    if (std::any_of(v.begin(), v.end(), [&](const DrawVertex& x) { return !(x.colour == v[0].colour); })) return;
    // A dotted 45-degree line's dashes end where its length puts them, to the renderer's
    // rounding: only its exact copies hide it.
    const std::vector<uint8_t> hidden =
        HiddenSegments(v, copies, batch.stippleFactor > 0 ? nullptr : inside, false);
    size_t kept = 0;
    for (size_t s = 0; s < hidden.size(); ++s) {
        if (hidden[s]) continue;
        v[kept++] = v[2 * s];
        v[kept++] = v[2 * s + 1];
    }
    v.resize(kept);
}

} // namespace Tellurix
