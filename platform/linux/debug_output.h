// Linux only: where the layer's OutputDebugString goes. Windows hands the text
// to a debugger or a debug-output viewer; here it goes nowhere unless a
// program names a stream (orva-play --verbose names stderr). Not part of the
// Windows API.
#pragma once

#include <cstdio>

// The stream that OutputDebugString writes to from now on; null (the default)
// for none. The stream stays the caller's; each call writes its text whole.
void OrvaSetDebugOutput(FILE* pStream);
