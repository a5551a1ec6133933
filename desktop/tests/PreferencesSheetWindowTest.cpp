// The preferences and project settings sheets opened from the main frame's commands: pages by
// id, the thread sliders' coupling, the paths page's folder check and its read-back, the file
// written on OK, and a picture of each page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/QtUIServices.h"
#include "desktop/dialogs/PreferencesSheet.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/frame/CommandIds.h"
#include "app/userfolder/UserFolder.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/ExternalOpener.h"
#include "gui/widgettests/WidgetTestSupport.h"

using namespace Tellurix;

namespace {

// Drives the modal settings sheets from inside their own event loop and then checks what they left
// in the document. A test hands WithSheet two callbacks: one opens the sheet, the other works its
// controls while it is up. PrefsControl finds those controls on the current tab, so a test selects
// the tab before it asks for a control. Assertions inside the callback watch the live sheet, and
// those after WithSheet watch doc->prefs, the world or the written file. Message boxes and opened
// folders are recorded, so the tests can compare them as lists.
class PreferencesSheetWindowTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    void BeforeFrame() override {
        // The paths test reads the ini file back from under this same scratch path, so what OK
        // writes must land here.
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, scratch.path);
        // The ull suffix makes the shift 64 bits wide: 16 << 30 is 17,179,869,184, too large for a
        // 32-bit int.
        doc->SetPreferenceHost(&host, 16ull << 30);
        // These two values give the first label checked, "6 / 8", and leave room to push the build
        // threads down by lowering the system threads.
        doc->prefs.systemThreadMax = 8;
        doc->prefs.buildThreadMax = 6;
        SetExternalOpener(&opener);
    }
    // The opener is a member of this fixture, so the global pointer to it has to be cleared before
    // the fixture is destroyed.
    void BeforeFrameGoes() override { SetExternalOpener(nullptr); }

    // Runs `step` on the sheet once it is shown modally by `open`.
    void WithSheet(const std::function<void()>& open, const std::function<void(CPropertySheetTX&)>& step) {
        bool ran = false;
        // Queued before open() is called, because open() does not return until the sheet closes;
        // the timer then fires within the sheet's modal loop.
        QTimer::singleShot(0, [&] {
            auto* sheet = dynamic_cast<CPropertySheetTX*>(QApplication::activeModalWidget());
            // With no sheet on top, `ran` stays false and the check after open() reports it.
            if (!sheet) return;
            ran = true;
            step(*sheet);
            // A step that clicked OK has already hidden the sheet. Otherwise it is cancelled here,
            // so that open() can return.
            if (sheet->isVisible()) sheet->reject();
        });
        open();
        EXPECT_TRUE(ran);
    }
    // A control of the page shown (ids repeat from page to page), or a button of the sheet.
    template <class W>
    static W* PrefsControl(CPropertySheetTX& sheet, int id) {
        // Ids 1 and 2 are the sheet's OK and Cancel and are searched for in the whole sheet. Id
        // 1026 shows why larger ids need the current tab: it is a slider on tabs 0 and 1 and a
        // button on tab 2.
        QWidget* within = id <= 2 ? static_cast<QWidget*>(&sheet) : sheet.Tabs()->currentWidget();
        W* w = within->findChild<W*>(QString("id%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    void OpenPreferences() { frame->ExecuteCommand(Cmd::Preferences); }

    desktoptest::RecordingOpener opener;
};

} // namespace

TEST_F(PreferencesSheetWindowTest, OpensOnTheLastPageAndBuildThreadsFollowSystemThreads) {
    const char* shots[] = {"preferences_build.png", "preferences_data.png", "preferences_paths.png",
                           "preferences_ui.png"};
    WithSheet([this] { OpenPreferences(); }, [&](CPropertySheetTX& sheet) {
        EXPECT_EQ(sheet.windowTitle(), "Tellurix Preferences");
        EXPECT_EQ(sheet.ActivePage(), 0);
        // A failed ASSERT leaves only this callback; WithSheet still rejects the sheet afterwards.
        ASSERT_EQ(sheet.Tabs()->count(), 4);
        const char* ids[] = {"id107", "id218", "id222", "id219"};
        for (int i = 0; i < 4; ++i) {
            sheet.Tabs()->setCurrentIndex(i);
            EXPECT_EQ(sheet.Tabs()->currentWidget()->objectName(), ids[i]);
            desktoptest::SaveShot(&sheet, shots[i]);
        }
        sheet.Tabs()->setCurrentIndex(0);
        auto* system = PrefsControl<QSlider>(sheet, 1024);
        auto* build = PrefsControl<QSlider>(sheet, 1026);
        auto* text = PrefsControl<QLabel>(sheet, 1022);
        EXPECT_EQ(text->text(), "6 / 8");
        // Lowering the system threads from 8 to 4 cuts the build slider's maximum to 4 and pulls
        // its value down from 6. Raising them to 8 again widens the range but does not bring the 6
        // back, hence "4 / 8".
        system->setValue(4);
        EXPECT_EQ(build->maximum(), 4);
        EXPECT_EQ(build->value(), 4);
        EXPECT_EQ(text->text(), "4 / 4");
        system->setValue(8);
        EXPECT_EQ(build->value(), 4);
        EXPECT_EQ(text->text(), "4 / 8");
        EXPECT_FALSE(PrefsControl<QWidget>(sheet, 1077)->isEnabled());
        sheet.Tabs()->setCurrentIndex(1);
        EXPECT_TRUE(PrefsControl<QWidget>(sheet, 1073)->isHidden());
        // The tab left on top is remembered even though the sheet is cancelled: the second opening
        // starts at page 3.
        sheet.Tabs()->setCurrentIndex(3);
    });
    EXPECT_EQ(doc->prefs.buildThreadMax, 6);   // cancelled
    WithSheet([this] { OpenPreferences(); }, [&](CPropertySheetTX& sheet) { EXPECT_EQ(sheet.ActivePage(), 3); });
}

// A slider writes its own preference only: values between the other sliders' steps (as a
// world.ini written by hand holds them) stay as they are through OK.
TEST_F(PreferencesSheetWindowTest, ASliderMovedChangesItsOwnPreferenceOnly) {
    doc->prefs.memoryPercentage = 75;
    doc->prefs.previewSize = 100;
    doc->prefs.layoutVideoCacheBytes = 100ull << 20;
    // The limit's default is not fixed by the fixture, so the test only compares against the value
    // found here.
    const int limit = doc->prefs.sizeLimit3d;
    WithSheet([this] { OpenPreferences(); }, [&](CPropertySheetTX& sheet) {
        sheet.Tabs()->setCurrentIndex(0);
        PrefsControl<QSlider>(sheet, 1026)->setValue(3);   // build threads
        sheet.Tabs()->setCurrentIndex(1);
        QSlider* limitSlider = PrefsControl<QSlider>(sheet, 1026);
        // Jumping to the opposite end guarantees a change wherever the slider starts.
        limitSlider->setValue(limitSlider->value() == limitSlider->maximum() ? limitSlider->minimum()
                                                                              : limitSlider->maximum());
        PrefsControl<QPushButton>(sheet, 1)->click();
    });
    EXPECT_EQ(doc->prefs.buildThreadMax, 3);
    EXPECT_NE(doc->prefs.sizeLimit3d, limit);
    EXPECT_EQ(doc->prefs.memoryPercentage, 75);
    EXPECT_EQ(doc->prefs.previewSize, 100);
    EXPECT_EQ(doc->prefs.layoutVideoCacheBytes, 100ull << 20);
}

TEST_F(PreferencesSheetWindowTest, PathsPageChecksFoldersAndOkWritesWorldIni) {
    // The folder has to exist, since the page refuses paths to missing folders.
    std::filesystem::create_directories(scratch.path + "mymacros");
    WithSheet([this] { doc->dialogs.preferences(CTellurixDoc::kPreferencesPathsPage); }, [&](CPropertySheetTX& sheet) {
        ASSERT_EQ(sheet.Tabs()->currentWidget()->objectName(), "id222");
        auto* temp = PrefsControl<QLineEdit>(sheet, 1023);
        // Two kinds of refusal: an absolute path that does not exist, and a relative one.
        for (const std::string& bad : {scratch.path + "missing/", std::string("relative/temp/")}) {
            temp->setText(QString::fromStdString(bad));
            windowUI.boxes.clear();
            sheet.Tabs()->setCurrentIndex(0);
            EXPECT_EQ(sheet.ActivePage(), 2) << bad;
            PrefsControl<QPushButton>(sheet, 1)->click();
            EXPECT_TRUE(sheet.isVisible()) << bad;
            // One box comes from the attempt to change tabs and one from OK, so two equal messages
            // are expected per bad path; the list is cleared at the start of each round.
            EXPECT_EQ(windowUI.boxes, (std::vector<std::string>(2, PreferencesSheetState::kInvalidPathMessage)));
        }
        // A valid folder must be back in this edit before the test can leave the page or press OK.
        temp->setText(QString::fromStdString(scratch.path));
        auto* macros = PrefsControl<QLineEdit>(sheet, 1021);
        widgettest::TypeInto(macros, QString::fromStdString(scratch.path + "mymacros"));
        // The page appends the closing slash, and the opener and the ini file both receive that
        // form.
        EXPECT_EQ(macros->text().toStdString(), scratch.path + "mymacros/");
        PrefsControl<QPushButton>(sheet, 1026)->click();
        EXPECT_EQ(opener.opened, (std::vector<std::string>{scratch.path + "mymacros/"}));

        sheet.Tabs()->setCurrentIndex(1);
        EXPECT_EQ(sheet.ActivePage(), 1);
        PrefsControl<QSlider>(sheet, 1025)->setValue(10);
        EXPECT_EQ(PrefsControl<QLabel>(sheet, 1022)->text(), "320 pixels");
        PrefsControl<QPushButton>(sheet, 1)->click();
        EXPECT_FALSE(sheet.isVisible());
    });
    EXPECT_STREQ(host.appImpl.GetMacrosFolder(), (scratch.path + "mymacros/").c_str());
    // A fresh object reads the file, so the checks below see what was written and not what the
    // document holds in memory.
    Tellurix::Preferences read;
    ASSERT_TRUE(read.Read(UserFolder::GetUserIniPath(scratch.path)));
    EXPECT_EQ(read.macroPath, scratch.path + "mymacros/");
    EXPECT_EQ(read.previewSize, 320);
    EXPECT_EQ(read.buildThreadMax, 6);
}

TEST_F(PreferencesSheetWindowTest, ProjectSettingsSheetHoldsThreePageSlots) {
    WithSheet([this] { frame->ExecuteCommand(Cmd::ProjectSettings); }, [&](CPropertySheetTX& sheet) {
        EXPECT_EQ(sheet.windowTitle(), "Project Settings");
        ASSERT_EQ(sheet.Tabs()->count(), 3);
        EXPECT_EQ(sheet.Tabs()->widget(0)->objectName(), "id213");
        EXPECT_EQ(sheet.Tabs()->widget(2)->objectName(), "id250");
        // The added copy takes the count from 1 to 2 behind the sheet's back; a restore on Cancel
        // would bring it down to 1 again.
        doc->WorldForTest().AddExtent(doc->WorldForTest().GetActiveExtent());   // no page reports it
    });
    EXPECT_EQ(doc->WorldForTest().ExtentCount(), 2);   // Cancel without a reported change: nothing restored
}
