// A working session in the program's own window, driven cycle by cycle as a user would work on
// "Eroded Valley" at 1025 cells, with the resident memory after each cycle, then File > New
// Project. Run under Xvfb from the build folder:
//   xvfb-run -a -s "-screen 0 1920x1080x24" out/release/bench/SessionSoak [CYCLES]
// Each cycle: the Advanced Perlin dialog with a slider moved and OK, Ctrl+B; F9; F8 with a drag
// and a zoom; F7 with a click, Left and space; F6 with a zoom; F5; Ctrl+Z, Ctrl+Y, Ctrl+Z; a
// device dragged and Ctrl+Z; every third cycle also the Erosion dialog, OK, Ctrl+B,
// Ctrl+Shift+Tab and Ctrl+Tab. Lines: cycle, resident MB, the status bar's figure, the packet
// core's bytes in use and kept for reuse, the explorer's mesh buffers, the meshes' OpenGL
// objects, and the heap's bytes in use and free and those of blocks mapped on their own
// (mallinfo2).
// TX_SOAK_PACKETS=1 adds the live packets by tag and the undo history after each line.
// TX_SOAK_EXIT_AFTER_NEW=1 ends the process at once after New Project, so that heaptrack lists
// what it still holds as leaked.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/DesktopMain.h"
#include "desktop/MainFrame.h"
#include "desktop/MultiViewSplitter.h"
#include "desktop/partsbar/WorkViewClient.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "app/crash/CrashReport.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"
#include "app/startup/TellurixApp.h"
#include "bench/soak/ScratchUserFolder.h"
#include "core/HostGlobalAccess.h"
#include "core/world/DeviceWorld.h"
#include "editor/gui/WorkView.h"
#include "viewengine/explorer/ExplorerCore.h"
#include "viewengine/mesh/GLMeshCache.h"

namespace fs = std::filesystem;
using namespace Tellurix;

namespace {

double ResidentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

class SoakDriver {
public:
    SoakDriver(CTellurixApp& app, int cycles) : doc(*app.GetDocument()), cycles(cycles) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<CMainFrame*>(w)) main = f;
        // Modal windows the session meets: a dialog's work is set before it opens; a build's
        // status dialog is closed with OK once the build is over; a question is answered No.
        modal.setInterval(20);
        QObject::connect(&modal, &QTimer::timeout, [this] { OnModal(); });
        modal.start();
    }

    void Run() {
        if (!main) {
            std::fprintf(stderr, "no main window\n");
            QApplication::exit(2);
            return;
        }
        view = WorkView();
        Settle(1500);
        Report("start");
        for (int cycle = 1; cycle <= cycles; ++cycle) {
            Cycle(cycle);
            Report(std::to_string(cycle));
        }
        modalWork = nullptr;
        main->ExecuteCommand(Cmd::FileNew);
        Settle(3000);
        Report("new project");
        std::fflush(stdout);
        // For a heap profiler: what the process holds after New Project is what it reports
        // as never freed.
        if (std::getenv("TX_SOAK_EXIT_AFTER_NEW")) ::_exit(0);
        main->close();
        modal.stop();
        QApplication::exit(0);
    }

