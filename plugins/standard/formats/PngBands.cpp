#include "plugins/standard/formats/PngBands.h"

#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "core/CoreAllocator.h"

#include "core/device/ThreadHelper.h"
#include "core/platform/Paths.h"
#include "plugins/standard/formats/DeflateParts.h"
#include "plugins/standard/formats/PngFilters.h"

namespace PngBands {

namespace {

// A write to the file failed: the system's reason ("No space left on device").
bool WriteFailed(std::string& error) {
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
}

constexpr size_t kBandBytes = size_t(2) << 20;   // about 2 MiB of rows per band
constexpr size_t kWriteBackBytes = size_t(8) << 20;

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
    uint32_t crc = libdeflate_crc32(0, type, 4);
    if (size) crc = libdeflate_crc32(crc, data, size);
    std::vector<uint8_t> tail;
    Put32(tail, crc);
    return std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
           (size == 0 || std::fwrite(data, 1, size, f) == size) && std::fwrite(tail.data(), 1, 4, f) == 4;
}

// A buffer from the packet core's heap (large ones are kept for reuse), not initialised.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(size_t n) : bytes(n ? static_cast<uint8_t*>(Tellurix::CoreAllocate(n)) : nullptr), count(n) {}
    Buffer(Buffer&& o) noexcept : bytes(o.bytes), count(o.count) { o.bytes = nullptr, o.count = 0; }
    Buffer& operator=(Buffer&& o) noexcept {
        std::swap(bytes, o.bytes);
        std::swap(count, o.count);
        return *this;
    }
    ~Buffer() { Tellurix::CoreFree(bytes); }
    uint8_t* data() const { return bytes; }
    size_t size() const { return count; }
    void Shrink(size_t n) { count = n < count ? n : count; }

private:
    uint8_t* bytes = nullptr;
    size_t count = 0;
};

struct Band {
    uint32_t first = 0, count = 0;
    Buffer packed;                  // deflated filtered rows
    uLong adler = 1;
    size_t rawSize = 0;             // filtered bytes (count × (rowBytes + 1))
    std::string failure;
    std::atomic<bool> ready{false};
};

// The compression level by sample size. The default level searches too few earlier places for
// the repeats in filtered 16-bit height rows (its files came out some 4 % larger than zlib's);
// one level up searches deeper, at well under zlib's time.
int CompressionLevel(int bitDepth) { return bitDepth == 16 ? 7 : 6; }

// Each pool thread keeps its compressors: their tables are large, and fresh ones would be
// faulted in again for every band.
libdeflate_compressor* ThreadCompressor(int level) {
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    thread_local std::unique_ptr<libdeflate_compressor, Free> compressors[13];
    auto& c = compressors[level];
    if (!c) c.reset(libdeflate_alloc_compressor(level));
    return c.get();
}

// Filters the band's rows (`raw` holds the row above the band, then its rows) and deflates
// them into the band's part of the stream.
void PackBand(Band& band, const Buffer& raw, size_t rowBytes, size_t bpp, int level, bool last) {
    Buffer filtered(static_cast<size_t>(band.count) * (rowBytes + 1));
    for (uint32_t r = 0; r < band.count; ++r) {
        const uint8_t* prev = raw.data() + static_cast<size_t>(r) * rowBytes;
        const uint8_t* row = prev + rowBytes;
        PngFilters::FilterRow(row, prev, rowBytes, bpp, filtered.data() + static_cast<size_t>(r) * (rowBytes + 1));
    }
    band.rawSize = filtered.size();
    band.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    libdeflate_compressor* compressor = ThreadCompressor(level);
    if (!compressor) {
        band.failure = "the compressor could not be set up";
        return;
    }
    const size_t capacity = libdeflate_deflate_compress_bound(compressor, filtered.size()) + DeflateParts::kTailBytes;
    band.packed = Buffer(capacity);
    size_t size = libdeflate_deflate_compress(compressor, filtered.data(), filtered.size(), band.packed.data(), capacity);
    // Every band but the last ends on a byte boundary, so the next band's part follows on.
    if (size && !last) size = DeflateParts::EndOnByteBoundary(band.packed.data(), size, capacity);
    // A band left at more than half its size is mostly literals, where the matches a greedy
    // parse takes cost more than they save (files of smooth heights up to 3 % larger than
    // zlib's, which drops short matches in filtered data): its literals alone may code smaller.
    if (size > filtered.size() / 2) {
        Buffer literals(size - 1);
        const size_t literalSize = DeflateParts::WriteLiteralBlock(filtered.data(), filtered.size(), last, literals.data(), size - 1);
        if (literalSize) {
            band.packed = std::move(literals);
            size = literalSize;
        }
    }
    if (!size) {
        band.failure = "the compressor failed";
        band.packed = Buffer();
        return;
    }
    band.packed.Shrink(size);
}

// One file's bands in flight: each item gathers a band's rows (in parallel bands, or one band
// after another when the filler allows one caller at a time), packs it, and whoever packed
// last writes every band that is ready, in order, while the others go on packing.
class BandWriter {
public:
    BandWriter(FILE* file, const Image& image, const RowFiller& fill, size_t rowBytes, size_t bpp, uint32_t bandRows)
        : f(file), image(image), fill(fill), rowBytes(rowBytes), bpp(bpp),
          bands((image.height + bandRows - 1) / bandRows), previous(rowBytes, 0) {
        for (size_t i = 0; i < bands.size(); ++i) {
            bands[i].first = static_cast<uint32_t>(i) * bandRows;
            bands[i].count = image.height - bands[i].first < bandRows ? image.height - bands[i].first : bandRows;
        }
    }

    int Count() const { return static_cast<int>(bands.size()); }

