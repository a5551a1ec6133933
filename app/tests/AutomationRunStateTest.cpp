// The automation dialog's run model driven by a fake engine that reports from several threads,
// and the automation scalar dialog's conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/doc/TellurixDoc.h"
#include "app/frame/AutomationRunState.h"
#include "app/frame/AutomationScalarDialogState.h"
#include "app/startup/MessageHooks.h"
#include "app/tests/AppTestSupport.h"
#include "core/TXException.h"

namespace Tellurix {
namespace {

// Runs the worker on its own thread and ticks until the model finishes, collecting the lines
// and the selection (the last line added at each step).
struct AutomationRunDriver {
    AutomationRunState model;
    std::vector<std::string> shown;
    std::string selected;
    int finishedSteps = 0;

    // Plays one timer step. A step without lines leaves the selection where it was, and finished
    // steps are counted rather than flagged, so a second report of the end would show up as 2.
    void TickOnce() {
        auto step = model.Tick();
        for (auto& line : step.lines) shown.push_back(line);
        if (!step.lines.empty()) selected = step.lines.back();
        if (step.finished) ++finishedSteps;
    }
    // PressRun comes before the thread starts, so the model already counts as running when the
    // loop first asks TimerActive. The loop ends once a tick has taken the end of the run; the
    // worker is then joined so that `script` and the model outlive it. A failed ASSERT leaves this
    // method alone, and the calling test goes on.
    void RunToEnd(const std::function<void()>& script) {
        ASSERT_TRUE(model.PressRun(true));
        std::thread worker([&] { model.RunWorker(script); });
        while (model.TimerActive()) {
            TickOnce();
            std::this_thread::yield();
        }
        worker.join();
        TickOnce();  // no further step after the end
    }
};

TEST(AutomationRunState, LinesFromSeveralThreadsAppearInReportOrderLastSelected) {
    AutomationRunDriver driver;
    driver.RunToEnd([&] {
        auto report = [&](const std::string& text) {
            AutomationRunState::MessageCallback(&driver.model, text.c_str());
        };
        report("script start");
        // Build workers report while the script thread waits; each worker's lines keep their order.
        std::vector<std::thread> workers;
        // `w` is captured by value because the loop changes it while the thread runs; `report` may
        // go by reference since the threads are joined before it leaves scope.
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < 50; ++i) report("w" + std::to_string(w) + " " + std::to_string(i));
            });
        // Joining here, before the last report, is what guarantees that "script end" comes after
        // all the workers' lines.
        for (auto& t : workers) t.join();
        report("script end");
    });
    // One start line, 4 workers times 50 lines, and one end line make 202.
    ASSERT_EQ(driver.shown.size(), 202u);
    EXPECT_EQ(driver.shown.front(), "script start");
    EXPECT_EQ(driver.shown.back(), "script end");
    EXPECT_EQ(driver.selected, "script end");
    // `next[w]` is the number expected next from worker w. The line "w2 17" yields w = 2 from its
    // second character and must arrive when next[2] is 17. Workers may interleave freely, but a
    // lost, doubled or swapped line within one worker breaks the match. The loop skips the first
    // and last lines, which belong to the script thread.
    std::vector<int> next(4, 0);
    for (size_t i = 1; i + 1 < driver.shown.size(); ++i) {
        int w = driver.shown[i][1] - '0';
        EXPECT_EQ(driver.shown[i], "w" + std::to_string(w) + " " + std::to_string(next[w]++));
    }
    EXPECT_EQ(driver.finishedSteps, 1);
    EXPECT_TRUE(driver.model.CloseEnabled());
    EXPECT_FALSE(driver.model.StopEnabled());
    EXPECT_TRUE(driver.model.RunEnabled());   // another run may follow
}

