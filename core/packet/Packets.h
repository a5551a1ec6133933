#pragma once
// Every packet class of the core (the parameter packet has its own header).
#include "core/packet/BMPacket.h"
#include "core/packet/CoordPacket.h"
#include "core/packet/HField.h"
#include "core/packet/MeshPacket.h"
#include "core/packet/PacketRef.h"
#include "core/packet/ScalarPacket.h"
#include "core/packet/TerrainComboPacket.h"
#include "core/packet/TextPacket.h"
#include "core/packet/TXPacket.h"
