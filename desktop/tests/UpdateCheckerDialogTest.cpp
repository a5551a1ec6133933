/*
 * Tests the update dialog in two ways: built directly, to read its controls in each state, and run
 * modally, to check what each way of closing it returns. Made-up records stand in for the
 * service's replies, and the fixture's fetch callback logs each channel asked for and can act as a
 * service that gives no answer. Message boxes go to a scripted UI, so a failed request leaves text
 * to compare. The fixture must install that UI and the application object before a dialog is made.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "desktop/dialogs/UpdateCheckerDialog.h"
#include "desktop/tests/DesktopTestApp.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"

namespace Tellurix {
namespace {

// A non-zero pass gives the up-to-date record (code 2049, version 2.3.7), and zero gives the
// announcement (code 2051, version 2.4.0). The notes use CR LF so that a test can see the dialog
// turn it into plain line feeds.
UpgradeCheckInfo UpdateDialogRecord(int pass, int channel) {
    UpgradeCheckInfo info;
    info.pass = pass;
    info.channel = channel;
    info.code = pass ? 2049 : 2051;
    info.latestVersion = pass ? "2.3.7" : "2.4.0";
    info.whatsNew = "Faster builds\r\nNew erosion device";
    info.where = "https://tellurix.example/upgrade";
    return info;
}

// Controls are found by object name, so id 1099 looks up "id1099". A miss is recorded as a failure
// but still returns null, and a caller that dereferences it at once will crash.
template <class W>
W* UpdateDialogControl(QWidget* dialog, int id) {
    W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

class UpdateCheckerDialogTest : public ::testing::Test {
protected:
    // Qt needs the application object before any widget is constructed, so it is made first.
    void SetUp() override {
        desktoptest::TestApplication();
        SetUIServices(&ui);
    }
    // The scripted UI is a member and dies with the fixture, so the global pointer to it is
    // cleared first.
    void TearDown() override { SetUIServices(nullptr); }
    // The callback holds this, so it must not outlive the fixture. It echoes the requested channel
    // in its record, which lets a test tell which request produced what is shown.
    UpdateCheck::ChannelFetch Fetch() {
        return [this](int channel, bool first, bool* answered) {
            asked.push_back(channel);
            EXPECT_FALSE(first);
            *answered = serviceAnswers;
            return serviceAnswers ? UpdateDialogRecord(1, channel) : UpgradeCheckInfo();
        };
    }
    ScriptedUI ui;
    std::vector<int> asked;
    bool serviceAnswers = true;
};

TEST_F(UpdateCheckerDialogTest, ShowsAnAnnouncementAndTheUpToDateState) {
    CUpdateCheckerDlg dialog(true, Fetch(), UpdateDialogRecord(0, 0));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "New Updates to Tellurix are available!");
    EXPECT_EQ(UpdateDialogControl<QLineEdit>(&dialog, 1099)->text(), "2.4.0");
    EXPECT_EQ(UpdateDialogControl<QLineEdit>(&dialog, 1098)->text(), "2.3.7");
    EXPECT_EQ(UpdateDialogControl<QPlainTextEdit>(&dialog, 1100)->toPlainText(), "Faster builds\nNew erosion device");
    QComboBox* channels = UpdateDialogControl<QComboBox>(&dialog, 1097);
    ASSERT_EQ(channels->count(), 2);
    EXPECT_EQ(channels->itemText(1), "Development (Beta)");
    EXPECT_EQ(channels->currentIndex(), 0);
    EXPECT_TRUE(UpdateDialogControl<QCheckBox>(&dialog, 1063)->isChecked());
    EXPECT_EQ(UpdateDialogControl<QPushButton>(&dialog, 1)->text(), "Learn More:\nUpgrade Center (web)");
    EXPECT_TRUE(UpdateDialogControl<QPushButton>(&dialog, 2)->isEnabled());
    desktoptest::SaveShot(&dialog, "update-announcement.png");
    EXPECT_TRUE(asked.empty());

    // A channel change asks again and shows what came back.
    channels->setCurrentIndex(1);
    // No event loop runs between the index change and this check, so the fetch happens inside
    // setCurrentIndex.
    EXPECT_EQ(asked, (std::vector<int>{1}));
    EXPECT_EQ(dialog.Info().channel, 1);
    EXPECT_EQ(dialog.windowTitle(), "You have the latest version of Tellurix!");
    EXPECT_EQ(UpdateDialogControl<QLineEdit>(&dialog, 1099)->text(), "You are up to date!");
    EXPECT_TRUE(UpdateDialogControl<QPlainTextEdit>(&dialog, 1100)->toPlainText().endsWith(
        "Tellurix website at:\n\n   https://tellurix.example/"));
    EXPECT_EQ(UpdateDialogControl<QPushButton>(&dialog, 1)->text(), "Ok!");
    EXPECT_FALSE(UpdateDialogControl<QPushButton>(&dialog, 2)->isEnabled());
    desktoptest::SaveShot(&dialog, "update-up-to-date.png");

    // One that gets no usable reply says so and keeps the record shown.
    serviceAnswers = false;
    channels->setCurrentIndex(0);
    // By now the combo box is back on index 1, yet only two requests are logged: undoing the
    // choice does not fetch again.
    EXPECT_EQ(asked, (std::vector<int>{1, 0}));
    EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{std::string("Tellurix|") + UpdateCheck::kConnectionMessage}));
    EXPECT_EQ(dialog.Info().channel, 1);
    EXPECT_EQ(channels->currentIndex(), 1);
    EXPECT_EQ(dialog.Info().pass, 1);
}

TEST_F(UpdateCheckerDialogTest, TheBoxTogglesAndEscapeCountsAsIgnore) {
    QtUpdateCheckDialog runner;
    const std::pair<const char*, int> endings[] = {{"escape", UpdateCheck::kDialogIgnore},
                                                   {"ok", UpdateCheck::kDialogOk},
                                                   {"ignore", UpdateCheck::kDialogIgnore},
                                                   {"close", UpdateCheck::kDialogIgnore}};
    for (const auto& [how, expected] : endings) {
        SCOPED_TRACE(how);
        // The copy lets the lambda capture the value, which C++17 does not allow for a structured
        // binding, and makes the comparisons below compare text and not pointers.
        const std::string ending = how;
        // Queued before Run, which blocks in the dialog's own loop. The timer fires inside that
        // loop, when the dialog is the active modal widget.
        QTimer::singleShot(0, [ending] {
            auto* dialog = dynamic_cast<CUpdateCheckerDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            UpdateDialogControl<QCheckBox>(dialog, 1063)->click();
            if (ending == "escape") QTest::keyClick(dialog, Qt::Key_Escape);
            else if (ending == "ok") UpdateDialogControl<QPushButton>(dialog, 1)->click();
            else if (ending == "ignore") UpdateDialogControl<QPushButton>(dialog, 2)->click();
            else dialog->close();
        });
        // Set back to true on each pass, so the false expected below can only come from this
        // pass's click. It holds for the ignoring endings too: the box counts however the dialog
        // closes.
        bool autoCheck = true;
        UpgradeCheckInfo info = UpdateDialogRecord(0, 0);
        EXPECT_EQ(runner.Run(autoCheck, info, Fetch()), expected);
        EXPECT_FALSE(autoCheck);
        EXPECT_EQ(info.code, 2051);
    }
}

} // namespace
} // namespace Tellurix
