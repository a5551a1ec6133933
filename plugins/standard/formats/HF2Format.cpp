// The bridges between heightfields and the HF2 module: heights written in metres, read back
// normalised with their elevation range.
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform/Paths.h"
#include "plugins/standard/formats/FormatCommon.h"
#include "plugins/standard/formats/HF2.h"
#include "plugins/standard/formats/TerrainFileType.h"

using namespace TerrainFormats;

namespace {

// ".hf2" is the uncompressed form; ".hfz", ".hf2.gz" and anything else are compressed.
int StreamKindFor(const std::string& fileName) {
    return strcasecmp(Tellurix::Paths::Extension(fileName).c_str(), ".hf2") == 0 ? HF2_STREAM_PLAIN
                                                                                   : HF2_STREAM_GZIP;
}

} // namespace

bool TerrainFileWriter::WriteHF2(const std::string& fileName) {
    return WithField([&](const HField* f) -> bool {
        const uint64_t n = f->CellCount();
        const float km = KmPerWorldUnit();
        const float range = f->area.elevationRange;
        std::vector<float> metres(static_cast<size_t>(n));
        // Without an elevation span the heights themselves are the metres, as a BT file
        // with vertical scale 0 reads back, at the precision of a 16-bit height.
        const bool unscaled = range == 0.0f;
        for (uint64_t i = 0; i < n; ++i) metres[i] = unscaled ? f->cells[i] : km * (range * f->cells[i] * 1000.0f);
        const float c = CellsPerUnit(f->area);
        HF2Header header;
        header.Init(uint32_t(f->Width()), uint32_t(f->Height()), 1024, unscaled ? 1.0f / 65535.0f : 0.01f,
                    c > 0.0f ? SampleSpacingMetres(f->area) : 1.0f);
        Tellurix::Paths::FileReplacer file;
        if (!file.Reserve(fileName)) return Fail(file.Error());
        errno = 0;
        int err = HF2Save(file.TempPath().c_str(), header, metres.data(), nullptr, nullptr, StreamKindFor(fileName));
        const int systemError = errno;   // why a write failed
        header.Clear();
        if (err == HF2_ERR_WRITE && systemError != 0)
            return Fail("cannot write " + fileName + ": " + std::strerror(systemError));
        if (err != HF2_OK) return Fail(std::string("HF2: ") + HF2ErrorText(err));
        return file.Commit() || Fail(file.Error());
    });
}

PacketRef TerrainFileReader::ReadHF2(const std::string& fileName) {
    return Guarded(
        [&]() -> PacketRef {
            error.clear();
            hasScale = false;
            uint64_t size = 0;
            std::string why;
            if (!OpenRead(fileName, size, why)) return Fail(why);
            HF2Header header;
            HF2Stream* s = HF2OpenStream(fileName.c_str(), "rb", HF2_STREAM_GZIP);
            if (!s) return Fail("cannot open " + fileName);
            int err = HF2ReadHeader(s, header);
            HF2CloseStream(s);
            if (err != HF2_OK) return Fail(std::string("HF2: ") + HF2ErrorText(err));
            if (!CheckGrid(header.width, header.height, why)) return Fail(why);
            // Every sample but the first of a line takes at least one byte of the stream, and
            // the stream is at most kDeflateRatio times the file.
            const uint64_t cells = uint64_t(header.width) * header.height;
            if (cells > size * kDeflateRatio + 65536) return Fail("the HF2 file is too short for its grid");

            HFieldRef field = HField::CreateWithArea(UnitArea(int32_t(header.width), int32_t(header.height)));
            if (!field->cells) return Fail(std::string("HF2: ") + HF2ErrorText(HF2_ERR_NULL));
            err = HF2Load(fileName.c_str(), header, field->cells, size_t(cells));
            header.Clear();
            if (err != HF2_OK) return Fail(std::string("HF2: ") + HF2ErrorText(err));
            float lo = 0.0f, hi = 0.0f;
            FiniteRange(field->cells, cells, lo, hi);
            field->Normalize();
            hasScale = true;
            minElevation = lo;
            maxElevation = hi;
            AppendScaleMetadata();
            return field;
        },
        [&](const std::string& why) { return Fail(why); });
}
