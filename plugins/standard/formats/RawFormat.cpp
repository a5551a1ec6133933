// RAW files (square grids of 8-bit, 16-bit or float samples, top row first) and PGM "P2".
#include <cstring>
#include <vector>

#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/TerrainFileType.h"

using namespace TerrainFormats;

namespace {

// The address printed in the comment line of PGM files.
constexpr const char* kMakerWebAddress = "https://tellurix.example/";

// Reads a headerless square grid whose side follows from the file size alone. `convert` gets a
// pointer to the bytesPerSample bytes of one sample and returns the height. On failure `error` is
// set and the result is an empty reference, which the callers pass on through Fail.
template <class Convert>
PacketRef ReadRawGrid(const std::string& name, int bytesPerSample, std::string& error, Convert convert) {
    uint64_t size = 0, side = 0;
    std::string why;
    File f = OpenRead(name, size, why);
    if (!f) {
        error = why;
        return PacketRef();
    }
    // For 2-byte samples, 131072 bytes are 65536 samples and so a side of 256. This call also sets
    // `size` again, from the file's name.
    if (!GetRawFileSide(name, bytesPerSample, size, side)) {
        error = "the size of " + name + " is not that of a square grid of " + std::to_string(bytesPerSample * 8) +
                "-bit samples";
        return PacketRef();
    }
    // An empty file passes the test above with side 0 and is refused here.
    if (!CheckGrid(side, side, why)) {
        error = why;
        return PacketRef();
    }
    const int32_t k = int32_t(side);
    HFieldRef field = HField::CreateWithArea(UnitArea(k, k));
    std::vector<uint8_t> row(size_t(side) * size_t(bytesPerSample));
    for (int32_t r = 0; r < k; ++r) {
        if (!ReadExact(f.get(), row.data(), row.size())) {
            error = name + " is shorter than its size says";
            return PacketRef();
        }
        // The first row of the file is the top one and goes to the highest grid row: with k = 256,
        // r = 0 fills row 255.
        float* cells = &field->At(0, k - 1 - r);
        for (int32_t x = 0; x < k; ++x) cells[x] = convert(row.data() + size_t(x) * size_t(bytesPerSample));
    }
    return field;
}

// Writes rows from the last to the first, each from west to east, through `sample`.
template <class Sample>
bool WriteRawGrid(const HField& f, const std::string& name, size_t bytesPerSample, std::string& error, Sample sample) {
    Tellurix::Paths::FileReplacer file;
    if (!file.Open(name)) {
        error = file.Error();
        return false;
    }
    const int32_t w = f.Width(), h = f.Height();
    // One row buffer serves the whole grid; `sample` must fill all bytesPerSample bytes of its
    // slot, or bytes of the previous row would be written again.
    std::vector<uint8_t> row(size_t(w) * bytesPerSample);
    for (int32_t y = h - 1; y >= 0; --y) {
        const float* cells = &f.At(0, y);
        for (int32_t x = 0; x < w; ++x) sample(cells[x], row.data() + size_t(x) * bytesPerSample);
        // A failed write only ends the loop; the result is then taken from Commit below.
        if (!file.Write(row.data(), row.size())) break;
    }
    if (!file.Commit()) {
        error = file.Error();
        return false;
    }
    return true;
}

} // namespace

PacketRef TerrainFileReader::ReadRaw8(const std::string& fileName) {
    return Guarded(
        [&] {
            error.clear();
            PacketRef r = ReadRawGrid(fileName, 1, error, [](const uint8_t* p) { return float(p[0]) / 255.0f; });
            // Going through Fail with the text already set also clears hasScale, which ReadRawGrid
            // does not touch.
            return r ? r : Fail(error);
        },
        [&](const std::string& why) { return Fail(why); });
}

PacketRef TerrainFileReader::ReadRaw16(const std::string& fileName) {
    return Guarded(
        [&] {
            error.clear();
            // The divisor is the largest sample, so 65535 becomes exactly 1; ReadRaw8 uses 255 in
            // the same way.
            PacketRef r = ReadRawGrid(fileName, 2, error,
                                      [](const uint8_t* p) { return float(GetU16(p)) / 65535.0f; });
            return r ? r : Fail(error);
        },
        [&](const std::string& why) { return Fail(why); });
}

PacketRef TerrainFileReader::ReadRaw32(const std::string& fileName) {
    return Guarded(
        [&] {
            error.clear();
            // Floats are taken as stored, with no scaling to the range 0 to 1.
            PacketRef r = ReadRawGrid(fileName, 4, error, [](const uint8_t* p) { return GetF32(p); });
            return r ? r : Fail(error);
        },
        [&](const std::string& why) { return Fail(why); });
}

bool TerrainFileWriter::WriteRaw8(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        // WriteRawGrid reports through `error` and returns false; Fail then keeps that text and
        // gives the false that is returned.
        return WriteRawGrid(*f, fileName, 1, error, [](float h, uint8_t* p) { p[0] = To8(h); }) || Fail(error);
    });
}

bool TerrainFileWriter::WriteRaw16(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        return WriteRawGrid(*f, fileName, 2, error, [](float h, uint8_t* p) { PutU16(p, To16(h)); }) || Fail(error);
    });
}

bool TerrainFileWriter::WriteRaw32(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        // The float goes out without the conversion to an integer range that the 8-bit and 16-bit
        // writers make.
        return WriteRawGrid(*f, fileName, 4, error, [](float h, uint8_t* p) { PutF32(p, h); }) || Fail(error);
    });
}

bool TerrainFileWriter::WritePGM(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        Tellurix::Paths::FileReplacer file;
        if (!file.Open(fileName)) return Fail(file.Error());
        const int32_t w = f->Width(), h = f->Height();
        // The header ends without a line break because each row begins with one: x = 0 satisfies
        // the test in the loop below.
        std::string text = "P2\r\n#Exported from Tellurix (" + std::string(kMakerWebAddress) + ")\r\n" +
                           Tellurix::Numbers::Format("%d %d", w, h) + "\r\n65535";
        file.Write(text.data(), text.size());
        // Samples span the declared maximum, 65535.
        for (int32_t y = h - 1; y >= 0; --y) {
            text.clear();
            const float* cells = &f->At(0, y);
            for (int32_t x = 0; x < w; ++x) {
                // Breaks the line before every 16th sample and at the start of each row. A row of
                // 20 samples takes two lines, of 16 and 4; readers of P2 go by the count, not by
                // the lines.
                if (x % 16 == 0) text += "\r\n";
                text += std::to_string(unsigned(To16(cells[x])));
                text += ' ';
            }
            if (!file.Write(text.data(), text.size())) break;
        }
        return file.Commit() || Fail(file.Error());
    });
}
