// Registration of the module: the source-filter entry with its check bytes,
// the class key and the filter-mapper entry.
#pragma once

#include <vector>

#include "filter/orva_splitter.h"

// The check-byte strings, in registration order (value names "0" to "15").
std::vector<WString> CheckBytePatterns();

STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
