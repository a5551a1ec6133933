/*
 * Supplies what a build test needs: devices whose work is a function object, an output that fails
 * on request, a reader for the log and a fixture that joins world, document and engine. A test
 * adds devices to the fixture's world, links them and runs a build, then reads the counters the
 * devices kept and the states of the engine's tasks. Those counters are atomic because worker
 * threads raise them while the test thread may be polling. The fixture's set-up and tear-down
 * orders matter, since the parts hold pointers to one another.
 */
#pragma once
// Devices, log capture and fixtures of the build, preview and output tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "buildengine/BuildEngine.h"
#include "buildengine/EngineDocument.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/device/Output.h"
#include "core/device/RoleBases.h"
#include "core/packet/Packets.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace enginetest {

using namespace std::chrono_literals;

// The predicate is tried before the clock, so a condition that already holds returns true even
// with a limit of zero. It runs on the calling thread with no lock held, so it should read atomics
// or state that is otherwise synchronised.
template <class Pred>
bool WaitFor(Pred p, std::chrono::milliseconds limit = 10000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!p()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

class PlainBase : public Device {
public:
    int GetCategory() const override { return DC_FILTER; }
};

// A device whose computation is a function object; without one, output 0 becomes input 0
// plus 1 (a field of 1 over the build's area when nothing is connected).
template <class Base>
class TestDevice : public Base {
public:
    using Fn = std::function<bool(TestDevice&, BuildContext&)>;

    TestDevice(const char* name, int in, int out, Fn fn = {}) : compute(std::move(fn)) {
        // Create makes a device with one input, one output and no function, so a device made
        // through this identity does not inherit the compute of the one that registered it.
        this->SetIdentity("TDEV", &Create, &Destroy);
        this->SetupPorts(in, out, PACKET_HEIGHTFIELD);
        this->SetName(name);
    }
    static Device* Create() { return new TestDevice("", 1, 1); }
    static void Destroy(Device* d) { delete d; }

    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "test device"; }
    const char* GetTypeName() const override { return "TestDevice"; }
    bool Activate(BuildContext& c) override {
        // Counted before the computation runs, so an activation that fails or throws is counted
        // too.
        ++activations;
        if (compute) return compute(*this, c);
        return AddOne(c);
    }
    bool AddOne(BuildContext& c) {
        // A device without outputs has nowhere to put a result and succeeds without asking for its
        // input.
        if (this->OutputCount() == 0) return true;
        HFieldRef h = CastToHField(this->RetrieveInput(0, c));
        if (!h) {
            h = HField::CreateWithArea(c.area);
            // Cleared so that the loop below starts from 0: the first device of an unconnected
            // chain gives 1 in each cell, the next one 2, the third 3.
            h->Clear();
        }
        for (uint64_t i = 0; i < h->CellCount(); ++i) h->cells[i] += 1.0f;
        this->SetOutput(h, 0, c);
        return true;
    }
    void OnBuildStarting(bool tiled) override {
        ++starting;
        // Only the last call's flag is kept. As false is also the initial value, the counter tells
        // whether a call came at all.
        startingTiled = tiled;
    }
    void OnBuildEnding(bool tiled) override {
        ++ending;
        endingTiled = tiled;
    }

    // May call AddOne on the device it is given, to wrap the default work with a wait or a check.
    Fn compute;
    std::atomic<int> activations{0};
    std::atomic<int> starting{0};
    std::atomic<int> ending{0};
    std::atomic<bool> startingTiled{false};
    std::atomic<bool> endingTiled{false};
};

using Plain = TestDevice<PlainBase>;
using Param = TestDevice<ParamDevice>;   // not previewable: shows what its consumers show

// An output device that counts its writes and answers or fails as the test says.
class TestOutput : public Output {
public:
    // Refuse makes Write return false while the last two make it throw, so both ways of failing
    // can be tested. None takes the default branch and succeeds.
    enum Failure { None, Refuse, OutOfMemory, FileAccess };

