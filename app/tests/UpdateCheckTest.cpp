// The update check without a network: the due rule, the request text, the reply's parse,
// the decisions with a fake transport, a scripted dialog and a recording opener, and the
// libcurl transport against a small HTTP server on the loopback address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/prefs/Preferences.h"
#include "app/update/UpdateCheck.h"

namespace Tellurix {
namespace {

namespace uc = UpdateCheck;

// Goes into the usercode part of the request URL unchanged; hex digits and hyphens need no
// escaping there.
constexpr const char* kUpdateTestKey = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Builds a well-formed reply: pass 1 means up to date, pass 0 announces the edition with the given
// code. The where text is inserted without escaping, so it must hold no markup characters.
std::string UpdateReply(int pass, int code, const std::string& where = "https://tellurix.example/new") {
    return "<?xml version=\"1.0\"?><updatecheck><result pass=\"" + std::to_string(pass) +
           "\"/><edition version=\"2.4.0\" code=\"" + std::to_string(code) +
           "\"><whatsnew>Faster builds<br/>New erosion</whatsnew><where>" + where + "</where></edition></updatecheck>";
}

class FakeUpdateHttp : public uc::HttpGet {
public:
    bool Get(const std::string& url, const uc::HttpTimeouts&, std::string& body) override {
        // Recorded before the answer is decided, so a request that fails still shows up in urls.
        urls.push_back(url);
        if (!answer) return false;
        body = reply;
        return true;
    }
    bool answer = true;
    std::string reply;
    std::vector<std::string> urls;
};

// Answers with the button given; may change the channel or the box first.
class ScriptedUpdateDialog : public uc::Dialog {
public:
    int Run(bool& autoCheck, UpgradeCheckInfo& info, const uc::ChannelFetch& fetch) override {
        ++shown;
        // Copied before a channel change, so seen holds what the dialog was opened with, not the
        // result of the second fetch.
        seen = info;
        // info is the caller's own object, so the fetched result replaces what the check goes on
        // with.
        if (changeChannelTo >= 0) info = fetch(changeChannelTo, false, &fetchAnswered);
        if (clearBox) autoCheck = false;
        return button;
    }
    int button = uc::kDialogOk;
    // Negative means leave the channel alone; 0 is a real channel and cannot serve for that.
    int changeChannelTo = -1;
    bool clearBox = false;
    bool fetchAnswered = false;
    int shown = 0;
    UpgradeCheckInfo seen;
};

// Wires a Context to the fakes, so a check runs from request to dialog without network, browser or
// message box. The context points at members of the fixture, which therefore live as long as it
// does.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.http = &http;
        // Has to be https: a plain http address outside loopback is refused before the transport
        // is called.
        ctx.request.service = "https://update.test.example/";
        ctx.request.userKey = kUpdateTestKey;
        ctx.dialog = &dialog;
        ctx.openAddress = [this](const std::string& a) { opened.push_back(a); };
        ctx.showMessage = [this](const std::string& m) { messages.push_back(m); };
    }
    bool Check(bool manual, bool first = false) { return uc::CheckForUpdates(ctx, prefs, manual, first); }

    FakeUpdateHttp http;
    ScriptedUpdateDialog dialog;
    uc::Context ctx;
    Preferences prefs;
    std::vector<std::string> opened, messages;
};

// The calls build on each other, because a check found due writes the current time into the
// preferences.
TEST(UpdateCheckRules, DueOnceAWeekAndOnlyWhenOn) {
    Preferences prefs;
    prefs.upgradeTimestamp = 1'000'000;
    // Exactly one interval after the stored time is not yet due; the comparison is strict, so one
    // unit more is needed.
    const uint64_t now = 1'000'000 + uc::kCheckInterval;
    EXPECT_FALSE(uc::IsUpdateCheckDue(prefs, now));
    EXPECT_EQ(prefs.upgradeTimestamp, 1'000'000u);
    EXPECT_TRUE(uc::IsUpdateCheckDue(prefs, now + 1));
    EXPECT_EQ(prefs.upgradeTimestamp, now + 1);
    EXPECT_FALSE(uc::IsUpdateCheckDue(prefs, now + 2));   // renewed
    prefs.upgradeCheck = false;
    // The switch wins over the elapsed time, however long that is.
    EXPECT_FALSE(uc::IsUpdateCheckDue(prefs, now + 10 * uc::kCheckInterval));
}

