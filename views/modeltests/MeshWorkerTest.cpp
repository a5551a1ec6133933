// The mesh worker's protocol with a fake builder on a real thread (also under
// ThreadSanitizer): newer requests replace older ones, a mesh never taken is removed before
// the next build, a failing build keeps the old mesh, the quit handshake, and the display
// values handed over with their mesh. Then the cache conversion: the size limit and the
// height range of the unreduced field.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/tests/AppTestSupport.h"
#include "core/packet/BMPacket.h"
#include "core/tests/FilledField.h"
#include "viewengine/mesh/GLMeshCache.h"
#include "views/model/View3DMesh.h"
#include "views/model/View3DModel.h"

using namespace Tellurix;

namespace {

// Builds "meshes" numbered from 1; a build can be held at its start until released, and a
// packet of displayHint 99 throws.
class FakeMeshBuilder : public MeshBuilder {
public:
    BuiltMesh Build(PacketRef packet, const MeshRequestSettings&) override {
        std::unique_lock<std::mutex> hold(lock);
        ++started;   // no reference kept: the packets go before the fixture's packet core
        changed.notify_all();
        changed.wait(hold, [this] { return !holding; });
        if (packet->displayHint == 99) throw std::runtime_error("conversion failed");
        BuiltMesh m;
        m.id = ++next;
        m.state.packetType = packet->GetType();
        m.state.flat = packet->displayHint == 1;
        m.state.panStep = 0.001f * float(m.id);
        return m;
    }
    void Remove(uint32_t id) override {
        std::lock_guard<std::mutex> hold(lock);
        removed.push_back(id);
    }
    void Leave() override { left = true; }
    void Hold(bool on) {
        {
            std::lock_guard<std::mutex> hold(lock);
            holding = on;
        }
        changed.notify_all();
    }
    void WaitStarted(size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return started >= count; });
    }
    std::vector<uint32_t> Removed() {
        std::lock_guard<std::mutex> hold(lock);
        return removed;
    }
    size_t Started() {
        std::lock_guard<std::mutex> hold(lock);
        return started;
    }
    std::atomic<bool> left{false};

private:
    std::mutex lock;
    std::condition_variable changed;
    size_t started = 0;
    std::vector<uint32_t> removed;
    uint32_t next = 0;
    bool holding = false;
};

class MeshWorkerTest : public apptest::DocFixture {
protected:
    void Start() {
        worker = std::thread([this] { protocol.Run(); });
    }
    void TearDown() override {
        if (worker.joinable()) {
            builder.Hold(false);
            protocol.Quit();
            worker.join();
        }
        DocFixture::TearDown();
    }
    PacketRef Field(int hint = 0) {
        PacketRef p = coretest::FilledField(4, 4, 0.5f);
        p->displayHint = hint;
        return p;
    }
    // Waits until the worker has run `count` conversions.
    void WaitBuilds(int count) {
        while (protocol.Builds() < count) std::this_thread::yield();
    }
    FakeMeshBuilder builder;
    MeshWorkerProtocol protocol{builder};
    std::thread worker;
};

TEST_F(MeshWorkerTest, ASecondRequestBeforeTheTakeOverReplacesTheFirst) {
    protocol.Request(Field(), {});
    protocol.Request(Field(1), {});   // the worker is not running yet: the first never builds
    Start();
    WaitBuilds(1);
    const auto mesh = protocol.TakeReady();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->id, 1u);
    EXPECT_TRUE(mesh->state.flat);
    EXPECT_EQ(builder.Started(), 1u);
    EXPECT_FALSE(protocol.TakeReady());   // once
}

TEST_F(MeshWorkerTest, AMeshNeverTakenIsRemovedBeforeTheNextBuild) {
    Start();
    protocol.Request(Field(), {});
    WaitBuilds(1);
    protocol.Request(Field(), {});
    WaitBuilds(2);
    EXPECT_EQ(builder.Removed(), std::vector<uint32_t>{1});
    const auto mesh = protocol.TakeReady();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->id, 2u);
}

