#include "plugins/standard/formats/MeshFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/builder/BuildPause.h"
#include "core/device/ThreadHelper.h"
#include "core/packet/TerrainMesh.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

namespace {

bool Fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

// Faces whose indices all name a vertex; anything else would make a broken file.
bool IndicesValid(const TerrainMesh& mesh, int corners) {
    for (uint64_t f = 0; f < mesh.faceCount; ++f)
        for (int c = 0; c < corners; ++c) {
            const int32_t i = mesh.faces[f].index[c];
            if (i < 0 || uint64_t(i) >= mesh.vertexCount) return false;
        }
    return true;
}

bool CheckMesh(const TerrainMesh& mesh, std::string* why) {
    if (!mesh.vertices || mesh.vertexCount == 0 || !mesh.faces || mesh.faceCount == 0)
        return Fail(why, "the mesh has no vertices or no faces");
    if (!IndicesValid(mesh, mesh.quads ? 4 : 3)) return Fail(why, "the mesh has a face with an invalid vertex index");
    return true;
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void PutBE16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutBE32(out, u);
}

} // namespace

bool WriteMeshOBJ(const std::string& fileName, const TerrainMesh& mesh, std::string* why, bool threaded,
                  const std::atomic<bool>* stop) {
    if (!CheckMesh(mesh, why)) return false;
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(fileName)) return Fail(why, file.Error());
    using Tellurix::Numbers::Format;
    const bool uv = mesh.hasUV && mesh.uv;
    const int corners = mesh.quads ? 4 : 3;
    // Lines are formatted in fixed bands (on the pool when threaded) and written in band order,
    // a group of bands at a time, so the text is the same at any thread count. Bands are short
    // enough that a mesh of tens of thousands of faces (the mesh output's target counts) still
    // spreads over every worker instead of two.
    constexpr uint64_t kObjBandLines = uint64_t(1) << 12;
    constexpr int kObjGroupBands = 32;
    std::vector<std::string> bands(kObjGroupBands);
    auto lines = [&](uint64_t count, auto&& formatLine) {
        for (uint64_t groupStart = 0; groupStart < count; groupStart += kObjBandLines * kObjGroupBands) {
            if (Tellurix::BuildPause::StopRequested(stop)) {
                file.SetError("stopped before " + fileName + " was complete; the file is left as it was");
                return false;
            }
            const uint64_t left = count - groupStart;
            const int n = static_cast<int>(std::min<uint64_t>(kObjGroupBands, (left + kObjBandLines - 1) / kObjBandLines));
            Tellurix::RunItems(n, threaded && n > 1, [&](int b) {
                const uint64_t begin = groupStart + uint64_t(b) * kObjBandLines;
                const uint64_t end = std::min(begin + kObjBandLines, count);
                std::string& text = bands[static_cast<size_t>(b)];
                text.clear();
                for (uint64_t i = begin; i < end; ++i) {
                    formatLine(i, text);
                    text += "\r\n";
                }
                return true;
            });
            for (int b = 0; b < n; ++b)
                if (!file.Write(bands[static_cast<size_t>(b)].data(), bands[static_cast<size_t>(b)].size())) return false;
        }
        return true;
    };
    const std::string head = "# Mesh Output from Tellurix (https://tellurix.example.org/)\r\ng TerrainMesh\r\n";
    bool ok = file.Write(head.data(), head.size());
    ok = ok && lines(mesh.vertexCount, [&](uint64_t n, std::string& text) {
        const Vector3& p = mesh.vertices[n];
        text += Format("v %f %f %f", p.x, p.y, p.z);
        if (uv) text += Format("\r\nvt %f %f", mesh.uv[n].u, mesh.uv[n].v);
    });
    ok = ok && lines(mesh.faceCount, [&](uint64_t f, std::string& text) {
        text += 'f';
        for (int c = 0; c < corners; ++c) {
            const int32_t i = mesh.faces[f].index[c] + 1;
            text += uv ? Format(" %d/%d", i, i) : Format(" %d", i);
        }
    });
    if (!ok) {
        file.SetError("cannot write " + fileName);
        file.Discard();
        return Fail(why, file.Error());
    }
    return file.Commit() || Fail(why, file.Error());
}

bool WriteMeshLWO(const std::string& fileName, const TerrainMesh& mesh, std::string* why) {
    if (!CheckMesh(mesh, why)) return false;
    const uint64_t corners = mesh.quads ? 4 : 3;
    const uint64_t faceBytes = 2 + 4 * corners;
    const uint64_t pnts = 12 * mesh.vertexCount;
    const uint64_t pols = 4 + faceBytes * mesh.faceCount;
    // One layer chunk before the points: readers build their scene from the layers and refuse
    // a file without one. Number 0, no flags, pivot at the origin, empty (padded) name.
    const uint64_t layr = 18;
    const uint64_t form = 4 + 8 + layr + 8 + pnts + 8 + pols;
    if (form > 0xFFFFFFFFull || mesh.vertexCount > 0xFFFFFFull)
        return Fail(why, "the mesh is too large for an LWO2 file");
    std::vector<uint8_t> out;
    out.reserve(size_t(form + 8));
    PutTag(out, "FORM");
    PutBE32(out, uint32_t(form));
    PutTag(out, "LWO2");
    PutTag(out, "LAYR");
    PutBE32(out, uint32_t(layr));
    PutBE16(out, 0);
    PutBE16(out, 0);
    for (int k = 0; k < 3; ++k) PutFloat(out, 0.0f);
    PutBE16(out, 0);
    PutTag(out, "PNTS");
    PutBE32(out, uint32_t(pnts));
    for (uint64_t n = 0; n < mesh.vertexCount; ++n) {
        PutFloat(out, mesh.vertices[n].x);
        PutFloat(out, mesh.vertices[n].y);
        PutFloat(out, mesh.vertices[n].z);
    }
    PutTag(out, "POLS");
    PutBE32(out, uint32_t(pols));
    PutTag(out, "FACE");
    for (uint64_t f = 0; f < mesh.faceCount; ++f) {
        PutBE16(out, uint16_t(corners));
        // Four-byte indices: the top byte 0xFF marks the long form.
        for (uint64_t c = 0; c < corners; ++c) PutBE32(out, uint32_t(mesh.faces[f].index[c]) | 0xFF000000u);
    }
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(fileName)) return Fail(why, file.Error());
    file.Write(out.data(), out.size());
    return file.Commit() || Fail(why, file.Error());
}
