#include "plugins/standard/formats/MeshFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/TXException.h"
#include "core/builder/BuildPause.h"
#include "core/device/Output.h"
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

namespace {

// OBJ lines written in order: formatted in fixed bands (on the pool when threaded) and written
// in band order, a group of bands at a time, so the text is the same at any thread count and
// however the lines are split into calls. Bands are short enough that a mesh of tens of
// thousands of faces (the mesh output's target counts) still spreads over every worker.
class ObjLines {
public:
    ObjLines(Tellurix::Paths::FileReplacer& file, const std::string& fileName, bool threaded,
             const std::atomic<bool>* stop)
        : file(file), fileName(fileName), threaded(threaded), stop(stop), bands(kGroupBands) {}

    // Lines 0 .. count - 1, each made by formatLine (index, text) and ended with CR LF.
    template <class Format>
    bool Write(uint64_t count, Format&& formatLine) {
        for (uint64_t groupStart = 0; groupStart < count; groupStart += kBandLines * kGroupBands) {
            if (Tellurix::BuildPause::StopRequested(stop)) {
                file.SetError("stopped before " + fileName + " was complete; the file is left as it was");
                return false;
            }
            const uint64_t left = count - groupStart;
            const int n = static_cast<int>(std::min<uint64_t>(kGroupBands, (left + kBandLines - 1) / kBandLines));
            Tellurix::RunItems(n, threaded && n > 1, [&](int b) {
                const uint64_t begin = groupStart + uint64_t(b) * kBandLines;
                const uint64_t end = std::min(begin + kBandLines, count);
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
    }
    bool Head() {
        const std::string head = "# Mesh Output from Tellurix (https://tellurix.example.org/)\r\ng TerrainMesh\r\n";
        return file.Write(head.data(), head.size());
    }
    // One vertex line, with its UV line when it has one.
    static void Vertex(std::string& text, const Vector3& p, const MeshUV* uv) {
        text += Tellurix::Numbers::Format("v %f %f %f", p.x, p.y, p.z);
        if (uv) text += Tellurix::Numbers::Format("\r\nvt %f %f", uv->u, uv->v);
    }
    // One face line of zero-based indices.
    static void Face(std::string& text, const int32_t* index, int corners, bool uv) {
        text += 'f';
        for (int c = 0; c < corners; ++c) {
            const int32_t i = index[c] + 1;
            text += uv ? Tellurix::Numbers::Format(" %d/%d", i, i) : Tellurix::Numbers::Format(" %d", i);
        }
    }
    // The file complete, or discarded with why it was not.
    bool Finish(bool ok, std::string* why) {
        if (!ok) {
            file.SetError("cannot write " + fileName);
            file.Discard();
            return Fail(why, file.Error());
        }
        return file.Commit() || Fail(why, file.Error());
    }

private:
    static constexpr uint64_t kBandLines = uint64_t(1) << 12;
    static constexpr int kGroupBands = 32;
    Tellurix::Paths::FileReplacer& file;
    const std::string& fileName;
    const bool threaded;
    const std::atomic<bool>* stop;
    std::vector<std::string> bands;
};

} // namespace

bool WriteMeshOBJ(const std::string& fileName, const TerrainMesh& mesh, std::string* why, bool threaded,
                  const std::atomic<bool>* stop) {
    if (!CheckMesh(mesh, why)) return false;
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(fileName)) return Fail(why, file.Error());
    const bool uv = mesh.hasUV && mesh.uv;
    const int corners = mesh.quads ? 4 : 3;
    ObjLines lines(file, fileName, threaded, stop);
    bool ok = lines.Head();
    ok = ok && lines.Write(mesh.vertexCount, [&](uint64_t n, std::string& text) {
        ObjLines::Vertex(text, mesh.vertices[n], uv ? &mesh.uv[n] : nullptr);
    });
    ok = ok && lines.Write(mesh.faceCount,
                           [&](uint64_t f, std::string& text) { ObjLines::Face(text, mesh.faces[f].index, corners, uv); });
    return lines.Finish(ok, why);
}

bool WriteGridMeshOBJ(const std::string& fileName, GridRowSource& rows, const GridMeshMapping& map, bool quads,
                      std::string* why, bool threaded, const std::atomic<bool>* stop, int32_t rowsAtOnce) {
    const int32_t w = rows.Width(), h = rows.Height();
    if (rows.GetType() != PACKET_HEIGHTFIELD) return Fail(why, "the merged grid is no heightfield");
    if (w < 2 || h < 2) return Fail(why, "the mesh has no vertices or no faces");
    if (uint64_t(w) * uint64_t(h) > uint64_t(INT32_MAX)) return Fail(why, "the mesh has too many vertices");
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(fileName)) return Fail(why, file.Error());
    ObjLines lines(file, fileName, threaded, stop);
    bool ok = lines.Head();

