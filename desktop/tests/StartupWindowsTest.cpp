// The first-run wizard (alone and in start-up), the splash, the about box, the system
// information dialog and the application's own commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "desktop/ApplicationCommands.h"
#include "desktop/AppPictures.h"
#include "desktop/QtAppWindow.h"
#include "desktop/QtUIServices.h"
#include "desktop/SplashWindow.h"
#include "desktop/dialogs/AboutDialog.h"
#include "desktop/dialogs/FirstRunWizard.h"
#include "desktop/dialogs/SystemInfoDialog.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/frame/CommandIds.h"
#include "app/prefs/Preferences.h"
#include "app/tests/AppTestSupport.h"
#include "app/userfolder/UserFolder.h"
#include "core/packet/HField.h"
#include "core/packet/Packets.h"
#include "gui/ExternalOpener.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// Controls are found by object name, so id 1021 is looked up as "id1021" among the children of the
// given parent. A missing control is recorded as a failure but the test goes on and null is
// returned, so a caller that uses the result at once relies on the control being there.
template <class W>
W* StartupControl(QWidget* parent, int id) {
    W* w = parent->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Runs `drive` on the wizard once its modal loop runs.
void DriveFirstRunSheet(std::function<void(CFirstRunSheet*)> drive) {
    // A zero timer cannot fire until events are handled, so this is queued before the blocking
    // call and runs inside the wizard's own loop. The lambda copies `drive` because this function
    // has returned by then; whatever `drive` itself captures by reference must live until the
    // wizard closes.
    QTimer::singleShot(0, [drive] {
        auto* sheet = dynamic_cast<CFirstRunSheet*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves the lambda and not the test, and the wizard is then not driven at
        // all.
        ASSERT_NE(sheet, nullptr);
        drive(sheet);
    });
}

// Gives an empty string for a missing field, so the caller's comparison fails instead of
// dereferencing null.
QString PageField(QWizardPage* page, int id) {
    QLineEdit* field = StartupControl<QLineEdit>(page, id);
    return field ? field->text() : QString();
}

// The wizard over the build's program folder, the user's folders in a scratch folder.
class FirstRunWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::TestApplication();
        SetGlobalAccess(&host);
        host.appImpl.SetLogStream(std::tmpfile());
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, apptest::BinFolder());
        // Both folders point at the build's output; what the wizard creates goes to the two
        // scratch folders set in `ctx` below.
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, apptest::BinFolder());
        ctx.app = &host.appImpl;
        ctx.appDataFolder = scratch.path + "appdata/";
        ctx.personalDocumentsFolder = scratch.path + "home/Documents/";
        // Only the parents are made here. UserDir() and DocsDir() lie below them, so if either
        // exists later, the wizard run created it.
        fs::create_directories(ctx.appDataFolder);
        fs::create_directories(ctx.personalDocumentsFolder);
        ctx.showMessage = [this](const std::string& text) { messages.push_back(text); };
        // Choosing a folder in the wizard changes the current folder of the whole process, so it
        // is remembered here and put back in TearDown.
        startFolder = fs::current_path();
    }
    void TearDown() override {
        // Leaves the scratch folder before the `scratch` member is destroyed, and keeps a changed
        // current folder from reaching the next test.
        fs::current_path(startFolder);
        SetGlobalAccess(nullptr);
    }
    std::string UserDir() const { return ctx.appDataFolder + UserFolder::kUserFolderName + "/"; }
    std::string DocsDir() const { return ctx.personalDocumentsFolder + UserFolder::kDocumentsFolderName + "/"; }
    // The memory size is given in bytes: 3000 * 1048576 = 3145728000, which the settings page
    // shows as "3000 MB". The call blocks until the wizard closes, so a driver has to be queued
    // before it.
    int Run() { return UserFolder::RunFirstRunWizard(ctx, wizard, prefs, 3000ull * 1048576ull); }

    // Declared first and so destroyed last, after the members that were given paths inside it.
    apptest::ScratchFolder scratch{"firstrun"};
    HostGlobalAccess host;
    UserFolder::Context ctx;
    Preferences prefs{PreferenceEnvironment{6, false}};
    QtFirstRunWizard wizard;
    std::vector<std::string> messages;
    fs::path startFolder;
};

