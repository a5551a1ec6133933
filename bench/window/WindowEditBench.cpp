// What one edit costs in the program's own window over a large world: the edit with the hints
// every observer takes, then the event loop's work that follows (the visible views' paint).
// The world is a file given on the command line; WorldOpenBench writes chains and fans of
// 5,000, 20,000 and 65,535 devices, and chains with a few groups (groups-chain-N.trd, for the
// side panel's tree modes 1 and 2):
//   TX_WORLD_BENCH_DIR=/tmp/worlds out/ci/bench/WorldOpenBench --benchmark_filter=none
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 out/ci/bench/WindowEditBench /tmp/worlds/chain-20000.trd [ROUNDS]
// (under QT_QPA_PLATFORM=offscreen the graph editor has no OpenGL and paints nothing.)
// Each line: the operation, the median and largest time of the edit with its hints, and of the
// edit with the event loop's work after it, in milliseconds. Between two operations the event
// loop runs, untimed; "build done" and "previews restarted" time those hints alone.
// TX_WINDOW_BENCH_TREE=0|1|2 sets the side panel's tree mode first; TX_WINDOW_BENCH_ONLY=TEXT
// times only the operations whose name holds the text. The previews' builds are
// off unless TX_WINDOW_BENCH_PREVIEWS=1.
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/DesktopMain.h"
#include "desktop/MainFrame.h"
#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"
#include "app/startup/TellurixApp.h"
#include "bench/soak/ScratchUserFolder.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/world/DeviceWorld.h"

namespace fs = std::filesystem;
using namespace Tellurix;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs what the event loop has to do now (posted events, update requests and their paint).
void Drain() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

struct Figures {
    std::vector<double> edit, total;
};

void Report(const char* name, Figures f) {
    auto med = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    auto top = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    std::printf("%-22s edit %9.2f (max %9.2f)   with events %9.2f (max %9.2f)\n", name, med(f.edit), top(f.edit),
                med(f.total), top(f.total));
    std::fflush(stdout);
}