    explicit TestOutput(const char* name, int inputs = 1) {
        SetIdentity("TOUT", &Create, &Destroy);
        SetupPorts(inputs, 0, PACKET_HEIGHTFIELD);
        SetName(name);
    }
    static Device* Create() { return new TestOutput(""); }
    static void Destroy(Device* d) { delete d; }

    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "test output"; }
    const char* GetTypeName() const override { return "TestOutput"; }
    bool Activate(BuildContext& c) override {
        ++activations;
        return Output::Activate(c);
    }
    bool Write(PacketList& list) override {
        ++writes;
        // Stored before the switch, so a write that fails still records how many packets it was
        // handed.
        lastCount = list.Count();
        switch (failure) {
        case Refuse: return false;
        case OutOfMemory: throw Tellurix::OutOfMemoryException(1024, 0);
        case FileAccess: throw Tellurix::FileAccessException("/nowhere/out.ter");
        default: return true;
        }
    }
    bool ShouldWrite(int) const override { return true; }
    bool WriteList(PacketList& list, std::string* written, std::string* why) override {
        // Set before the base call, so the name is already there if the write then fails. The
        // caller may pass null when it wants no name.
        if (written && !file.empty()) *written = file;
        return Output::WriteList(list, written, why);
    }

    Failure failure = None;
    std::string file;   // the file a write names, when set
    std::atomic<int> writes{0};
    std::atomic<int> activations{0};
    // Stays -1 until the first write, which tells "never written" from a write of an empty list,
    // 0.
    std::atomic<int> lastCount{-1};
};

// The application core's log lines, read back from a temporary file.
class LogCapture {
public:
    explicit LogCapture(TXAppCore::TXAppImpl& app) : app(app), file(std::tmpfile()) { app.SetLogStream(file); }
    ~LogCapture() {
        // Detached before the file is closed, so the application is not left logging to a closed
        // stream.
        app.SetLogStream(nullptr);
        std::fclose(file);
    }
    std::vector<std::string> Lines() {
        // Without the flush, lines still buffered by the log would be missing from the file.
        app.FlushLog();
        std::string text;
        char buffer[4096];
        off_t at = 0;
        for (;;) {
            // Reading at an explicit offset leaves the stream's own position alone, so logging
            // goes on at the end and each call can start from byte 0. End of file and a read error
            // both end the loop.
            ssize_t n = pread(fileno(file), buffer, sizeof buffer, at);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
            at += n;
        }
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Counts whole lines that are equal to the text; Contains takes a part of a line.
    int Count(const std::string& line) {
        int n = 0;
        for (const std::string& l : Lines()) n += l == line;
        return n;
    }
    bool Contains(const std::string& part) {
        for (const std::string& l : Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    TXAppCore::TXAppImpl& app;
    FILE* file;
};

// Host services with a running pool, a world with its three result sets and a build engine
// that the headless document asks; torn down engine first, host last.
struct EngineFixture : ::testing::Test {
    struct Parts {
        // Declared before the world so that they are destroyed after it, as the world holds
        // pointers to them.
        BuildResultSet sets[3];
        DeviceWorld world;
        Parts() {
            for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[i]);
        }
    };

    HostGlobalAccess host;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<Parts> parts;
    std::unique_ptr<Tellurix::EngineDocument> doc;
    Tellurix::ScriptedUI ui;

    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        // The pool starts once the host is registered and before the document with its engine
        // exists.
        host.poolImpl.Start(6, 0);
        log = std::make_unique<LogCapture>(host.appImpl);
        parts = std::make_unique<Parts>();
        world().fields.extents[0].resolution = 8;
        doc = std::make_unique<Tellurix::EngineDocument>(&world());
        engine().workerLimit = 4;
        Tellurix::SetDocument(doc.get());
        Tellurix::SetUIServices(&ui);
    }
    void TearDown() override {
        // The global pointers are cleared before the objects go. The document goes before the
        // parts because it was given the address of their world, and the log before the host whose
        // application it refers to.
        Tellurix::SetUIServices(nullptr);
        Tellurix::SetDocument(nullptr);
        doc.reset();
        parts.reset();
        log.reset();
        host.poolImpl.Stop();
        Tellurix::SetGlobalAccess(nullptr);
    }

    DeviceWorld& world() { return parts->world; }
    BuildResultSet& set(int i) { return parts->sets[i]; }
    BuildEngine& engine() { return doc->engine; }

    template <class T, class... A>
    T* Add(A&&... args) {
        T* d = new T(std::forward<A>(args)...);
        world().AddDevice(d);
        return d;
    }
    bool Link(Device* a, Device* b, int input = 0) {
        // Takes output 0 of the first device and checks no index, so that device needs an output
        // and the second one the given input.
        return world().Connect(a->outputs[0], b->inputs[static_cast<size_t>(input)], false);
    }
    // Starts a build and waits for its end without running the posted functions.
    void BuildAndWait(Device* target = nullptr) {
        engine().StartBuild(&world(), target, nullptr);
        engine().WaitForWorkers();
        // A failed assertion leaves only this function; the calling test goes on with its next
        // line.
        ASSERT_TRUE(engine().IsFinished());
    }
    int32_t StateOf(Device* d) {
        // Takes no lock, so call it when no build is changing the task list.
        for (const BuildTask& t : engine().tasks)
            if (t.device == d) return t.state;
        return -100;   // no task
    }
};

} // namespace enginetest
