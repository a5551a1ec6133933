/*
 * Runs a function over a heightfield from coarse to fine, so that broad changes made on small
 * grids carry over to larger ones. AddLayer pads a field by one cell on each side and builds a
 * pyramid from it, each level holding a half-size grid and the detail lost by halving. Solve
 * starts at the coarsest level, calls the function there, and rebuilds the next finer grid from
 * the result plus that detail. Extract then copies the unpadded top back into the source, which
 * must happen before ReleaseLevels drops the grids.
 */
#include "plugins/standard/erosion/Multiscale.h"

#include <utility>

#include "core/packet/HField.h"
#include "plugins/standard/erosion/DropletModel.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace Multiscale {

namespace {
// A pyramid field, not yet touched; large ones are eroded like the full grid (large pages).
HFieldRef NewField(const WorldArea& a) {
    // The cells hold nothing usable yet: callers clear the field or write every cell before
    // reading it.
    HFieldRef h = HField::CreateWithArea(a);
    Droplet::AdviseLargePages(h->cells, static_cast<size_t>(h->CellCount()));
    return h;
}
} // namespace

WorldArea PaddedArea(const WorldArea& source) {
    WorldArea a = source;
    a.SetSize(source.width + 2, source.height + 2);
    return a;
}

bool HalfLevel(const WorldArea& padded, WorldArea& coarser) {
    const int32_t iw = padded.width - 2, ih = padded.height - 2;
    if (iw < 0 || ih < 0) return false;
    // Half the interior, rounded up, plus the border of two. A padded width of 514 gives 258, and
    // 11 gives 7, the smallest accepted; 10 would give 6 and ends the pyramid, leaving coarser
    // unset.
    const int32_t w = iw / 2 + 2 + iw % 2;
    const int32_t h = ih / 2 + 2 + ih % 2;
    if (w < 7 || h < 7) return false;
    coarser = padded;
    coarser.SetSize(w, h);
    return true;
}

void CopyIntoPadded(const HField& source, HField& padded) {
    const int32_t w = source.Width(), h = source.Height();
    const int32_t W = padded.Width();
    for (int32_t r = -1; r <= h; ++r) {
        // Rows -1 and h repeat the nearest source row, and the first and last columns do the same:
        // a row a b c becomes a a b c c.
        const int32_t sr = r < 0 ? 0 : (r >= h ? h - 1 : r);
        const float* from = source.cells + static_cast<size_t>(sr) * static_cast<size_t>(w);
        float* to = padded.cells + static_cast<size_t>(r + 1) * static_cast<size_t>(W);
        to[0] = from[0];
        for (int32_t c = 0; c < w; ++c) to[c + 1] = from[c];
        to[w + 1] = from[w - 1];
    }
}

void ReplicateBorder(HField& field) {
    const int32_t W = field.Width(), H = field.Height();
    if (W < 3 || H < 3) return;
    float* first = field.cells;
    float* last = field.cells + static_cast<size_t>(H - 1) * static_cast<size_t>(W);
    for (int32_t c = 1; c <= W - 2; ++c) {
        first[c] = first[c + W];
        last[c] = last[c - W];
    }
    // Includes the top and bottom rows filled just above, so the corners take the value of the
    // nearest interior cell. The other order would copy old corner neighbours.
    for (int32_t r = 0; r < H; ++r) {
        float* row = field.cells + static_cast<size_t>(r) * static_cast<size_t>(W);
        row[0] = row[1];
        row[W - 1] = row[W - 2];
    }
}

} // namespace Multiscale

// ---- levels ---------------------------------------------------------------------------------