private:
    CWorkView* WorkView() {
        auto* work = dynamic_cast<CWorkViewFrame*>(main->GetViewWindow(1));
        return work && work->Client() ? work->Client()->View() : nullptr;
    }

    QWidget* ShownView() { return main->Splitter()->GetView(main->Splitter()->ShownView()); }

    Device* Named(const char* name) {
        for (Device* d : doc.WorldForTest().Devices())
            if (std::string(d->GetName()) == name) return d;
        return nullptr;
    }

    // Runs the event loop for `ms`, as a user's pause does.
    static void Settle(int ms) { QTest::qWait(ms); }

    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QApplication::setActiveWindow(main);
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : main;
        if (std::getenv("TX_SOAK_TRACE"))
            std::fprintf(stderr, "key %x to %s (%s), shown %d\n", int(key), to->metaObject()->className(),
                         to->objectName().toStdString().c_str(), main->Splitter()->ShownView());
        QTest::keyClick(to, key, mods);
        Settle(150);
    }

    void UndoKey(Qt::Key key) {
        main->OnFrameworkIdle();
        Key(key, Qt::ControlModifier);
        Settle(300);
    }

    void OnModal() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            QAbstractButton* no = box->button(QMessageBox::No);
            (no ? no : box->buttons().value(0))->click();
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog) return;
        if (dialog->objectName() == "id209") {   // the build status dialog
            auto* ok = dialog->findChild<QPushButton*>("id1");
            if (ok && ok->isEnabled()) ok->click();
            return;
        }
        if (modalWork) {
            std::function<void(QDialog*)> work = std::move(modalWork);
            modalWork = nullptr;
            work(dialog);
        }
    }

    // Opens the device's dialog with Return, moves its first slider one step when asked, OK.
    void EditDevice(const char* name, bool moveSlider) {
        Device* d = Named(name);
        if (!d || !view) return;
        main->SwitchView(1);
        view->Model().SelectOnly(d);
        view->setFocus();
        modalWork = [moveSlider](QDialog* dialog) {
            if (moveSlider)
                for (QSlider* s : dialog->findChildren<QSlider*>())
                    if (s->isEnabled() && s->isVisible()) {
                        QTest::keyClick(s, s->value() < s->maximum() ? Qt::Key_Right : Qt::Key_Left);
                        break;
                    }
            QTimer::singleShot(200, dialog, [dialog] {
                if (auto* ok = dialog->findChild<QPushButton*>("id1")) ok->click();
                else dialog->accept();
            });
        };
        QTest::keyClick(view, Qt::Key_Return);
        Settle(300);
    }

    void Build() {
        Key(Qt::Key_B, Qt::ControlModifier);
        Settle(500);
    }

    void DragIn(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to) {
        if (!w) return;
        QTest::mousePress(w, button, Qt::NoModifier, from);
        for (int i = 1; i <= 8; ++i) {
            const QPoint at = from + (to - from) * i / 8;
            QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, button, Qt::NoModifier);
            QApplication::sendEvent(w, &move);
            Settle(20);
        }
        QTest::mouseRelease(w, button, Qt::NoModifier, to);
    }

    void Wheel(QWidget* w, int steps) {
        if (!w) return;
        const QPoint at = w->rect().center();
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
        Settle(100);
    }

    void Cycle(int n) {
        EditDevice("Mountains", true);
        Build();
        Key(Qt::Key_F9);
        Settle(800);
        Key(Qt::Key_F8);
        Settle(800);
        if (QWidget* v = ShownView()) {
            const QPoint c = v->rect().center();
            DragIn(v, Qt::LeftButton, c, c + QPoint(120, 40));
            Wheel(v, 2);
        }
        Key(Qt::Key_F7);
        Settle(800);
        if (QWidget* v = ShownView()) {
            QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, v->rect().center());
            v->setFocus();
            Settle(300);
            Key(Qt::Key_Left);
            Key(Qt::Key_Space);
            Settle(1500);
        }
        Key(Qt::Key_F6);
        Settle(800);
        Wheel(ShownView(), 3);
        Settle(800);
        Key(Qt::Key_F5);
        Settle(300);
        UndoKey(Qt::Key_Z);
        UndoKey(Qt::Key_Y);
        UndoKey(Qt::Key_Z);
        if (Device* d = Named("Scree"); d && view) {
            view->setFocus();
            const IntRect box = DeviceWorld::DeviceBox(d);
            const auto at = view->Model().GraphToPixel({float(box.x + box.width / 2), float(box.y + box.height / 2)});
            const QPoint from(int(at.x), int(at.y) + view->Model().tabHeight);
            DragIn(view, Qt::LeftButton, from, from + QPoint(60, 30));
            Settle(200);
            UndoKey(Qt::Key_Z);
        }
        if (n % 3 == 0) {
            EditDevice("Rivers", false);
            Build();
            Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            Settle(800);
            Key(Qt::Key_Tab, Qt::ControlModifier);
            Settle(800);
            Key(Qt::Key_F5);
        }
        Settle(500);
    }

    void Report(const std::string& what) {
        main->OnFrameworkIdle();
        QLabel* pane = main->StatusPane(Cmd::StatusMemoryPane);
        const struct mallinfo2 m = mallinfo2();
        const double mb = 1.0 / (1024.0 * 1024.0);
        SimpleCoreImplementation::PacketImpl* packets = SimpleCoreImplementation::InstalledPackets();
        std::printf("%-12s resident %7.1f MB  status bar %9s  packets %7.1f MB  pooled %7.1f MB  explorer buffers "
                    "%6.1f MB  meshes %6.1f MB  heap in use %7.1f MB  heap free %7.1f MB  own mappings %7.1f MB\n",
                    what.c_str(), ResidentMB(), pane ? pane->text().toStdString().c_str() : "-",
                    packets ? double(packets->GetBytesInUse()) * mb : 0.0,
                    packets ? double(packets->GetPooledBytes()) * mb : 0.0, double(doc.explorer.core.videoBytes) * mb,
                    double(GLMeshCache::Instance().Bytes()) * mb, double(m.uordblks) * mb, double(m.fordblks) * mb,
                    double(m.hblkhd) * mb);
        if (packets && std::getenv("TX_SOAK_PACKETS")) {
            // The live packets by tag, largest share first, and the undo history.
            std::map<std::string, std::pair<int, uint64_t>> byTag;
            for (const SimpleCoreImplementation::PacketFigures& p : packets->SnapshotPackets()) {
                auto& [count, bytes] = byTag[p.tag];
                ++count;
                bytes += p.dataSize;
            }
            std::vector<std::pair<std::string, std::pair<int, uint64_t>>> sorted(byTag.begin(), byTag.end());
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
            for (size_t i = 0; i < sorted.size() && i < 8; ++i)
                std::printf("    %-24s %5d packets %7.1f MB\n", sorted[i].first.c_str(), sorted[i].second.first,
                            double(sorted[i].second.second) * mb);
            std::printf("    undo: %zu items, %.1f MB\n", doc.UndoStepCount(), double(doc.UndoBytes()) * mb);
            ExplorerCore& core = doc.explorer.core;
            std::lock_guard<std::recursive_mutex> queueHold(core.queueLock);
            std::lock_guard<std::recursive_mutex> tileHold(core.tileLock);
            int tiles = 0, built = 0;
            uint64_t held = 0;
            std::vector<ExplorerTile*> stack;
            if (core.GetRoot()) stack.push_back(core.GetRoot());
            while (!stack.empty()) {
                ExplorerTile* t = stack.back();
                stack.pop_back();
                ++tiles;
                if (const uint64_t bytes = ExplorerCore::TileBytes(*t)) ++built, held += bytes;
                for (ExplorerTile* child : t->children)
                    if (child) stack.push_back(child);
            }
            std::printf("    explorer: %d tiles, %d holding %.1f MB\n", tiles, built, double(held) * mb);
        }
        std::fflush(stdout);
    }

    CTellurixDoc& doc;
    const int cycles;
    CMainFrame* main = nullptr;
    CWorkView* view = nullptr;
    QTimer modal;
    std::function<void(QDialog*)> modalWork;
};

} // namespace

