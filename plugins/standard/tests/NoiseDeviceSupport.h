#pragma once
// A small world for the noise devices' tests: the core services with a recording document
// and scripted dialogs, a worker pool, a world with its result sets, a packet source to feed
// guides from, and builds through the threaded world builder.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/builder/ThreadedWorldBuilder.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/GraphTraversal.h"

namespace NoiseTest {

inline WorldArea Area(int w, int h, float x0 = 0.0f, float y0 = 0.0f, float x1 = 1.0f, float y1 = 1.0f) {
    WorldArea a;
    a.SetExtents(x0, y0, x1, y1);
    a.SetSize(w, h);
    return a;
}

// A heightfield over the area whose cell (column i, row j) is f(i, j).
inline HFieldRef FieldOf(const WorldArea& a, const std::function<float(int, int)>& f) {
    HFieldRef h = HField::CreateWithArea(a);
    for (int j = 0; j < a.height; ++j)
        for (int i = 0; i < a.width; ++i) h->At(i, j) = f(i, j);
    return h;
}

inline bool SameCells(const HFieldRef& a, const HFieldRef& b) {
    return a && b && a->Width() == b->Width() && a->Height() == b->Height() &&
           std::memcmp(a->cells, b->cells, a->CellCount() * sizeof(float)) == 0;
}

// Hands out a copy of its heightfield on output 0 at every build.
class FieldSource : public Device {
public:
    explicit FieldSource(HFieldRef p) : field(std::move(p)) {
        SetIdentity("TSRC", nullptr, nullptr);
        SetupPorts(0, 1, PACKET_HEIGHTFIELD);
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "field source"; }
    const char* GetTypeName() const override { return "Field Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext& context) override {
        if (!field) return false;
        SetOutput(field->Clone(), 0, context);
        return true;
    }
    HFieldRef field;
};

// Records every progress report; answers false from the (stopAfter + 1)-th on when
// stopAfter is not negative.
class RecordingBuilder : public ThreadedWorldBuilder {
public:
    using ThreadedWorldBuilder::ThreadedWorldBuilder;
    bool Progress(Device*, int percent, int extra) override {
        std::lock_guard<std::mutex> g(reportLock);
        reports.emplace_back(percent, extra);
        return stopAfter < 0 || static_cast<int>(reports.size()) <= stopAfter;
    }
    std::vector<std::pair<int, int>> Reports() {
        std::lock_guard<std::mutex> g(reportLock);
        return reports;
    }
    int stopAfter = -1;

private:
    std::mutex reportLock;
    std::vector<std::pair<int, int>> reports;
};

struct WorldFixture : ::testing::Test {
    static constexpr int kWorkers = 4;

    HostGlobalAccess host;
    Tellurix::RecordingDocument doc;
    Tellurix::ScriptedUI ui;
    struct Parts {
        BuildResultSet sets[3];
        DeviceWorld world;
        Parts() {
            for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[i]);
        }
        ~Parts() {
            world.Clear();
            for (int i = 0; i < 3; ++i) world.SetResultSet(i, nullptr);
        }
    };
    std::unique_ptr<Parts> parts;

    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        Tellurix::SetDocument(&doc);
        Tellurix::SetUIServices(&ui);
        host.appImpl.SetLogStream(std::tmpfile());
        host.poolImpl.Start(kWorkers, 0);
        parts = std::make_unique<Parts>();
    }
    void TearDown() override {
        parts.reset();
        host.poolImpl.Stop();
        Tellurix::SetUIServices(nullptr);
        Tellurix::SetDocument(nullptr);
        Tellurix::SetGlobalAccess(nullptr);
    }

    DeviceWorld& world() { return parts->world; }
    BuildResultSet& results() { return parts->sets[0]; }

    // The device joins the world, which deletes it.
    template <class T, class... A>
    T* Add(A&&... args) {
        T* d = new T(std::forward<A>(args)...);
        world().AddDevice(d);
        return d;
    }
    FieldSource* Source(HFieldRef h) { return Add<FieldSource>(std::move(h)); }
    bool Link(Device* a, Device* b, int input) {
        return world().Connect(a->Outputs()[0], b->Inputs()[static_cast<size_t>(input)], false);
    }

    // Builds the whole world through the threaded builder over the area (results cleared
    // first); the device's own work may use the pool when `threads` is set. Answers whether
    // the build went through; `failure` receives the builder's failure text.
    bool BuildWorld(const WorldArea& area, bool threads, std::string* failure = nullptr,
                    RecordingBuilder* recorder = nullptr) {
        for (auto& s : parts->sets) s.Clear();
        RecordingBuilder local(&world());
        RecordingBuilder& builder = recorder ? *recorder : local;
        builder.SetPool(&host.poolImpl);
        builder.workerLimit = kWorkers;
        BuildContext context(&builder, &results());
        context.area = area;
        context.threadsAllowed = threads;
        BuildQueue queue;
        if (!queue.CollectWorld(world())) return false;
        bool ok = true;
        try {
            builder.Build(queue, context);
        } catch (const Tellurix::TXException&) {
            ok = false;
        }
        if (failure) *failure = builder.GetFailureText();
        return ok && !builder.AnyFailure();
    }
    HFieldRef Output(Device* d) {
        return CastToHField(results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, 0));
    }
};

inline std::string SaveRecord(Device& device) {
    std::ostringstream out;
    Tellurix::BinaryWriter writer(out);
    EXPECT_TRUE(device.Save(writer));
    return out.str();
}

inline bool LoadRecord(Device& device, const std::string& bytes, uint64_t* left = nullptr) {
    Tellurix::MemoryInputStream in(bytes.data(), bytes.size());
    Tellurix::BinaryReader reader(in);
    bool ok = device.Load(reader);
    if (left) *left = reader.Remaining();
    return ok;
}

// The base record of a device ("SPRK" with its parameter list), as an older record carries it.
inline std::string BaseRecord(Device& device) {
    std::ostringstream out;
    Tellurix::BinaryWriter writer(out);
    EXPECT_TRUE(device.SaveBase(writer));
    return out.str();
}

template <class T>
void Append(std::string& bytes, T value) {
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    bytes.append(b, sizeof(T));
}

inline Parameter* Param(Device& d, const char* name) { return d.Parameters().Find(name); }

// Every cell bit for bit.
inline void ExpectCells(const HFieldRef& h, const std::vector<float>& want) {
    ASSERT_TRUE(h);
    ASSERT_EQ(h->CellCount(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(h->cells[i]), std::bit_cast<uint32_t>(want[i]))
            << "cell " << i << ": " << h->cells[i] << " vs " << want[i];
}

// A file name in a folder of this test process's own (tests run in parallel processes),
// removed when the process ends.
inline std::string TempPath(const std::string& leaf) {
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("tx_standard_tests-" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    return (folder.path / leaf).string();
}

} // namespace NoiseTest
