#include "plugins/standard/formats/PngBands.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "core/device/ThreadHelper.h"

namespace PngBands {

namespace {

// A write to the file failed: the system's reason ("No space left on device").
bool WriteFailed(std::string& error) {
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
}

constexpr size_t kBandBytes = size_t(2) << 20;   // about 2 MiB of rows per band
constexpr int kBandsAtOnce = 16;                  // bands gathered, then packed at once

uint32_t BandRows(size_t rowBytes) {
    const size_t rows = kBandBytes / (rowBytes + 1);
    return static_cast<uint32_t>(rows < 16 ? 16 : rows > 1024 ? 1024 : rows);
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

bool WriteChunk(FILE* f, const char type[4], const uint8_t* data, size_t size) {
    std::vector<uint8_t> head;
    Put32(head, static_cast<uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    // crc32 takes a uInt length: large parts go in pieces.
    for (size_t done = 0; done < size;) {
        const size_t piece = size - done < (1u << 30) ? size - done : (1u << 30);
        crc = crc32(crc, data + done, static_cast<uInt>(piece));
        done += piece;
    }
    std::vector<uint8_t> tail;
    Put32(tail, static_cast<uint32_t>(crc));
    return std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
           (size == 0 || std::fwrite(data, 1, size, f) == size) && std::fwrite(tail.data(), 1, 4, f) == 4;
}

uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// The filter byte and the filtered row into `out` (n + 1 bytes): of the five filters, the one
// whose residues have the smallest sum of magnitudes, the earlier one on a tie.
void FilterRow(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out, uint8_t* trial) {
    uint64_t best = ~0ull;
    for (int type = 0; type <= 4; ++type) {
        uint64_t sum = 0;
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            uint8_t predictor = 0;
            switch (type) {
            case 1: predictor = uint8_t(a); break;
            case 2: predictor = uint8_t(b); break;
            case 3: predictor = uint8_t((a + b) / 2); break;
            case 4: predictor = Paeth(a, b, c); break;
            default: break;
            }
            const uint8_t v = uint8_t(row[i] - predictor);
            trial[i] = v;
            sum += v < 128 ? v : 256 - v;
        }
        if (sum < best) {
            best = sum;
            out[0] = uint8_t(type);
            std::memcpy(out + 1, trial, n);
        }
    }
}

struct Band {
    uint32_t first = 0, count = 0;
    std::vector<uint8_t> raw;       // count rows, the row before the band first
    std::vector<uint8_t> packed;    // deflated filtered rows
    uLong adler = 1;
    size_t rawSize = 0;             // filtered bytes (count × (rowBytes + 1))
    std::string failure;
};

void PackBand(Band& band, size_t rowBytes, size_t bpp, bool last) {
    std::vector<uint8_t> filtered(static_cast<size_t>(band.count) * (rowBytes + 1));
    std::vector<uint8_t> trial(rowBytes);
    for (uint32_t r = 0; r < band.count; ++r) {
        const uint8_t* prev = band.raw.data() + static_cast<size_t>(r) * rowBytes;
        const uint8_t* row = prev + rowBytes;
        FilterRow(row, prev, rowBytes, bpp, filtered.data() + static_cast<size_t>(r) * (rowBytes + 1), trial.data());
    }
    band.raw = std::vector<uint8_t>();
    band.rawSize = filtered.size();
    band.adler = adler32(1L, filtered.data(), static_cast<uInt>(filtered.size()));
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
        band.failure = "the compressor could not be set up";
        return;
    }
    band.packed.resize(deflateBound(&z, static_cast<uLong>(filtered.size())) + 16);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = band.packed.data();
    z.avail_out = static_cast<uInt>(band.packed.size());
    // Every band but the last ends on a byte boundary, so the next band's part follows on.
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
    band.packed.resize(band.packed.size() - z.avail_out);
    deflateEnd(&z);
    if (!ok) band.failure = "the compressor failed";
}

} // namespace

bool Write(FILE* f, const Image& image, const RowFiller& fill, bool threaded, std::string& error) {
    const int channels = image.colourType == 2 ? 3 : image.colourType == 6 ? 4 : 1;
    const size_t bpp = static_cast<size_t>(channels) * static_cast<size_t>(image.bitDepth / 8);
    const size_t rowBytes = static_cast<size_t>(image.width) * bpp;
    if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu) {
        error = "the image has no rows or is too large for a PNG file";
        return false;
    }
    const uint32_t bandRows = BandRows(rowBytes);
    // A band's filtered rows are deflated in one call: they must fit its 32-bit count.
    if ((rowBytes + 1) * bandRows > 0xFFFFFFFFull / 2) {
        error = "the image rows are too long for a PNG file";
        return false;
    }

    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (std::fwrite(signature, 1, 8, f) != 8) return WriteFailed(error);
    std::vector<uint8_t> ihdr;
    Put32(ihdr, image.width);
    Put32(ihdr, image.height);
    ihdr.push_back(uint8_t(image.bitDepth));
    ihdr.push_back(uint8_t(image.colourType));
    ihdr.push_back(0);   // deflate
    ihdr.push_back(0);   // adaptive filtering
    ihdr.push_back(0);   // not interlaced
    if (!WriteChunk(f, "IHDR", ihdr.data(), ihdr.size())) return WriteFailed(error);
    for (const auto& [key, text] : image.texts) {
        std::vector<uint8_t> t(key.begin(), key.end());
        t.push_back(0);
        t.insert(t.end(), text.begin(), text.end());
        if (!WriteChunk(f, "tEXt", t.data(), t.size())) return WriteFailed(error);
    }

    std::vector<uint8_t> previous(rowBytes, 0);   // the row above the next band (zeros above row 0)
    uLong adler = 1;
    bool first = true;
    for (uint32_t start = 0; start < image.height;) {
        std::vector<Band> bands;
        for (int k = 0; k < kBandsAtOnce && start < image.height; ++k) {
            Band b;
            b.first = start;
            b.count = image.height - start < bandRows ? image.height - start : bandRows;
            b.raw.resize(static_cast<size_t>(b.count + 1) * rowBytes);
            std::memcpy(b.raw.data(), previous.data(), rowBytes);
            for (uint32_t r = 0; r < b.count; ++r) fill(start + r, b.raw.data() + static_cast<size_t>(r + 1) * rowBytes);
            std::memcpy(previous.data(), b.raw.data() + static_cast<size_t>(b.count) * rowBytes, rowBytes);
            start += b.count;
            bands.push_back(std::move(b));
        }
        const bool lastGroup = start >= image.height;
        auto pack = [&](int i) {
            const bool last = lastGroup && static_cast<size_t>(i) + 1 == bands.size();
            PackBand(bands[static_cast<size_t>(i)], rowBytes, bpp, last);
            return true;
        };
        Tellurix::RunItems(static_cast<int>(bands.size()), threaded && bands.size() > 1, pack);
        for (size_t i = 0; i < bands.size(); ++i) {
            Band& b = bands[i];
            if (!b.failure.empty()) return error = b.failure, false;
            std::vector<uint8_t> data;
            if (first) {
                data = {0x78, 0x9C};   // zlib header: deflate, 32 KiB window, default level
                first = false;
            }
            data.insert(data.end(), b.packed.begin(), b.packed.end());
            adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.rawSize));
            if (lastGroup && i + 1 == bands.size()) Put32(data, static_cast<uint32_t>(adler));
            if (!WriteChunk(f, "IDAT", data.data(), data.size())) return WriteFailed(error);
        }
    }
    if (!WriteChunk(f, "IEND", nullptr, 0)) return WriteFailed(error);
    return true;
}

} // namespace PngBands
