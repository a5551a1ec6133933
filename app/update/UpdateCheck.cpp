/*
 * Asks the update service for a newer version, reads its XML reply and turns the outcome into
 * preferences, a message or an opened web address. CheckForUpdates drives this: RequestUpdateReply
 * checks the address and fetches, ParseUpdateReply fills the record, and the dialog may replace
 * that record through FetchUpdateInfo, which takes the same two steps for another channel.
 * IsUpdateCheckDue stands apart and renews the stamp itself, so a caller asks it once per intended
 * check. Nothing is kept here between calls; the state lives in the caller's Preferences.
 */
#include "app/update/UpdateCheck.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstring>

#include "app/prefs/Preferences.h"
#include "core/platform/Numbers.h"

namespace Tellurix::UpdateCheck {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The scheme (lower case) and host of an absolute http(s) address; false for anything else,
// an address with user information or with blanks and control characters included.
bool SplitWebAddress(const std::string& text, std::string& scheme, std::string& host) {
    // Read as unsigned, bytes from 0x80 up pass; as signed chars they would be negative and count
    // as control characters.
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f) return false;
    const size_t colon = text.find("://");
    if (colon == std::string::npos) return false;
    scheme = Lower(text.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    const size_t start = colon + 3;
    const size_t end = text.find_first_of("/?#", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    // A bracketed IPv6 host holds colons itself, so it is cut at the bracket and not at the port's
    // colon: "[::1]:8080" gives "[::1]", brackets included.
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    host = Lower(host);
    return !host.empty();
}

} // namespace

bool IsAllowedServiceAddress(const std::string& service) {
    std::string scheme, host;
    if (!SplitWebAddress(service, scheme, host)) return false;
    if (scheme == "https") return true;
    return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

bool IsWebAddress(const std::string& text) {
    std::string scheme, host;
    return SplitWebAddress(text, scheme, host);
}

std::string RequestUrl(const std::string& service, int channel, bool firstPing, const std::string& userKey) {
    std::string url = service;
    if (url.empty() || url.back() != '/') url += '/';
    url += Numbers::Format("upgrade_check.php?type=%s&version=%d&usercode=%s&channel=%d", kProductType,
                           UpgradeCheckInfo().versionCode, userKey.c_str(), channel);
    if (firstPing) url += "&first=1";
    return url;
}

bool RequestUpdateReply(HttpGet& http, const Request& request, int channel, bool firstPing, std::string& reply) {
    reply.clear();
    // Must come before the URL is built and sent, because that URL carries the user key.
    if (!IsAllowedServiceAddress(request.service)) return false;
    std::string body;
    if (!http.Get(RequestUrl(request.service, channel, firstPing, request.userKey), request.timeouts, body)) return false;
    // Holds the limit for any HttpGet, not just for one that stops an oversized transfer itself.
    if (body.size() > kMaxReplyBytes) return false;
    reply = std::move(body);
    return true;
}

// Fields the reply lacks keep what `info` held before, and the return value is read from `info`
// too. A reply with pass="1" but no edition returns true with `informative` false, so callers look
// at `informative` first.
bool ParseUpdateReply(const std::string& reply, UpgradeCheckInfo& info, bool* informative) {
    bool hasPass = false, hasCode = false;
    tinyxml2::XMLDocument xml;
    const tinyxml2::XMLElement* root = nullptr;
    if (xml.Parse(reply.data(), reply.size()) == tinyxml2::XML_SUCCESS) root = xml.FirstChildElement("updatecheck");
    if (root) {
        if (const tinyxml2::XMLElement* result = root->FirstChildElement("result")) {
            int pass = 0;
            if (result->QueryIntAttribute("pass", &pass) == tinyxml2::XML_SUCCESS) {
                info.pass = pass;
                hasPass = true;
            }
        }
        if (const tinyxml2::XMLElement* edition = root->FirstChildElement("edition")) {
            const char* version = edition->Attribute("version");
            info.latestVersion = version ? version : "";
            int code = 0;
            if (edition->QueryIntAttribute("code", &code) == tinyxml2::XML_SUCCESS) {
                info.code = code;
                hasCode = true;
            }
            info.whatsNew.clear();
            if (const tinyxml2::XMLElement* whatsNew = edition->FirstChildElement("whatsnew")) {
                // Flattens mixed content: "A<br/>B" becomes "A", a line break, "B". Elements other
                // than br are dropped together with their text.
                for (const tinyxml2::XMLNode* n = whatsNew->FirstChild(); n; n = n->NextSibling()) {
                    if (const tinyxml2::XMLText* text = n->ToText()) info.whatsNew += text->Value();
                    else if (const tinyxml2::XMLElement* e = n->ToElement(); e && std::strcmp(e->Name(), "br") == 0)
                        info.whatsNew += "\r\n";
                }
            }
            info.where.clear();
            if (const tinyxml2::XMLElement* where = edition->FirstChildElement("where"))
                if (const tinyxml2::XMLNode* first = where->FirstChild(); first && first->ToText())
                    info.where = first->Value();
        }
    }
    if (informative) *informative = hasPass && hasCode;
    return info.pass != 0;
}

UpgradeCheckInfo FetchUpdateInfo(HttpGet& http, const Request& request, int channel, bool firstPing, bool* answered) {
    UpgradeCheckInfo info;
    info.channel = channel;
    std::string reply;
    bool usable = false;
    if (RequestUpdateReply(http, request, channel, firstPing, reply)) {
        // Parsed into a copy, so a reply with only some of the fields leaves no trace in the
        // returned record.
        UpgradeCheckInfo read = info;
        ParseUpdateReply(reply, read, &usable);
        if (usable) info = read;
    }
    if (answered) *answered = usable;
    return info;
}

bool IsUpdateCheckDue(Preferences& prefs, uint64_t now) {
    if (!prefs.upgradeCheck) return false;
    // With a stamp of 1000 the check is due from 605801 on; at 605800 it is not yet.
    if (now <= prefs.upgradeTimestamp + kCheckInterval) return false;
    // Renewed before any request is made, so a check that then fails also waits a full interval.
    prefs.upgradeTimestamp = now;
    return true;
}

bool CheckForUpdates(const Context& ctx, Preferences& prefs, bool manual, bool firstPing) {
    auto say = [&](const char* text) {
        if (manual && ctx.showMessage) ctx.showMessage(text);
    };
    if (!ctx.http) return false;
    const int channel = prefs.upgradeChannel;
    std::string reply;
    if (!RequestUpdateReply(*ctx.http, ctx.request, channel, firstPing, reply)) {
        say(kConnectionMessage);
        return false;
    }
    // The first start only announces itself.
    if (firstPing) return true;
    UpgradeCheckInfo info;
    info.channel = channel;
    bool usable = false;
    const bool pass = ParseUpdateReply(reply, info, &usable);
    if (!usable) {
        say(kConnectionMessage);
        return false;
    }
    // With 2050 ignored, an announced 2050 stays silent and 2051 brings up the dialog. A manual
    // check goes on either way.
    const bool upToDate = pass || prefs.upgradeIgnore >= info.code;
    if (!manual && upToDate) return true;
    if (!ctx.dialog) return true;

    bool autoCheck = prefs.upgradeCheck;
    HttpGet* http = ctx.http;
    const Request request = ctx.request;
    // Holds its own copy of the request but only a pointer to the transport, which must outlive
    // every call of `fetch`.
    const ChannelFetch fetch = [http, request](int c, bool first, bool* answered) {
        return FetchUpdateInfo(*http, request, c, first, answered);
    };
    // The dialog may swap in another channel's record, so the code below reads `info` and no
    // longer `pass`.
    const int ended = ctx.dialog->Run(autoCheck, info, fetch);
    // Only a web address opens; anything else counts as no address.
    if (ended == kDialogOk && info.pass == 0 && IsWebAddress(info.where)) {
        if (ctx.openAddress) ctx.openAddress(info.where);
    } else {
        // Also reached by OK on a record that passes or has no web address; the stored code keeps
        // automatic checks quiet about that version.
        prefs.upgradeIgnore = info.code;
    }
    prefs.upgradeCheck = autoCheck;
    prefs.upgradeChannel = info.channel;
    return true;
}

} // namespace Tellurix::UpdateCheck
