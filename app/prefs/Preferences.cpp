/*
 * Turns settings text into a Preferences object and back, and puts the result into effect. One
 * table, kKeys, couples each key name with a setter and a getter: reading looks every key line up
 * in it, writing walks it from top to bottom. Setters answer a reason instead of failing, and Read
 * gathers those reasons while it fills a copy that replaces the object only at the end.
 * ApplyPreferences then hands the values to the host and, if given, the targets, and writes the
 * folders and worker count really in use back into the preferences for the next Write. The
 * favorites list is a separate plain text file that shares only the line reader and path helpers.
 */
#include "app/prefs/Preferences.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "core/HostGlobalAccess.h"
#include "core/TXThreadPool.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "core/platform/Processors.h"

namespace Tellurix {

namespace {

// Longest line kept: room for a folder key with its 2047 characters. The rest of a longer
// line is skipped, so the lines after it are read as usual.
constexpr size_t kMaxLineLength = 4095;
constexpr uint64_t kMegabyte = 1048576ull;

using Numbers::WholeRead;

// Each key's value is read whole, or refused with the reason (empty: taken). A refused value
// changes nothing, so the key keeps what it held before the line.
std::string TakeInteger(const std::string& text, long long lo, long long hi, long long& out) {
    // The bounds go in twice: once to judge the number, once so that the refusal text can name the
    // range.
    return Numbers::IntegerRefusal(Numbers::ReadInteger(text.c_str(), lo, hi, out), lo, hi);
}

// Reads through a long long, so the range check happens before the value is narrowed to the
// member's type. The four-argument call inside goes to the plain overload above, because a
// non-template function wins over an equally good template.
template <class T>
std::string TakeInteger(const std::string& text, T& member, long long lo = INT_MIN, long long hi = INT_MAX) {
    long long v = 0;
    std::string why = TakeInteger(text, lo, hi, v);
    if (why.empty()) member = static_cast<T>(v);
    return why;
}

// Any non-zero integer counts as on, so "2" and "-1" both read as true and are written back as 1.
// Text that is no integer is refused rather than taken as off.
std::string TakeBool(const std::string& text, bool& member) {
    int v = 0;
    std::string why = TakeInteger(text, v);
    if (why.empty()) member = v != 0;
    return why;
}

// The parts of "a,b" or "x,y,z": exactly `count`, split at the commas.
bool SplitAtCommas(const std::string& text, size_t count, std::vector<std::string>& parts) {
    // Empty parts are kept, so the count shows a missing or surplus comma: "1,2," gives "1", "2"
    // and "", which is three parts and fails for a count of 2. "1," passes here with an empty
    // second part, which is then for the number reader to judge.
    parts.clear();
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        parts.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return parts.size() == count;
}

// Two integers "a,b"; both are read before either changes.
template <class T>
std::string TakePair(const std::string& text, T pair[2]) {
    std::vector<std::string> parts;
    if (!SplitAtCommas(text, 2, parts)) return "is not two whole numbers a,b";
    int a = 0, b = 0;
    std::string why = TakeInteger(parts[0], a);
    if (why.empty()) why = TakeInteger(parts[1], b);
    // The inner reason is worded to follow a subject ("... that <reason>"), and Read puts file,
    // key and value in front of the whole. A new refusal text has to fit that sentence.
    if (!why.empty()) return "has a number that " + why;
    pair[0] = static_cast<T>(a);
    pair[1] = static_cast<T>(b);
    return std::string();
}

// Goes through an int pair so that both halves follow the same any-non-zero rule as a single
// switch: "0,5" gives off, on.
std::string TakeBoolPair(const std::string& text, bool pair[2]) {
    int v[2] = {0, 0};
    std::string why = TakePair(text, v);
    if (why.empty()) {
        pair[0] = v[0] != 0;
        pair[1] = v[1] != 0;
    }
    return why;
}

// "x,y,z": three finite single-precision numbers that give a direction (not all 0).
std::string TakeDirection(const std::string& text, float v[3]) {
    std::vector<std::string> parts;
    if (!SplitAtCommas(text, 3, parts)) return "is not three numbers x,y,z";
    using Numbers::kFloatRange;
    // Components collect here first, so a bad third number cannot leave the caller with two new
    // components and an old one.
    float read[3];
    for (int i = 0; i < 3; ++i) {
        double d = 0.0;
        // The limits are those of a float although the number is read as a double, so the cast
        // below cannot overflow.
        const WholeRead r = Numbers::ReadNumber(parts[size_t(i)].c_str(), -kFloatRange, kFloatRange, d);
        if (r != WholeRead::Ok) return "has a component that " + Numbers::NumberRefusal(r, -kFloatRange, kFloatRange);
        read[i] = static_cast<float>(d);
    }
    // Tested after the cast, so a number too small for a float, which has become 0 by then, counts
    // as 0 here too. The direction is stored as given and not scaled to length 1.
    if (read[0] == 0.0f && read[1] == 0.0f && read[2] == 0.0f) return "is no direction: all three components are 0";
    for (int i = 0; i < 3; ++i) v[i] = read[i];
    return std::string();
}

// Checks the 8-4-4-4-12 layout: dashes at 8, 13, 18 and 23, hexadecimal digits of either case
// elsewhere. The cast to unsigned char is needed because isxdigit is undefined for negative char
// values. The nil key passes this test, so HasUserKey excludes it separately.
bool IsUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Gives a normalized folder text that ends in '/' and is never longer than kMaxFolderLength. A
// text already at 2047 characters without a final slash has its last character replaced by one; a
// shorter text gets the slash appended. Empty stays empty, which the folder keys take as "no
// change".
std::string FolderValue(const std::string& value) {
    std::string v = Paths::Normalize(value);
    if (v.size() > Preferences::kMaxFolderLength) v.resize(Preferences::kMaxFolderLength);
    if (v.empty()) return v;
    if (v.back() != '/') {
        if (v.size() == Preferences::kMaxFolderLength) v.back() = '/';
        else v += '/';
    }
    return v;
}

// A setter answers why the value was refused; empty when it took it.
using Setter = std::string (*)(Preferences&, const std::string&, const PreferenceEnvironment&);
using Getter = std::string (*)(const Preferences&);

// One row of the key table. The lambdas in the rows capture nothing, which is what lets them
// convert to these plain function pointers; a row that needs outside facts gets them through the
// environment argument.
struct Key {
    const char* name;
    Setter set;
    Getter get;
};

// The row macros below build setter and getter from one member name, so the two cannot drift
// apart. They are undefined again after the table.
#define TX_INT_KEY(name, member)                                                                     \
    Key{name, [](Preferences& p, const std::string& v, const PreferenceEnvironment&) { return TakeInteger(v, p.member); }, \
        [](const Preferences& p) { return Numbers::Format("%d", p.member); }}
// As above with a narrower range; a number outside it is refused, not clamped.
#define TX_RANGED_KEY(name, member, lo, hi)                                                          \
    Key{name, [](Preferences& p, const std::string& v, const PreferenceEnvironment&) { return TakeInteger(v, p.member, lo, hi); }, \
        [](const Preferences& p) { return Numbers::Format("%d", p.member); }}
#define TX_BOOL_KEY(name, member)                                                                    \
    Key{name, [](Preferences& p, const std::string& v, const PreferenceEnvironment&) { return TakeBool(v, p.member); }, \
        [](const Preferences& p) { return std::string(p.member ? "1" : "0"); }}
#define TX_INT_PAIR_KEY(name, member)                                                                \
    Key{name, [](Preferences& p, const std::string& v, const PreferenceEnvironment&) { return TakePair(v, p.member); }, \
        [](const Preferences& p) { return Numbers::Format("%d,%d", p.member[0], p.member[1]); }}
#define TX_BOOL_PAIR_KEY(name, member)                                                               \
    Key{name, [](Preferences& p, const std::string& v, const PreferenceEnvironment&) { return TakeBoolPair(v, p.member); }, \
        [](const Preferences& p) { return Numbers::Format("%d,%d", p.member[0] ? 1 : 0, p.member[1] ? 1 : 0); }}
// The file holds megabytes and the member bytes: "96" becomes 96 * 1048576 = 100663296 and is
// written as 96 again. The largest accepted value, INT_MAX megabytes, stays below 2^51 bytes, so
// the product fits in 64 bits. A byte count that is not a whole number of megabytes is rounded
// down when written.
#define TX_CACHE_KEY(name, member)                                                                   \
    Key{name, [](Preferences& p, const std::string& v, const PreferenceEnvironment&) { \
            long long megabytes = 0; \
            std::string why = TakeInteger(v, 0, INT_MAX, megabytes); \
            if (why.empty()) p.member = static_cast<uint64_t>(megabytes) * kMegabyte; \
            return why; }, \
        [](const Preferences& p) { return Numbers::Format("%llu", static_cast<unsigned long long>(p.member / kMegabyte)); }}
// Never refuses. An empty value leaves the member as it was, so "Temp Path=" does not clear a
// folder that is already set.
#define TX_FOLDER_KEY(name, member)                                                                  \
    Key{name, [](Preferences& p, const std::string& v, const PreferenceEnvironment&) { \
            std::string f = FolderValue(v); if (!f.empty()) p.member = f; return std::string(); }, \
        [](const Preferences& p) { return p.member; }}

// The row order is the order of the lines in the file. Adding a row means raising kKeyCount too:
// too many rows do not compile, but too few leave a zeroed row whose null name FindKey and Text
// would then use.
const Key kKeys[Preferences::kKeyCount] = {
    TX_INT_KEY("Preview_Size", previewSize),
    TX_INT_KEY("Preview_Type", previewType),
    TX_INT_KEY("Preview_Mode", previewMode),
    Key{"Preview_Asynch",
        [](Preferences& p, const std::string& v, const PreferenceEnvironment& env) {
            bool on = false;
            std::string why = TakeBool(v, on);
            // The value is checked even where asynchronous previews are unsupported, so bad text
            // is still reported; a good one is then ignored and the switch stays off.
            if (why.empty() && env.previewAsynchSupported) p.previewAsynch = on;
            return why;
        },
        [](const Preferences& p) { return std::string(p.previewAsynch ? "1" : "0"); }},
    TX_INT_KEY("PostBuild_Action", postBuildAction),
    TX_BOOL_KEY("First Run", firstRun),
    TX_BOOL_KEY("Smooth_Colortable", smoothColortable),
    TX_BOOL_KEY("Use_wireframe", useWireframe),
    Key{"Sun_angle",
        [](Preferences& p, const std::string& v, const PreferenceEnvironment&) { return TakeDirection(v, p.sunAngle); },
        [](const Preferences& p) {
            // %f writes six decimals, so a direction with finer digits comes back rounded. The
            // casts only spell out the promotion to double that a variadic call needs.
            return Numbers::Format("%f,%f,%f", static_cast<double>(p.sunAngle[0]), static_cast<double>(p.sunAngle[1]),
                                   static_cast<double>(p.sunAngle[2]));
        }},
    TX_BOOL_KEY("Explorer_seamfix", explorerSeamfix),
    TX_BOOL_KEY("Explorer_bake", explorerBake),
    TX_BOOL_KEY("Show_report_after", showReportAfter),
    TX_BOOL_KEY("Allow Device Threading", allowDeviceThreading),
    TX_BOOL_KEY("Auto_close", autoClose),
    TX_RANGED_KEY("Auto_close_time", autoCloseTime, 0, INT_MAX),
    TX_INT_KEY("3d_size_limit", sizeLimit3d),
    TX_BOOL_KEY("Use_detailtex", useDetailtex),
    TX_BOOL_KEY("3D_leftbar", leftbar3d),
    TX_BOOL_KEY("Route_wires", routeWires),
    TX_BOOL_KEY("Port_tooltips", portTooltips),
    TX_BOOL_KEY("Param_tooltips", paramTooltips),
    TX_BOOL_KEY("Two_phase_preview", twoPhasePreview),
    TX_BOOL_KEY("Snap_to_grid", snapToGrid),
    TX_BOOL_KEY("Hide_devnames", hideDevnames),
    TX_BOOL_KEY("Show_ParamPorts", showParamPorts),
    TX_BOOL_KEY("Show_StartInfo", showStartInfo),
    TX_BOOL_KEY("Build_LowPriority", buildLowPriority),
    TX_BOOL_KEY("Warn_explorerdevices", warnExplorerDevices),
    TX_BOOL_KEY("Invert_mouse_x", invertMouseX),
    TX_BOOL_KEY("Invert_mouse_y", invertMouseY),
    TX_INT_KEY("Leftview_preference", leftviewPreference),
    TX_BOOL_KEY("Mousewheel zoom", mousewheelZoom),
    TX_BOOL_KEY("Use VBO", useVBO),
    TX_BOOL_KEY("Duplicate sharelist", duplicateSharelist),
    TX_INT_KEY("Multiple Monitors Enabled", multipleMonitors),
    TX_CACHE_KEY("Layout Video Cache", layoutVideoCacheBytes),
    TX_CACHE_KEY("Layout System Cache", layoutSystemCacheBytes),
    TX_INT_KEY("Layout Detail Max", layoutDetailMax),
    TX_INT_KEY("Layout Detail Mode", layoutDetailMode),
    TX_INT_PAIR_KEY("Layout Show Grid", layoutShowGrid),
    TX_BOOL_PAIR_KEY("Layout Snap Grid", layoutSnapGrid),
    TX_BOOL_PAIR_KEY("Layout Ortho", layoutOrtho),
    TX_BOOL_PAIR_KEY("Layout Output", layoutOutput),
    TX_INT_PAIR_KEY("Layout Show Extents", layoutShowExtents),
    TX_INT_KEY("Partbar Filter", partbarFilter),
    Key{"Partbar Favorites",
        [](Preferences& p, const std::string& v, const PreferenceEnvironment&) {
            // One tag per 5-character group; a last group shorter than a tag is dropped.
            p.partbarFavorites.clear();
            // The fifth character of a group is a separator and is skipped whatever it is. "ABCD
            // EFGH " gives "ABCD" and "EFGH"; "ABCDEFGH" gives only "ABCD", because the second
            // group would start at 5 and need 9 characters.
            for (size_t i = 0; i + 4 <= v.size(); i += 5) p.partbarFavorites.push_back(v.substr(i, 4));
            return std::string();
        },
        [](const Preferences& p) {
            std::string s;
            for (const std::string& tag : p.partbarFavorites) {
                // Cutting or padding each tag to exactly four characters keeps the five-character
                // step that the setter counts on; one tag of another length would shift all those
                // after it.
                std::string t = tag.substr(0, 4);
                t.resize(4, ' ');
                s += t + ' ';
            }
            return s;
        }},
    Key{"User_key",
        [](Preferences& p, const std::string& v, const PreferenceEnvironment&) {
            // A key that is not a UUID reads as nil, so start-up makes a fresh one.
            p.userKey = IsUuid(v) ? v : Preferences::kNilUserKey;
            return std::string();
        },
        [](const Preferences& p) { return p.userKey; }},
    Key{"Upgrade_timestamp",
        [](Preferences& p, const std::string& v, const PreferenceEnvironment&) {
            // Read as the full 64-bit value, so that times past 2038 survive.
            return TakeInteger(v, p.upgradeTimestamp, 0, LLONG_MAX);
        },
        [](const Preferences& p) { return Numbers::Format("%llu", static_cast<unsigned long long>(p.upgradeTimestamp)); }},
    TX_INT_KEY("Upgrade_ignore", upgradeIgnore),
    TX_BOOL_KEY("Upgrade_check", upgradeCheck),
    TX_INT_KEY("Upgrade_channel", upgradeChannel),
    TX_RANGED_KEY("Memory_Percentage", memoryPercentage, 1, 100),
    TX_BOOL_KEY("Memory_Paging", memoryPaging),
    TX_INT_KEY("System_thread_max", systemThreadMax),
    TX_INT_KEY("Build_thread_max", buildThreadMax),
    TX_FOLDER_KEY("Macro Path", macroPath),
    TX_FOLDER_KEY("Preset Path", presetPath),
    TX_FOLDER_KEY("Temp Path", tempPath),
    TX_FOLDER_KEY("Document Path", documentPath),
    TX_INT_KEY("Tellurix Version", tellurixVersion),
};

#undef TX_INT_KEY
#undef TX_RANGED_KEY
#undef TX_BOOL_KEY
#undef TX_INT_PAIR_KEY
#undef TX_BOOL_PAIR_KEY
#undef TX_CACHE_KEY
#undef TX_FOLDER_KEY

// The match is exact, with case and spaces: "Use VBO =1" finds nothing. Null means an unknown key,
// which Read passes over without a report.
const Key* FindKey(const std::string& name) {
    for (const Key& k : kKeys)
        if (name == k.name) return &k;
    return nullptr;
}

int ProcessorsFor(const PreferenceEnvironment& env) {
    return env.processorCount > 0 ? env.processorCount : Processors::Usable();
}

// One line without its line end; false at the end of the stream. Characters past
// kMaxLineLength are dropped up to the line end.
bool GetLine(std::istream& in, std::string& line) {
    line.clear();
    if (!in.good()) return false;
    // Reads from the buffer directly, character by character, so that an overlong line can be
    // dropped to its end without being stored.
    std::streambuf* buf = in.rdbuf();
    bool any = false;
    for (;;) {
        int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            break;
        }
        // Set by the line end as well, so an empty line answers true and only a true end of input
        // answers false. A last line without '\n' is still delivered; the call after it finds
        // eofbit set and stops.
        any = true;
        if (c == '\n') break;
        if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

} // namespace

uint64_t TotalPhysicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for a figure it cannot tell. Each factor is widened before the
    // multiplication, since the product can exceed a 32-bit long.
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

// Runs after the member defaults in the header and replaces only those that depend on the machine.
Preferences::Preferences(const PreferenceEnvironment& env) {
    previewAsynch = env.previewAsynchSupported;
    systemThreadMax = ProcessorsFor(env);
    buildThreadMax = systemThreadMax;
}

bool Preferences::Read(std::istream& in, const PreferenceEnvironment& env, const std::string& source) {
    // Starts from the current values, so a key absent from the file keeps what it held. The thread
    // counts are the exception: they restart from the processor count, and a count from an earlier
    // read does not survive a file without those keys.
    Preferences next = *this;
    next.refused.clear();
    next.systemThreadMax = ProcessorsFor(env);
    next.buildThreadMax = next.systemThreadMax;
    if (!env.previewAsynchSupported) next.previewAsynch = false;
    std::string line;
    while (GetLine(in, line)) {
        // Nothing after this line is read. The carriage return is already gone, so CRLF files
        // match too.
        if (line == "END") break;
        if (line.empty() || line[0] == ';') continue;
        // Only the first '=' separates, so a value may contain more of them. When a key appears
        // twice, the later accepted line wins.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const Key* key = FindKey(line.substr(0, eq));
        if (!key) continue;
        const std::string value = line.substr(eq + 1);
        // The getter runs on the copy after the refusal, so the message shows the value that
        // really stays, including one set by an earlier line.
        if (const std::string why = key->set(next, value, env); !why.empty())
            next.refused.push_back(Paths::Printable(source) + ": " + key->name + " (" + Paths::Printable(value) + ") " +
                                   why + "; it keeps " + key->get(next));
    }
    // The lines went into the copy, so on this path only the error text of this object changes.
    if (in.bad()) {
        error = "The preferences could not be read: the input failed.";
        return false;
    }
    next.error.clear();
    *this = std::move(next);
    return true;
}

bool Preferences::Read(const std::string& path, const PreferenceEnvironment& env) {
    // The whole file is read first, so that a read error changes nothing.
    constexpr size_t kMaxFileSize = 16u << 20;
    std::error_code ec;
    // On Linux a folder can be opened for reading and fails only at the first read, so it is
    // recognised beforehand for a clear message. With the error code argument a failed query does
    // not throw; it answers false and the open below reports the problem.
    if (std::filesystem::is_directory(path, ec)) {
        error = "Cannot read \"" + path + "\": it is a folder.";
        return false;
    }
    std::string why;
    FILE* f = Paths::OpenForReading(path, why);
    if (!f) {
        error = "Cannot open \"" + path + "\" (" + why + ").";
        return false;
    }
    std::string text;
    char buf[16384];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before appending, so the text in memory never grows past the 16 MB limit.
        if (text.size() + n > kMaxFileSize) { tooLarge = true; break; }
        text.append(buf, n);
    }
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno. EIO stands in when no code was set, so the
    // message does not read as success.
    const int err = errno ? errno : EIO;
    std::fclose(f);
    if (failed || tooLarge) {
        error = "Cannot read \"" + path + "\": " +
                (tooLarge ? "the file is larger than " + std::to_string(kMaxFileSize >> 20) + " MB." : std::strerror(err) + std::string("."));
        return false;
    }
    std::istringstream in(std::move(text));
    return Read(in, env, path);
}

// Builds the text from this object alone and touches no file, so it can also serve to compare two
// sets of preferences.
std::string Preferences::Text() const {
    std::string s;
    s += ";Notice: This file is machine read/written. Modify at your own peril\n";
    s += "; Lines that start with a ; are comments\n";
    for (const Key& k : kKeys) {
        s += k.name;
        s += '=';
        s += k.get(*this);
        s += '\n';
    }
    s += "END\n";
    return s;
}

bool Preferences::Write(const std::string& path) const {
    Paths::FileReplacer out;
    // Each failure text comes from the replacer if it has one, otherwise a general one is used.
    // The error member is mutable, which is why this const method can set it.
    if (!out.Open(path)) {
        error = out.Error().empty() ? "Cannot write \"" + path + "\"." : out.Error();
        return false;
    }
    std::string text = Text();
    bool ok = out.Write(text.data(), text.size());
    // Commit stands first so that it runs even after a failed Write; a failure of either one makes
    // the result false.
    if (!out.Commit() || !ok) {
        error = out.Error().empty() ? "Cannot write \"" + path + "\"." : out.Error();
        return false;
    }
    error.clear();
    return true;
}

bool Preferences::HasUserKey() const { return IsUuid(userKey) && userKey != kNilUserKey; }

uint64_t Preferences::MemoryLimit(uint64_t totalPhysicalMemory) const {
    // 0 per cent would refuse every packet; more than all of the memory is not a limit.
    uint64_t percent = static_cast<uint64_t>(std::clamp(memoryPercentage, 1, 100));
    // Dividing first keeps the product from overflowing and costs a few bytes: 8589934592 / 100 =
    // 85899345, times 70 gives 6012954150. A total below 100 bytes gives 0.
    return totalPhysicalMemory / 100 * percent;
}

bool ReadFavorites(const std::string& path, std::vector<std::string>& names, std::string* error) {
    // Cleared before anything can fail, and filled only from a complete read, so a failure leaves
    // the caller with an empty list and never a partial one.
    names.clear();
    std::ifstream in;
    std::string why;
    if (!Paths::OpenForReading(in, path, why)) {
        if (error) *error = "Cannot open \"" + path + "\" (" + why + ").";
        return false;
    }
    std::vector<std::string> read;
    std::string line;
    while (GetLine(in, line))
        if (!line.empty()) read.push_back(Paths::Normalize(line));
    if (in.bad()) {
        if (error) *error = "Cannot read \"" + path + "\".";
        return false;
    }
    names = std::move(read);
    return true;
}

bool WriteFavorites(const std::string& path, const std::vector<std::string>& names, std::string* error) {
    std::string text;
    for (const std::string& n : names) {
        // An empty name would be skipped on reading, and one with a line break would come back as
        // two names, so neither is written. The others still are, and the result does not tell
        // that some were left out.
        if (n.empty() || n.find_first_of("\r\n") != std::string::npos) continue;   // one name per line
        text += n;
        text += '\n';
    }
    // The macros folder of a user folder nothing was saved in yet.
    std::error_code made;
    // The outcome is not looked at here: an already existing folder is no problem, and otherwise
    // the Open that follows decides.
    std::filesystem::create_directories(Paths::Folder(path), made);
    Paths::FileReplacer out;
    bool ok = out.Open(path) && out.Write(text.data(), text.size());
    // Commit is the left operand so that it is called even when an earlier step failed.
    ok = out.Commit() && ok;
    if (!ok && error) *error = out.Error().empty() ? "Cannot write \"" + path + "\"." : out.Error();
    return ok;
}

void ApplyFolders(Preferences& prefs, HostGlobalAccess& host) {
    using Folder = TXAppCore::TXAppImpl::Folder;
    // The table points at the strings inside prefs, so all four must be handed over before
    // CaptureFolders overwrites them.
    const std::pair<Folder, const std::string*> folders[] = {
        {Folder::Macros, &prefs.macroPath},
        {Folder::Presets, &prefs.presetPath},
        {Folder::Temp, &prefs.tempPath},
        {Folder::Documents, &prefs.documentPath},
    };
    for (const auto& [which, path] : folders)
        if (!path->empty()) host.appImpl.SetFolder(which, *path);
    // The next write records the folders in use, including those no key moved.
    CaptureFolders(prefs, host);
}

uint64_t ApplyMemoryLimit(const Preferences& prefs, HostGlobalAccess& host, uint64_t totalPhysicalMemory) {
    // An unknown memory size would otherwise compute to a limit of 0 bytes.
    if (totalPhysicalMemory == 0) return host.packetImpl.GetLimit();
    const uint64_t limit = prefs.MemoryLimit(totalPhysicalMemory);
    host.packetImpl.SetLimit(limit);
    return limit;
}

// Changes the preferences as well as the pool: a count below 1 is raised to 1 before the start,
// and afterwards the key takes the number of workers the pool reports. A reported 0 leaves the
// requested count in the key.
void StartWorkerPool(Preferences& prefs, HostGlobalAccess& host, AppliedPreferences& done) {
    done.priority = prefs.buildLowPriority ? TXThreadPool::kPriorityBelowNormal : TXThreadPool::kPriorityNormal;
    if (prefs.systemThreadMax < 1) prefs.systemThreadMax = 1;
    host.poolImpl.Start(prefs.systemThreadMax, done.priority);
    done.poolWorkers = host.poolImpl.GetWorkerCount();
    // What the file records next is the count the pool really runs.
    prefs.systemThreadMax = done.poolWorkers > 0 ? done.poolWorkers : prefs.systemThreadMax;
}

AppliedPreferences ApplyPreferences(Preferences& prefs, HostGlobalAccess& host, uint64_t totalPhysicalMemory,
                                    PreferenceTargets* targets) {
    AppliedPreferences done;
    // Comes first and rewrites the four folder keys, so from here on they hold the folders the
    // application core reports.
    ApplyFolders(prefs, host);

    host.appImpl.showParamPorts = prefs.showParamPorts;
    host.packetImpl.pagingEnabled = prefs.memoryPaging;
    done.memoryLimit = ApplyMemoryLimit(prefs, host, totalPhysicalMemory);

    // Must come before the targets are told, because the explorer's thread count below is the one
    // this call has corrected.
    StartWorkerPool(prefs, host, done);

    // Only the number used here is limited, 9 becoming 4 and -1 becoming 0; the preference itself
    // keeps its value.
    done.secondaryWindows = std::clamp(prefs.multipleMonitors, 0, 4);
    if (targets) {
        targets->SetBuildThreadLimit(prefs.buildThreadMax);
        targets->SetExplorerThreadCount(prefs.systemThreadMax);
        targets->SetDeviceThreading(prefs.allowDeviceThreading);
        for (int i = 0; i < done.secondaryWindows; ++i) targets->OpenSecondaryViewWindow();
        // Hint and refresh come last, after limits, threading and windows have been passed on, so
        // whatever reacts to them finds the new settings.
        targets->SendViewHint(kViewHintPreferencesRead);
        targets->RefreshPreviews();
    }
    return done;
}

// Overwrites all four keys, including any text that was read but not yet applied; call it after
// ApplyFolders has passed that text on, not before.
void CaptureFolders(Preferences& prefs, TXAppCore::TXAppImpl& app) {
    prefs.macroPath = app.GetMacrosFolder();
    prefs.presetPath = app.GetPresetsFolder();
    prefs.tempPath = app.GetTempFolder();
    prefs.documentPath = app.GetDocumentsFolder();
}

void CaptureFolders(Preferences& prefs, HostGlobalAccess& host) { CaptureFolders(prefs, host.appImpl); }

} // namespace Tellurix
