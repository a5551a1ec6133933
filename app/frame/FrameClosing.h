#pragma once
// What the main frame does when its window is asked to close, in order: the document's save
// question; then the idle callbacks go, the preferences are written to the user folder's
// "world.ini", and the frame closes (which destroys the document). A "world.ini" that
// cannot be written is reported; the window closes all the same.
#include <functional>
#include <string>

namespace Tellurix {

struct FrameCloseSteps {
    std::function<bool()> saveModified;                    // false: the window stays open
    std::function<void()> clearIdleCallbacks;
    std::function<bool(std::string& why)> writePreferences;
    std::function<void(const std::string& text)> reportFailure;
    std::function<void()> closeFrame;
};

// False when the window stays open.
bool RunFrameClose(const FrameCloseSteps& steps);

// The message of a preferences file that could not be written.
std::string PreferencesWriteFailureText(const std::string& why);

} // namespace Tellurix