    // Rows a group at a time: their vertex lines, and the splits of the squares between each
    // row and the one before it.
    const size_t width = size_t(w);
    const int32_t groupRows = rowsAtOnce > 0 ? rowsAtOnce : std::max<int32_t>(1, int32_t((size_t(1) << 18) / width));
    std::vector<float> cells(size_t(groupRows + 1) * width);   // the previous group's last row first
    std::vector<uint64_t> split((uint64_t(w - 1) * uint64_t(h - 1) + 63) / 64, 0);
    for (int32_t first = 0; ok && first < h; first += groupRows) {
        const int32_t count = std::min(groupRows, h - first);
        for (int32_t r = 0; r < count; ++r)
            std::memcpy(&cells[size_t(r + 1) * width], rows.Row(first + r), width * sizeof(float));
        ok = lines.Write(uint64_t(count) * width, [&](uint64_t n, std::string& text) {
            const int32_t r = int32_t(n / width), j = int32_t(n % width);
            const int32_t i = first + r;
            const MeshUV uv = map.UV(j, i);
            ObjLines::Vertex(text, map.Vertex(j, i, cells[size_t(r + 1) * width + size_t(j)]), map.withUV ? &uv : nullptr);
        });
        if (!quads)
            for (int32_t r = first == 0 ? 1 : 0; r < count; ++r) {
                const float* below = &cells[size_t(r) * width];
                const float* row = &cells[size_t(r + 1) * width];
                const uint64_t base = uint64_t(first + r - 1) * uint64_t(w - 1);
                for (int32_t j = 0; j + 1 < w; ++j)
                    if (map.Flip(below[j], below[j + 1], row[j], row[j + 1]))
                        split[(base + uint64_t(j)) / 64] |= uint64_t(1) << ((base + uint64_t(j)) % 64);
            }
        std::memcpy(cells.data(), &cells[size_t(count) * width], width * sizeof(float));
    }

    // Then the faces, two triangles (or a quad) per square in row order.
    const int corners = quads ? 4 : 3;
    const uint64_t perSquare = quads ? 1 : 2;
    ok = ok && lines.Write(uint64_t(w - 1) * uint64_t(h - 1) * perSquare, [&](uint64_t n, std::string& text) {
        const uint64_t square = n / perSquare;
        const int32_t i = int32_t(square / uint64_t(w - 1)), j = int32_t(square % uint64_t(w - 1));
        const bool flip = !quads && ((split[square / 64] >> (square % 64)) & 1u);
        const int64_t B = int64_t(i) * w + j;
        int32_t face[2][4] = {};
        int made = 0;
        GridMeshMapping::SquareFaces(quads, flip, B + w, B, B + 1, B + w + 1, [&](int64_t p, int64_t q, int64_t r, int64_t s) {
            face[made][0] = int32_t(p);
            face[made][1] = int32_t(q);
            face[made][2] = int32_t(r);
            face[made][3] = s < 0 ? 0 : int32_t(s);
            ++made;
        });
        ObjLines::Face(text, face[n % perSquare], corners, map.withUV);
    });
    return lines.Finish(ok, why);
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
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(fileName)) return Fail(why, file.Error());
    // Written a block at a time: the file is never held whole beside the mesh.
    std::vector<uint8_t> out;
    bool ok = true;
    auto flush = [&](size_t above) {
        if (out.size() <= above) return;
        ok = ok && file.Write(out.data(), out.size());
        out.clear();
    };
    constexpr size_t kBlock = size_t(1) << 20;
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
        flush(kBlock);
    }
    PutTag(out, "POLS");
    PutBE32(out, uint32_t(pols));
    PutTag(out, "FACE");
    for (uint64_t f = 0; f < mesh.faceCount; ++f) {
        PutBE16(out, uint16_t(corners));
        // Four-byte indices: the top byte 0xFF marks the long form.
        for (uint64_t c = 0; c < corners; ++c) PutBE32(out, uint32_t(mesh.faces[f].index[c]) | 0xFF000000u);
        flush(kBlock);
    }
    flush(0);
    if (!ok) {
        file.SetError("cannot write " + fileName);
        file.Discard();
        return Fail(why, file.Error());
    }
    return file.Commit() || Fail(why, file.Error());
}
