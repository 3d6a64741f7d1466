// Which source filter the registry names for a file, as the system's graph
// finds it: the "Source Filter" of the file's extension under
// HKEY_CLASSES_ROOT\Media Type\Extensions, else the first entry under
// Media Type\{MEDIATYPE_Stream} (subtypes in key order) with a check-byte
// value that the file matches (any value other than "Source Filter"; see
// check_bytes.h) and its "Source Filter".
#pragma once

#include "platform/dshow.h"

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a file that cannot be opened,
// VFW_E_UNSUPPORTED_STREAM when no entry matches it.
HRESULT FindSourceFilter(LPCWSTR pszFile, CLSID* pclsid);
