// Why a local file did not open, in the codes Windows' own sources answer
// with, so that a player can say it: the file or its folder is missing, it
// may not be read, or it is not media the library reads.
#pragma once

#include <string>

#include "platform/dshow.h"

// From the library's result of opening "file:" + utf8Path (or of reading its
// stream information): HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the
// folder is there but the file is not, ERROR_PATH_NOT_FOUND when the folder
// is missing too, E_ACCESSDENIED for a file that may not be read or a folder
// given as a file, E_OUTOFMEMORY, E_ABORT for an open that was aborted, and
// VFW_E_UNKNOWN_FILE_TYPE for anything else: bytes the library reads as no
// container it knows.
HRESULT LocalFileFailure(int libraryResult, const std::string& utf8Path);
