#pragma once
// Voronoi ("CELL"): cellular noise — the distances from each sample to its four nearest
// feature points (Worley's cellular texture basis with a seed in the cube hash) on a plane
// through three-dimensional space, with an optional distortion input that shifts the samples
// along one direction.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

// The four nearest feature points of a sample, nearest first.
struct CellularResult {
    double F[4];
    uint32_t id[4];
};

enum CellularDistance : int {
    CELL_EUCLIDEAN = 0,     // squared Euclidean distance (no root)
    CELL_MANHATTAN = 1,
    CELL_ALTERNATE1 = 2,    // largest axis distance
    CELL_ALTERNATE2 = 3,    // largest axis distance plus the length over the other two
};

// The feature points of cube (i, j, k): their number (0 to 5), positions and identifiers.
int CellularCubePoints(int32_t i, int32_t j, int32_t k, uint32_t seed, double points[5][3], uint32_t ids[5]);
// The cellular function at (px, py, pz).
void CellularFunction(double px, double py, double pz, int distance, uint32_t seed, CellularResult& out);
// The cell value of a "Style" (0 to 13; others give 0).
float CellularStyleValue(int style, const CellularResult& r);

// Everything one build samples with, read before the visit; the sample of one cell is a pure
// function of these and the cell's position.
struct VoronoiSampler {
    float cx = 0.5f, cy = 0.5f;    // centre of the pattern
    float s = 1.0f;                // 1 / "Scale"
    float z = 0.0f;                // "Shape"
    int style = 0;
    int distance = CELL_EUCLIDEAN;
    uint32_t seed = 0;
    bool distort = false;
    float ddx = 0.0f, ddy = 0.0f;  // distortion per unit of the field, along x and y
    const float* field = nullptr;  // distortion field (same grid as the output), or none
    int32_t fieldWidth = 0;

    float operator()(float x, float y, int32_t column, int32_t row) const;
};

// One row of `width` cells starting at world x0, stepping dx (the kernel the visitor runs).
void VoronoiRow(const VoronoiSampler& sampler, float x0, float dx, float y, int32_t row, int32_t width, float* out);

class CellularTex : public Brisel::BasicDevice<Generator> {
public:
    static constexpr const char* kTag = "CELL";
    static constexpr uint8_t kRecordVersion = 2;

    CellularTex();

    const char* GetDescription() const override { return "Creates a Voronoi noise pattern"; }
    const char* GetTypeName() const override { return "Voronoi"; }
    const char* GetInputName(int i) const override { return i == 0 ? "Distortion Map" : "Unused"; }
    bool RandomizeSeed(int seed) override;
    // After an accepted dialog the distortion input follows "Distortion Enable".
    bool EditParameters() override;
    void CopyFrom(Device* other) override;
    bool Activate(BuildContext& context) override;

protected:
    // The distortion input follows "Distortion Enable"; version 1 scales are converted.
    void AfterLoad(uint8_t version) override;

private:
    void SetDistortionInput(bool on);
};
