#pragma once
// Mesh files written by the mesh output: Wavefront OBJ (text, CR LF lines, C-locale numbers)
// and LightWave LWO2 (binary IFF, big-endian). Both replace an existing file only once the new
// one is complete and answer false (with `why`) when the mesh has no vertices or faces or the
// file cannot be written.
#include <atomic>
#include <cstdint>
#include <string>

class GridRowSource;
class TerrainMesh;
struct GridMeshMapping;

// threaded: the lines are formatted on the worker pool; the file is the same either way. Once
// `stop` is set the write gives up at its next group of lines and the old file stays.
bool WriteMeshOBJ(const std::string& fileName, const TerrainMesh& mesh, std::string* why = nullptr,
                  bool threaded = false, const std::atomic<bool>* stop = nullptr);
// The OBJ file of the mesh that TerrainMesh::Triangulate makes of a whole heightfield (no mask)
// with `map` and `quads`, byte for byte, written as the rows come: the grid's rows are read once,
// from row 0 up, and what is held beside a few rows is one bit per grid square (its split).
// A stop (`stop`, or the rows throwing Tellurix::StopException) keeps the old file. `rowsAtOnce`
// rows are read before their lines are made (0: about 256 Ki cells' worth).
bool WriteGridMeshOBJ(const std::string& fileName, GridRowSource& rows, const GridMeshMapping& map, bool quads,
                      std::string* why = nullptr, bool threaded = false, const std::atomic<bool>* stop = nullptr,
                      int32_t rowsAtOnce = 0);
// Quad meshes are written as 4-corner polygons.
bool WriteMeshLWO(const std::string& fileName, const TerrainMesh& mesh, std::string* why = nullptr);