    bool Item(int i) {
        if (failed.load()) return true;
        try {
            Band& b = bands[static_cast<size_t>(i)];
            Buffer raw(static_cast<size_t>(b.count + 1) * rowBytes);
            if (!Gather(i, raw)) return true;
            PackBand(b, raw, rowBytes, bpp, CompressionLevel(image.bitDepth), static_cast<size_t>(i) + 1 == bands.size());
            if (!b.failure.empty()) return Fail(b.failure), true;
        } catch (...) {
            Fail("", std::current_exception());
            return true;
        }
        bands[static_cast<size_t>(i)].ready.store(true);
        Drain();
        return true;
    }

    // After every item: the bands still unwritten (none, unless an item failed), and the
    // first failure. Rethrows what the filler threw.
    bool Finish(std::string& error) {
        if (!failed.load()) {
            std::lock_guard<std::mutex> g(writeLock);
            WriteReady();
        }
        if (thrown) std::rethrow_exception(thrown);
        if (failed.load() || next.load() != Count()) {
            error = failure.empty() ? "write failed" : failure;
            return false;
        }
        return true;
    }

private:
    bool Gather(int i, Buffer& raw) {
        Band& b = bands[static_cast<size_t>(i)];
        uint8_t* rows = raw.data() + rowBytes;
        if (image.concurrentRows) {
            if (b.first == 0) std::memset(raw.data(), 0, rowBytes);
            else fill(b.first - 1, raw.data());
            for (uint32_t r = 0; r < b.count; ++r) fill(b.first + r, rows + static_cast<size_t>(r) * rowBytes);
            return true;
        }
        // One band after another on the filler; items are taken in order, so band i - 1 is
        // already being gathered.
        std::unique_lock<std::mutex> g(gatherLock);
        gatherTurn.wait(g, [&] { return gathered == i || failed.load(); });
        if (failed.load()) return false;
        struct Turn {
            BandWriter& w;
            ~Turn() {
                ++w.gathered;
                w.gatherTurn.notify_all();
            }
        } turn{*this};
        std::memcpy(raw.data(), previous.data(), rowBytes);
        for (uint32_t r = 0; r < b.count; ++r) fill(b.first + r, rows + static_cast<size_t>(r) * rowBytes);
        std::memcpy(previous.data(), rows + static_cast<size_t>(b.count - 1) * rowBytes, rowBytes);
        return true;
    }

    void Fail(const std::string& why, std::exception_ptr e = nullptr) {
        {
            std::lock_guard<std::mutex> g(failureLock);
            if (!failed.load()) {
                failure = why;
                thrown = e;
            }
            failed.store(true);
        }
        std::lock_guard<std::mutex> g(gatherLock);
        gatherTurn.notify_all();
    }

    // Writes ready bands unless another thread is writing; that one sees a band made ready
    // meanwhile, as every writer looks again after letting go.
    void Drain() {
        for (;;) {
            std::unique_lock<std::mutex> g(writeLock, std::try_to_lock);
            if (!g.owns_lock()) return;
            WriteReady();
            g.unlock();
            const int k = next.load();
            if (failed.load() || k >= Count() || !bands[static_cast<size_t>(k)].ready.load()) return;
        }
    }

    // Under writeLock.
    void WriteReady() {
        for (int k = next.load(); k < Count() && !failed.load() && bands[static_cast<size_t>(k)].ready.load(); k = next.load()) {
            Band& b = bands[static_cast<size_t>(k)];
            const bool last = k + 1 == Count();
            if (k == 0) {
                static const uint8_t header[2] = {0x78, 0x9C};   // zlib: deflate, 32 KiB window, default level
                chunk.assign(header, header + 2);
            } else {
                chunk.clear();
            }
            chunk.insert(chunk.end(), b.packed.data(), b.packed.data() + b.packed.size());
            b.packed = Buffer();
            adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.rawSize));
            if (last) Put32(chunk, static_cast<uint32_t>(adler));
            if (!WriteChunk(f, "IDAT", chunk.data(), chunk.size()))
                return Fail(std::string("cannot write: ") + std::strerror(errno));
            next.store(k + 1);
            // The disk takes the file while the later bands are packed, not all at its commit.
            if ((unwritten += chunk.size()) >= kWriteBackBytes) {
                Tellurix::Paths::StartWriteBack(f);
                unwritten = 0;
            }
        }
    }

    FILE* f;
    const Image& image;
    const RowFiller& fill;
    const size_t rowBytes, bpp;
    std::vector<Band> bands;

    std::mutex gatherLock;
    std::condition_variable gatherTurn;
    int gathered = 0;                  // bands gathered so far (guarded by gatherLock)
    std::vector<uint8_t> previous;     // the last row gathered (guarded by gatherLock)

    std::mutex writeLock;
    std::atomic<int> next{0};          // the next band to write (changed under writeLock)
    uLong adler = 1;                   // guarded by writeLock
    std::vector<uint8_t> chunk;        // guarded by writeLock
    size_t unwritten = 0;              // bytes since the last write-back (guarded by writeLock)

    std::mutex failureLock;
    std::atomic<bool> failed{false};
    std::string failure;               // guarded by failureLock until the items end
    std::exception_ptr thrown;
};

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
    // A band's filtered rows are held and deflated in one buffer, kept within 2 GiB.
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

    BandWriter writer(f, image, fill, rowBytes, bpp, bandRows);
    Tellurix::ThreadHelperWrapper helper([&writer](int i) { return writer.Item(i); }, writer.Count(),
                                         threaded && writer.Count() > 1);
    helper.Execute();   // items never fail: the writer keeps the first failure
    if (!writer.Finish(error)) return false;
    if (!WriteChunk(f, "IEND", nullptr, 0)) return WriteFailed(error);
    return true;
}

} // namespace PngBands