MultiScaleLevel MultiScaleLevel::Decompose(const HField& P) {
    MultiScaleLevel level;
    WorldArea coarser;
    if (!Multiscale::HalfLevel(P.area, coarser)) return level;
    // Needs no clearing: the blocks below fill its interior and ReplicateBorder the ring around
    // it.
    HFieldRef S = Multiscale::NewField(coarser);
    HFieldRef R = Multiscale::NewField(P.area);
    // Cells no block writes are never read; cleared so the field is defined throughout.
    R->Clear();
    const int32_t W = P.Width(), H = P.Height(), SW = S->Width();
    auto p = [&](int32_t r, int32_t c) { return P.cells[static_cast<size_t>(c) + static_cast<size_t>(r) * W]; };
    auto rAt = [&](int32_t r, int32_t c) -> float& { return R->cells[static_cast<size_t>(c) + static_cast<size_t>(r) * W]; };
    auto sAt = [&](int32_t r, int32_t c) -> float& { return S->cells[static_cast<size_t>(c) + static_cast<size_t>(r) * SW]; };
    // Each block is 3 x 3 around (i, j), and its corners at odd indices become the coarse cells.
    // Neighbouring blocks share an edge and write the same values there. With an even interior the
    // last block reaches into the border, so P's border must be filled beforehand.
    for (int32_t i = 2; i - 1 < H - 2; i += 2) {
        for (int32_t j = 2; j - 1 < W - 2; j += 2) {
            const float a = p(i - 1, j - 1), b = p(i - 1, j + 1), c = p(i + 1, j - 1), d = p(i + 1, j + 1);
            sAt(i / 2, j / 2) = a;
            sAt(i / 2, j / 2 + 1) = b;
            sAt(i / 2 + 1, j / 2) = c;
            sAt(i / 2 + 1, j / 2 + 1) = d;
            rAt(i - 1, j - 1) = 0.0f;
            rAt(i - 1, j + 1) = 0.0f;
            rAt(i + 1, j - 1) = 0.0f;
            rAt(i + 1, j + 1) = 0.0f;
            // Stores how far a cell lies from the mean of its corners: between 0.2 and 0.4 a
            // height of 0.35 leaves 0.05. Reconstruct adds this to the new mean, so small features
            // ride on the changed coarse shape.
            rAt(i - 1, j) = p(i - 1, j) - (a + b) / 2.0f;
            rAt(i, j - 1) = p(i, j - 1) - (a + c) / 2.0f;
            rAt(i, j) = p(i, j) - (a + b + c + d) / 4.0f;
            rAt(i, j + 1) = p(i, j + 1) - (b + d) / 2.0f;
            rAt(i + 1, j) = p(i + 1, j) - (c + d) / 2.0f;
        }
    }
    Multiscale::ReplicateBorder(*S);
    level.low = std::move(S);
    level.detail = std::move(R);
    return level;
}

MultiScaleLevel MultiScaleLevel::MakeEmpty(const HField& padded) {
    MultiScaleLevel level;
    WorldArea coarser;
    // Uses the same size rule as Decompose, so layers with equal grids get matching levels that
    // the function can index alike.
    if (!Multiscale::HalfLevel(padded.area, coarser)) return level;
    level.low = Multiscale::NewField(coarser);
    level.low->Clear();
    level.detail = Multiscale::NewField(padded.area);
    level.detail->Clear();
    return level;
}

void MultiScaleLevel::Reconstruct(HField& finer) const {
    if (!low || !detail) return;
    HField& L = *low;
    const HField& R = *detail;
    // The function may have changed the interior of the coarse grid, and with an even interior the
    // last blocks read its border, so the ring is renewed first.
    Multiscale::ReplicateBorder(L);
    const int32_t W = finer.Width(), H = finer.Height(), LW = L.Width();
    auto l = [&](int32_t r, int32_t c) { return L.cells[static_cast<size_t>(c) + static_cast<size_t>(r) * LW]; };
    auto d = [&](int32_t r, int32_t c) { return R.cells[static_cast<size_t>(c) + static_cast<size_t>(r) * W]; };
    auto out = [&](int32_t r, int32_t c) -> float& { return finer.cells[static_cast<size_t>(c) + static_cast<size_t>(r) * W]; };
    for (int32_t i = 2; i - 1 < H - 2; i += 2) {
        for (int32_t j = 2; j - 1 < W - 2; j += 2) {
            // Finer must have the grid this level was made from, because the detail is indexed
            // with its width. Its old cells are not read: corners come straight from the coarse
            // grid.
            const float a = l(i / 2, j / 2), b = l(i / 2, j / 2 + 1), c = l(i / 2 + 1, j / 2), e = l(i / 2 + 1, j / 2 + 1);
            out(i - 1, j - 1) = a;
            out(i - 1, j + 1) = b;
            out(i + 1, j - 1) = c;
            out(i + 1, j + 1) = e;
            out(i - 1, j) = (a + b) / 2.0f + d(i - 1, j);
            out(i, j - 1) = (a + c) / 2.0f + d(i, j - 1);
            out(i, j) = (a + b + c + e) / 4.0f + d(i, j);
            out(i, j + 1) = (b + e) / 2.0f + d(i, j + 1);
            out(i + 1, j) = (c + e) / 2.0f + d(i + 1, j);
        }
    }
    Multiscale::ReplicateBorder(finer);
    finer.Clamp01();
}

