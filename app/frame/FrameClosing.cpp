/*
 * Runs the close steps in order; each step may be left unset, and only a refused save question
 * stops the close.
 */
#include "app/frame/FrameClosing.h"

namespace Tellurix {

bool RunFrameClose(const FrameCloseSteps& steps) {
    if (steps.saveModified && !steps.saveModified()) return false;
    if (steps.clearIdleCallbacks) steps.clearIdleCallbacks();
    std::string why;
    // Without a reportFailure step a failed write passes silently; the close goes on either way.
    if (steps.writePreferences && !steps.writePreferences(why) && steps.reportFailure)
        steps.reportFailure(PreferencesWriteFailureText(why));
    if (steps.closeFrame) steps.closeFrame();
    return true;
}

std::string PreferencesWriteFailureText(const std::string& why) {
    return "Tellurix could not save its preferences, so the settings changed in this session are lost."
           + (why.empty() ? std::string() : "\n\n" + why);
}

} // namespace Tellurix
