/*
 * Checks three things about the Qt side of the program: how message box flags become buttons,
 * icons and answers, how exceptions thrown inside the event loop end as reports, and how C library
 * numbers read under a comma locale. Each test calls TestApplication() before it touches Qt, since
 * the process has a single application object. A modal box blocks its caller, so the box test
 * queues its answer before opening the box. The event loop tests put a ScriptedUI in place
 * instead, which records the report texts for SawReport to search.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

#include "desktop/QtAppWindow.h"
#include "desktop/QtUIServices.h"
#include "desktop/tests/DesktopTestApp.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {
namespace {

using desktoptest::TestApplication;

// One row of the table: the flags passed in, what the box must then show, the button to press and
// the answer that must come back.
struct BoxFlagCase {
    unsigned flags;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton press;   // NoButton: Escape
    int answer;
};

// Presses `press` (or Escape) on the box that opens next and notes what it showed.
void AnswerNextUIBox(QMessageBox::StandardButton press, QMessageBox::StandardButtons& shown,
                     QMessageBox::StandardButton& shownDefault, QMessageBox::Icon& shownIcon, QString& title) {
    // The zero timer fires only once an event loop runs, here the box's own, so this must be
    // called before the box opens. The outputs are captured by reference and must outlive the box;
    // `press` is copied because the parameter is gone by then.
    QTimer::singleShot(0, [&, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown = box->standardButtons();
        // defaultButton() gives a button object or null, so it is mapped back to the enum value
        // the table holds.
        shownDefault = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        shownIcon = box->icon();
        title = box->windowTitle();
        // Escape presses the box's escape button: Cancel where there is one, and the single OK
        // button of a plain box, which is why that row expects TX_IDOK.
        if (press == QMessageBox::NoButton) QTest::keyClick(box, Qt::Key_Escape);
        else box->button(press)->click();
    });
}

TEST(DesktopUI, MessageBoxFlagsGiveTheirButtonsAndAnswers) {
    TestApplication();
    using B = QMessageBox;
    // Several rows press a button other than the default, so an answer taken from the default
    // would be noticed: TX_MB_YESNO with TX_MB_DEFBUTTON2 shows No as default, yet pressing Yes
    // must give TX_IDYES.
    const BoxFlagCase cases[] = {
        {TX_MB_OK, B::Ok, B::Ok, B::NoIcon, B::Ok, TX_IDOK},
        {TX_MB_OK | TX_MB_ICONERROR, B::Ok, B::Ok, B::Critical, B::NoButton, TX_IDOK},
        {TX_MB_OKCANCEL, B::Ok | B::Cancel, B::Ok, B::NoIcon, B::Ok, TX_IDOK},
        {TX_MB_OKCANCEL | TX_MB_ICONWARNING, B::Ok | B::Cancel, B::Ok, B::Warning, B::NoButton, TX_IDCANCEL},
        {TX_MB_YESNO | TX_MB_ICONQUESTION, B::Yes | B::No, B::Yes, B::Question, B::No, TX_IDNO},
        {TX_MB_YESNO | TX_MB_DEFBUTTON2, B::Yes | B::No, B::No, B::NoIcon, B::Yes, TX_IDYES},
        {TX_MB_YESNOCANCEL | TX_MB_ICONINFORMATION, B::Yes | B::No | B::Cancel, B::Yes, B::Information, B::Cancel,
         TX_IDCANCEL},
        {TX_MB_YESNOCANCEL | TX_MB_DEFBUTTON3, B::Yes | B::No | B::Cancel, B::Cancel, B::NoIcon, B::NoButton,
         TX_IDCANCEL},
        {TX_MB_RETRYCANCEL, B::Retry | B::Cancel, B::Retry, B::NoIcon, B::Retry, TX_IDRETRY},
        {TX_MB_RETRYCANCEL | TX_MB_DEFBUTTON2, B::Retry | B::Cancel, B::Cancel, B::NoIcon, B::Cancel, TX_IDCANCEL},
        // A third default on a two-button box falls back to the first.
        {TX_MB_OKCANCEL | TX_MB_DEFBUTTON3, B::Ok | B::Cancel, B::Ok, B::NoIcon, B::Ok, TX_IDOK},
    };
    QtUIServices ui;
    for (const BoxFlagCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        QMessageBox::StandardButtons shown;
        QMessageBox::StandardButton shownDefault = QMessageBox::NoButton;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QString title;
        AnswerNextUIBox(c.press, shown, shownDefault, shownIcon, title);
        // Blocks until the queued press closes the box, so the captured values are ready for the
        // checks below.
        EXPECT_EQ(ui.ShowMessageBox("Text", nullptr, c.flags), c.answer);
        EXPECT_EQ(shown, c.buttons);
        EXPECT_EQ(shownDefault, c.defaultButton);
        EXPECT_EQ(shownIcon, c.icon);
        // The null caption passed above must come out as the program's name.
        EXPECT_EQ(title, "Tellurix");
    }
}

// Counts the boxes the exception reports show, answering each at once.
class EventLoopBoundaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        SetUIServices(&ui);
    }
    // `ui` is a member of the fixture, so the global pointer to it is cleared before the fixture
    // is destroyed.
    void TearDown() override { SetUIServices(nullptr); }
    // Looks for a part of any recorded text, so neither the order nor the number of reports
    // matters.
    bool SawReport(const std::string& part) const {
        for (const std::string& text : ui.boxTexts)
            if (text.find(part) != std::string::npos) return true;
        return false;
    }
    ScriptedUI ui;
};

TEST_F(EventLoopBoundaryTest, ThrowingQueuedCallsTimersAndIdleWorkLeaveTheLoopRunning) {
    int after = 0;
    // Queued, so the throw happens inside loop.exec() and not here. Calls posted to one object run
    // in order, so the next one counts only if the loop survived this one.
    QMetaObject::invokeMethod(qApp, [] { throw std::runtime_error("queued call failed"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [&] { ++after; }, Qt::QueuedConnection);
    QTimer throwing;
    throwing.setSingleShot(true);
    QObject::connect(&throwing, &QTimer::timeout, [] { throw std::logic_error("timer failed"); });
    throwing.start(10);

    // The idle pass of the window steps, with a callback that throws once.
    HostGlobalAccess host;
    CTellurixDoc* noDocument = nullptr;
    MainThreadHooks hooks(host.appImpl, noDocument);
    int idleKey = 0;
    bool idleThrown = false;
    hooks.idleCallbacks.Add(&idleKey, [&](void*) {
        // Later idle passes return here, so the failure is raised once however often the callback
        // runs.
        if (idleThrown) return;
        idleThrown = true;
        throw std::runtime_error("idle callback failed");
    });
    QtAppWindow window(hooks);
    window.StartRunFunctionTimer(hooks);
    EXPECT_TRUE(window.TimerActive());

    QEventLoop loop;
    // Ends the loop after 300 ms, which leaves time for the 10 ms timer and the idle callback to
    // throw first.
    QTimer::singleShot(300, &loop, [&] {
        ++after;
        loop.quit();
    });
    loop.exec();
    window.StopRunFunctionTimer();

    // One count from the queued call behind the throwing one, one from the closing timer.
    EXPECT_EQ(after, 2);
    EXPECT_TRUE(SawReport("Tellurix|An error occurred in an event handler: ") && SawReport("queued call failed"));
    EXPECT_TRUE(SawReport("timer failed"));
    EXPECT_TRUE(SawReport("An error occurred in idle processing: ") && SawReport("idle callback failed"));
}

TEST(DesktopLocale, CLibraryNumbersStayWithAPointUnderACommaLocale) {
    // Only tests whether the locale is installed; without it the application object could not have
    // been made under a decimal comma and the checks would prove nothing.
    locale_t comma = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    if (!comma) GTEST_SKIP() << "no de_DE.UTF-8 locale (tools/setup.sh makes it)";
    ::freelocale(comma);
    TestApplication();
    // The application object was made under the comma locale, and Qt's own locale is that one.
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    char text[32];
    // With LC_NUMERIC set to the German locale this would print "0,5".
    std::snprintf(text, sizeof text, "%g", 0.5);
    EXPECT_STREQ(text, "0.5");
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    float parsed = 0;
    // Under a comma locale sscanf would still return 1, having read just the "0", so the parsed
    // value is compared as well.
    EXPECT_EQ(std::sscanf("0.5", "%f", &parsed), 1);
    EXPECT_EQ(parsed, 0.5f);
}

} // namespace
} // namespace Tellurix
