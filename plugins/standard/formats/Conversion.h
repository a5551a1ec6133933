#pragma once
// Conversions that let an image reader return what its caller asked for.
#include "core/packet/PacketRef.h"

// A new heightfield over the bitmap's area whose cells are the Rec. 709 luminance of the
// bitmap's cells (no clamping). Null for a null or non-bitmap source. Releases the source.
HFieldRef BitmapToHField(PacketRef bitmap);
// A new grey bitmap over the heightfield's area, every channel a copy of the height. Null for
// a null or non-heightfield source. Releases the source.
BMPacketRef HFieldToBitmap(PacketRef heightfield);
