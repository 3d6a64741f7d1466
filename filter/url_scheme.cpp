/*
 * Ties a URL's scheme to a fixed row of limits and turns the library's error codes into HRESULTs.
 * The row that FindUrlScheme returns feeds the two steps before an open: LibraryUrl builds the
 * name from it and SetUrlOptions the options. The rows are constants, so a returned pointer stays
 * valid.
 */
#include "filter/url_scheme.h"

#include <cctype>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// "crypto" only where HLS needs it (AES-128 segments over HTTP); rtsp's data
// comes over rtp/udp, or interleaved on its tcp connection; a redirect may
// go from http to https and back, nowhere else.
constexpr char kHttpWhitelist[] = "http,https,tls,tcp,crypto";
// Schemes stand here in lower case, since the lookup lowers only the name's letters.
constexpr CUrlScheme kUrlSchemes[] = {
    {"http", kHttpWhitelist, true},
    {"https", kHttpWhitelist, true},
    {"rtsp", "tcp,udp,rtp", false},
    {"rtmp", "rtmp,tcp", false},
    {"udp", "udp", false},
    {"rtp", "rtp,udp", false},
};
constexpr char kSchemeEnd[] = "://";

} // namespace

const CUrlScheme* FindUrlScheme(const std::string& utf8Name)
{
    const size_t end = utf8Name.find(kSchemeEnd);
    if (end == std::string::npos) {
        return nullptr;
    }
    for (const CUrlScheme& row : kUrlSchemes) {
        // Equal length keeps "https" off the "http" row and the index below within row.scheme.
        if (std::strlen(row.scheme) != end) {
            continue;
        }
        bool bSame = true;
        for (size_t i = 0; i < end && bSame; ++i) {
            // tolower is undefined for negative values, which UTF-8 bytes above 127 can be as
            // plain char.
            bSame = std::tolower(static_cast<unsigned char>(utf8Name[i])) == row.scheme[i];
        }
        if (bSame) {
            return &row;
        }
    }
    return nullptr;
}

std::string LibraryUrl(const CUrlScheme& scheme, const std::string& utf8Name)
{
    return scheme.scheme + utf8Name.substr(std::strlen(scheme.scheme));
}

HRESULT UrlFailure(int libraryResult)
{
    switch (libraryResult) {
    case AVERROR_EXIT:
        return E_ABORT;
    case AVERROR(ETIMEDOUT):
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    case AVERROR(ECONNREFUSED):
    case AVERROR(ECONNRESET):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(EADDRNOTAVAIL):
    case AVERROR(EIO): // also what a name that does not resolve gives
        return HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
    case AVERROR_HTTP_NOT_FOUND:
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
        return E_ACCESSDENIED;
    // Results without a case of their own land here, HTTP 5xx answers among them.
    default:
        return E_FAIL;
    }
}

bool SetUrlOptions(const CUrlScheme& scheme, AVDictionary** pOptions)
{
    // The chain stops at the first failure; options added before it stay in *pOptions for the
    // caller to free.
    bool bSet = av_dict_set(pOptions, "protocol_whitelist", scheme.whitelist, 0) >= 0 &&
                av_dict_set_int(pOptions, "rw_timeout", kReadTimeoutMicroseconds, 0) >= 0;
    if (bSet && scheme.bHttp) {
        bSet = av_dict_set_int(pOptions, "reconnect", 1, 0) >= 0 &&
               av_dict_set_int(pOptions, "reconnect_streamed", 1, 0) >= 0 &&
               av_dict_set_int(pOptions, "reconnect_delay_max", kReconnectDelayMaxSeconds, 0) >= 0;
    }
    return bSet;
}
