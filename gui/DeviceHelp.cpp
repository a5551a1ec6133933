#include "gui/DeviceHelp.h"

#include <QApplication>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/GlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Paths.h"
#include "gui/ExternalOpener.h"

namespace Tellurix {

std::string DeviceHelpPath(const std::string& programFolder, const std::string& tag) {
    // A tag is a file name inside "help/", never a path of its own.
    if (tag.empty() || tag == "." || tag == ".." || tag.find_first_of("/\\") != std::string::npos ||
        tag.find('\0') != std::string::npos || programFolder.empty())
        return {};
    return Paths::Join(Paths::Join(Paths::Normalize(programFolder), "help"), tag + ".html");
}

namespace {

void Say(const std::string& text) {
    if (CommonUICore* ui = GetUICore()) ui->MessageBox(text.c_str(), TX_MB_OK | TX_MB_ICONINFORMATION);
}

} // namespace

QWidget* ShowHelpPage(const std::string& page) {
    std::ifstream in;
    std::string why;
    if (!Tellurix::Paths::OpenForReading(in, page, why)) return nullptr;
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A window of its own, owned by the dialog whose Help was pressed: above it, and not
    // blocked by its modality.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    auto* browser = new QTextBrowser(owner);
    browser->setWindowFlag(Qt::Window);
    browser->setObjectName(kHelpWindowName);
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->setReadOnly(true);
    browser->setOpenLinks(false);   // the page alone: no link leaves it
    browser->setWindowTitle(QString::fromUtf8(("Help - " + Paths::FileName(page)).c_str()));
    browser->setSearchPaths({QString::fromUtf8(Paths::Folder(page).c_str())});   // its pictures
    browser->setHtml(QString::fromUtf8(html.data(), static_cast<int>(html.size())));
    browser->resize(640, 520);
    browser->show();
    browser->raise();
    return browser;
}

bool ShowDeviceHelp(const std::string& tag) {
    AppCore* app = GetAppCore();
    if (!app) return false;
    const char* folder = app->GetProgramFolder();
    const std::string page = DeviceHelpPath(folder ? folder : "", tag);
    std::error_code ec;
    if (page.empty() || !std::filesystem::is_regular_file(page, ec)) {
        Say("There is no help page for this device" + (page.empty() ? std::string(".") : ": " + page + " is missing."));
        return false;
    }
    if (OpenExternal(page)) return true;
    // No browser or desktop handler took it: the page in a window of our own.
    if (ShowHelpPage(page)) return true;
    Say("The help page could not be shown: " + page);
    return false;
}

} // namespace Tellurix