TEST(AutomationRunState, StopOnlyWhileRunningAndAnsweredToTheEngine) {
    AutomationRunState model;
    EXPECT_FALSE(model.PressStop());  // before the run: nothing, the dialog stays open
    EXPECT_FALSE(model.StopRequested());
    EXPECT_TRUE(model.CloseEnabled());
    EXPECT_FALSE(model.StopEnabled());
    EXPECT_TRUE(model.Tick().lines.empty());

    ASSERT_TRUE(model.PressRun(true));
    EXPECT_FALSE(model.PressRun(true));  // not while a run goes on
    EXPECT_FALSE(model.CloseEnabled());
    // Both flags cross threads: `pressed` lets the script go on, and `stopSeen` brings back what
    // the callback answered.
    std::atomic<bool> stopSeen{false}, pressed{false};
    std::thread worker([&] {
        model.RunWorker([&] {
            // The script polls between builds until the window asks it to stop.
            while (!pressed.load()) std::this_thread::yield();
            stopSeen = AutomationRunState::MessageCallback(&model, "Script File Cancelled by User Request");
        });
    });
    while (model.GetState() != AutomationRunState::Running) std::this_thread::yield();
    EXPECT_TRUE(model.PressStop());
    EXPECT_FALSE(model.StopEnabled());
    EXPECT_FALSE(model.PressStop());  // once per dialog
    // Set after PressStop, so the request is already in place when the script makes its callback;
    // the other way round the callback could answer false.
    pressed = true;
    worker.join();
    EXPECT_TRUE(stopSeen);
    // The worker has been joined, so this single tick delivers both the waiting line and the end
    // of the run.
    auto step = model.Tick();
    EXPECT_TRUE(step.finished);
    EXPECT_EQ(step.lines, std::vector<std::string>{"Script File Cancelled by User Request"});
    EXPECT_FALSE(model.PressStop());  // after the end: nothing
    EXPECT_TRUE(model.CloseEnabled());

    // Run again: a new run, not stopped by the last one's request.
    EXPECT_TRUE(model.RunEnabled());
    ASSERT_TRUE(model.PressRun(true));
    EXPECT_FALSE(model.StopRequested());
    EXPECT_FALSE(model.RunEnabled());
    EXPECT_FALSE(model.CloseEnabled());
    EXPECT_TRUE(model.TimerActive());
    // Starts as true so that the later check for false proves the callback really ran and answered
    // no. A plain bool is enough, since it is read after the join.
    bool stoppedAgain = true;
    std::thread second([&] { model.RunWorker([&] { stoppedAgain = AutomationRunState::MessageCallback(&model, "again"); }); });
    second.join();
    step = model.Tick();
    EXPECT_TRUE(step.finished);
    EXPECT_EQ(step.lines, std::vector<std::string>{"again"});
    EXPECT_FALSE(stoppedAgain);
}

// Each script reports one line and then throws, so the expected output is that line followed by
// the fatal one. The cases cover a program exception, a standard one, one with added detail, one
// with empty text, and a thrown int that is no exception class; the last two share the same
// fallback text.
TEST(AutomationRunState, EveryExceptionEndsTheRunWithAFatalErrorLine) {
    struct Case {
        std::function<void()> script;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[] { throw TXException("XML parse error"); }, "Fatal error: XML parse error"},
        {[] { throw std::bad_alloc(); }, "Fatal error: std::bad_alloc"},
        // A fixed text says why through the detail it was raised with (an absurd tile resolution).
        {[] { throw BuildException("the active extent's tile settings make no tiles"); },
         "Fatal error: repackaged exception failure during build, or miscellaneous build failure. (the active "
         "extent's tile settings make no tiles)"},
        {[] { throw std::runtime_error(""); }, "Fatal error: an unknown error ended the script"},
        {[] { throw 7; }, "Fatal error: an unknown error ended the script"},
    };
    for (const auto& c : cases) {
        AutomationRunDriver driver;
        driver.RunToEnd([&] {
            AutomationRunState::MessageCallback(&driver.model, "before");
            c.script();
        });
        EXPECT_EQ(driver.shown, (std::vector<std::string>{"before", c.line}));
        EXPECT_EQ(driver.model.GetState(), AutomationRunState::Finished);
        EXPECT_TRUE(driver.model.CloseEnabled());
    }
}

// PressRun's argument tells whether there is an engine; without one the run is refused. A null
// dialog pointer must be answered with false, which tells the engine to go on.
TEST(AutomationRunState, NoEngineStartsNoWorkerAndNullDialogAnswersNo) {
    AutomationRunState model;
    EXPECT_FALSE(model.PressRun(false));
    EXPECT_FALSE(AutomationRunState::MessageCallback(nullptr, "x"));
}

TEST(AutomationScalarDialogState, SliderTruncatesAndOkReadsAMovedSliderBack) {
    struct Case {
        float value;
        int position;
    };
    // The slider has positions 0 to 63. 0.5 gives 31.5, cut to 31; -0.2 and 3.0 are held to the
    // ends; 30/63 must come back as 30, so a value set from the slider finds its own position
    // again.
    for (const Case& c : {Case{0.5f, 31}, Case{0.0f, 0}, Case{1.0f, 63}, Case{-0.2f, 0}, Case{3.0f, 63},
                          Case{30.0f / 63.0f, 30}}) {
        EXPECT_EQ(AutomationScalarDialogState::SliderPosition(c.value), c.position) << c.value;
    }
    AutomationScalarDialogState state;
    EXPECT_EQ(state.name, "[NONE]");
    state.value = 0.5f;
    // The position is the one the value already maps to, so the slider counts as unmoved and 0.5
    // stays exact instead of turning into 31/63, about 0.492.
    state.Accept("height", AutomationScalarDialogState::SliderPosition(state.value));
    EXPECT_EQ(state.value, 0.5f);
    // Position 30 differs from the current 31, so the value is read back from the slider as 30/63,
    // shown as 0.476.
    state.Accept("height", 30);
    EXPECT_FLOAT_EQ(state.value, 30.0f / 63.0f);
    EXPECT_EQ(AutomationScalarDialogState::ValueText(state.value), "0.476");
    // A name of 256 characters is cut to 255.
    state.Accept(std::string(256, 'n'), 0);
    EXPECT_EQ(state.name.size(), 255u);
}

class AutomationHoldTest : public apptest::DocFixture {};

