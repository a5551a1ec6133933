#pragma once
// What the automation engine needs of the document that owns it: loading a world file into
// the main world, the main world itself, the build and preview engines, the threading
// preference, and the document's own automation engine (which the automation scalar reads).
// The program's document and the headless EngineDocument implement it.
#include <iosfwd>
#include <string>

#include "core/TXException.h"
#include "core/platform/Paths.h"

class AutomationEngine;
class BuildEngine;
class DeviceWorld;
class PreviewEngine;

namespace Tellurix {

// A world file that loads only in part: some device records could not be read.
class WorldLoadFailure : public TXException {
public:
    static constexpr const char* kText =
        "This world file cannot be fully loaded (perhaps due to not having installed one or more "
        "plugins used to create it). Some devices may be missing.";

    // Why a stream that does not start with the world record's tag is no world.
    static constexpr const char* kNotAWorld = "Not a world record (the \"SPRWorld\" tag is missing).";

    // What a damaged world means when no missing plug-in explains it.
    static constexpr const char* kDamagedText =
        "This world file is damaged and cannot be fully loaded. Some devices may be missing.";
    // What the failure means for the user: kText when the world met a device type that no
    // library gives, else kDamagedText.
    static const char* Meaning(bool missingDeviceType) { return missingDeviceType ? kText : kDamagedText; }
    // What a refused open means, where nothing of the file was loaded and the open world stays.
    static constexpr const char* kNotOpenedText =
        "This world file cannot be opened (perhaps due to not having installed one or more plugins used to "
        "create it). The open world is kept as it was.";
    static constexpr const char* kDamagedNotOpenedText =
        "This world file is damaged and cannot be opened. The open world is kept as it was.";
    static const char* RefusalMeaning(bool missingDeviceType) {
        return missingDeviceType ? kNotOpenedText : kDamagedNotOpenedText;
    }

    // `detail`: why the world record stopped, for logs; what() is Meaning(missingDeviceType).
    explicit WorldLoadFailure(std::string detail = {}, bool missingDeviceType = true)
        : TXException(Meaning(missingDeviceType)), detail(std::move(detail)) {}
    // The line that says why the world file at `path` did not load: "World file <path>: <why>".
    static std::string Reason(const std::string& path, const std::string& why) {
        return "World file " + Tellurix::Paths::Printable(path) + ": " + why;
    }
    const char* ClassName() const noexcept override { return "WorldLoadFailure"; }
    const std::string& Detail() const { return detail; }

private:
    std::string detail;
};

class AutomationDocument {
public:
    virtual ~AutomationDocument() = default;

    // Replaces the main world with the world record read from `in`; when the world takes its
    // relative paths from its file's folder and `folder` is not empty, `folder` becomes its
    // path folder. False when the stream holds no world record at all; throws
    // WorldLoadFailure when the record was read only in part.
    virtual bool LoadWorld(std::istream& in, const std::string& folder) = 0;
    virtual DeviceWorld* GetMainWorld() = 0;
    virtual BuildEngine* GetBuildEngine() = 0;
    virtual PreviewEngine* GetPreviewEngine() = 0;
    // The previews made again where something shows them (a window's views); a run without
    // views makes none, so that a build holds no preview per device of the world.
    virtual void RequestPreviewRebuild() = 0;
    // The preference "Allow Device Threading".
    virtual bool AllowDeviceThreading() = 0;
    // The document's own engine (the one whose variables automation scalars read).
    virtual AutomationEngine* GetAutomationEngine() = 0;
};

} // namespace Tellurix