// ---- solver ---------------------------------------------------------------------------------

void MultiScaleSolver::AddLayer(size_t index, HFieldRef packet, int32_t kind) {
    if (!packet || index >= layers.size() || !packet->HasCells()) return;
    MultiScaleLayer& layer = layers[index];
    layer.kind = kind;
    MultiScaleLevel& top = layer.levels[0];
    top.low = Multiscale::NewField(Multiscale::PaddedArea(packet->area));
    top.detail = HFieldRef();
    // Kind 1 starts from the packet's own cells; any other kind starts at zero. Kind 0 is also
    // skipped when Solve rebuilds and Extract copies back.
    if (kind == 1) {
        Multiscale::CopyIntoPadded(*packet, *top.low);
        int32_t count = MultiScaleLayer::kLevels - 1;
        for (int n = 1; n < MultiScaleLayer::kLevels; ++n) {
            layer.levels[n] = MultiScaleLevel::Decompose(*layer.levels[n - 1].low);
            if (!layer.levels[n].low) {
                // Level n could not be made, so n - 1 is the coarsest. Only a layer of kind 1 sets
                // levelCount; without one Solve has no levels to run.
                count = n - 1;
                break;
            }
        }
        levelCount = count;
    } else {
        top.low->Clear();
        for (int n = 1; n < MultiScaleLayer::kLevels; ++n) {
            layer.levels[n] = MultiScaleLevel::MakeEmpty(*layer.levels[n - 1].low);
            if (!layer.levels[n].low) break;
        }
    }
    layer.source = std::move(packet);
}

bool MultiScaleSolver::Solve() {
    if (layers.empty() || !function) return true;
    // The function sees levels down to 1. Level 0, the padded full grid, is only rebuilt from
    // level 1 and never passed to it.
    for (int32_t n = levelCount; n >= 1; --n) {
        // Holds a reference to each grid so that the plain pointers in fields stay valid during
        // the call. Their order is the order of the layers, and a layer without this level gives a
        // null entry.
        std::vector<HFieldRef> held;
        std::vector<HField*> fields;
        for (MultiScaleLayer& layer : layers) {
            held.push_back(layer.levels[n].low);
            fields.push_back(layer.levels[n].low.Get());
        }
        const HField* first = fields[0];
        float rate = 0.0f;
        if (first) {
            const float span = first->area.x1 - first->area.x0;
            rate = span > 0.0f ? static_cast<float>(first->Width()) / span : 0.0f;
        }
        // The first layer's cells per world unit decide for all layers: 258 cells over 10 units
        // make 25.8, and the flag is 1 only when that exceeds the threshold and flag is 0.
        const float levelFlag = flag == 0 && rate > rateThreshold ? 1.0f : 0.0f;
        (*function)(n, fields, levelFlag);
        for (MultiScaleLayer& layer : layers) {
            if (layer.kind == 0 || !layer.levels[n - 1].low) continue;
            // Overwrites the next finer grid before its turn, which is how each call starts from
            // the coarser result.
            layer.levels[n].Reconstruct(*layer.levels[n - 1].low);
        }
    }
    return true;
}

bool MultiScaleSolver::Extract() {
    for (MultiScaleLayer& layer : layers) {
        if (layer.kind == 0 || !layer.source || !layer.levels[0].low) continue;
        HField& source = *layer.source;
        const HField& top = *layer.levels[0].low;
        const int32_t w = source.Width(), h = source.Height(), W = top.Width();
        for (int32_t r = 0; r < h; ++r) {
            // Skips the padding row and column: source cell (0, 0) is at (1, 1) in the top grid.
            const float* from = top.cells + static_cast<size_t>(r + 1) * static_cast<size_t>(W) + 1;
            float* to = source.cells + static_cast<size_t>(r) * static_cast<size_t>(w);
            for (int32_t c = 0; c < w; ++c) to[c] = from[c];
        }
    }
    return true;
}

void MultiScaleSolver::ReleaseLevels() {
    for (MultiScaleLayer& layer : layers) {
        for (MultiScaleLevel& level : layer.levels) level = MultiScaleLevel();
    }
    // With -1 the loop in Solve does not run until a layer of kind 1 is added again. The layers
    // keep their source fields.
    levelCount = -1;
}
