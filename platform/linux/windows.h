// Everything that the system takes from Windows, as our own Linux layer gives it.
#pragma once

#include "platform/linux/wintypes.h"
#include "platform/linux/win32.h"
#include "platform/linux/com.h"
#include "platform/linux/registry.h"
#include "platform/linux/dsuuids.h"
#include "platform/linux/dsstructs.h"
#include "platform/linux/strmif.h"