TEST_F(FirstRunWizardTest, FinishWithTheBoxSetMakesBothFolders) {
    // Set before the run so that the settings page has a known value to show, "256 pixels".
    prefs.previewSize = 256;
    DriveFirstRunSheet([this](CFirstRunSheet* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "Welcome to Tellurix!");
        EXPECT_FALSE(sheet->pixmap(QWizard::WatermarkPixmap).isNull());
        CFirstRun1* docs = sheet->DocumentsPage();
        ASSERT_EQ(sheet->currentPage(), docs);
        EXPECT_EQ(docs->title(), "Tellurix Setup");
        EXPECT_EQ(docs->subTitle(), "Document paths");
        // Id 1021 is used on both pages. The search starts at the page and not at the sheet, so
        // each lookup finds its own field.
        EXPECT_EQ(PageField(docs, 1021).toStdString(), DocsDir());
        EXPECT_TRUE(StartupControl<QLineEdit>(docs, 1021)->isReadOnly());
        EXPECT_TRUE(StartupControl<QCheckBox>(docs, 1063)->isChecked());
        EXPECT_TRUE(sheet->button(QWizard::NextButton)->isVisible());
        EXPECT_FALSE(sheet->button(QWizard::FinishButton)->isVisible());
        // Taken before next(), while the documents page is still the current one.
        desktoptest::SaveShot(sheet, "first-run-documents.png");
        sheet->next();
        CFirstRun2* settings = sheet->SettingsPage();
        ASSERT_EQ(sheet->currentPage(), settings);
        EXPECT_EQ(settings->subTitle(), "Autodetect machine settings");
        EXPECT_EQ(PageField(settings, 1021), "6");
        EXPECT_EQ(PageField(settings, 1022), "3000 MB");
        EXPECT_EQ(PageField(settings, 1023), "1024 kTri");
        EXPECT_EQ(PageField(settings, 1024), "256 pixels");
        // Fields that take no typing look it: the window's colour, no text cursor.
        for (int id : {1021, 1022, 1023, 1024}) {
            QLineEdit* field = StartupControl<QLineEdit>(settings, id);
            EXPECT_TRUE(field->isReadOnly()) << id;
            EXPECT_EQ(field->palette().color(QPalette::Base), field->palette().color(QPalette::Window)) << id;
            EXPECT_EQ(field->cursor().shape(), Qt::ArrowCursor) << id;
        }
        EXPECT_TRUE(sheet->button(QWizard::BackButton)->isEnabled());
        EXPECT_TRUE(sheet->button(QWizard::FinishButton)->isVisible());
        desktoptest::SaveShot(sheet, "first-run-settings.png");
        // Ends the modal loop, which lets Run() return and the checks on the made folders begin.
        sheet->button(QWizard::FinishButton)->click();
    });
    EXPECT_EQ(Run(), UserFolder::kWizardFinish);
    EXPECT_TRUE(fs::is_directory(UserDir() + "temp"));
    EXPECT_TRUE(fs::is_regular_file(UserDir() + "world.ini"));
    for (const char* entry : {"Examples", "Macros", "Presets"}) EXPECT_TRUE(fs::is_directory(DocsDir() + entry)) << entry;
    EXPECT_TRUE(fs::is_regular_file(DocsDir() + "startup.trd"));
    EXPECT_FALSE(fs::is_empty(DocsDir() + "Examples"));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(FirstRunWizardTest, FinishWithTheBoxClearedMakesOnlyTheUserFolder) {
    DriveFirstRunSheet([](CFirstRunSheet* sheet) {
        // The box starts checked, so one click clears it; CreateDocuments() then has to report the
        // new state before the page is left.
        StartupControl<QCheckBox>(sheet->DocumentsPage(), 1063)->click();
        EXPECT_FALSE(sheet->DocumentsPage()->CreateDocuments());
        sheet->next();
        sheet->button(QWizard::FinishButton)->click();
    });
    EXPECT_EQ(Run(), UserFolder::kWizardFinish);
    EXPECT_TRUE(fs::is_regular_file(UserDir() + "world.ini"));
    EXPECT_FALSE(fs::exists(DocsDir()));
}

