#pragma once
// Mesh files written by the mesh output: Wavefront OBJ (text, CR LF lines, C-locale numbers)
// and LightWave LWO2 (binary IFF, big-endian). Both replace an existing file only once the new
// one is complete and answer false (with `why`) when the mesh has no vertices or faces or the
// file cannot be written.
#include <atomic>
#include <string>

class TerrainMesh;

// threaded: the lines are formatted on the worker pool; the file is the same either way. Once
// `stop` is set the write gives up at its next group of lines and the old file stays.
bool WriteMeshOBJ(const std::string& fileName, const TerrainMesh& mesh, std::string* why = nullptr,
                  bool threaded = false, const std::atomic<bool>* stop = nullptr);
// Quad meshes are written as 4-corner polygons.
bool WriteMeshLWO(const std::string& fileName, const TerrainMesh& mesh, std::string* why = nullptr);
