#pragma once
// Blur ("BLUR"): a uniform (box) or Gaussian blur as a horizontal and a vertical pass, or a
// motion blur along one direction, over a heightfield or an RGB bitmap. The rows of each pass
// are work items of a BlurHelper on the worker pool.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/packet/PacketRef.h"
#include "plugins/basic/devices/BasicDevice.h"
#include "plugins/basic/devices/ThreadHelperScanline.h"

class HField;
class BMPacket;
struct rgb96_data_element;

namespace Brisel {

// ---- the row kernels ----
// A row holds width cells of `channels` floats each (1 for heightfields, 3 for bitmaps);
// channels never mix. Sums run over k = -r..r in increasing k, in single precision, and edge
// cells repeat (coordinates are clamped into the grid).

// The normalised Gaussian weights for k = -r..r: sigma = r / 3, weight(k) =
// exp(-(k^2 * (1 / (sigma * 2 * sigma)))), divided by their sum (summed in order).
std::vector<float> GaussianWeights(int r);

// dst(x) = sum of src(clamp(x + k)) * weights[k + r]; with null weights the sum of
// src(clamp(x + k)) times `factor` (the box filter, factor = 1 / (2r + 1)). `scratch`
// holds at least (width + 2r) * channels floats.
void BlurRowHorizontal(const float* srcRow, float* dstRow, int width, int channels, int r, const float* weights,
                       float factor, float* scratch);
// dst(x) = sum of src(x, clamp(y + k)) * weights[k + r] (or the box sum times factor) for each
// row y = rowBegin..rowEnd of a width x height grid; dst points at row rowBegin of the output.
// `strips`, when given, holds the band's input rows column strip by column strip.
void BlurRowsVertical(const float* src, float* dst, int width, int height, int channels, int rowBegin, int rowEnd,
                      int r, const float* weights, float factor, std::vector<float>* strips);
// dst(x) = sum of bilinear(src, x + k cos, y + k sin) * weights[k + r] for row y.
void MotionBlurRow(const HField& src, float* dstRow, int y, int r, const float* weights, float cosA, float sinA);
void MotionBlurRow(const BMPacket& src, rgb96_data_element* dstRow, int y, int r, const float* weights, float cosA,
                   float sinA);

} // namespace Brisel

// The work object of one blur build: pass 0 reads the input and writes a new grid; for the
// separable types with a large radius the buffers are swapped and pass 1 writes another.
class BlurHelper : public Brisel::ThreadHelperScanline {
public:
    static constexpr int kWorkItems = 48;
    // The separable types run as one pass when the bands are at least this many radii high.
    static constexpr int kOnePassBandRadii = 8;

    // input: a heightfield or bitmap with cells; radius >= 1. Reads "Direction".
    BlurHelper(Device* device, BuildContext& context, int blurType, PacketRef input, int radius);

    void DoRows(int rowBegin, int rowEnd, void* threadState) override;
    void* ThreadSetup() override;
    void ThreadCleanup(void* threadState) override;

    void SwapBuffers() { std::swap(source, destination); }
    PacketRef GetResult() const { return destination; }

    PacketRef source;
    PacketRef destination;
    int32_t blurType = 0;
    int32_t pass = 0;
    int32_t packetType = 0;
    std::vector<float> kernel;
    int32_t radius = 1;
    float directionCos = 1.0f;
    float directionSin = 0.0f;
    // Both separable passes in one, band by band (see kOnePassBandRadii).
    bool onePass = false;

private:
    int Channels() const;
    int width = 0;
    int height = 0;
};

class GaussBlur : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "BLUR";
    static constexpr uint8_t kRecordVersion = 2;

    GaussBlur();

    const char* GetDescription() const override { return "Applies a blur effect to the input"; }
    const char* GetTypeName() const override { return "Blur"; }
    bool HasMaskInput() const override { return true; }
    // Not built without a heightfield or bitmap, or when a pass is stopped; a failed pass
    // fails the build.
    bool Activate(BuildContext& context) override;

protected:
    // Version 1 numbered the types differently: 2 was the box filter and 3 the motion blur.
    // The old 3 lies outside today's range, which the base record's reading would clamp, so
    // the range is widened for that reading and restored afterwards.
    bool LoadExtraState(Tellurix::BinaryReader& in, uint8_t version) override;
    void AfterLoad(uint8_t version) override;
};
