#pragma once
// The device help pages, made by the content generator: one "help/<tag>.html" for every
// registered device type that has a text below, with what the device does, its ports as a
// new device has them, and each parameter with its range and effect (read from the device's
// own parameter list, so ranges never go stale).
#include <string>
#include <vector>

namespace Tellurix {

// The tags that have a written page.
std::vector<std::string> HelpPageTags();

// Writes the pages of the registered types into `helpFolder`; a tag with a written page that
// no loaded library registers is skipped. Answers the number of pages written, or -1 when a
// page could not be written (a note on stderr).
int WriteDeviceHelpPages(const std::string& helpFolder);

} // namespace Tellurix
