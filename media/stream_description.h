// The one-line text by which a player lists a stream: its type, title or language,
// codec and the main codec parameters, for example
// "A: Commentary [ger] (ac3, 48000 Hz, 5.1, s16, 448 kb/s)".
#pragma once

#include <cstddef>

struct AVStream;

// Room for the text with its terminating zero; longer text is cut.
constexpr size_t kDescriptionSize = 128;

// Single-byte text, so the Latin-1 names of the language table widen byte by byte.
// A null stream gives the empty text.
void BuildStreamDescription(const AVStream* s, char (&text)[kDescriptionSize]);

#include "platform/dshow.h"

// The description as a wide string in task memory, freed by the caller;
// E_POINTER for a null argument, E_OUTOFMEMORY when it cannot be allocated.
HRESULT GetStreamDescription(const AVStream* s, LPWSTR* ppszName);