// Two kinds of message meet the hold differently: a posted run function is kept and runs after the
// hold ends, while a preview status sent during the hold reaches no observer.
TEST_F(AutomationHoldTest, AScriptRunHoldsRunFunctionsAndDropsPreviewStatusUntilItEnds) {
    CTellurixDoc* current = doc.get();
    MainThreadHooks hooks(host.appImpl, current);
    Device* device = Make("CHGT");
    doc->AddDevice(&doc->WorldForTest(), device, IntPoint{0, 0});
    doc->SetSelectedDevice(device);
    int ran = 0;

    doc->SetScriptHoldsWorld(true);
    EXPECT_FALSE(doc->IsBuildEngineFinished());   // between two of the script's builds too
    host.app->PostRunFunction(nullptr, new RunFuncWrapper([&ran] { ++ran; }));
    hooks.OnRunFunctionMessage();
    EXPECT_EQ(ran, 0);
    // Adding and selecting the device may have sent hints of their own; clearing them leaves just
    // what the two status calls cause.
    views.hints.clear();
    hooks.OnPreviewStatus(1, nullptr);
    hooks.OnPreviewStatus(0, device);
    EXPECT_TRUE(views.hints.empty());

    doc->SetScriptHoldsWorld(false);
    hooks.OnRunFunctionMessage();
    EXPECT_EQ(ran, 1);
    hooks.OnPreviewStatus(0, device);
    EXPECT_FALSE(views.hints.empty());
}

TEST_F(AutomationHoldTest, AScriptOfTwoWorldsRunsWhileTheWindowThreadKeepsPosting) {
    // A copy: the tiled build writes its outputs beside the world, and other tests read the
    // program's own examples meanwhile.
    const std::string examples = scratch.path + "Examples/";
    std::filesystem::copy(apptest::BinFolder() + "Examples", examples, std::filesystem::copy_options::recursive);
    const std::string script = scratch.path + "two.trs";
    std::ofstream(script) << "<?xml version=\"1.0\"?>\n<automation version=\"TXP2\">\n"
                          << "<load file=\"" << examples << "Perlin Hills.trd\"/>\n<build/>\n"
                          << "<load file=\"" << examples << "Tiled Dunes.trd\"/>\n<build mode=\"tiled\"/>\n"
                          << "</automation>\n";
    CTellurixDoc* current = doc.get();
    MainThreadHooks hooks(host.appImpl, current);
    Device* stale = Make("CHGT");
    doc->AddDevice(&doc->WorldForTest(), stale, IntPoint{0, 0});
    // Clearing the world after adding the device leaves `stale` naming a device the world no
    // longer has, and the loop below keeps sending it while the script holds the world.
    doc->WorldForTest().Clear();

    AutomationRunState model;
    doc->GetAutomationEngine()->SetDocument(doc.get());
    // Document and callback are set before the worker starts, so the engine's reports reach the
    // model from the first line on.
    doc->GetAutomationEngine()->SetMessageCallback(&AutomationRunState::MessageCallback, &model);
    ASSERT_TRUE(model.PressRun(true));
    // The hold is taken before the worker starts, so no posted function can run between the start
    // of the script and the hold.
    doc->SetScriptHoldsWorld(true);
    std::thread worker([&] { model.RunWorker([&] { doc->GetAutomationEngine()->RunScriptFile(script); }); });

    // The window thread's side: timer steps, posted run functions and preview-status calls.
    std::vector<std::string> lines;
    int ran = 0;
    bool ranWhileHeld = false;
    for (;;) {
        auto step = model.Tick();
        // Lines are taken before the finished check, because the last step can carry lines as well
        // as the end.
        lines.insert(lines.end(), step.lines.begin(), step.lines.end());
        if (step.finished) break;
        host.app->PostRunFunction(nullptr, new RunFuncWrapper([&] {
            ++ran;
            if (doc->ScriptHoldsWorld()) ranWhileHeld = true;
        }));
        hooks.OnRunFunctionMessage();
        hooks.OnPreviewStatus(1, nullptr);
        hooks.OnPreviewStatus(0, stale);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    EXPECT_EQ(ran, 0);
    doc->SetScriptHoldsWorld(false);   // the end step releases the held functions
    hooks.OnRunFunctionMessage();
    // How many functions were posted depends on how long the script took, so the test asks for
    // more than none instead of a fixed count.
    EXPECT_GT(ran, 0);
    EXPECT_FALSE(ranWhileHeld);
    // The model is a local of this test while the document belongs to the fixture and lives
    // longer, so the engine must let go of the pointer before the test returns.
    doc->GetAutomationEngine()->SetMessageCallback(nullptr, nullptr);
    EXPECT_FALSE(doc->GetAutomationEngine()->HasMessageCallback());

    const auto count = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        // rfind with position 0 matches at the start of the line alone, so this counts lines that
        // begin with the text; two loads must give two.
        return l.rfind("Loaded world file: ", 0) == 0;
    });
    EXPECT_EQ(count, 2) << ::testing::PrintToString(lines);
    for (const auto& l : lines) EXPECT_EQ(l.find("Fatal error"), std::string::npos) << l;
}

} // namespace
} // namespace Tellurix
