// Heightfield, image and preset files from hostile bytes. The first byte picks the reader (its low
// bits) and the asBitmap flag (bit 7); the rest is the file, written to a scratch file with
// the reader's extension. Every reader must answer null with a reason or a packet whose cells
// are all set, and never crash, hang or read past its input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/image/Bitmap.h"
#include "core/io/BinaryStream.h"
#include "core/preset/PresetLibrary.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "fuzz/FuzzDevice.h"
#include "plugins/standard/formats/HF2.h"
#include "plugins/standard/formats/Metadata.h"
#include "plugins/standard/formats/TerrainFileType.h"

namespace {

using FuzzSeeds::FuzzDevice;

void Host() {
    static HostGlobalAccess host;
    static bool once = [] {
        Tellurix::SetGlobalAccess(&host);
        return true;
    }();
    (void)once;
}

const char* const kExtensions[] = {".ter", ".raw", ".r16", ".r32", ".bt", ".bmp", ".tga", ".tif", ".png", ".hf2"};
constexpr int kFileReaders = 10;
constexpr int kBitmapRecord = 10;   // the "GFX" records
constexpr int kMetadataText = 11;   // the metadata parsers
constexpr int kPresetFile = 12;     // ".pre" files, unbound and bound to a device
constexpr int kKinds = 13;

// Removes the presets folder when the process ends.
struct PresetFolderRemover {
    std::string path;
    ~PresetFolderRemover() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void ReadPreset(const uint8_t* data, size_t size) {
    const std::string base = "/tmp/tx_fuzz_presets_" + std::to_string(::getpid());
    static PresetFolderRemover remover{base};
    PresetLibrary lib;
    lib.Open(nullptr, "FUZZ", base);
    if (!lib.ok) return;
    PresetFileEntry entry;
    std::memcpy(entry.tag, "FUZZ", 4);
    entry.name = "seed";
    const std::string path = lib.PresetPath(entry);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    ParameterList target;
    lib.LoadPreset(entry, target);
    FuzzDevice device;
    lib.Open(&device, "FUZZ", base);
    lib.LoadPreset(entry, target);
    std::remove(path.c_str());
}

std::string ScratchName(const char* ext) {
    return "/tmp/tx_fuzz_heightfield_" + std::to_string(::getpid()) + ext;
}

// Touches every cell so that the sanitizers see any that were never written.
void CheckPacket(const PacketRef& p) {
    if (!p) return;
    volatile float sink = 0.0f;
    if (p->GetType() == PACKET_HEIGHTFIELD) {
        const HField* f = static_cast<const HField*>(p.Get());
        if (!f->cells && f->CellCount()) std::abort();
        for (uint64_t i = 0; i < f->CellCount(); ++i) sink = sink + f->cells[i];
    } else if (p->GetType() == PACKET_BITMAP) {
        const BMPacket* b = static_cast<const BMPacket*>(p.Get());
        if (!b->cells && b->CellCount()) std::abort();
        for (uint64_t i = 0; i < b->CellCount(); ++i) sink = sink + b->cells[i].r + b->cells[i].g + b->cells[i].b;
    } else {
        std::abort();   // readers make nothing else
    }
    (void)sink;
}

void ReadFile(int kind, bool asBitmap, const uint8_t* data, size_t size) {
    const std::string name = ScratchName(kExtensions[kind]);
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    TerrainFileReader reader;
    reader.asBitmap = asBitmap;
    PacketRef p = reader.Read(name);
    if (!p && reader.GetLastError().empty()) std::abort();   // every failure has its reason
    CheckPacket(p);
    if (kind == 5 || kind == 6) {
        // The loaders on their own, as the colour tables and icons use them.
        Bitmap bmp;
        std::string why;
        bool ok = kind == 5 ? bmp.LoadBMP(name, &why) : bmp.LoadTGA(name, &why);
        if (!ok && why.empty()) std::abort();
    }
    if (kind == 9) {
        HF2Header h;
        HF2Stream* s = HF2OpenStream(name.c_str(), "rb");
        if (s) {
            HF2ReadHeader(s, h);
            HF2CloseStream(s);
        }
    }
    std::remove(name.c_str());
}

void ReadText(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Metadata::TerFacts ter;
    Metadata::ParseTer(text, ter);
    Metadata::BtFacts bt;
    Metadata::ParseBt(text, bt);
    std::string content;
    Metadata::FindProjection(text, content);
    bool had = false;
    Metadata::PngEntries(text, had);
    std::string key, value;
    for (size_t pos = 0, n = 0; n < 1000 && (pos = NextMetadataEntry(text, pos, key, value)) != 0; ++n) {
        if (pos > text.size()) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Host();
    if (size < 1) return 0;
    const int kind = (data[0] & 0x7F) % kKinds;
    const bool asBitmap = (data[0] & 0x80) != 0;
    try {
        if (kind < kFileReaders) {
            ReadFile(kind, asBitmap, data + 1, size - 1);
        } else if (kind == kBitmapRecord) {
            std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
            Bitmap bmp;
            bmp.Load(in);
        } else if (kind == kMetadataText) {
            ReadText(data + 1, size - 1);
        } else if (kind == kPresetFile) {
            ReadPreset(data + 1, size - 1);
        }
    } catch (const Tellurix::OutOfMemoryException&) {
        // Refusing an allocation the packet core cannot make is a clean outcome.
    }
    return 0;
}
