#pragma once
// Shared set-up of the heightfield file tests: the core services, a scratch folder, small
// heightfields and file helpers.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "plugins/standard/formats/TerrainFileType.h"

namespace FormatTest {

using Bytes = std::vector<uint8_t>;

class FormatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("tx_formats_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        Tellurix::SetGlobalAccess(nullptr);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    HostGlobalAccess host;
    std::filesystem::path dir;
};

// A w x h heightfield over the given rectangle whose cell (x, y) is fn(x, y).
inline HFieldRef MakeField(int w, int h, const std::function<float(int, int)>& fn, float x1 = 1.0f, float y1 = 1.0f,
                           float elevationRange = 0.0f) {
    WorldArea a;
    a.width = w;
    a.height = h;
    a.x0 = a.y0 = 0.0f;
    a.x1 = x1;
    a.y1 = y1;
    a.elevationRange = elevationRange;
    a.UpdateSteps();
    HFieldRef f = HField::CreateWithArea(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f->At(x, y) = fn(x, y);
    return f;
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline uint16_t U16(const Bytes& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
inline uint32_t U32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
inline float F32(const Bytes& b, size_t at) {
    uint32_t u = U32(b, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline void Put16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void Put32(Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
inline void PutF(Bytes& b, float f) { uint32_t u; std::memcpy(&u, &f, 4); Put32(b, u); }
inline void PutD(Bytes& b, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(u >> (8 * i)));
}
inline void PutText(Bytes& b, const char* s) { while (*s) b.push_back(uint8_t(*s++)); }

// Cell (x, y) of a heightfield packet handle.
inline float Cell(const PacketRef& p, int x, int y) { return static_cast<const HField*>(p.Get())->At(x, y); }
inline const HField* AsField(const PacketRef& p) {
    return p && p->GetType() == PACKET_HEIGHTFIELD ? static_cast<const HField*>(p.Get()) : nullptr;
}
inline const BMPacket* AsBitmap(const PacketRef& p) {
    return p && p->GetType() == PACKET_BITMAP ? static_cast<const BMPacket*>(p.Get()) : nullptr;
}

// Output of a shell command (empty when it fails to start); the exit status in `status`.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (status) *status = rc;
    return out;
}

inline bool HaveTool(const std::string& name) {
    int status = -1;
    RunCommand("command -v " + name, &status);
    return status == 0;
}

// Runs `fn` while no file of this process may grow past `bytes`: a write past it fails with
// EFBIG ("File too large") as one on a full disk fails with ENOSPC. Nothing may assert inside
// (the test's own output may go to a file). False when the limit could not be set.
inline bool WithFileSizeLimit(uint64_t bytes, const std::function<void()>& fn) {
    struct sigaction ignore {}, oldAction{};
    ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGXFSZ, &ignore, &oldAction) != 0) return false;
    rlimit before{};
    if (::getrlimit(RLIMIT_FSIZE, &before) != 0) return false;
    rlimit small = before;
    small.rlim_cur = bytes;
    const bool limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (limited) fn();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &oldAction, nullptr);
    return limited;
}

// Cells of no pattern, which no writer compresses to a few bytes.
inline float Scrambled(int x, int y) {
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
    h ^= h >> 13;
    h *= 3266489917u;
    return float(h >> 8) / float(1u << 24);
}

} // namespace FormatTest
