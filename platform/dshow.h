// The one platform header of the system: the Windows SDK headers on Windows,
// our own layer elsewhere, and the few declarations that neither carries.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>
#else
#include "platform/linux/windows.h"
#endif

#include "platform/common/extras.h"
