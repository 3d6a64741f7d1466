// The network URLs the source opens, by scheme, and the protocols that each
// may reach. libavformat would open any protocol it knows from a name, and
// every nested open (a playlist's segments, a redirect, RTSP's data streams)
// inherits the whitelist of the open it comes from: so the whitelist of the
// scheme is all the URL can ever reach. A name whose scheme is in no row is
// a local file name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dshow.h"

extern "C" {
#include <libavutil/dict.h>
}

struct CUrlScheme {
    const char* scheme;
    // The library's protocol_whitelist for the open and all it opens.
    const char* whitelist;
    // Whether HTTP's reconnect options apply.
    bool bHttp;
};

// A dead connection ends after this long without data (the library's
// rw_timeout, in microseconds).
constexpr int64_t kReadTimeoutMicroseconds = 5000000;
// HTTP tries again on a dropped connection, waiting 0, 1, 3, ... seconds
// between tries, until the wait would pass this many seconds.
constexpr int kReconnectDelayMaxSeconds = 2;

// The row of a name that starts with "scheme://" (the scheme's letter case
// ignored), or null for a local file name.
const CUrlScheme* FindUrlScheme(const std::string& utf8Name);

// The name as the library takes it: the scheme in lower case, the rest as given.
std::string LibraryUrl(const CUrlScheme& scheme, const std::string& utf8Name);

// What an open or a read of a URL that failed with the library's result
// says: E_ABORT when the open was aborted, HRESULT_FROM_WIN32 of
// ERROR_TIMEOUT (no data within the timeout), ERROR_CONNECTION_REFUSED (no
// connection to the host), ERROR_FILE_NOT_FOUND (the server has no such
// file), E_ACCESSDENIED (the server refuses it), else E_FAIL (what came is
// not media the library reads).
HRESULT UrlFailure(int libraryResult);

// The open's options for a URL of this scheme (whitelist, timeout,
// reconnects), added to *pOptions. False without memory.
bool SetUrlOptions(const CUrlScheme& scheme, AVDictionary** pOptions);
