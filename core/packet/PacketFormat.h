#pragma once
// Short value texts of packets for the graph editor's port tooltips.
#include <string>

#include "core/packet/PacketRef.h"

// A parameter packet: "(Int %d)" for integer and choice parameters, "(Scalar %1.2f)" for
// float ones, "(True)" or "(False)" for booleans, nothing for other types; a coordinate
// packet: "(%1.2f, %1.2f)". True for those two packet types (the text set), else false and
// the text untouched.
bool FormatPacketValue(const PacketRef& packet, std::string& text);
