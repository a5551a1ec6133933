// A tiled build in the main window as the program builds it, over "Tiled Dunes" with a mesh
// output added: Build > Tiled Build, then Cancel in the build status dialog while the merge
// writes the mesh. The window answers throughout, the merge stops within a second, the mesh
// file keeps the previous build's bytes, and the dialog and the log name the outputs written
// and the one left as it was. Cancel's question holds the work while it is up; a mesh its
// format cannot hold is refused before the first tile, naming its device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QLabel>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/buildstatus/BuildStatusDialog.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "core/HeadlessDocument.h"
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

    // A mesh output of the merged dunes beside the example's two PNGs, and old files in their
    // places.
    Device* AddMesh(const char* name, const char* file, int format = 0, IntPoint at = {200, 160}) {
        Device* dunes = Named("Dunes");
        EXPECT_TRUE(dunes);
        Device* mesh = GetGlobalAccess()->devices->CreateDevice("PRMO");
        EXPECT_TRUE(mesh);
        if (!dunes || !mesh) return nullptr;
        mesh->SetName(name);
        mesh->GetParameterList().Find("File Name")->SetText(file);
        mesh->GetParameterList().Find("File Format")->value.i = format;
        doc->AddDevice(&doc->WorldForTest(), mesh, at);
        EXPECT_TRUE(doc->WorldForTest().Connect(dunes->GetPort(0, PK_OUTPUT), mesh->GetPort(0, PK_INPUT), false));
        return mesh;
    }
    std::string OutFolder() {
        const std::string out = scratch.path + "output/";
        fs::create_directories(out);
        return out;
    }
    static QDialog* StatusDialog() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->objectName() == "id209" ? dialog : nullptr;
    }
    static std::string Outcome(QDialog* dialog) {
        auto* label = dialog ? dialog->findChild<QLabel*>("id1074") : nullptr;
        return label ? label->text().toStdString() : "";
    }

    FILE* log = nullptr;
    TXAppCore::TXAppImpl* app_ = nullptr;
};

// The fixture's scripted answers, but the question Cancel asks runs `question` (which may wait
// in the event loop) for its answer.
class QuestionUI : public ScriptedUI {
public:
    std::function<int()> question;
    int ShowMessageBox(const char* text, const char* title, unsigned flags) override {
        if (question && std::string(text).find("This will terminate your build") == 0) return question();
        return ScriptedUI::ShowMessageBox(text, title, flags);
    }
};

TEST_F(MainWindowTiledBuildTest, CancelWhileTheMergeWritesLeavesTheMeshAndTheWindowAnswers) {
    // The example's height and colour PNGs, and a full mesh of the merged grid beside them:
    // 2 x 2 tiles of 1025 cells make an OBJ of some hundred megabytes, long enough to cancel.
    ASSERT_TRUE(AddMesh("Mesh OBJ", "output/tiled_dunes_mesh.obj"));
    doc->WorldForTest().GetActiveExtent().tiledData.tileResolution = 1025;
    const std::string out = OutFolder();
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
    std::string stateAtCancel, outcome;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QDialog* dialog = StatusDialog();
        if (cancelledAt != Clock::time_point{}) {
            // The dialog stays with what the cancel left, until OK.
            if (!dialog) {
                closed = true;
                watch.stop();
            } else if (outcome.empty() && Outcome(dialog).rfind("Tiled build cancelled", 0) == 0) {
                outcome = Outcome(dialog);
                cancelToClose = Clock::now() - cancelledAt;
                QTest::mouseClick(dialog->findChild<QPushButton*>("id1"), Qt::LeftButton);
            }
            return;
        }
        if (!dialog) return;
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
    const std::string line = "Tiled build cancelled: written: Height PNG (Height Output) (" + out +
                             "tiled_dunes_height.png); Colour PNG (Bitmap Output) (" + out +
                             "tiled_dunes_colour.png); left as they were: Mesh OBJ (Mesh Output)";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(outcome, line);
    EXPECT_TRUE(doc->GetBuildEngine()->IsFinished());
}