// A chosen parent becomes the current folder and the path's parent; Cancel in the browser
// changes nothing; coming back to the page resets the path; Cancel makes nothing.
TEST_F(FirstRunWizardTest, BrowsingGoingBackAndCancel) {
    const std::string parent = scratch.path + "elsewhere";
    fs::create_directories(parent);
    // One answer for each click on the browse button: the empty string stands for a cancelled
    // browser, the second is the chosen parent.
    std::vector<QString> answers{QString(), QString::fromStdString(parent)};
    // Replaces the folder browser, so no second dialog opens. Each call uses up one answer; a
    // third call would find the list empty, and the check after the run shows that both were
    // taken.
    wizard.chooseParentFolder = [&answers](QWidget*, const QString& title) {
        EXPECT_EQ(title, CFirstRun1::kBrowseTitle);
        QString next = answers.front();
        answers.erase(answers.begin());
        return next;
    };
    DriveFirstRunSheet([&](CFirstRunSheet* sheet) {
        CFirstRun1* docs = sheet->DocumentsPage();
        QPushButton* browse = StartupControl<QPushButton>(docs, 1016);
        browse->click();   // cancelled
        EXPECT_EQ(PageField(docs, 1021).toStdString(), DocsDir());
        browse->click();
        // The chosen parent has no trailing slash; the page adds the separator, the folder name
        // and a closing slash.
        EXPECT_EQ(PageField(docs, 1021).toStdString(), parent + "/Tellurix Documents/");
        EXPECT_EQ(fs::current_path(), fs::path(parent));
        sheet->next();
        sheet->back();
        EXPECT_EQ(PageField(docs, 1021).toStdString(), DocsDir());
        // Ends the wizard with a result other than kWizardFinish, after a parent had been chosen,
        // so the checks below also cover a choice that was made and then dropped.
        sheet->reject();
    });
    EXPECT_NE(Run(), UserFolder::kWizardFinish);
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(fs::exists(UserDir()));
    EXPECT_FALSE(fs::exists(DocsDir()));
}

// A window start in a program folder of its own; the user's folders are in a scratch folder.
class StartupWindowsStartTest : public ::testing::Test {
protected:
    // Builds a small program folder: single files are copied, the larger folders are linked to the
    // build's, and world.ini is written anew with changed settings so that the build's own file
    // stays as it is.
    void SetUp() override {
        desktoptest::TestApplication();
        const std::string bin = apptest::BinFolder();
        fs::create_directories(program() + "resources");
        fs::copy_file(bin + "resources/colors.tga", program() + "resources/colors.tga");
        fs::create_directories(program() + "plugins");
        fs::create_directory_symlink(bin + "plugins/devices", program() + "plugins/devices");
        fs::copy_file(bin + "startup.trd", program() + "startup.trd");
        fs::create_directory_symlink(bin + "Examples", program() + "Examples");
        std::ifstream shipped(bin + "world.ini");
        std::stringstream ini;
        for (std::string line; std::getline(shipped, line);) {
            // rfind with position 0 tests for a prefix, so the key must start the line:
            // "System_thread_max=8" becomes "System_thread_max=2", while a line with text before
            // the key is kept. A key that the shipped file lacks is not added.
            if (line.rfind("Upgrade_check=", 0) == 0) line = "Upgrade_check=0";
            if (line.rfind("System_thread_max=", 0) == 0) line = "System_thread_max=2";
            ini << line << "\n";
        }
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before start-up reads it.
        std::ofstream(program() + "world.ini") << ini.str();
        options.programFolder = program();
        options.appDataFolder = scratch.path + "appdata/";
        fs::create_directories(options.appDataFolder);
        fs::create_directories(scratch.path + "run");
        options.runtimeFolder = scratch.path + "run/";
        ::setenv("XDG_DOCUMENTS_DIR", (scratch.path + "home").c_str(), 1);
        fs::create_directories(scratch.path + "home");
        // `ui` takes the message boxes, so a failed start can print its text instead of waiting
        // for a click. The global pointer refers to a member of this fixture and is cleared in
        // TearDown.
        SetUIServices(&ui);
        startFolder = fs::current_path();
    }
    void TearDown() override {
        ::unsetenv("XDG_DOCUMENTS_DIR");
        SetUIServices(nullptr);
        fs::current_path(startFolder);
    }
    std::string program() const { return scratch.path + "program/"; }
    std::string userFolder() const { return options.appDataFolder + UserFolder::kUserFolderName + "/"; }

    apptest::ScratchFolder scratch{"startwindows"};
    StartupOptions options;
    ScriptedUI ui;
    fs::path startFolder;
};

