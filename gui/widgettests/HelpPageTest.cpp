// Help with no browser or desktop handler: the page shows in a read-only window of our own; a
// device without a page says which page is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "gui/DeviceHelp.h"
#include "gui/ExternalOpener.h"
#include "gui/widgettests/WidgetTestSupport.h"

namespace Tellurix {
namespace {

QTextBrowser* HelpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == kHelpWindowName && w->isVisible()) return qobject_cast<QTextBrowser*>(w);
    return nullptr;
}

} // namespace

TEST(HelpPage, WithoutAHandlerThePageShowsInAWindowOfOurOwn) {
    widgettest::TestApplication();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tx-help-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "help");
    std::ofstream(folder / "help" / "CLMP.html") << "<html><body><h1>Clamp</h1><p>Holds heights in a range.</p></body></html>";
    HostGlobalAccess host;
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, folder.string());
    SetGlobalAccess(&host);
    ScriptedUI ui;
    SetUIServices(&ui);
    widgettest::RecordingOpener desktop;
    desktop.handles = false;
    SetExternalOpener(&desktop);

    EXPECT_TRUE(ShowDeviceHelp("CLMP"));
    EXPECT_EQ(desktop.opened, std::vector<std::string>{(folder / "help" / "CLMP.html").string()});
    QTextBrowser* window = HelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isReadOnly());
    EXPECT_EQ(window->windowTitle(), "Help - CLMP.html");
    EXPECT_TRUE(window->toPlainText().contains("Holds heights in a range."));
    EXPECT_TRUE(ui.boxTexts.empty());
    window->close();   // deleted on close
    QApplication::processEvents();
    EXPECT_EQ(HelpWindow(), nullptr);

    // No page: a message names the page that is missing, and nothing opens.
    EXPECT_FALSE(ShowDeviceHelp("Erod"));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find((folder / "help" / "Erod.html").string() + " is missing."), std::string::npos)
        << ui.boxTexts[0];
    EXPECT_EQ(HelpWindow(), nullptr);

    SetExternalOpener(nullptr);
    SetUIServices(nullptr);
    SetGlobalAccess(nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace Tellurix
