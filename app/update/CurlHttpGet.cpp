// The update check's transport over libcurl, bound on the first check rather than at start-up:
// libcurl and the two dozen libraries under it (TLS, Kerberos, LDAP, SSH ...) would otherwise
// be loaded and relocated by every run, though most runs never check.
#include "app/update/UpdateCheck.h"

#include <curl/curl.h>
#include <dlfcn.h>

namespace Tellurix::UpdateCheck {

namespace {

// The calls the transport makes, from the library with libcurl's stable soname.
struct CurlCalls {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* curl) = nullptr;
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    void (*easyCleanup)(CURL* curl) = nullptr;
};

template <class F>
bool Bind(void* library, const char* name, F& call) {
    call = reinterpret_cast<F>(dlsym(library, name));
    return call != nullptr;
}

// Null when libcurl cannot be loaded: the check then gets no answer, as without a network.
// The library stays loaded for the rest of the run.
const CurlCalls* Curl() {
    static const CurlCalls* calls = []() -> const CurlCalls* {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static CurlCalls c;
        if (!Bind(library, "curl_global_init", c.globalInit) || !Bind(library, "curl_easy_init", c.easyInit) ||
            !Bind(library, "curl_easy_setopt", c.easySetopt) || !Bind(library, "curl_easy_perform", c.easyPerform) ||
            !Bind(library, "curl_easy_getinfo", c.easyGetinfo) || !Bind(library, "curl_easy_cleanup", c.easyCleanup))
            return nullptr;
        c.globalInit(CURL_GLOBAL_DEFAULT);
        return &c;
    }();
    return calls;
}

struct ReplySink {
    std::string body;
    bool overflow = false;
};

size_t WriteReply(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ReplySink*>(user);
    const size_t bytes = size * count;
    if (sink->body.size() + bytes > kMaxReplyBytes) {
        sink->overflow = true;
        return 0;   // ends the transfer with an error
    }
    sink->body.append(data, bytes);
    return bytes;
}

} // namespace

bool CurlHttpGet::Get(const std::string& url, const HttpTimeouts& timeouts, std::string& body) {
    body.clear();
    const CurlCalls* api = Curl();
    if (!api) return false;
    CURL* curl = api->easyInit();
    if (!curl) return false;
    auto set = api->easySetopt;
    ReplySink sink;
    set(curl, CURLOPT_URL, url.c_str());
    set(curl, CURLOPT_HTTPGET, 1L);
    set(curl, CURLOPT_USERAGENT, kUserAgent);
    set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    set(curl, CURLOPT_FOLLOWLOCATION, 0L);
    set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Proxies come from the environment; loopback never goes through one.
    set(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    set(curl, CURLOPT_NOSIGNAL, 1L);
    set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
    set(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    set(curl, CURLOPT_WRITEFUNCTION, &WriteReply);
    set(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode result = api->easyPerform(curl);
    long status = 0;
    api->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    api->easyCleanup(curl);
    if (result != CURLE_OK || status != 200 || sink.overflow) return false;
    body = std::move(sink.body);
    return true;
}

} // namespace Tellurix::UpdateCheck