TEST_F(StartupWindowsStartTest, CancellingTheWizardEndsStartUpWithNothingMade) {
    // The window is built from the application's hooks, so `app` is declared first and outlives
    // it.
    CTellurixApp app;
    QtAppWindow window(app.Hooks());
    bool asked = false;
    DriveFirstRunSheet([&](CFirstRunSheet* sheet) {
        // Without this flag, a start that failed before reaching the wizard would also return
        // false and leave no folders, and the test would pass for the wrong reason.
        asked = true;
        sheet->button(QWizard::CancelButton)->click();
    });
    std::vector<const char*> argv{"Tellurix64"};
    EXPECT_FALSE(app.InitInstance(1, argv.data(), window, options));
    EXPECT_TRUE(asked);
    // Cancelling stops the start but is not an error, hence exit code 0 beside the false result.
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_FALSE(fs::exists(userFolder()));
    EXPECT_FALSE(fs::exists(scratch.path + "home/Tellurix Documents"));
    EXPECT_EQ(window.Splash().Window(), nullptr);
    app.ExitInstance();
}

// Finish on a first start: the folders are made, the splash stays up its 500 ms while the
// start goes on, and ends once although start-up ends it twice.
TEST_F(StartupWindowsStartTest, AFirstStartRunsTheWizardAndTheSplashStaysItsTime) {
    CTellurixApp app;
    QtAppWindow window(app.Hooks());
    DriveFirstRunSheet([](CFirstRunSheet* sheet) {
        sheet->next();
        sheet->button(QWizard::FinishButton)->click();
    });
    // A QPointer turns null when its window is deleted, so holding the splash here cannot leave a
    // dangling pointer.
    QPointer<CSplashWnd> seen;
    QTimer watch;
    // At 5 ms there can be about 100 ticks in the splash's 500 ms, enough to catch the window
    // while it is up. The timer fires only when start-up handles events.
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!seen && window.Splash().Window()) seen = window.Splash().Window();
    });
    watch.start();
    std::vector<const char*> argv{"Tellurix64"};
    // The first message box text explains a failure; the empty check guards front() when no box
    // was shown.
    ASSERT_TRUE(app.InitInstance(1, argv.data(), window, options)) << (ui.boxTexts.empty() ? "" : ui.boxTexts.front());
    watch.stop();
    EXPECT_TRUE(app.IsFirstStart());
    EXPECT_TRUE(fs::is_regular_file(userFolder() + "world.ini"));
    EXPECT_TRUE(fs::is_directory(userFolder() + "temp"));
    EXPECT_TRUE(fs::is_regular_file(scratch.path + "home/Tellurix Documents/startup.trd"));
    // The wait handled the splash's events: the timer above ran while it lasted.
    EXPECT_TRUE(seen);
    EXPECT_GE(window.Splash().LastShownFor().count(), 500);
    EXPECT_EQ(window.Splash().Window(), nullptr);
    // The splash has already been ended during start-up, so another End() has nothing to close and
    // returns false.
    EXPECT_FALSE(window.Splash().End(nullptr));
    // The check-now command reaches the application (not run: it would ask the real service).
    EXPECT_EQ(window.MainWindow()->CommandStateOf(Cmd::CheckForUpdates), CommandState{});
    EXPECT_TRUE(window.MainWindow()->ApplicationCommands().Handles(Cmd::CheckForUpdates));
    app.ExitInstance();
}

