/*
 * Splits a file-name specifier into literal text and two integer fields, and uses those parts to
 * write names from tile numbers and to read the numbers back out of names. The constructor parses
 * once; Format and Scan then work only from the stored parts and refuse while `valid` is false.
 * Two free functions complete the job: one maps the specifier's extension to a format code, the
 * other lists the files that share a path prefix.
 */
#include "plugins/tiled/devices/TileSpecifier.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

namespace {

// Width and precision above this could only make names longer than any accepted one.
constexpr int kMaxFieldNumber = static_cast<int>(TileSpecifier::kMaxNameChars);

// The digits at `i` (none reads 0), read through the one integer reader.
bool ReadCount(const std::string& s, size_t& i, int& value) {
    // Leaves `i` on the first character after the digits, so the caller can test what follows.
    // With no digits the value is 0 and the read succeeds, which makes "%.d" a precision of 0 and
    // not a missing one.
    const size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    value = 0;
    return i == start ||
           Tellurix::Numbers::ReadInteger(s.substr(start, i - start).c_str(), 0, kMaxFieldNumber, value) ==
               Tellurix::Numbers::WholeRead::Ok;
}

} // namespace

TileSpecifier::TileSpecifier(const std::string& text) {
    // Parse fills prefix, middle and fields as it goes. A text such as "a%db%s" fails after the
    // first field is stored, so the whole object is set back to its defaults.
    if (!Parse(text)) *this = TileSpecifier();
}

bool TileSpecifier::Parse(const std::string& text) {
    std::string literal;
    int count = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c != '%') {
            literal += c;
            ++i;
            continue;
        }
        // Tested before the flags, so an escaped percent sign joins the literal text and is never
        // counted as a field.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            literal += '%';
            i += 2;
            continue;
        }
        // Flags may come in any order and may repeat. The loop also takes leading zeros, so "%03d"
        // becomes the zero flag with width 3.
        Field f;
        ++i;
        for (; i < text.size(); ++i) {
            const char g = text[i];
            if (g == '-') f.left = true;
            else if (g == '+') f.plus = true;
            else if (g == ' ') f.space = true;
            else if (g == '0') f.zero = true;
            else if (g == '#') {}   // no effect on an integer conversion
            else break;
        }
        if (!ReadCount(text, i, f.width)) return false;
        if (i < text.size() && text[i] == '.') {
            ++i;
            if (!ReadCount(text, i, f.precision)) return false;
        }
        if (i >= text.size() || text[i] != 'd') return false;
        ++i;
        // A third field has to be refused before the store below, because `fields` has room for
        // two.
        if (count >= 2) return false;
        // The literal gathered so far belongs in front of this field. "t%.3d_%.3d.png" gives the
        // prefix "t", the middle "_" and, after the loop, the suffix ".png".
        fields[count] = f;
        (count == 0 ? prefix : middle) = literal;
        literal.clear();
        ++count;
    }
    if (count != 2) return false;
    suffix = literal;
    valid = true;
    return true;
}

// Follows the printf rules for "d". The value 5 gives "005" with "%.3d" and "  005" with "%5.3d";
// -42 gives "-0042" with "%05d".
void TileSpecifier::AppendNumber(std::string& out, const Field& f, int32_t value) {
    const bool negative = value < 0;
    // Negated as unsigned, so that INT32_MIN becomes 2147483648 without signed overflow.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    std::string digits;
    // Zero produces no digits here. The default precision of 1 then supplies the single "0", while
    // an explicit precision of 0 prints nothing for it.
    while (magnitude) {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    }
    const int precision = f.precision < 0 ? 1 : f.precision;
    if (static_cast<int>(digits.size()) < precision) digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    std::string sign = negative ? "-" : f.plus ? "+" : f.space ? " " : "";
    const size_t length = sign.size() + digits.size();
    const size_t width = static_cast<size_t>(f.width);
    if (length >= width) {
        out += sign;
        out += digits;
    } else if (f.left) {
        out += sign;
        out += digits;
        out.append(width - length, ' ');
    } else if (f.zero && f.precision < 0) {
        out += sign;
        out.append(width - length, '0');
        out += digits;
    } else {
        out.append(width - length, ' ');
        out += sign;
        out += digits;
    }
}

