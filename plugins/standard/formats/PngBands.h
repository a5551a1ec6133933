#pragma once
// PNG files written band by band on the worker pool: each band of rows is gathered from the
// caller (bands at once, or one after another in order), filtered and deflated into its own
// part of one zlib stream (flushed to a byte boundary), and the parts are written in order as
// they are ready, while later bands are still being packed. The bands depend only on the
// image, so the file is the same at any thread count. A file of N bands decodes as any PNG does.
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
    // The filler may run on several threads at once (for rows of different bands); otherwise
    // it is called for one row at a time, top row first.
    bool concurrentRows = false;
};

// Image row i (top row first), packed samples, big-endian for 16 bits. An exception it
// throws leaves Write on the calling thread (the caller's file is then incomplete).
using RowFiller = std::function<void(uint32_t row, uint8_t* out)>;

// Writes the whole file to `f`; false with `error` set on a write or compression failure.
bool Write(FILE* f, const Image& image, const RowFiller& fill, bool threaded, std::string& error);

} // namespace PngBands
