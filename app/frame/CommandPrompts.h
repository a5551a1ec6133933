#pragma once
// The commands' prompt strings: the status-bar text, a newline, then the tooltip text. Also
// the actions' status tips.
#include <string>

namespace Tellurix {

// The prompt of a command, or null for a command without one.
const char* CommandPrompt(int id);
// The status-bar part: up to the first newline.
std::string PromptStatusText(const char* prompt);
// The tooltip part: after the first newline, at most 79 characters ("" without a newline).
std::string PromptToolTip(const char* prompt);

} // namespace Tellurix