class WindowEditDriver {
public:
    WindowEditDriver(CTellurixApp& app, int rounds) : doc(*app.GetDocument()), rounds(rounds) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<CMainFrame*>(w)) main = f;
    }

    int Run() {
        if (!main || doc.World().Devices().size() < 200) {
            std::fprintf(stderr, "no main window or no large world\n");
            return 2;
        }
        // The previews' builds rebuild what the edit left unbuilt (a chain's head edited:
        // every device): the build's work, not the window's; TX_WINDOW_BENCH_PREVIEWS=1 keeps it.
        if (!std::getenv("TX_WINDOW_BENCH_PREVIEWS")) doc.window.previewsEnabled = false;
        if (const char* mode = std::getenv("TX_WINDOW_BENCH_TREE")) {
            doc.SetTreeMode(std::atoi(mode));
            doc.UpdateAllViews(nullptr, ViewHint::WorldTabsChanged);
        }
        Settle();
        // The devices to change in the edits below (an edit that changes nothing records nothing).
        Device *head = nullptr, *middle = nullptr, *feeder = nullptr;
        const size_t count = doc.World().Devices().size();
        {
            DocumentEdit edit(doc);
            head = edit.World().Devices()[0];
            middle = edit.World().Devices()[count / 2];
            feeder = edit.World().Devices()[100];
        }
        std::printf("%zu devices, tree mode %d\n", count, doc.TreeMode());
        // Nothing selected: the side preview builds nothing, so that the figures are the
        // window's own work ("selection" times the preview of the middle device).
        doc.SetSelectedDevice(nullptr);
        Settle();

        int step = 0;
        auto parameterEdit = [&] {
            DocumentEdit edit(doc, head);
            head->GetFloatParameter("Height") = float(++step % 100) / 128.0f;
            edit.DeviceChanged(head);
            edit.Hint(ViewHint::ParametersEdited).RestartPreviews();
        };
        auto move = [&] {
            DocumentEdit edit(doc);
            const IntPoint at = middle->GetPosition();
            middle->SetPosition({at.x + (++step % 2 ? 16 : -16), at.y});
            edit.Hint(ViewHint::GroupsChanged);
        };
        auto link = [&] {
            DocumentEdit edit(doc);
            edit.Graph();
            if (middle->MaskPort().GetConnectedPort() == feeder->Outputs()[0])
                edit.World().Disconnect(feeder->Outputs()[0], &middle->MaskPort());
            else
                edit.World().Connect(feeder->Outputs()[0], &middle->MaskPort(), true);
            edit.RestartPreviews();
        };
        auto undo = [&] { main->ExecuteCommand(Cmd::Undo); };
        auto redo = [&] { main->ExecuteCommand(Cmd::Redo); };
        Time("parameter edit (head)", parameterEdit);
        Time("bypass (middle)", [&] {
            DocumentEdit edit(doc, middle);
            middle->SetBypassed(!middle->IsBypassed());
            if (const DeviceWorld* w = middle->GetWorld()) w->Falsify(middle);
            edit.RestartPreviews().End();
        });
        Time("move (middle)", move);
        Time("link (mask, middle)", link);
        Time("add", [&] {
            Device* d = GetGlobalAccess()->devices->CreateDevice("IVRT");
            DocumentEdit edit(doc);
            doc.AddDevice(&edit.World(), d, {-400, (++step % 50) * 80});
        });
        // Undo and redo of an edit made just before, each in turn.
        Time("undo (add)", undo, redo);
        Time("redo (add)", redo, {}, undo);
        const std::pair<const char*, std::function<void()>> undone[] = {
            {"parameter edit", parameterEdit}, {"move", move}, {"link", link}};
        for (const auto& [name, edit] : undone) {
            Time(("undo (" + std::string(name) + ")").c_str(), undo, {}, edit);
            Time(("redo (" + std::string(name) + ")").c_str(), redo, {}, [&] {
                edit();
                Settle();
                undo();
            });
        }
        Time("build done", [&] { doc.UpdateAllViews(nullptr, ViewHint::BuildDone); });
        Time("previews restarted", [&] { doc.UpdateAllViews(nullptr, ViewHint::PreviewsRestarted); });
        Time("selection", [&] { doc.SetSelectedDevice(middle); }, [&] { doc.SetSelectedDevice(nullptr); });
        return 0;
    }

private:
    // Lets the previews' builds end and the window take their hints.
    void Settle() {
        for (int i = 0; i < 100 && !doc.IsBuildEngineFinished(); ++i) QTest::qWait(20);
        QTest::qWait(50);
        Drain();
    }

    void Time(const char* name, const std::function<void()>& op, const std::function<void()>& after = {},
              const std::function<void()>& before = {}) {
        if (const char* only = std::getenv("TX_WINDOW_BENCH_ONLY"); only && !std::strstr(name, only)) return;
        Figures f;
        for (int r = 0; r < rounds; ++r) {
            if (before) before(), Settle();
            const auto t0 = Clock::now();
            op();
            const auto t1 = Clock::now();
            Drain();
            const auto t2 = Clock::now();
            f.edit.push_back(Ms(t0, t1));
            f.total.push_back(Ms(t0, t2));
            Settle();
            if (after) after(), Settle();
        }
        Report(name, f);
    }

    CTellurixDoc& doc;
    const int rounds;
    CMainFrame* main = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORLD.trd [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string bin = TX_WINDOW_BENCH_BIN_DIR "/";
    const fs::path work = benchwindow::MakeScratchUserFolder("tellurix-window-bench-", bin);
    const std::string world = (work / "world.trd").string();
    fs::copy_file(argv[1], world);

    int result = 0;
    DesktopRunOptions run;
    run.programFolder = bin;
    run.started = [rounds, &result](CTellurixApp& app) {
        WindowEditDriver driver(app, rounds);
        result = driver.Run();
        QApplication::exit(result);
    };
    std::string program = bin + "Tellurix64";
    std::vector<char*> args{program.data(), const_cast<char*>(world.c_str())};
    int n = static_cast<int>(args.size());
    const int status = RunDesktop(n, args.data(), run);
    std::error_code gone;
    fs::remove_all(work, gone);
    return result ? result : status;
}
