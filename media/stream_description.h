// The one-line text by which a player lists a stream: its type, title or language,
// codec and the main codec parameters, for example
// "A: Commentary [ger] (ac3, 48000 Hz, 5.1, s16, 448 kb/s)".
#pragma once

#include <cstddef>

#include "platform/common/wide_string.h"
#include "platform/dshow.h"

struct AVStream;

// Room for the text with its terminating zero, in UTF-16 units; longer text
// is cut (never inside a surrogate pair).
constexpr size_t kDescriptionSize = 128;

// The file's titles and language tags are read as UTF-8, the language
// table's names as Latin-1. A null stream gives the empty text.
WString BuildStreamDescription(const AVStream* s);

// The description as a wide string in task memory, freed by the caller;
// E_POINTER for a null argument, E_OUTOFMEMORY when it cannot be allocated.
HRESULT GetStreamDescription(const AVStream* s, LPWSTR* ppszName);
