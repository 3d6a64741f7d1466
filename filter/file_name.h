// The file name handed to libavformat: UTF-8 on every platform.
#pragma once

#include <string>

#include "platform/dshow.h"

// The longest UTF-8 name we open, in bytes; a longer one is refused rather than
// cut, since a cut name could open a different file.
constexpr size_t kMaxFileNameBytes = 1023;

// Converts a zero-terminated UTF-16 name; false for a name that is not valid
// UTF-16 (a lone surrogate) or whose UTF-8 form exceeds kMaxFileNameBytes.
bool FileNameToUtf8(const WCHAR* name, std::string* utf8);
