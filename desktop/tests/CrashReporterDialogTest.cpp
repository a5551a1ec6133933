// The crash reporter's run with a display: the question box, then the result box, and the
// crash page opened only on Yes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "app/crash/CrashReport.h"
#include "desktop/CrashReporterUI.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/tests/AppTestSupport.h"
#include "gui/ExternalOpener.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// Takes the place of the real opener, so nothing is launched. Local paths and web addresses go
// into the same list, so an empty list proves that neither kind was opened.
class CrashPageRecorder : public ExternalOpener {
public:
    bool OpenLocal(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    bool OpenWeb(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// What one message box showed, copied out because the box itself is gone when the test checks it.
struct CrashBoxSeen {
    std::string title, text;
};

// Answers each box as it shows with the next button of `answers`, noting title and text; the
// first box is kept as a picture.
std::vector<CrashBoxSeen> RunReporterAnswering(const std::vector<QMessageBox::StandardButton>& answers,
                                               const std::string& scratch, const std::string& shot) {
    std::vector<CrashBoxSeen> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box is answered only once it is visible, so the picture is never taken of one still
        // being set up, and only while answers are left.
        if (!box || !box->isVisible() || seen.size() >= answers.size()) return;
        seen.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
        if (seen.size() == 1 && !shot.empty()) {
            box->grab().save(QString::fromStdString(desktoptest::ShotFolder() + shot), "PNG");
        }
        // The entry was added just above, so the first box has size 1 and takes answers[0], the
        // second takes answers[1].
        box->button(answers[seen.size() - 1])->click();
    });
    // Started before the reporter runs, because its boxes block and the timer fires from inside
    // their event loops.
    poll.start(20);
    const std::string report = scratch + "report.txt", backup = scratch + "backup.trd", docs = scratch + "docs/";
    fs::create_directories(docs);
    // The unnamed stream is closed at the end of the statement, so both files are complete before
    // the reporter is started.
    std::ofstream(report) << "Tellurix crash report\n";
    std::ofstream(backup) << "world";
    // Laid out like a real command line: five arguments and a closing null that the count leaves
    // out. The strings behind the pointers live until the function returns.
    const char* argv[] = {"Tellurix64", crash::kReporterSwitch, report.c_str(), backup.c_str(), docs.c_str(), nullptr};
    EXPECT_NE(crash::RunCrashReporter(5, argv, DesktopCrashReporterUI()), 0);
    return seen;
}

TEST(CrashReporterDialogTest, TheQuestionComesFirstAndOnlyYesOpensTheCrashPage) {
    desktoptest::TestApplication();
    apptest::ScratchFolder scratch("crashreporter");
    CrashPageRecorder recorder;
    SetExternalOpener(&recorder);

    std::vector<CrashBoxSeen> seen =
        RunReporterAnswering({QMessageBox::Yes, QMessageBox::Ok}, scratch.path, "crash_reporter_question.png");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, crash::kCrashTitle);
    EXPECT_EQ(seen[0].text, crash::kCrashQuestion);
    EXPECT_EQ(seen[1].title, crash::kCrashTitle);
    EXPECT_EQ(seen[1].text.rfind("Your crashfile and world backup files:\n\n" + scratch.path + "docs/Tellurix_crash_date", 0),
              0u)
        << seen[1].text;
    EXPECT_EQ(recorder.opened, (std::vector<std::string>{crash::kCrashPage}));

    // Cleared so that the second run, answered with No, is judged by its own calls alone.
    recorder.opened.clear();
    seen = RunReporterAnswering({QMessageBox::No, QMessageBox::Ok}, scratch.path, "");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, crash::kCrashQuestion);
    EXPECT_EQ(seen[1].text.rfind("Your crashfile and world backup files:", 0), 0u) << seen[1].text;
    EXPECT_TRUE(recorder.opened.empty());
    // The recorder is a local, so it is taken out before it goes out of scope.
    SetExternalOpener(nullptr);
}

} // namespace
} // namespace Tellurix
