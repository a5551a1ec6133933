/*
 * Writes an image as a BMP file: it checks the request before touching the disk, builds the
 * 54-byte header in memory, then sends the rows one at a time through a single reused buffer. The
 * file replacer collects the output, and Commit is reached only when every write has succeeded.
 * Failures after opening meet in one exit that discards the output and passes on the reason.
 */
#include "viewengine/display/ViewImageWriter.h"

#include <cstdint>
#include <vector>

#include "core/image/Bitmap.h"
#include "core/platform/Paths.h"

namespace Tellurix {

namespace {

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    // Bytes go out low first whatever the host's own order, as BMP requires.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

} // namespace

bool WriteViewImageBMP(const Bitmap& image, const std::string& path, int bitsPerPixel, std::string* why,
                       ViewImageAlpha alpha) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return Fail(why, "unsupported pixel depth");
    const int64_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0) return Fail(why, "the image is empty");
    const int bytesPerPixel = bitsPerPixel / 8;
    // Rounds a row up to a multiple of four: 3 pixels at 24 bits are 9 bytes, stored as 12.
    const uint64_t rowBytes = uint64_t(w * bytesPerPixel + 3) / 4 * 4;
    const uint64_t pixelBytes = rowBytes * uint64_t(h);
    // The header's size fields hold 32 bits, so a larger total could not be recorded.
    if (54 + pixelBytes > 0xFFFFFFFFull) return Fail(why, "the image is too large for a BMP file");
    // Missing or short pixel data is not an error: the rows then stay zero and the file comes out
    // black.
    const bool hasPixels = image.format == Bitmap::Format32 && image.data &&
                           image.dataSize >= w * h * 4;

    std::vector<uint8_t> header;
    header.reserve(54);
    header.push_back('B');
    header.push_back('M');
    PutU32(header, uint32_t(54 + pixelBytes));
    PutU32(header, 0);
    PutU32(header, 54);
    PutU32(header, 40);
    PutU32(header, uint32_t(w));
    PutU32(header, uint32_t(h));   // positive: rows bottom-up, row 0 first
    PutU16(header, 1);
    PutU16(header, uint16_t(bitsPerPixel));
    PutU32(header, 0);
    PutU32(header, uint32_t(pixelBytes));
    for (int i = 0; i < 4; ++i) PutU32(header, 0);

    Paths::FileReplacer file;
    if (!file.Open(path)) return Fail(why, file.Error());
    auto write = [&](const void* data, size_t count) {
        if (ViewImageWriterHooks::write && !ViewImageWriterHooks::write()) {
            file.SetError("cannot write " + path);
            return false;
        }
        return file.Write(data, count);
    };
    bool ok = write(header.data(), header.size());
    // Zeroed once; the copy below never touches the padding bytes, so they stay 0 in every row.
    std::vector<uint8_t> row(size_t(rowBytes), 0);
    const bool keepTop = alpha == ViewImageAlpha::FromTopByte;
    for (int64_t y = 0; ok && y < h; ++y) {
        if (hasPixels) {
            const uint8_t* src = image.data + size_t(y * w * 4);
            // On a little-endian host a pixel lies in memory as blue, green, red, top byte, which
            // is already the file's order. The fourth byte is reached only at 32 bits.
            for (int64_t x = 0; x < w; ++x)
                for (int c = 0; c < bytesPerPixel; ++c) row[size_t(x * bytesPerPixel + c)] = c < 3 || keepTop ? src[x * 4 + c] : 0;
        }
        ok = write(row.data(), row.size());
    }
    if (ok && ViewImageWriterHooks::close && !ViewImageWriterHooks::close()) {
        file.SetError("cannot close " + path);
        ok = false;
    }
    if (ok) ok = file.Commit();
    if (!ok) {
        // Copied before Discard so that the message does not depend on what the clean-up leaves
        // behind.
        const std::string error = file.Error();
        file.Discard();
        return Fail(why, error.empty() ? "cannot write " + path : error);
    }
    return true;
}

} // namespace Tellurix
