// Records of the standard library's devices and its side files from hostile bytes. The first
// byte picks the reader; the rest is its input:
//   0 a colour gradient record ("grad"), then evaluated over 0..1 as the Colorizer does;
//   1 a Colorizer record ("COG2");
//   2 a Bank Selector record ("P_BA");
//   3 a BT file's ".prj" side file, as the BT reader appends it to the metadata.
// A device record that loads is copied, written, and read again.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/io/BinaryStream.h"
#include "fuzz/FuzzRecords.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/filters/Gradient.h"
#include "plugins/standard/filters/ParamBank.h"
#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/formats/TerrainFileType.h"

namespace {

void ReadGradient(const uint8_t* data, size_t size) {
    Tellurix::MemoryInputStream is(data, size);
    Tellurix::BinaryReader in(is);
    ColorGradient g;
    if (!g.Read(in)) return;
    GradientLookup<rgb96_data_element> lookup(g);
    volatile float sink = 0.0f;
    if (!lookup.Empty())
        for (int i = -1; i <= 65; ++i) sink = sink + lookup(static_cast<float>(i) / 64.0f).r;
    std::ostringstream os(std::ios::binary);
    Tellurix::BinaryWriter out(os);
    if (!g.Write(out)) std::abort();
}

void ReadProjection(const uint8_t* data, size_t size) {
    std::istringstream prj(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    TerrainFileReader reader;
    if (!reader.AppendProjectionMetadata(prj)) return;
    std::string content;
    Metadata::FindProjection(reader.metadata, content);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRecords::Host();
    if (size < 1) return 0;
    switch (data[0] % 4) {
    case 0: ReadGradient(data + 1, size - 1); break;
    case 1: FuzzRecords::ReadDevice<Colorizer>(data + 1, size - 1); break;
    case 2: FuzzRecords::ReadDevice<ParamBank>(data + 1, size - 1); break;
    default: ReadProjection(data + 1, size - 1); break;
    }
    return 0;
}
