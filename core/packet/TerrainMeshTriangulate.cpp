// Heightfield grids to meshes: one vertex per (unmasked) cell, quads or two triangles per
// grid square.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/builder/BuildPause.h"
#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainMesh.h"

namespace {

template <class T>
T* ToCoreArray(const std::vector<T>& src) {
    if (src.empty()) return nullptr;
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (!ga || !ga->packets) throw Tellurix::TXException("packet core not available");
    T* dst = static_cast<T*>(ga->packets->Allocate(src.size() * sizeof(T), false));
    std::memcpy(static_cast<void*>(dst), src.data(), src.size() * sizeof(T));
    return dst;
}

void FreeCore(void* block) {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (block && ga && ga->packets) ga->packets->Free(block);
}

} // namespace

bool TerrainMesh::Triangulate(const HField* field, const HField* mask, int options, int tileX, int tileY,
                              const std::atomic<bool>* stop) {
    if (!field) return false;
    Clear();
    const WorldArea& a = field->area;
    const int32_t w = field->Width(), h = field->Height();
    if (w <= 0 || h <= 0 || !field->HasCells()) {
        UpdateBounds();
        return true;
    }
    // A mask of another grid would be read at the wrong cells (or past its end).
    if (mask && (mask->Width() != w || mask->Height() != h || !mask->HasCells())) mask = nullptr;

    // A side of one cell has no step; its single column or row sits at the area's start.
    float dx = w > 1 ? (a.x1 - a.x0) / float(w - 1) : 0.0f;
    float dy = h > 1 ? (a.y1 - a.y0) / float(h - 1) : 0.0f;
    float k = a.elevationRange;
    float f = 1.0f;
    switch (units) {
    case 1: {
        const float span = std::max(a.x1 - a.x0, a.y1 - a.y0);
        f = span > 0.0f ? 1.0f / span : 1.0f;
        break;
    }
    case 2:
    case 3: {
        GlobalAccess* ga = Tellurix::GetGlobalAccess();
        f = ga && ga->app ? ga->app->GetKmPerWorldUnit() : 1.0f;
        if (units == 3) f *= 1000.0f;
        break;
    }
    default: break;
    }
    dx *= f;
    dy *= f;
    k *= f;
    const float ox = (options & TRI_AT_ORIGIN) ? 0.0f : a.x0 * f;
    const float oy = (options & TRI_AT_ORIGIN) ? 0.0f : a.y0 * f;
    const bool withUV = (options & TRI_UV) != 0;

    auto masked = [&](int32_t j, int32_t i) { return mask && mask->At(j, i) <= 0.5f; };

    auto stopping = [stop] { return Tellurix::BuildPause::StopRequested(stop); };
    std::vector<int64_t> index(size_t(w) * size_t(h), -1);
    std::vector<Vector3> verts;
    std::vector<MeshUV> uvs;
    for (int32_t i = 0; i < h; ++i) {
        if (stopping()) return false;
        for (int32_t j = 0; j < w; ++j) {
            if (masked(j, i)) continue;
            index[size_t(i) * size_t(w) + size_t(j)] = int64_t(verts.size());
            verts.push_back({ox + float(j) * dx, oy + float(i) * dy, field->At(j, i) * k});
            if (withUV)
                uvs.push_back({(w > 1 ? float(j) / float(w - 1) : 0.0f) + float(tileX),
                               (h > 1 ? float(i) / float(h - 1) : 0.0f) + float(tileY)});
        }
    }
    if (verts.size() > size_t(INT32_MAX)) throw Tellurix::TXException("the mesh has too many vertices");

    std::vector<MeshFace> faceList;
    auto at = [&](int32_t i, int32_t j) { return index[size_t(i) * size_t(w) + size_t(j)]; };
    auto add = [&](int64_t p, int64_t q, int64_t r, int64_t s) {
        MeshFace face;
        face.index[0] = int32_t(p);
        face.index[1] = int32_t(q);
        face.index[2] = int32_t(r);
        face.index[3] = s < 0 ? 0 : int32_t(s);
        faceList.push_back(face);
    };
    for (int32_t i = 0; i + 1 < h; ++i) {
        if (stopping()) return false;
        for (int32_t j = 0; j + 1 < w; ++j) {
            if (masked(j, i)) continue;
            const int64_t A = at(i + 1, j), B = at(i, j), C = at(i, j + 1), D = at(i + 1, j + 1);
            if (quads) {
                if (A >= 0 && B >= 0 && C >= 0 && D >= 0) add(A, B, C, D);
                continue;
            }
            const bool flip = (options & TRI_EDGE_FLIP) &&
                              std::fabs(field->At(j, i) - field->At(j + 1, i + 1)) >=
                                  std::fabs(field->At(j, i + 1) - field->At(j + 1, i));
            if (flip) {
                if (A >= 0 && C >= 0 && D >= 0) add(A, C, D, -1);
                if (A >= 0 && B >= 0 && C >= 0) add(A, B, C, -1);
            } else {
                if (A >= 0 && B >= 0 && D >= 0) add(A, B, D, -1);
                if (D >= 0 && B >= 0 && C >= 0) add(D, B, C, -1);
            }
        }
    }

    Vector3* v = ToCoreArray(verts);
    MeshFace* fc = nullptr;
    MeshUV* u = nullptr;
    try {
        fc = ToCoreArray(faceList);
        u = ToCoreArray(uvs);
    } catch (...) {
        FreeCore(v);
        FreeCore(fc);
        throw;
    }
    vertices = v;
    vertexCount = verts.size();
    faces = fc;
    faceCount = faceList.size();
    uv = u;
    hasUV = withUV;
    UpdateBounds();
    return true;
}

void TerrainMesh::UpdateBounds() {
    bounds.minX = bounds.minY = bounds.minZ = 1000000.0f;
    bounds.maxX = bounds.maxY = bounds.maxZ = -1000000.0f;
    for (uint64_t n = 0; vertices && n < vertexCount; ++n) {
        const Vector3& p = vertices[n];
        bounds.minX = std::min(bounds.minX, p.x);
        bounds.maxX = std::max(bounds.maxX, p.x);
        bounds.minY = std::min(bounds.minY, p.y);
        bounds.maxY = std::max(bounds.maxY, p.y);
        bounds.minZ = std::min(bounds.minZ, p.z);
        bounds.maxZ = std::max(bounds.maxZ, p.z);
    }
}
