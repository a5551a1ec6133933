#pragma once
// PNG files written band by band: rows are gathered one band of rows at a time from the
// caller (on the calling thread, in order), then each band is filtered and deflated on the
// worker pool into its own part of one zlib stream (flushed to a byte boundary), and the parts
// are written in order. A file of N bands decodes as any PNG does.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace PngBands {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;      // 8 or 16
    int colourType = 0;    // 0 grey, 2 RGB, 6 RGB with alpha
    // tEXt chunks (keyword, text), written before the image data.
    std::vector<std::pair<std::string, std::string>> texts;
};

// Image row i (top row first), packed samples, big-endian for 16 bits. An exception it
// throws leaves Write (the caller's file is then incomplete).
using RowFiller = std::function<void(uint32_t row, uint8_t* out)>;

// Writes the whole file to `f`; false with `error` set on a write or compression failure.
bool Write(FILE* f, const Image& image, const RowFiller& fill, bool threaded, std::string& error);

} // namespace PngBands
