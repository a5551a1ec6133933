#pragma once
// The update check: a GET of the service's "upgrade_check.php" with this installation's
// version, identifier and channel, its XML reply read into an UpgradeCheckInfo, and the
// decision what to show, store or open. The transport, the dialog and the opener are
// interfaces, so the decisions run without a network or a window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace Tellurix {

struct Preferences;

struct UpgradeCheckInfo {
    int pass = 0;          // non-zero: this version is up to date
    int channel = 0;       // 0 release, 1 development (beta)
    int versionCode = 2049;
    std::string versionText = "2.3.7";
    int code = 0;          // the announced version's code
    std::string latestVersion;
    std::string whatsNew;  // lines separated by "\r\n"
    std::string where;     // the web address of the announced version
};

namespace UpdateCheck {

constexpr const char* kDefaultService = "https://update.tellurix.example/";
constexpr const char* kUserAgent = "Tellurix Version Checker";
constexpr const char* kProductType = "ULT";
constexpr const char* kConnectionMessage =
    "Could not connect to the update server. You must have an active internet connection to check for updates!";
constexpr const char* kMakerAddress = "https://tellurix.example/";
constexpr uint64_t kCheckInterval = 604800;   // seconds: one week
constexpr size_t kMaxReplyBytes = 1048576;

// One GET without headers of our own or a body. A reply counts only with status 200 and the
// whole body, at most kMaxReplyBytes.
struct HttpTimeouts {
    std::chrono::milliseconds connect{6000};   // name resolution and connection
    std::chrono::milliseconds total{16000};    // connection, sending and receiving
};
class HttpGet {
public:
    virtual ~HttpGet() = default;
    virtual bool Get(const std::string& url, const HttpTimeouts& timeouts, std::string& body) = 0;
};
// libcurl: the environment's proxy settings, certificate checks, no redirects.
class CurlHttpGet : public HttpGet {
public:
    bool Get(const std::string& url, const HttpTimeouts& timeouts, std::string& body) override;
};

// True for an https address, and for an http address on a loopback host (tests' servers):
// the identifier never travels in the clear.
bool IsAllowedServiceAddress(const std::string& service);
// True for an http or https address with a host.
bool IsWebAddress(const std::string& text);

// The service address followed by the request path and query.
std::string RequestUrl(const std::string& service, int channel, bool firstPing, const std::string& userKey);

struct Request {
    std::string service = kDefaultService;
    std::string userKey;
    HttpTimeouts timeouts;
};
// False (nothing sent) for a service address that is not allowed, or when no reply came.
bool RequestUpdateReply(HttpGet& http, const Request& request, int channel, bool firstPing, std::string& reply);

// Reads the reply into `info` and answers whether pass is non-zero. `informative` tells
// whether the reply carried a record: the "updatecheck" element, "pass" on its "result" and
// "code" on its "edition"; without it the reply counts as none.
bool ParseUpdateReply(const std::string& reply, UpgradeCheckInfo& info, bool* informative = nullptr);

// A fresh record for `channel`, filled from the reply. `answered` is false when no usable
// reply came; the record then stays as constructed.
UpgradeCheckInfo FetchUpdateInfo(HttpGet& http, const Request& request, int channel, bool firstPing,
                                 bool* answered = nullptr);

// Off unless "Upgrade_check"; due when `now` is past the stamp + one week, the stamp then
// renewed to `now`.
bool IsUpdateCheckDue(Preferences& prefs, uint64_t now);

// The dialog: shows `info`, may replace it through `fetch` (a channel change) and toggle
// `autoCheck`. Answers kDialogOk for its OK button, kDialogIgnore for the ignore button,
// Escape or the close box.
constexpr int kDialogOk = 1;
constexpr int kDialogIgnore = 2;
using ChannelFetch = std::function<UpgradeCheckInfo(int channel, bool firstPing, bool* answered)>;
class Dialog {
public:
    virtual ~Dialog() = default;
    virtual int Run(bool& autoCheck, UpgradeCheckInfo& info, const ChannelFetch& fetch) = 0;
};

struct Context {
    HttpGet* http = nullptr;
    Request request;
    Dialog* dialog = nullptr;
    std::function<void(const std::string&)> openAddress;   // a checked web address
    std::function<void(const std::string&)> showMessage;   // title and OK
};
// The check: silent unless manual or a newer version that is not ignored; the dialog's
// outcome goes into `prefs`. Answers whether the service answered.
bool CheckForUpdates(const Context& ctx, Preferences& prefs, bool manual, bool firstPing);

} // namespace UpdateCheck
} // namespace Tellurix