TEST(UpdateCheckRules, RequestTextAndAllowedAddresses) {
    // The base address may end in a slash or not; both forms give exactly one before the script
    // name. The first-start mark is appended only when asked for.
    EXPECT_EQ(uc::RequestUrl("https://u.example/", 1, false, kUpdateTestKey),
              std::string("https://u.example/upgrade_check.php?type=ULT&version=2049&usercode=") + kUpdateTestKey +
                  "&channel=1");
    EXPECT_EQ(uc::RequestUrl("https://u.example", 0, true, kUpdateTestKey),
              std::string("https://u.example/upgrade_check.php?type=ULT&version=2049&usercode=") + kUpdateTestKey +
                  "&channel=0&first=1");
    // https is accepted for any host and in any letter case, plain http only for loopback hosts.
    // In the address with an @, the loopback text is user info and the real host follows it, so
    // matching the start of the text would not be enough.
    const std::pair<const char*, bool> services[] = {
        {"https://update.tellurix.example/", true}, {"HTTPS://u.example:8443/x/", true},
        {"http://127.0.0.1:8080/", true},           {"http://localhost/", true},
        {"http://[::1]:99/", true},                 {"http://update.tellurix.example/", false},
        {"http://127.0.0.1@evil.example/", false},  {"ftp://u.example/", false},
        {"update.tellurix.example", false},         {"", false},
    };
    for (const auto& [service, allowed] : services) EXPECT_EQ(uc::IsAllowedServiceAddress(service), allowed) << service;
    FakeUpdateHttp http;
    std::string reply;
    uc::Request plain;
    plain.service = "http://update.tellurix.example/";
    // The address rule is applied before the transport is used, which the empty URL list confirms.
    EXPECT_FALSE(uc::RequestUpdateReply(http, plain, 0, false, reply));
    EXPECT_TRUE(http.urls.empty());   // nothing sent in the clear
}