TEST_F(MeshWorkerTest, AFailingBuildKeepsTheOldMeshAndTheWorkerAlive) {
    Start();
    protocol.Request(Field(), {});
    WaitBuilds(1);
    ASSERT_TRUE(protocol.TakeReady());
    protocol.Request(Field(99), {});
    WaitBuilds(2);
    EXPECT_FALSE(protocol.TakeReady());   // nothing to swap in: the drawn mesh stays
    protocol.Request(Field(), {});
    WaitBuilds(3);
    EXPECT_TRUE(protocol.TakeReady());
}

TEST_F(MeshWorkerTest, QuitReturnsAfterTheHandshakeAndHandsBackAWaitingMesh) {
    Start();
    protocol.Request(Field(), {});
    WaitBuilds(1);
    EXPECT_EQ(protocol.Quit(), 1u);   // built, never taken: the caller removes it
    EXPECT_TRUE(builder.left);
    worker.join();

    // A quit during a build waits for it.
    MeshWorkerProtocol second(builder);
    std::thread t([&] { second.Run(); });
    builder.Hold(true);
    second.Request(Field(), {});
    builder.WaitStarted(2);
    std::atomic<bool> quitted{false};
    std::thread quitter([&] {
        second.Quit();
        quitted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(quitted);
    builder.Hold(false);
    quitter.join();
    EXPECT_TRUE(quitted);
    t.join();
}

TEST_F(MeshWorkerTest, TheDrawnValuesChangeOnlyWithTheSwap) {
    View3DModel model(*doc);
    Start();
    protocol.Request(Field(), {});
    WaitBuilds(1);
    model.TakeDisplayState(protocol.TakeReady()->state);
    const float step = model.panStep;

    PacketRef bitmap = BMPacket::Create();
    builder.Hold(true);
    protocol.Request(bitmap, {});
    builder.WaitStarted(2);
    // The GUI thread reads what it draws with while the bitmap converts.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(model.drawn.packetType, PACKET_HEIGHTFIELD);
        EXPECT_FLOAT_EQ(model.panStep, step);
        EXPECT_FALSE(protocol.TakeReady());
    }
    builder.Hold(false);
    WaitBuilds(2);
    model.TakeDisplayState(protocol.TakeReady()->state);
    EXPECT_EQ(model.drawn.packetType, PACKET_BITMAP);
    EXPECT_NE(model.panStep, step);
}

class View3DMeshTest : public apptest::AppFixture {};

TEST_F(View3DMeshTest, LargeFieldsAreReducedToTheLimitWithTheRangeOfTheWholeField) {
    GLMeshCache cache;   // no backend: memory arrays
    MeshRequestSettings settings;
    settings.flatPreference = false;
    struct Case {
        int w, h, meshW, meshH;
    };
    for (const Case c : {Case{2048, 1024, 512, 256}, Case{300, 200, 300, 200}}) {
        HFieldRef field = coretest::FilledField(c.w, c.h, 0.5f);
        field->At(3, 3) = 0.125f;   // one low cell, lost when reduced
        field->At(c.w - 2, 5) = 0.875f;
        const BuiltMesh built = BuildMeshFromPacket(cache, field, settings);
        ASSERT_NE(built.id, 0u);
        GLMesh expected;
        cache.BuildHeightfieldMesh(expected, coretest::FilledField(c.meshW, c.meshH, 0.5f));
        EXPECT_EQ(cache.Find(built.id).vertexCount, expected.vertexCount) << c.w << " x " << c.h;
        cache.ReleaseMesh(expected);
        EXPECT_TRUE(built.state.rangeKnown);
        EXPECT_FLOAT_EQ(built.state.lowest, 0.125f);
        EXPECT_FLOAT_EQ(built.state.highest, 0.875f);
        EXPECT_EQ(built.state.packetType, PACKET_HEIGHTFIELD);
        EXPECT_TRUE(built.state.centred);
        cache.Remove(built.id);
    }
    EXPECT_EQ(MeshGridSizeFor(100, 1000, 512).width, 51);
}

} // namespace