bool TileSpecifier::Format(int32_t x, int32_t y, std::string& name) const {
    name.clear();
    if (!valid) return false;
    name = prefix;
    AppendNumber(name, fields[0], x);
    name += middle;
    AppendNumber(name, fields[1], y);
    name += suffix;
    if (name.size() > kMaxNameChars) {
        // Cleared so that a refused call leaves no overlong name with the caller.
        name.clear();
        return false;
    }
    return true;
}

bool TileSpecifier::Scan(const std::string& path, int32_t& x, int32_t& y) const {
    if (!valid) return false;
    size_t i = 0;
    auto literal = [&](const std::string& text) {
        // `i` never passes the end of the path, so compare cannot throw. A path that ends too
        // early compares unequal.
        if (path.compare(i, text.size(), text) != 0) return false;
        i += text.size();
        return true;
    };
    // A number of the name: blanks, a sign and digits up to the literal after it, read whole.
    auto number = [&](int32_t& out) {
        // Takes all adjoining digits: with an empty middle, "1234" goes whole to the first number
        // and leaves none for the second. Width and precision are not checked.
        const size_t start = i;
        while (i < path.size() && std::isspace(static_cast<unsigned char>(path[i]))) ++i;
        if (i < path.size() && (path[i] == '+' || path[i] == '-')) ++i;
        while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i]))) ++i;
        int v = 0;
        if (Tellurix::Numbers::ReadInteger(path.substr(start, i - start).c_str(), INT32_MIN, INT32_MAX, v) !=
            Tellurix::Numbers::WholeRead::Ok)
            return false;
        out = v;
        return true;
    };
    int32_t a = 0, b = 0;
    // The steps run left to right and each moves `i`. The results go to x and y only after the
    // last one has matched, so a failed scan leaves the caller's values alone.
    if (!literal(prefix) || !number(a) || !literal(middle) || !number(b) || !literal(suffix) || i != path.size())
        return false;
    x = a;
    y = b;
    return true;
}

int GetTileFileType(const std::string& specifier) {
    std::string ext = Tellurix::Paths::Extension(Tellurix::Paths::Normalize(specifier));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Code {
        const char* ext;
        int code;
    };
    // TiledFileInput::ReadTile switches on these same numbers, so a new or changed code has to be
    // matched there.
    static const Code codes[] = {{".ter", 1}, {".raw", 2}, {".r16", 3}, {".r32", 4}, {".bt", 5},  {".bmp", 6},
                                 {".tga", 7}, {".tif", 8}, {".tiff", 8}, {".png", 9}, {".hf2", 10}, {".hfz", 10}};
    for (const Code& c : codes)
        if (ext == c.ext) return c.code;
    return 0;
}

void ListMatchingFiles(const std::string& pattern, std::vector<std::string>& paths) {
    std::string text = Tellurix::Paths::Normalize(pattern);
    if (!text.empty() && text.back() == '*') text.pop_back();
    const std::string folder = Tellurix::Paths::Folder(text);
    // "tiles/t00*" splits into the folder "tiles/" and the leaf "t00". The cut by length, and the
    // join with the file name below, need the folder to keep its separator.
    const std::string leaf = text.substr(folder.size());
    std::error_code ec;
    // An empty folder lists the current directory, yet the paths returned carry no "./" in front.
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder), ec);
    if (ec) return;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        std::error_code typeError;
        // An entry whose type cannot be determined counts as not a folder and stays in the list.
        if (it->is_directory(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (name.compare(0, leaf.size(), leaf) != 0) continue;
        paths.push_back(folder + name);
    }
}
