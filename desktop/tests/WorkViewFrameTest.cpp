#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <map>

#include "desktop/QtAppWindow.h"
#include "desktop/QtUIServices.h"
#include "app/doc/DocumentEdit.h"
#include "app/frame/CommandIds.h"
#include "desktop/partsbar/PartsBarCustomize.h"
#include "desktop/partsbar/WorkViewClient.h"
#include "desktop/partsbar/TabToolBar.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "desktop/tests/MainFrameFixture.h"
#include "buildengine/macro/DeviceFile.h"
#include "buildengine/macro/MacroDev.h"

using namespace Tellurix;
namespace fs = std::filesystem;

namespace {

class WorkViewFrameWindowTest : public desktoptest::MainFrameFixture<QtUIServices> {
protected:
    void BeforeFrame() override {
        PluginLoader docLoader(doc->catalogue, host);
        docLoader.LoadPlugins(apptest::BinFolder() + "plugins/devices/", apptest::ProgramTypes());
        doc->prefs.partbarFilter = 0;
        RegisterWorkViewFrame();
    }
    void BeforeFrameGoes() override { ClearMainFrameViews(); }

    CWorkViewFrame& Work() {
        auto* work = dynamic_cast<CWorkViewFrame*>(frame->GetViewWindow(1));
        EXPECT_TRUE(work);
        return *work;
    }
    CTabToolBar& Bar() { return *Work().PartsBar(); }
    void ClickTab(int index) {
        CFlatTabCtrl* tabs = Bar().TabCtrl();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    // The toolbar's buttons, separators included.
    int ToolbarCount() { return int(Bar().ToolBar()->actions().size()); }
    size_t EntriesWith(bool (*takes)(const PartsBarEntry&)) const {
        size_t n = 0;
        for (const PartsBarEntry& e : doc->catalogue.PartsBar()) n += takes(e);
        return n;
    }
};

TEST_F(WorkViewFrameWindowTest, TabsButtonsClicksAndTips) {
    ASSERT_TRUE(frame->SwitchView(1));
    CWorkViewFrame& work = Work();
    CTabToolBar& bar = Bar();
    // Both plug-in libraries and the two built-in types are on the bar.
    ASSERT_GT(doc->catalogue.PartsBar().size(), 10u);
    EXPECT_EQ(work.Parts().entries.size(), doc->catalogue.PartsBar().size());
    EXPECT_EQ(bar.objectName(), "id220");
    EXPECT_EQ(bar.TabCtrl()->objectName(), "id33989");
    EXPECT_EQ(bar.ToolBar()->objectName(), "id59392");

    // The bar across the top, the client below it.
    QTest::qWait(20);
    EXPECT_EQ(bar.geometry(), QRect(0, 0, work.width(), 64));
    EXPECT_EQ(work.ClientView()->geometry(), QRect(0, 64, work.width(), work.height() - 64));

    const QStringList titles = {"Tools", "Favorites", "Macros", "Heightfield", "Bitmap", "Parameter", "Converter",
                                "Flow Control"};
    ASSERT_EQ(bar.TabCtrl()->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i) EXPECT_EQ(bar.TabCtrl()->tabText(i), titles[i]);
    const size_t heightfield = EntriesWith([](const PartsBarEntry& e) { return (e.packetMask & 4) != 0; });
    const size_t bitmap = EntriesWith([](const PartsBarEntry& e) { return (e.packetMask & 8) != 0; });
    const size_t parameter = EntriesWith([](const PartsBarEntry& e) { return (e.packetMask & (1 | 2 | 32 | 64)) != 0; });
    ASSERT_GT(heightfield, 0u);
    ASSERT_GT(parameter, 0u);
    EXPECT_EQ(bar.Model().Tab(3)->buttons.size(), heightfield);
    EXPECT_EQ(bar.Model().Tab(4)->buttons.size(), bitmap);
    EXPECT_EQ(bar.Model().Tab(5)->buttons.size(), parameter);
    // Tools shows first: two buttons, a separator, one, a separator, one.
    EXPECT_EQ(ToolbarCount(), 6);
    ASSERT_TRUE(bar.ActionFor(kCmdPartsByDataType));
    EXPECT_EQ(bar.ActionFor(kCmdPartsByDataType)->toolTip(), "Filter Devices by Data Type");
    EXPECT_EQ(bar.ActionFor(kCmdGroupingTool)->toolTip(), "Grouping Tool");

    // A click shows the tab through the queued call.
    ClickTab(3);
    EXPECT_EQ(bar.Model().CurrentTab(), 0);
    QTest::qWait(20);
    EXPECT_EQ(bar.Model().CurrentTab(), 3);
    EXPECT_EQ(size_t(ToolbarCount()), heightfield);
    desktoptest::SaveShot(&bar, "parts_bar_heightfield.png");

    // A device button's tip is the type's name; its click reaches the client as 32900 + n.
    QAction* first = bar.ToolBar()->actions().at(0);
    const int command = first->data().toInt();
    const DevPluginRecord* record = doc->catalogue.RecordForCommand(command);
    ASSERT_TRUE(record);
    EXPECT_EQ(first->toolTip().toStdString(), std::string(record->name).substr(0, 23));
    QWidget* button = bar.ToolBar()->widgetForAction(first);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->size(), QSize(39, 38));
    ASSERT_TRUE(work.Client());
    std::vector<int> received;
    work.Client()->SetCommandObserver([&](int id) { received.push_back(id); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(received, std::vector<int>{command});

    // Clicking the current tab again does not reselect it (the toolbar keeps what it shows).
    bar.ToolBar()->removeAction(bar.ToolBar()->actions().at(0));
    ClickTab(3);
    QTest::qWait(20);
    EXPECT_EQ(size_t(ToolbarCount()), heightfield - 1);
    ClickTab(4);
    QTest::qWait(20);
    EXPECT_EQ(size_t(ToolbarCount()), bitmap);

    // The Macros tab: the load button and a separator, its tip with one ampersand.
    ClickTab(2);
    QTest::qWait(20);
    ASSERT_EQ(ToolbarCount(), 2);
    EXPECT_EQ(bar.ActionFor(kCmdLoadMacros)->toolTip(), "Load&Manage Macros");

    // Tools: "by device kind" rebuilds twelve tabs and keeps the choice.
    ClickTab(0);
    QTest::qWait(20);
    bar.ActionFor(kCmdPartsByDeviceKind)->trigger();
    EXPECT_EQ(doc->prefs.partbarFilter, 1);
    EXPECT_EQ(bar.TabCtrl()->count(), 12);
    EXPECT_EQ(bar.TabCtrl()->currentIndex(), 0);
    EXPECT_EQ(received.back(), kCmdPartsByDeviceKind);
    size_t placed = 0;
    for (int t = 3; t < 12; ++t) placed += bar.Model().Tab(t)->buttons.size();
    EXPECT_EQ(placed, doc->catalogue.PartsBar().size());

    // A placed device that is no favourite joins the recent part of the Favorites tab.
    const size_t before = bar.Model().Tab(kFavoritesTab)->buttons.size();
    Device* device = nullptr;
    std::string tag;
    for (const PartsBarEntry& e : doc->catalogue.PartsBar()) {
        tag.assign(e.tag, strnlen(e.tag, 4));
        if ((device = Make(tag.c_str()))) break;
    }
    ASSERT_TRUE(device);
    EXPECT_TRUE(doc->AddDevice(&doc->WorldForTest(), device, IntPoint{0, 0}));
    EXPECT_EQ(work.Parts().recent, std::deque<std::string>{tag});
    ASSERT_EQ(bar.Model().Tab(kFavoritesTab)->buttons.size(), before + 1);
    EXPECT_EQ(bar.Model().Tab(kFavoritesTab)->buttons.back().command, doc->catalogue.CommandForTag(tag.c_str()));
}

// Each plug-in type's button shows a picture of its own result (or, for an output, router or
// scalar device, a drawn one), not its tag lettered on a tile, and no two types look the same.
TEST_F(WorkViewFrameWindowTest, DeviceButtonsShowPicturesOfTheirResults) {
    ASSERT_TRUE(frame->SwitchView(1));
    CTabToolBar& bar = Bar();
    std::map<int, QImage> icons;   // by command, from every tab of both layouts as a user clicks through them
    for (int layout : {0, 1}) {
        Work().SetPartsBarLayout(layout);
        for (int tab = 0; tab < bar.TabCtrl()->count(); ++tab) {
            ClickTab(tab);
            QTest::qWait(20);
            if (layout == 0 && tab == 3) desktoptest::SaveShot(&bar, "parts_bar_pictures.png");
            for (QAction* a : bar.ToolBar()->actions())
                if (!a->isSeparator() && !a->icon().isNull())
                    icons[a->data().toInt()] = a->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        }
    }
    std::map<std::string, QImage> shown;
    std::vector<std::string> offBar;
    for (const PartsBarEntry& e : doc->catalogue.PartsBar()) {
        if (e.Tag() == "SAGN" || e.Tag() == "LAYG") continue;   // the program's own, with their own images
        const int command = doc->catalogue.CommandForTag(e.Tag().c_str());
        SCOPED_TRACE(e.Tag());
        if (!icons.count(command)) {
            offBar.push_back(e.Tag());
            continue;
        }
        const QImage& image = icons[command];
        ASSERT_EQ(image.size(), QSize(32, 32));
        // A picture fills the square but for its rounded corners; a lettered tile leaves a
        // transparent margin around it.
        int transparent = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) transparent += qAlpha(image.pixel(x, y)) == 0;
        EXPECT_EQ(transparent, 12);
        for (const auto& [tag, other] : shown) EXPECT_NE(image, other) << "same as " << tag;
        shown[e.Tag()] = image;
    }
    EXPECT_EQ(shown.size(), 63u);   // the libraries' 68 but for their five hidden types
    EXPECT_EQ(offBar, std::vector<std::string>{});
}

TEST_F(WorkViewFrameWindowTest, FavoritesDialogOkAndCancel) {
    CWorkViewFrame& work = Work();
    doc->prefs.partbarFavorites = {"LAYG", "GONE"};
    work.BuildFavoritesTab(doc->prefs.partbarFavorites);

    // OK after adding the first listed type: the Favorites tab shows it too.
    std::string added;
    bool ok = RunPartsBarCustomize(work, frame, [&](PartsBarCustomize& dialog) {
        EXPECT_EQ(dialog.objectName(), "id241");
        QListWidget* available = dialog.findChild<QListWidget*>("id1052");
        QListWidget* favourites = dialog.findChild<QListWidget*>("id1081");
        EXPECT_TRUE(available && favourites);
        if (!available || !favourites) return int(QDialog::Rejected);
        EXPECT_EQ(size_t(available->count()), doc->catalogue.PartsBar().size());
        EXPECT_EQ(favourites->count(), 1);   // the missing library's tag is not listed
        available->item(0)->setSelected(true);
        QTest::mouseClick(dialog.findChild<QPushButton*>("id1016"), Qt::LeftButton);
        EXPECT_EQ(favourites->count(), 2);
        added = dialog.State().Available().at(0).tag;
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        desktoptest::SaveShot(&dialog, "parts_bar_favorites_dialog.png");
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(ok);
    added.resize(strnlen(added.c_str(), 4));
    EXPECT_EQ(doc->prefs.partbarFavorites, (std::vector<std::string>{"LAYG", "GONE", added}));
    const std::vector<PartsBarButton>& buttons = Bar().Model().Tab(kFavoritesTab)->buttons;
    ASSERT_GE(buttons.size(), 3u);
    EXPECT_EQ(buttons.at(2).style, kButtonSeparator);

    // Cancel after removing every listed favourite puts them back.
    ok = RunPartsBarCustomize(work, frame, [&](PartsBarCustomize& dialog) {
        QListWidget* favourites = dialog.findChild<QListWidget*>("id1081");
        favourites->selectAll();
        QTest::mouseClick(dialog.findChild<QPushButton*>("id1017"), Qt::LeftButton);
        EXPECT_EQ(favourites->count(), 0);
        EXPECT_EQ(doc->prefs.partbarFavorites, std::vector<std::string>{"GONE"});
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(doc->prefs.partbarFavorites, (std::vector<std::string>{"LAYG", "GONE", added}));
}

TEST_F(WorkViewFrameWindowTest, LoadingTheMacroLibraryRebuildsTheMacrosTab) {
    ASSERT_TRUE(frame->SwitchView(1));
    const size_t emptyTab = Bar().Model().Tab(kMacrosTab)->buttons.size();
    Device* macro = Make("MACR");
    ASSERT_TRUE(macro);
    ASSERT_TRUE(SaveDeviceFile(doc->MacrosFolder() + "ridge.dev", macro));
    macro->DeleteSelf();
    doc->LoadMacroLibrary({"ridge.dev"});
    ASSERT_EQ(doc->macroLibrary.Entries().size(), 1u);
    const std::vector<PartsBarButton>& buttons = Bar().Model().Tab(kMacrosTab)->buttons;
    ASSERT_EQ(buttons.size(), emptyTab + 1);
    bool found = false;
    for (const PartsBarButton& b : buttons) found |= b.command == doc->macroLibrary.Entries()[0].commandId;
    EXPECT_TRUE(found);
}

} // namespace

namespace Tellurix {
namespace {

// The whole window as start-up builds it, over a user folder whose macro library was never
// made (the first-run wizard's documents folder left unticked).
class SaveToLibraryWindowTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        desktoptest::TestApplication();
        AppFixture::SetUp();
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::User, scratch.path);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Macros, scratch.path + "library/macros/");
        doc = new CTellurixDoc();
        SetDocument(doc);
        doc->startupFinished = true;
        PluginLoader docLoader(doc->catalogue, host);
        docLoader.LoadPlugins(apptest::BinFolder() + "plugins/devices/", apptest::ProgramTypes());
        window = std::make_unique<QtAppWindow>(hooks);
        ASSERT_TRUE(window->CreateMainFrame(*doc));
        window->MainWindow()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->MainWindow()));
    }
    void TearDown() override {
        window->DestroyMainFrame();
        window.reset();
        delete doc;
        doc = nullptr;
        ClearMainFrameViews();
        AppFixture::TearDown();
    }
    CTellurixDoc* doc = nullptr;
    MainThreadHooks hooks{host.appImpl, doc};
    std::unique_ptr<QtAppWindow> window;
};

TEST_F(SaveToLibraryWindowTest, ASavedMacroMakesTheLibraryAndIsOnTheMacrosTabUnderItsName) {
    CMainFrame* frame = window->MainWindow();
    ASSERT_TRUE(frame->SwitchView(1));
    Device* macro = Make("MACR");
    ASSERT_TRUE(macro);
    {
        DocumentEdit edit(*doc);
        edit.ActiveWorld()->AddDevice(macro);
    }
    doc->SetSelectedDevice(macro);
    const std::string library = scratch.path + "library/macros/";
    ASSERT_FALSE(fs::exists(library));

    // The root is chosen already: a name typed and Save is all it takes.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>("id1021");
        ASSERT_NE(name, nullptr);
        name->setText("Ridges Kit");
        dialog->findChild<QPushButton*>("id1")->click();
    });
    QAction* save = frame->findChild<QAction*>(QString("id%1").arg(Cmd::SaveToLibrary));
    ASSERT_NE(save, nullptr);
    save->trigger();

    ASSERT_TRUE(fs::exists(library + "Ridges Kit.dev"));
    ASSERT_EQ(doc->macroLibrary.Entries().size(), 1u);
    const MacroLibraryEntry& entry = doc->macroLibrary.Entries()[0];
    EXPECT_EQ(entry.fileName, "Ridges Kit.dev");
    EXPECT_STREQ(entry.device->GetName(), "Ridges Kit");
    // The selected macro keeps its own name; the library's copy carries the one it was saved as.
    EXPECT_STRNE(macro->GetName(), "Ridges Kit");

    auto* work = dynamic_cast<CWorkViewFrame*>(frame->GetViewWindow(1));
    ASSERT_TRUE(work);
    const PartsBarButton* button = nullptr;
    for (const PartsBarButton& b : work->PartsBar()->Model().Tab(kMacrosTab)->buttons)
        if (b.command == entry.commandId) button = &b;
    ASSERT_NE(button, nullptr);
    // A macro without a drawn icon shows the generic macro picture, not a black square.
    const std::vector<uint8_t>* icon = work->Parts().macros.normal.Icon(button->image);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(std::any_of(icon->begin(), icon->end(), [](uint8_t b) { return b != 0; }));
    EXPECT_EQ(*icon, *work->Parts().macros.normal.Icon(kGenericMacroIcon));
    CFlatTabCtrl* tabs = work->PartsBar()->TabCtrl();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(kMacrosTab).center());
    QTest::qWait(20);
    ASSERT_NE(work->PartsBar()->ActionFor(entry.commandId), nullptr);
    EXPECT_EQ(work->PartsBar()->ActionFor(entry.commandId)->toolTip(), "Ridges Kit");
}

} // namespace
} // namespace Tellurix