TEST(UpdateCheckRules, ParseCases) {
    UpgradeCheckInfo info;
    bool informative = false;
    // The return value is the pass flag, not success: this reply is usable and still returns
    // false. Whether it could be used comes back through the last argument.
    EXPECT_FALSE(uc::ParseUpdateReply(UpdateReply(0, 2050), info, &informative));
    EXPECT_TRUE(informative);
    EXPECT_EQ(info.code, 2050);
    EXPECT_EQ(info.latestVersion, "2.4.0");
    // The br element in the reply becomes a CR LF pair.
    EXPECT_EQ(info.whatsNew, "Faster builds\r\nNew erosion");
    EXPECT_EQ(info.where, "https://tellurix.example/new");

    struct ParseCase {
        const char* name;
        std::string reply;
        bool informative;
        int pass, code;
        std::string where;
    };
    // A usable reply needs the right root, a pass and a code; version and address may be missing.
    // The case without a pass still fills in code 2051, so a caller must go by the flag and not by
    // the fields.
    const ParseCase cases[] = {
        {"up to date", UpdateReply(1, 2049), true, 1, 2049, "https://tellurix.example/new"},
        {"no version or where", "<updatecheck><result pass=\"0\"/><edition code=\"2051\"/></updatecheck>", true, 0,
         2051, ""},
        {"no pass", "<updatecheck><result/><edition code=\"2051\"/></updatecheck>", false, 0, 2051, ""},
        {"no code", "<updatecheck><result pass=\"0\"/><edition version=\"2.4\"/></updatecheck>", false, 0, 0, ""},
        {"another root", "<other><result pass=\"1\"/><edition code=\"5\"/></other>", false, 0, 0, ""},
        {"malformed", "<updatecheck><result pass=\"1\"><edition", false, 0, 0, ""},
        {"html", "<html><body>Not found</body></html>", false, 0, 0, ""},
        {"empty", "", false, 0, 0, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeCheckInfo fresh;
        // Starts as true so that a refused reply has to write false itself.
        bool usable = true;
        EXPECT_EQ(uc::ParseUpdateReply(c.reply, fresh, &usable), c.pass != 0);
        EXPECT_EQ(usable, c.informative);
        EXPECT_EQ(fresh.pass, c.pass);
        EXPECT_EQ(fresh.code, c.code);
        EXPECT_EQ(fresh.where, c.where);
    }
}

TEST_F(UpdateCheckTest, IgnoredVersionsStaySilentUntilANewerOneAndManualAlwaysShows) {
    http.reply = UpdateReply(0, 2050);
    dialog.button = uc::kDialogIgnore;
    // True means a usable reply came, whatever button ended the dialog.
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(dialog.shown, 1);
    // Ignoring stores the announced code, and later automatic checks compare against it.
    EXPECT_EQ(prefs.upgradeIgnore, 2050);
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(dialog.shown, 1);   // silent for 2050
    EXPECT_TRUE(Check(true));
    EXPECT_EQ(dialog.shown, 2);   // a manual check shows it
    // 2051 is above the stored 2050, so the automatic check speaks up again.
    http.reply = UpdateReply(0, 2051);
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(dialog.shown, 3);
    EXPECT_EQ(dialog.seen.whatsNew, "Faster builds\r\nNew erosion");
    EXPECT_EQ(http.urls.back().find("&first=1"), std::string::npos);
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheckTest, OkOpensTheAnnouncedPageAndTheBoxTurnsAutomaticChecksOff) {
    http.reply = UpdateReply(0, 2051);
    dialog.clearBox = true;
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://tellurix.example/new"}));
    // Opening the page is not ignoring: no code is stored, so the edition would be announced
    // again.
    EXPECT_EQ(prefs.upgradeIgnore, 0);
    EXPECT_FALSE(prefs.upgradeCheck);
    prefs.upgradeCheck = true;
    dialog.button = uc::kDialogIgnore;   // the ignore button, Escape or the close box
    EXPECT_TRUE(Check(true));
    // The box is read whichever button closes the dialog.
    EXPECT_FALSE(prefs.upgradeCheck);
    EXPECT_EQ(prefs.upgradeIgnore, 2051);
}

TEST_F(UpdateCheckTest, OnlyWebAddressesOpen) {
    dialog.button = uc::kDialogOk;
    // The first three are not web addresses and the last contains a space. OK then has nothing to
    // open, and the code is stored as if the edition had been ignored.
    for (const char* where : {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)", "https://x y/"}) {
        SCOPED_TRACE(where);
        // Cleared in each round, so the 2051 checked below must come from that round.
        prefs.upgradeIgnore = 0;
        http.reply = UpdateReply(0, 2051, where);
        EXPECT_TRUE(Check(true));
        EXPECT_EQ(prefs.upgradeIgnore, 2051);   // counted as no address
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheckTest, FirstStartAnnouncesOnlyAndUpToDateManualStoresTheCode) {
    http.reply = UpdateReply(0, 2099);
    // A first start sends its mark with the request but shows no dialog, even for a much higher
    // code, and stores nothing as ignored.
    EXPECT_TRUE(Check(false, true));
    EXPECT_NE(http.urls.back().find("&first=1"), std::string::npos);
    EXPECT_EQ(dialog.shown, 0);
    EXPECT_EQ(prefs.upgradeIgnore, 0);

    http.reply = UpdateReply(1, 2049);
    EXPECT_TRUE(Check(false));
    EXPECT_EQ(dialog.shown, 0);   // up to date: silent
    dialog.button = uc::kDialogOk;
    // Only the manual check reports being up to date. OK then stores the current code and opens
    // nothing, although the reply does carry an address.
    EXPECT_TRUE(Check(true));
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_EQ(dialog.seen.pass, 1);
    EXPECT_EQ(prefs.upgradeIgnore, 2049);
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheckTest, NoUsableReplyIsSilentUnlessManualAndAChannelChangeAsksAgain) {
    // One reply has the wrong root and the other lacks a code. Both count as no answer, which only
    // a manual check tells the user about.
    for (const std::string& reply : {std::string("<html/>"), std::string("<updatecheck><result pass=\"0\"/></updatecheck>")}) {
        http.reply = reply;
        messages.clear();
        EXPECT_FALSE(Check(false));
        EXPECT_TRUE(messages.empty());
        EXPECT_FALSE(Check(true));
        EXPECT_EQ(messages, (std::vector<std::string>{uc::kConnectionMessage}));
    }
    // A transport failure takes the same way as an unusable reply: one message and no dialog.
    http.answer = false;
    messages.clear();
    EXPECT_FALSE(Check(true));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(dialog.shown, 0);

    http.answer = true;
    http.reply = UpdateReply(0, 2051);
    // The dialog fetches again for channel 1. That channel is kept in the preferences even though
    // the dialog ends with Ignore.
    dialog.changeChannelTo = 1;
    dialog.button = uc::kDialogIgnore;
    EXPECT_TRUE(Check(true));
    EXPECT_TRUE(dialog.fetchAnswered);
    EXPECT_NE(http.urls.back().find("&channel=1"), std::string::npos);
    EXPECT_EQ(prefs.upgradeChannel, 1);
}

// ---- the libcurl transport against a loopback server ----

// Serves one reply per connection, chosen by the first path segment of the request.
class LoopbackUpdateServer {
public:
    LoopbackUpdateServer() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the system picks a free one and test runs side by side do not
        // collide.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listener, 8);
        socklen_t size = sizeof at;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
        // Read back from the bound socket, since the number is not known before bind.
        port = ntohs(at.sin_port);
        // Started last, because Serve polls the listening socket at once. A client may connect as
        // soon as the constructor returns.
        serving = std::thread([this] { Serve(); });
    }
    ~LoopbackUpdateServer() {
        stop = true;
        // Joined before the socket is closed, so Serve cannot poll or accept on a closed
        // descriptor.
        serving.join();
        ::close(listener);
    }
    std::string Address(const std::string& mode) const {
        // Plain http passes the address rule here because the host is loopback. The mode becomes
        // the first path segment, by which Answer picks its reply.
        return "http://127.0.0.1:" + std::to_string(port) + "/" + mode + "/";
    }
    std::vector<std::string> Requests() const {
        // Returns a copy made under the lock, as the serving thread may still be appending.
        std::lock_guard<std::mutex> g(requestsLock);
        return requests;
    }

private:
    void Serve() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            // Waits 20 ms at most, so the loop sees stop soon even when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buffer[4096];
            // A request may arrive in pieces. The blank line ends it, as a GET has no body to wait
            // for.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
            }
            {
                // Socket traffic orders nothing for the thread checker: the list takes a lock.
                std::lock_guard<std::mutex> g(requestsLock);
                requests.push_back(request);
            }
            // Runs after the request is listed, so a client that has its reply will find its
            // request in Requests().
            Answer(c, request);
            ::close(c);
        }
    }
    mutable std::mutex requestsLock;
    std::vector<std::string> requests;
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
    // hung up, as in the huge case, into an error return instead of a signal that would end the
    // test process.
    static void SendAll(int c, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(c, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += size_t(n);
        }
    }
    void Answer(int c, const std::string& request) {
        // The declared length is separate from the body so that a reply can promise more than it
        // sends.
        auto reply = [&](int status, const std::string& body, size_t declared) {
            SendAll(c, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/xml\r\nContent-Length: " +
                           std::to_string(declared) + "\r\nConnection: close\r\n\r\n" + body);
        };
        auto is = [&](const char* mode) { return request.rfind(std::string("GET /") + mode + "/", 0) == 0; };
        // The malformed and missing replies declare their true lengths, 26 and 17 bytes, so they
        // fail by content and by status, not as short transfers. The cut reply sends 40 characters
        // but declares the full length.
        if (is("current")) reply(200, UpdateReply(1, 2049), UpdateReply(1, 2049).size());
        else if (is("newer")) reply(200, UpdateReply(0, 2051), UpdateReply(0, 2051).size());
        else if (is("malformed")) reply(200, "<updatecheck><result pass=", 26);
        else if (is("missing")) reply(404, "<html>gone</html>", 17);
        else if (is("huge")) {
            // An undeclared length, sent until the client gives up.
            SendAll(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            const std::string block(65536, 'x');
            // Up to 40 blocks of 64 KiB, 2.5 MiB in all; stop ends it early so the destructor need
            // not wait.
            for (int i = 0; i < 40 && !stop; ++i) SendAll(c, block);
        } else if (is("cut")) reply(200, UpdateReply(0, 2051).substr(0, 40), UpdateReply(0, 2051).size());
        else if (is("slow")) {
            // 60 naps of 10 ms make 600 ms, twice the client's total limit of 300 ms. Short naps
            // let stop cut the wait.
            for (int i = 0; i < 60 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            reply(200, UpdateReply(1, 2049), UpdateReply(1, 2049).size());
        }
    }

    int listener = -1;
    int port = 0;
    // Written by the destructor's thread and read by the serving thread, hence atomic.
    std::atomic<bool> stop{false};
    std::thread serving;
};

TEST(UpdateCheckCurl, OnlyAWholeOkReplyWithinTheLimitsCounts) {
    LoopbackUpdateServer server;
    uc::CurlHttpGet curl;
    uc::Request request;
    request.userKey = kUpdateTestKey;
    request.timeouts.connect = std::chrono::milliseconds(1000);
    // Ample for a reply over loopback, yet shorter than the slow reply takes.
    request.timeouts.total = std::chrono::milliseconds(300);
    auto fetch = [&](const char* mode, bool* answered) {
        request.service = server.Address(mode);
        return uc::FetchUpdateInfo(curl, request, 0, false, answered);
    };
    bool answered = false;
    UpgradeCheckInfo info = fetch("current", &answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(info.pass, 1);
    info = fetch("newer", &answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(info.code, 2051);
    EXPECT_EQ(info.where, "https://tellurix.example/new");
    for (const char* mode : {"malformed", "missing", "huge", "cut", "slow"}) {
        info = fetch(mode, &answered);
        // answered is still true from the fetch before the loop, so the first failure has to clear
        // it. A failed fetch also returns no code, not even for the cut reply, whose text was
        // partly received.
        EXPECT_FALSE(answered) << mode;
        EXPECT_EQ(info.code, 0) << mode;
    }
    std::string body;
    EXPECT_FALSE(curl.Get(server.Address("huge"), request.timeouts, body));
    // Bytes did arrive before the transfer was given up; none of them may be left for a caller to
    // parse.
    EXPECT_TRUE(body.empty());

    const std::vector<std::string> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // The server handles one connection at a time, so the first entry belongs to the "current"
    // fetch.
    const std::string& first = requests.front();
    // Searching backwards from position 0 tests for a prefix, here the whole request line up to
    // its line end.
    EXPECT_EQ(first.rfind(std::string("GET /current/upgrade_check.php?type=ULT&version=2049&usercode=") + kUpdateTestKey +
                              "&channel=0 HTTP/1.1\r\n",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("\r\nUser-Agent: Tellurix Version Checker\r\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("Content-Length"), std::string::npos) << first;
}

} // namespace
} // namespace Tellurix
