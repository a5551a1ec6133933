// A tiled build in the main window as the program builds it, over "Tiled Dunes" with a mesh
// output added: Build > Tiled Build, then Cancel in the build status dialog while the merge
// writes the mesh. The window answers throughout, the merge stops within a second, the mesh
// file keeps the previous build's bytes, and the log names the outputs written and the one
// left as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/desktop/gltests/MainWindowFixture.h"
#include "app/frame/CommandIds.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Parameter.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string TextOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MainWindowTiledBuildTest : public MainWindowOnWorldTest {
protected:
    void SetUp() override {
        MainWindowStartTest::SetUp();
        if (IsSkipped()) return;
        StartOnExample("Tiled Dunes");
        if (IsSkipped() || HasFatalFailure()) return;
        log = std::tmpfile();
        app_ = dynamic_cast<TXAppCore::TXAppImpl*>(GetGlobalAccess()->app);
        ASSERT_TRUE(app_);
        app_->DiscardLog(false);
        app_->SetLogStream(log);
    }
    void TearDown() override {
        if (app_) app_->SetLogStream(nullptr);
        if (log) std::fclose(log);
        MainWindowOnWorldTest::TearDown();
    }
    std::string LogText() {
        app_->FlushLog();
        std::fflush(log);
        std::rewind(log);
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, log)) > 0;) text.append(buffer, n);
        return text;
    }

    FILE* log = nullptr;
    TXAppCore::TXAppImpl* app_ = nullptr;
};

TEST_F(MainWindowTiledBuildTest, CancelWhileTheMergeWritesLeavesTheMeshAndTheWindowAnswers) {
    // The example's height and colour PNGs, and a full mesh of the merged grid beside them:
    // 2 x 2 tiles of 1025 cells make an OBJ of some hundred megabytes, long enough to cancel.
    Device* dunes = Named("Dunes");
    ASSERT_TRUE(dunes);
    Device* mesh = GetGlobalAccess()->devices->CreateDevice("PRMO");
    ASSERT_TRUE(mesh);
    mesh->SetName("Mesh OBJ");
    mesh->GetParameterList().Find("File Name")->SetText("output/tiled_dunes_mesh.obj");
    doc->AddDevice(&doc->WorldForTest(), mesh, IntPoint{200, 160});
    ASSERT_TRUE(doc->WorldForTest().Connect(dunes->GetPort(0, PK_OUTPUT), mesh->GetPort(0, PK_INPUT), false));
    doc->WorldForTest().GetActiveExtent().tiledData.tileResolution = 1025;
    const std::string out = scratch.path + "output/";
    fs::create_directories(out);
    const std::string previous = "the previous build's mesh";
    std::ofstream(out + "tiled_dunes_mesh.obj") << previous;
    for (const char* name : {"tiled_dunes_height.png", "tiled_dunes_colour.png"}) std::ofstream(out + name) << "old";

    // How long the main window's event loop goes without a turn, from the build's start on.
    QTimer beat;
    beat.setInterval(20);
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });

    bool merging = false, closed = false;
    Clock::duration cancelToClose{};
    Clock::time_point cancelledAt;
    std::string stateAtCancel;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (cancelledAt != Clock::time_point{}) {
            if (!dialog || dialog->objectName() != "id209") {
                closed = true;
                cancelToClose = Clock::now() - cancelledAt;
                watch.stop();
            }
            return;
        }
        if (!dialog || dialog->objectName() != "id209") return;
        // The merge writes the mesh once both PNGs are new and the mesh is not.
        std::error_code ec;
        merging = fs::file_size(out + "tiled_dunes_colour.png", ec) > 3 && fs::file_size(out + "tiled_dunes_height.png", ec) > 3;
        if (!merging) return;
        auto* list = dialog->findChild<QTreeWidget*>("id1080");
        stateAtCancel = list && list->topLevelItemCount() ? list->topLevelItem(0)->text(1).toStdString() : "";
        cancelledAt = Clock::now();
        QTest::mouseClick(dialog->findChild<QPushButton*>("id2"), Qt::LeftButton);
    });

    ui.boxAnswers = {TX_IDYES};   // "Are you ready to perform a tiled build?"
    beat.start();
    watch.start();
    last = Clock::now();
    main->ExecuteCommand(Cmd::TiledBuild);
    for (int i = 0; i < 600 && !closed; ++i) QTest::qWait(100);
    beat.stop();

    ASSERT_TRUE(merging) << "the merge never reached the mesh";
    ASSERT_TRUE(closed);
    EXPECT_EQ(stateAtCancel, "Built");
    EXPECT_LT(cancelToClose, std::chrono::seconds(1));
    EXPECT_LT(longest, std::chrono::seconds(1));
    // By its size first: a mesh written in full is some hundred megabytes.
    ASSERT_EQ(fs::file_size(out + "tiled_dunes_mesh.obj"), previous.size());
    EXPECT_EQ(TextOf(out + "tiled_dunes_mesh.obj"), previous);
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
    const std::string text = LogText();
    const std::string line = "Tiled build cancelled: written: Height PNG (" + out + "tiled_dunes_height.png); Colour PNG (" +
                             out + "tiled_dunes_colour.png); left as they were: Mesh OBJ";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_TRUE(doc->buildEngine.IsFinished());
}

} // namespace
} // namespace Tellurix
