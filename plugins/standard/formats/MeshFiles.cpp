#include "plugins/standard/formats/MeshFiles.h"

#include <cstdint>
#include <cstring>
#include <vector>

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

bool WriteMeshOBJ(const std::string& fileName, const TerrainMesh& mesh, std::string* why) {
    if (!CheckMesh(mesh, why)) return false;
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(fileName)) return Fail(why, file.Error());
    using Tellurix::Numbers::Format;
    auto line = [&](const std::string& text) { return file.Write(text.data(), text.size()) && file.Write("\r\n", 2); };
    bool ok = line("# Mesh Output from Tellurix (https://tellurix.example.org/)") && line("g TerrainMesh");
    const bool uv = mesh.hasUV && mesh.uv;
    for (uint64_t n = 0; ok && n < mesh.vertexCount; ++n) {
        const Vector3& p = mesh.vertices[n];
        ok = line(Format("v %f %f %f", p.x, p.y, p.z));
        if (ok && uv) ok = line(Format("vt %f %f", mesh.uv[n].u, mesh.uv[n].v));
    }
    const int corners = mesh.quads ? 4 : 3;
    for (uint64_t f = 0; ok && f < mesh.faceCount; ++f) {
        std::string text = "f";
        for (int c = 0; c < corners; ++c) {
            const int32_t i = mesh.faces[f].index[c] + 1;
            text += uv ? Format(" %d/%d", i, i) : Format(" %d", i);
        }
        ok = line(text);
    }
    if (!ok) file.SetError("cannot write " + fileName);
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
