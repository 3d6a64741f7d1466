// DirectShow result and flag values that the graph reports and that our
// layer's headers do not declare (yet); the published values.
#pragma once

#include "platform/dshow.h"

#ifndef VFW_S_DUPLICATE_NAME
#define VFW_S_DUPLICATE_NAME ((HRESULT)0x0004022D)
#endif
#ifndef VFW_S_PARTIAL_RENDER
#define VFW_S_PARTIAL_RENDER ((HRESULT)0x00040242)
#endif
#ifndef VFW_E_DUPLICATE_NAME
#define VFW_E_DUPLICATE_NAME ((HRESULT)0x8004022D)
#endif
#ifndef VFW_E_UNSUPPORTED_STREAM
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265)
#endif
// IMediaEventEx::SetNotifyFlags: no events are queued.
#ifndef AM_MEDIAEVENT_NONOTIFY
#define AM_MEDIAEVENT_NONOTIFY 0x01
#endif
