#include "pins/packet.h"

#include <cstdlib>

extern "C" {
#include <libavutil/avutil.h>
}

static_assert(kNoTime == AV_NOPTS_VALUE, "packet times share the library's no-time value");

Packet::~Packet()
{
    std::free(pData);
}
