#pragma once
// The document's commands in the router's document table: the file commands, randomize, the
// colour table and the display switches, and the ids that do nothing (close and open-tab
// always shown disabled).
#include <functional>

#include "app/frame/CommandRouter.h"

namespace Tellurix {

class CTellurixDoc;

namespace Cmd {
constexpr int OpenWorldTab = 32852;
constexpr int DocumentNoOps[] = {195, 57602, 32852, 32872};
} // namespace Cmd

// `shiftHeld` answers whether Shift is down as the command arrives (randomize asks nothing then).
void AddDocumentCommands(CommandTable& table, CTellurixDoc& doc, std::function<bool()> shiftHeld);

} // namespace Tellurix
