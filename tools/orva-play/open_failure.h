// Why a file cannot be played, in the words of orva-play's one error line.
// The path is checked here before the filter sees it, so that the reason is
// the same whatever source filter the graph takes.
#pragma once

#include <string>

#include "platform/dshow.h"

// "no such file", "permission denied", "a directory", ...; null when the
// file can be opened for reading. The name is UTF-8, as Load is given it.
// A URL ("scheme://...") is no local file: null, the filter says why it
// cannot open one.
const char* FileProblem(const std::string& file);

// The reason for a failed open of a file that can be read, or of a URL.
std::string OpenFailureReason(HRESULT hr);
// The same for the splitter behind a file source, whose refusal of the
// connection says that the bytes are not media the library reads.
std::string ConnectFailureReason(HRESULT hr);
