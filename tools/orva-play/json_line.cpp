/*
 * Builds a JSON object as text that stays open until Str closes it, and converts strings, GUIDs
 * and bytes to the forms written there. The constructor writes the event member first, so each
 * later member can start with a comma. Only string values are escaped; the event, the names and
 * raw JSON go in as given and must already be valid.
 */
#include "json_line.h"

#include <cinttypes>
#include <cstdio>

CJsonLine::CJsonLine(const char* event) : m_text("{\"event\":\"")
{
    m_text += event;
    m_text += '"';
}

void CJsonLine::Name(const char* name)
{
    m_text += ",\"";
    m_text += name;
    m_text += "\":";
}

CJsonLine& CJsonLine::Field(const char* name, const std::string& value)
{
    Name(name);
    m_text += '"' + JsonEscape(value) + '"';
    return *this;
}

// Without this overload a string literal would convert to bool rather than to std::string. The
// explicit std::string below keeps the call from recursing, and null is written as an empty
// string.
CJsonLine& CJsonLine::Field(const char* name, const char* value)
{
    return Field(name, std::string(value ? value : ""));
}

CJsonLine& CJsonLine::Field(const char* name, int64_t value)
{
    Name(name);
    m_text += std::to_string(value);
    return *this;
}

CJsonLine& CJsonLine::Field(const char* name, double value)
{
    Name(name);
    char text[32];
    // Seventeen significant digits bring a double back exactly when read; 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(text, sizeof(text), "%.17g", value);
    m_text += text;
    return *this;
}

CJsonLine& CJsonLine::Field(const char* name, bool value)
{
    Name(name);
    m_text += value ? "true" : "false";
    return *this;
}

CJsonLine& CJsonLine::Null(const char* name)
{
    Name(name);
    m_text += "null";
    return *this;
}

CJsonLine& CJsonLine::WideField(const char* name, const WCHAR* value)
{
    return Field(name, WideToUtf8(value));
}

CJsonLine& CJsonLine::RawField(const char* name, const std::string& json)
{
    Name(name);
    m_text += json;
    return *this;
}

std::string JsonEscape(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::vector<WCHAR> Widen(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    // With length -1 the count includes the terminator; on failure a single zero remains, so the
    // result always ends in one.
    std::vector<WCHAR> wide(size_t(n > 0 ? n : 1), 0);
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
    }
    return wide;
}

std::string WideToUtf8(const WCHAR* text)
{
    if (!text || !*text) {
        return std::string();
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) {
        return std::string();
    }
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    // Drops the terminator that n counts: a two-byte character gives n = 3 and a string of 2.
    out.resize(size_t(n - 1));
    return out;
}

std::string GuidText(REFGUID guid)
{
    // The text takes 36 characters and a terminator.
    char text[40];
    std::snprintf(text, sizeof(text), "%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  uint32_t(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string HexBytes(const BYTE* data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first: 0xA5 becomes "a5".
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}
