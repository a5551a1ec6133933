// What opening a large world costs in the program's own window: the program starts empty, then
// opens the world file as File > Open does and runs the event loop until the window has
// painted it. The worlds come from WorldOpenBench:
//   TX_WORLD_BENCH_DIR=/tmp/worlds out/ci/bench/WorldOpenBench --benchmark_filter=none
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 out/ci/bench/WindowOpenBench /tmp/worlds/chain-65535.trd
// (the graph editor needs OpenGL: under QT_QPA_PLATFORM=offscreen the window has none.)
// One line: the devices, the seconds to the first paint (the open, the views' hints and the
// event loop's work after it, the previews of what the views show included), the resident
// memory above the empty program after the paint and at its peak, in MB, the graph editor's
// frame drawn once more alone, then at zoom 1 with the device that feeds the most in the middle
// and the largest of four pans' frames from there, in milliseconds, and the devices built for
// the previews.
// TX_WINDOW_BENCH_TREE=0|1|2 sets the side panel's tree mode before the open.
// TX_WINDOW_BENCH_SHOTS=DIR writes the graph editor's frames at zoom 1 into DIR (head.png,
// pan-1.png ... pan-4.png), to compare a change of the drawing pixel for pixel;
// TX_WINDOW_BENCH_ZOOM=Z draws them at zoom Z in place of 1; TX_WINDOW_BENCH_WIRES=plain
// clears the selection first (the open selects what it read), =unbuilt also marks the device
// feeding the most unbuilt (its wires drawn faint and dotted).
#include <QApplication>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/DesktopMain.h"
#include "desktop/MainFrame.h"
#include "app/doc/TellurixDoc.h"
#include "app/startup/TellurixApp.h"
#include "bench/soak/ScratchUserFolder.h"
#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/world/DeviceWorld.h"
#include "editor/WorkViewModel.h"
#include "editor/gui/WorkView.h"

namespace fs = std::filesystem;
using namespace Tellurix;

namespace {

using Clock = std::chrono::steady_clock;

double StatusMB(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string k = key;
    for (std::string line; std::getline(status, line);)
        if (line.rfind(k, 0) == 0) return std::atof(line.c_str() + k.size()) / 1024.0;
    return 0.0;
}

// Lowers the peak mark to the present, so that VmHWM then tells the open's own peak.
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void Drain() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

int RunOpen(CTellurixApp& app, const std::string& world) {
    CTellurixDoc& doc = *app.GetDocument();
    CMainFrame* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<CMainFrame*>(w)) main = f;
    if (!main) return 2;
    if (const char* mode = std::getenv("TX_WINDOW_BENCH_TREE")) {
        doc.SetTreeMode(std::atoi(mode));
        doc.UpdateAllViews(nullptr, ViewHint::WorldTabsChanged);
    }
    QTest::qWait(200);
    Drain();
    // By name: CWorkView has no meta-object of its own, findChild<CWorkView*> takes any GL view.
    auto* editor = dynamic_cast<CWorkView*>(main->findChild<QWidget*>("WorkView"));
    const double empty = StatusMB("VmRSS:");
    ResetPeak();
    const auto t0 = Clock::now();
    if (!doc.OnOpenDocument(world)) return 3;
    const auto t1 = Clock::now();
    Drain();
    const auto t2 = Clock::now();
    // The graph editor's frame alone, now that everything it shows is in place.
    double frameMs = 0.0, headMs = 0.0, panMs = 0.0;
    double after = StatusMB("VmRSS:"), peak = StatusMB("VmHWM:");
    if (editor && editor->isVisible()) {
        const auto f0 = Clock::now();
        editor->repaint();
        frameMs = std::chrono::duration<double, std::milli>(Clock::now() - f0).count();
        after = StatusMB("VmRSS:"), peak = StatusMB("VmHWM:");
        // The device feeding the most in the middle of the view (a fan's head: all its wires
        // cross the view), then a scroll: the view panned a quarter of its width right, down,
        // left and up, each step's frame drawn.
        WorkViewModel& view = editor->Model();
        const Device* head = nullptr;
        size_t most = 0;
        for (const Device* d : doc.World().Devices())
            for (const OutputPort* out : d->Outputs())
                if (out->FanOut().size() >= most) most = out->FanOut().size(), head = d;
        const char* zoom = std::getenv("TX_WINDOW_BENCH_ZOOM");
        view.ZoomTo(zoom && std::atof(zoom) > 0.0 ? float(std::atof(zoom)) : 1.0f);
        if (const char* wires = std::getenv("TX_WINDOW_BENCH_WIRES")) {
            doc.EditSelection().Clear();
            if (head && std::string(wires) == "unbuilt") doc.World().Falsify(const_cast<Device*>(head));
        }
        if (head) view.SetOrigin(head->GetPosition());
        view.Refresh(false);
        const char* shots = std::getenv("TX_WINDOW_BENCH_SHOTS");
        const auto keep = [shots](const QImage& frame, const std::string& name) {
            if (shots && *shots) frame.save(QString::fromStdString(std::string(shots) + "/" + name + ".png"));
        };
        // Drawn into the widget's framebuffer and read back: a repaint() right after a long one
        // may draw nothing.
        const auto h0 = Clock::now();
        QImage frame = editor->grabFramebuffer();
        headMs = std::chrono::duration<double, std::milli>(Clock::now() - h0).count();
        keep(frame, "head");
        const auto step = int32_t(float(editor->width()) / 4.0f * view.GetZoom());
        int pan = 0;
        for (const auto& [dx, dy] : {std::pair{step, 0}, {0, step}, {-step, 0}, {0, -step}}) {
            const auto p0 = Clock::now();
            view.PanBy(dx, dy);
            frame = editor->grabFramebuffer();
            panMs = std::max(panMs, std::chrono::duration<double, std::milli>(Clock::now() - p0).count());
            keep(frame, "pan-" + std::to_string(++pan));
        }
    }
    size_t previews = 0;
    for (const Device* d : doc.World().Devices()) previews += doc.World().IsBuilt(d, 1) ? 1 : 0;
    std::printf("%zu devices: first paint %.2f s (open %.2f s)   above empty %.0f MB (peak %.0f MB)   frame %.1f ms"
                " (head in view %.1f ms, pans %.1f ms)   %zu previews (editor %s)\n",
                doc.World().Devices().size(), std::chrono::duration<double>(t2 - t0).count(),
                std::chrono::duration<double>(t1 - t0).count(), after - empty, peak - empty, frameMs, headMs, panMs, previews,
                editor ? (editor->isVisible() ? "shown" : "hidden") : "none");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORLD.trd\n", argv[0]);
        return 2;
    }
    const std::string bin = TX_WINDOW_BENCH_BIN_DIR "/";
    const fs::path work = benchwindow::MakeScratchUserFolder("tellurix-window-open-bench-", bin);
    const std::string world = (work / "world.trd").string();
    fs::copy_file(argv[1], world);

    int result = 0;
    DesktopRunOptions run;
    run.programFolder = bin;
    run.started = [&result, &world](CTellurixApp& app) {
        result = RunOpen(app, world);
        QApplication::exit(result);
    };
    std::string program = bin + "Tellurix64";
    std::vector<char*> args{program.data()};
    int n = static_cast<int>(args.size());
    const int status = RunDesktop(n, args.data(), run);
    std::error_code gone;
    fs::remove_all(work, gone);
    return result ? result : status;
}
