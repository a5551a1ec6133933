#pragma once
// The command bar's 32 x 32 icons, drawn in code: a normal and a hot image per command.
#include <QIcon>

namespace Tellurix {

constexpr int kCommandIconSize = 32;

// The icon of a command bar command (normal, and hot as the active mode); a plain tile with
// the command's initials for an id without a drawing of its own.
QIcon CommandBarIcon(int command);

} // namespace Tellurix