TEST(StartupSplash, IgnoresCloseRequestsFollowsADragAndEndsOnce) {
    desktoptest::TestApplication();
    SplashScreen splash;
    splash.Start();
    // Held weakly because the window deletes itself after End(); the later check that this is null
    // proves the deletion.
    QPointer<CSplashWnd> window = splash.Window();
    ASSERT_TRUE(window);
    // A window system may show a window some time after it is asked to, so the test waits before
    // reading its position and dragging it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), AppPicture(kProductPicture).size());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window->transparent);
    EXPECT_FALSE(window->dropShadow);
    desktoptest::SaveShot(window, "splash.png");

    // close() returns false when the widget refuses the close event. Only End() takes the splash
    // down.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());

    // The drag is sent as events made by hand: press at (20, 20) inside the window, then move by
    // (30, 15). The window has to shift by the same (30, 15).
    const QPoint start = window->pos();
    const QPoint grip(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(grip), QPointF(window->mapToGlobal(grip)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    // Worked out before the move event, while the window is still at its old place. Mapping the
    // same point afterwards would add the shift a second time.
    const QPoint to = window->mapToGlobal(grip) + QPoint(30, 15);
    // A move event has no button that caused it, so the first argument is NoButton and the held
    // left button appears in the second.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 15)), QPointF(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    // The local position is `grip` again: the window has followed the pointer by (30, 15), so the
    // pointer is over the same spot of it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(grip), QPointF(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    EXPECT_EQ(window->pos(), start + QPoint(30, 15));

    QWidget main;
    main.show();
    // The first call closes the splash and returns true; the second finds none and returns false,
    // which lets start-up call End() more than once.
    EXPECT_TRUE(splash.End(&main));
    EXPECT_FALSE(splash.End(&main));
    QTest::qWait(10);   // the closed splash deletes itself
    EXPECT_FALSE(window);

    // Without a picture the window has no size and shows nothing.
    splash.Start(QPixmap());
    // The same SplashScreen can be started again after it ended, and End() also accepts null in
    // place of a main window.
    ASSERT_TRUE(splash.Window());
    EXPECT_EQ(splash.Window()->size(), QSize(0, 0));
    EXPECT_TRUE(splash.End(nullptr));
}

// Stands in for the system's opener: nothing is launched, and local paths and web addresses go
// into one list, so their order across both kinds can be checked.
class StartupOpenerRecorder : public ExternalOpener {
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

class ApplicationCommandsTest : public desktoptest::MainFrameFixture<QtUIServices> {
protected:
    void BeforeFrame() override { SetExternalOpener(&opener); }
    // 4 << 30 is 4294967296 bytes; divided by 1024 this gives the "4194304 KB" expected in the
    // system information report.
    void BeforeShow() override { AddApplicationCommands(*frame, 4ull << 30); }
    // The global opener points at this fixture's member, so it has to be taken back before the
    // fixture goes.
    void BeforeFrameGoes() override { SetExternalOpener(nullptr); }
    StartupOpenerRecorder opener;
};

TEST_F(ApplicationCommandsTest, TheAboutBoxShowsThePictureAndTheVersion) {
    bool shown = false;
    // The about box blocks ExecuteCommand, so its checks are queued first and run from the
    // dialog's loop. `shown` tells a box that was really inspected from a command that returned
    // without opening one.
    QTimer::singleShot(0, [&] {
        auto* about = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        shown = true;
        QLabel* text = StartupControl<QLabel>(about, 1020);
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->text().contains("Tellurix 2.3.7")) << text->text().toStdString();
        desktoptest::SaveShot(about, "about-box.png");
        // Button 1 closes the box, and with that ExecuteCommand can return.
        StartupControl<QPushButton>(about, 1)->click();
    });
    EXPECT_TRUE(frame->ExecuteCommand(Cmd::AppAbout));
    EXPECT_TRUE(shown);
}

TEST_F(ApplicationCommandsTest, PagesOpenAndProgramFilesOnlyWhenTheyExist) {
    const std::string program = scratch.path + "program/";
    fs::create_directories(program + "help");
    // Points the program folder at an empty scratch copy, so the test decides which of the help
    // files exist.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, program);
    // With the files absent the commands still count as handled and return true; the empty list
    // shows that nothing was passed to the opener.
    for (int id : {Cmd::UserGuide, Cmd::DeviceReference}) EXPECT_TRUE(frame->ExecuteCommand(id));
    EXPECT_TRUE(opener.opened.empty());
    std::ofstream(program + "TX2 User Guide.pdf") << "%PDF";
    std::ofstream(program + "help/DeviceRef.html") << "<html/>";
    for (int id : {Cmd::UserGuide, Cmd::DeviceReference, Cmd::PluginsPage, Cmd::MacrosPage, Cmd::ForumPage, Cmd::WebSite})
        EXPECT_TRUE(frame->ExecuteCommand(id)) << id;
    // Comparing whole lists also fixes the order and the number of calls: two local paths, then
    // four web addresses, one for each command run.
    EXPECT_EQ(opener.opened, (std::vector<std::string>{program + "TX2 User Guide.pdf", program + "help/DeviceRef.html",
                                                        AppPages::kPlugins, AppPages::kMacros, AppPages::kForum,
                                                        AppPages::kWebSite}));
    for (const char* page : {AppPages::kPlugins, AppPages::kMacros, AppPages::kForum, AppPages::kWebSite})
        EXPECT_EQ(std::string(page).rfind("https://", 0), 0u) << page;
}

QTreeWidget* SysInfoList(QWidget* dialog, int id) { return StartupControl<QTreeWidget>(dialog, id); }

// Reads the second column of the report list. topLevelItem() gives null for a row outside the
// list, so the row must be below the ten that the test checks first.
QString SysInfoValue(QWidget* dialog, int row) { return SysInfoList(dialog, 1080)->topLevelItem(row)->text(1); }

TEST_F(ApplicationCommandsTest, SystemInformationOpensAgainEachTimeAndRefreshes) {
    // The reference keeps this packet alive to the end of the test, so the packet count is at
    // least 1 and there is a small packet for the list to hide.
    ScalarPacketRef small = ScalarPacket::Create();
    small->SetTag("Small");
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::SystemInfo));
    // The second command returns while the first dialog is still open, as the dialogs are not
    // modal; each command makes a new one.
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::SystemInfo));
    QList<CSysInfoDlg*> dialogs = frame->findChildren<CSysInfoDlg*>();
    // Must hold before the list is indexed below, hence ASSERT and not EXPECT.
    ASSERT_EQ(dialogs.size(), 2);
    QPointer<CSysInfoDlg> first = dialogs[0];
    QPointer<CSysInfoDlg> second = dialogs[1];
    for (CSysInfoDlg* d : dialogs) {
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->isModal());
    }
    QTreeWidget* report = SysInfoList(first, 1080);
    ASSERT_EQ(report->topLevelItemCount(), 10);
    EXPECT_EQ(report->headerItem()->text(0), "Report");
    EXPECT_EQ(report->columnWidth(0), 160);
    EXPECT_EQ(report->topLevelItem(1)->text(0), "Thread Pool Size");
    EXPECT_EQ(SysInfoValue(first, 1), "2");
    EXPECT_EQ(SysInfoValue(first, 4), "4194304 KB");
    // Other packets may be alive as well, so the count at opening is kept as a base and later
    // checks compare against it.
    const int packetsAtOpen = SysInfoValue(first, 6).toInt();
    EXPECT_GE(packetsAtOpen, 1);
    QTreeWidget* packets = SysInfoList(first, 1081);
    EXPECT_EQ(packets->columnCount(), 6);
    EXPECT_EQ(packets->headerItem()->text(5), "Pagable");
    EXPECT_EQ(packets->columnWidth(0), 196);
    EXPECT_EQ(packets->topLevelItemCount(), 0);   // only small packets are alive

    WorldArea area;
    area.SetExtents(0, 0, 1, 1);
    // 1024 * 512 = 524288 samples; the expected "2048KB" is 2097152 bytes, which is 4 bytes a
    // sample.
    area.SetSize(1024, 512);
    HFieldRef large = HField::CreateWithArea(area);
    large->SetTag("Large");
    // Button 2 refreshes this dialog alone. The large packet now appears in the list while "Small"
    // stays hidden, so there is exactly one row although the total counts both.
    StartupControl<QPushButton>(first, 2)->click();
    ASSERT_EQ(packets->topLevelItemCount(), 1);
    EXPECT_EQ(packets->topLevelItem(0)->text(0), "Data: Large");
    EXPECT_EQ(packets->topLevelItem(0)->text(3), "2048KB");
    EXPECT_EQ(SysInfoValue(first, 6).toInt(), packetsAtOpen + 1);
    EXPECT_EQ(SysInfoValue(second, 6).toInt(), packetsAtOpen);   // the other one was not refreshed

    // The box starts set, so this click stops hiding small packets. The list is refilled at once,
    // with no refresh in between, and now has as many rows as the report's packet total.
    StartupControl<QCheckBox>(first, 1063)->click();
    EXPECT_FALSE(first->HidesSmallPackets());
    EXPECT_EQ(packets->topLevelItemCount(), SysInfoValue(first, 6).toInt());
    desktoptest::SaveShot(first, "system-information.png");

    // Closing deletes the dialog once events are handled, which the short wait allows. `report`
    // and `packets` belong to it and must not be used from here on.
    StartupControl<QPushButton>(first, 1)->click();
    QTest::qWait(10);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    // Closing the window directly has to delete the dialog just as its button does.
    second->close();
    QTest::qWait(10);
    EXPECT_FALSE(second);
}

} // namespace
} // namespace Tellurix
