/*
 * Checks which targets OpenExternal passes on and which it refuses, and that device help opens
 * pages by the same route. Each test gets its own temporary folder and installs a recorder as the
 * opener, so accepted targets land in a list instead of reaching the desktop. The list keeps the
 * order of the calls and marks each target as local or web.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/HostGlobalAccess.h"
#include "gui/DeviceHelp.h"
#include "gui/ExternalOpener.h"

namespace Tellurix {
namespace {

class OpenerRecorder : public ExternalOpener {
public:
    // Answering true means that a false from OpenExternal in these tests comes from its own
    // checks, not from the opener.
    bool OpenLocal(const std::string& path) override {
        opened.push_back("local " + path);
        return true;
    }
    bool OpenWeb(const std::string& url) override {
        opened.push_back("web " + url);
        return true;
    }
    std::vector<std::string> opened;
};

class ExternalOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("tx-opener-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a folder of the same name, whose files would upset
        // the missing-file cases.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "help");
        SetExternalOpener(&recorder);
    }
    void TearDown() override {
        // The recorder is a member of the fixture, so it is uninstalled before it is destroyed.
        SetExternalOpener(nullptr);
        std::filesystem::remove_all(folder);
    }
    std::string Touch(const std::string& relative) {
        std::filesystem::path p = folder / relative;
        std::ofstream(p) << "<html></html>\n";
        return p.string();
    }
    std::filesystem::path folder;
    OpenerRecorder recorder;
};

TEST_F(ExternalOpenerTest, OpensExistingLocalTargetsAndWebAddresses) {
    const std::string file = Touch("page.html");
    EXPECT_TRUE(OpenExternal(file));
    EXPECT_TRUE(OpenExternal(folder.string()));
    EXPECT_TRUE(OpenExternal("https://www.tellurix.example/help?page=1"));
    // The scheme is matched without regard to case, and the address is handed on as written.
    EXPECT_TRUE(OpenExternal("HTTP://tellurix.example/"));
    EXPECT_EQ(recorder.opened, (std::vector<std::string>{"local " + file, "local " + folder.string(),
                                                         "web https://www.tellurix.example/help?page=1",
                                                         "web HTTP://tellurix.example/"}));
}

TEST_F(ExternalOpenerTest, RefusesEverythingElse) {
    const std::string file = Touch("page.html");
    // Several entries hold the path of the page that exists, so their refusal comes from the form
    // of the target and not from a missing file.
    const std::string refused[] = {
        "",
        (folder / "missing.html").string(),
        "page.html",                 // relative
        "help/../page.html",
        "file://" + file,
        "file:" + file,
        "javascript:alert(1)",
        "ftp://tellurix.example/",
        "mailto:support@tellurix.example",
        "http://",                   // no host
        "https://tellurix.example/a b",
        "xdg-open " + file,          // a command line
        "sh -c 'rm -rf /'",
        file + "; rm -rf /",
    };
    for (const std::string& target : refused) {
        std::string why;
        EXPECT_FALSE(OpenExternal(target, &why)) << target;
        EXPECT_FALSE(why.empty()) << target;
    }
    EXPECT_TRUE(recorder.opened.empty());
}

TEST_F(ExternalOpenerTest, DeviceHelpOpensThePageOfItsTagOnly) {
    HostGlobalAccess host;
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, folder.string());
    // The host is a local of this test; the pointer is reset at the end, before the host goes out
    // of scope.
    SetGlobalAccess(&host);
    const std::string page = Touch("help/PNoi.html");
    EXPECT_EQ(DeviceHelpPath(folder.string() + "/", "PNoi"), page);
    EXPECT_TRUE(ShowDeviceHelp("PNoi"));
    // No page, or a tag that would leave the help folder: nothing opens.
    Touch("outside.html");
    EXPECT_FALSE(ShowDeviceHelp("Erod"));
    // Taken from the help folder, this would name the outside.html just made, so a missing page
    // cannot explain the refusal.
    EXPECT_FALSE(ShowDeviceHelp("../outside"));
    EXPECT_FALSE(ShowDeviceHelp(""));
    EXPECT_EQ(recorder.opened, std::vector<std::string>{"local " + page});
    SetGlobalAccess(nullptr);
}

} // namespace
} // namespace Tellurix