int main(int argc, char** argv) {
    // The crash handler starts the program again as its reporter: the session crashed.
    if (crash::IsCrashReporterRun(argc, argv)) {
        std::fprintf(stderr, "the session crashed; the report: %s\n", argc > 2 ? argv[2] : "-");
        if (argc > 2) {
            std::ifstream report(argv[2]);
            for (std::string line; std::getline(report, line);) std::fprintf(stderr, "%s\n", line.c_str());
        }
        return 1;
    }
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    const std::string bin = TX_WINDOW_BENCH_BIN_DIR "/";
    const fs::path work = benchwindow::MakeScratchUserFolder("tellurix-soak-", bin);
    // The example at the session's resolution: 1025 cells.
    const std::string world = (work / "valley.trd").string();
    fs::copy_file(bin + "Examples/Eroded Valley.trd", world);
    fs::create_directories(work / "output");

    DesktopRunOptions run;
    run.programFolder = bin;
    run.started = [cycles](CTellurixApp& app) {
        CTellurixDoc* doc = app.GetDocument();
        doc->WorldForTest().GetActiveExtent().resolution = 1025;
        SoakDriver driver(app, cycles);
        driver.Run();
    };
    std::string program = bin + "Tellurix64";
    std::vector<char*> args{program.data(), const_cast<char*>(world.c_str())};
    int count = static_cast<int>(args.size());
    const int status = RunDesktop(count, args.data(), run);
    std::error_code ec;
    fs::remove_all(work, ec);
    return status;
}
