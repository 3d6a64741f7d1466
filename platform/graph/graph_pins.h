// What the graph asks of filters and pins through their interfaces alone.
#pragma once

#include <vector>

#include "platform/dshow.h"
#include "platform/common/interface_ptr.h"

typedef std::vector<CInterfacePtr<IPin>> PinList;

// Every pin of the filter, in its order (empty when it cannot enumerate them).
PinList FilterPins(IBaseFilter* pFilter);
// The filter that owns the pin, or null.
CInterfacePtr<IBaseFilter> PinFilter(IPin* pPin);
// The object's identity (its IUnknown), for comparing filters; no reference
// is kept, so it is valid only while the object lives.
IUnknown* ObjectIdentity(IUnknown* pObject);
bool IsPinDirection(IPin* pPin, PIN_DIRECTION dir);
// Disconnects both ends of every connection of the filter's pins; the first
// failure ends the walk.
HRESULT DisconnectFilterPins(IBaseFilter* pFilter);
// The major type of the first media type that the pin offers, or GUID_NULL.
GUID PreferredMajorType(IPin* pPin);