TEST_F(MainWindowTiledBuildTest, CancelsQuestionHoldsTheWorkWhileItIsUpAndNoLetsItGoOn) {
    ASSERT_TRUE(AddMesh("Mesh OBJ", "output/tiled_dunes_mesh.obj"));
    doc->WorldForTest().GetActiveExtent().tiledData.tileResolution = 1025;
    const std::string out = OutFolder();
    std::ofstream(out + "tiled_dunes_mesh.obj") << "old";
    // The dialog's clock runs a minute ahead once the merge writes the mesh: Cancel asks.
    QtBuildStatusRunner& runner = InstallBuildStatusRunner(*doc, main);
    const Clock::time_point t0 = Clock::now();
    uint32_t ahead = 0;
    runner.ticks = [&] {
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()) + ahead;
    };
    for (const char* name : {"tiled_dunes_height.png", "tiled_dunes_colour.png"}) std::ofstream(out + name) << "old";
    // The merge writes the mesh last, into a temporary beside it, once both PNGs are new.
    auto meshTemporary = [&]() -> std::uintmax_t {
        std::error_code ec;
        if (fs::file_size(out + "tiled_dunes_colour.png", ec) <= 3 || fs::file_size(out + "tiled_dunes_height.png", ec) <= 3)
            return 0;
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().extension() == ".tmp") return fs::file_size(e.path(), ec);
        return 0;
    };
    QuestionUI asking;
    bool asked = false;
    std::uintmax_t atQuestion = 0, afterWaiting = 0;
    asking.question = [&] {
        asked = true;
        // What the writer had under way when asked ends; then nothing more is written while the
        // dialog's timer runs on.
        QTest::qWait(500);
        atQuestion = meshTemporary();
        QTest::qWait(1500);
        afterWaiting = meshTemporary();
        return TX_IDNO;
    };
    asking.boxAnswers = {TX_IDYES};   // "Are you ready to perform a tiled build?"
    SetUIServices(&asking);
    bool cancelled = false, finished = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QDialog* dialog = StatusDialog();
        if (!dialog) return;
        if (!cancelled && meshTemporary() > (1u << 20)) {
            cancelled = true;
            ahead = 60000;
            QTest::mouseClick(dialog->findChild<QPushButton*>("id2"), Qt::LeftButton);
        } else if (Outcome(dialog) == "Build completed successfully.") {
            finished = cancelled;
            watch.stop();
            QTest::mouseClick(dialog->findChild<QPushButton*>("id1"), Qt::LeftButton);
        }
    });
    watch.start();
    main->ExecuteCommand(Cmd::TiledBuild);
    SetUIServices(&ui);
    runner.ticks = {};
    ASSERT_TRUE(asked) << "the merge never reached the mesh";
    EXPECT_GT(atQuestion, 0u);
    EXPECT_EQ(afterWaiting, atQuestion) << "the mesh was written on under the question";
    // No: the build went on to its end and wrote the mesh.
    EXPECT_TRUE(finished);
    EXPECT_GT(fs::file_size(out + "tiled_dunes_mesh.obj"), (1u << 20));
}

TEST_F(MainWindowTiledBuildTest, AMeshItsFormatCannotHoldIsRefusedBeforeTheFirstTileNamingItsDevice) {
    // Two outputs without names of their own: the failure tells them apart by their files.
    ASSERT_TRUE(AddMesh("Mesh Output", "output/dunes.obj", 0, {200, 160}));
    ASSERT_TRUE(AddMesh("Mesh Output", "output/dunes.lwo", 1, {200, 260}));
    doc->WorldForTest().GetActiveExtent().tiledData.tileResolution = 4097;   // 2 x 2 tiles: 8194 cells a side
    const std::string out = OutFolder();
    ui.boxAnswers = {TX_IDYES};
    ui.boxTexts.clear();
    bool shown = false;
    std::string outcome;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QDialog* dialog = StatusDialog();
        if (!dialog || Outcome(dialog).empty() || Outcome(dialog) == "Stopping the build...") return;
        shown = true;
        outcome = Outcome(dialog);
        watch.stop();
        QTest::mouseClick(dialog->findChild<QPushButton*>("id1"), Qt::LeftButton);
    });
    watch.start();
    const Clock::time_point start = Clock::now();
    main->ExecuteCommand(Cmd::TiledBuild);
    ASSERT_TRUE(shown);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "a tile was built";
    EXPECT_EQ(outcome, "Build refused before it started!");
    const std::string why = "output/dunes.lwo (Mesh Output): the merged output of 8194 x 8194 cells (2 x 2 tiles of 4097 x "
                            "4097 cells) cannot be written: a mesh of 8194 x 8194 points is too large for an LWO2 file, "
                            "which holds at most 16,777,215 points (a grid of at most 4095 x 4095 cells)";
    ASSERT_FALSE(ui.boxTexts.empty());
    EXPECT_NE(ui.boxTexts.back().find(why), std::string::npos) << ui.boxTexts.back();
    EXPECT_NE(LogText().find(why), std::string::npos) << LogText();
    EXPECT_FALSE(fs::exists(out + "dunes.obj"));
    EXPECT_FALSE(fs::exists(out + "dunes.lwo"));
}

} // namespace
} // namespace Tellurix
