// The build report that the status dialog saves: one line per task with its build time.
#include <clocale>
#include <locale.h>

#include <ostream>
#include <sstream>

#include "buildengine/BuildEngine.h"
#include "core/device/Device.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "core/world/DeviceWorld.h"

namespace {

// Closes the heading and, further down, the list of tasks.
const char kRule[] = "-------------------------------------------------------------\n";

// The date line in the C locale, like every number the program writes.
std::string DateLine(const std::tm& t) {
    // Made on the first call and kept for later ones. If no such locale can be made, the line
    // falls back to strftime and the program's current locale.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char text[160];
    size_t n = cLocale ? strftime_l(text, sizeof text, "for %A, %B %d, %Y at %X\n", &t, cLocale)
                       : std::strftime(text, sizeof text, "for %A, %B %d, %Y at %X\n", &t);
    // A count of 0 means the text did not fit and the buffer holds nothing usable; building the
    // string from the count then gives an empty line.
    return std::string(text, n);
}

// Seconds from a tick difference that may have wrapped, in single precision.
float Seconds(uint32_t start, uint32_t end) { return static_cast<float>(end - start) / 1000.0f; }

} // namespace

bool BuildEngine::WriteReport(std::ostream& out) const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return WriteReport(out, local);
}

bool BuildEngine::WriteReport(std::ostream& out, const std::tm& localTime) const {
    using Tellurix::Numbers::Format;
    // A stream that has already failed is refused before any text is composed.
    if (!out) return false;
    int32_t startX = 0, startY = 0;
    if (world) {
        // Tiles are printed in the extent's own numbering: with start numbers (1, 1), tile (2, 0)
        // appears as (3, 1). Without a world both offsets stay 0.
        const Tellurix::RenderExtent& extent = world->GetActiveExtent();
        startX = extent.tiledData.startNumberX;
        startY = extent.tiledData.startNumberY;
    }

    std::string text = Format("%s %s\nBuild Results Log\n", kProductLine, kPlatformName);
    text += DateLine(localTime);
    text += kRule;
    text += Format("%28s%28s\n", "Device Name", "Build Time(s)");
    for (const Task& t : tasks) {
        // The unsigned difference survives one wrap of the tick counter: start 4294967040 and end
        // 256 give 512 ms, printed as 0.51s.
        const double seconds = Seconds(t.startTick, t.endTick);
        if (t.kind == Task::kDeviceTask) {
            text += Format("%28s%28.2fs\n", t.device ? t.device->GetName() : "", seconds);
        } else if (t.kind == kTileTask) {
            Coord tile = TaskTile(t);
            text += Format("Tile (%3d,%3d)%28.2fs\n", static_cast<int>(tile.x + startX),
                           static_cast<int>(tile.y + startY), seconds);
        }
    }
    text += kRule;
    // Taken from elapsedMs, so it need not equal the sum of the task lines above.
    text += Format("Total Build Time elapsed: %.2fs\n", static_cast<double>(static_cast<float>(elapsedMs) / 1000.0f));
    if (AnyFailure()) text += "Build failed: " + GetFailureText() + "\n";
    if (const std::string early = EarlyEndText(); !early.empty()) text += early + "\n";

    out << text;
    // Flushed before the state is read, so that a write error held back by buffering still makes
    // the answer false.
    out.flush();
    return static_cast<bool>(out);
}

std::string BuildEngine::EarlyEndText() const {
    if (!tiledBuild || !endedEarly) return "";
    // An output expected as a single file gets no count, only its name.
    auto tilesOf = [](const TiledOutputFate& f, size_t count) {
        return f.expected > 1 ? Tellurix::Numbers::Format("%zu of %d tiles", count, static_cast<int>(f.expected))
                              : std::string();
    };
    std::string written, left;
    for (const TiledOutputFate& f : outputFates) {
        if (!f.written.empty()) {
            std::string files;
            for (const std::string& name : f.written) files += (files.empty() ? "" : ", ") + name;
            const std::string count = f.Left() ? tilesOf(f, f.written.size()) : std::string();
            // A partly written output appears in both lists. With 4 tiles expected and a and b
            // written, device D gives "D (2 of 4 tiles: a, b)" here and "D (2 of 4 tiles)" among
            // those left.
            written += (written.empty() ? "" : "; ") + f.device + " (" + (count.empty() ? "" : count + ": ") + files + ")";
        }
        if (f.Left()) {
            // With nothing written the device name stands alone, since the whole output was left.
            const std::string count = f.written.empty() ? std::string() : tilesOf(f, f.expected - f.written.size());
            left += (left.empty() ? "" : ", ") + f.device + (count.empty() ? "" : " (" + count + ")");
        }
    }
    return std::string(cancelled ? "Tiled build cancelled" : "Tiled build failed") +
           ": written: " + (written.empty() ? "none" : written) + "; left as they were: " + (left.empty() ? "none" : left);
}

bool BuildEngine::SaveReport(const std::string& path, std::string* error) const {
    std::ostringstream text;
    WriteReport(text);
    const std::string bytes = text.str();
    Tellurix::Paths::FileReplacer file;
    // Commit is reached only after the open and the complete write have succeeded.
    bool ok = file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
    // The file's own reason wins over the general text. On success *error is not touched.
    if (!ok && error) *error = file.Error().empty() ? "The report could not be written: " + path : file.Error();
    return ok;
}

// The suffix is added to the full name, not swapped for the extension: "a.x" becomes "a.x.txt".
std::string BuildEngine::DefaultReportName(const std::string& documentPath) {
    return documentPath.empty() ? std::string("buildlog.txt") : documentPath + ".txt";
}
