// The class of a registered filter, found by its name in the filter mapper's
// category of DirectShow filters, as a player's filter list shows it.
#pragma once

#include "platform/dshow.h"

// VFW_E_NOT_FOUND when no registered filter has that name.
HRESULT FindRegisteredFilter(const WCHAR* pszName, CLSID* pClsid);
