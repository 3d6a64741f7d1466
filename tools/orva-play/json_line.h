// One JSON object per line, built field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dshow.h"

class CJsonLine {
public:
    explicit CJsonLine(const char* event);

    CJsonLine& Field(const char* name, const std::string& value);
    CJsonLine& Field(const char* name, const char* value);
    CJsonLine& Field(const char* name, int64_t value);
    CJsonLine& Field(const char* name, double value);
    CJsonLine& Field(const char* name, bool value);
    CJsonLine& Null(const char* name);
    // A wide string, written as UTF-8.
    CJsonLine& WideField(const char* name, const WCHAR* value);
    // Raw JSON (an array or object already formatted).
    CJsonLine& RawField(const char* name, const std::string& json);

    // The line with its closing brace and newline.
    std::string Str() const { return m_text + "}\n"; }

private:
    void Name(const char* name);

    std::string m_text;
};

std::string JsonEscape(const std::string& text);
// UTF-8 to zero-terminated UTF-16 (an empty string when it cannot be), and back.
std::vector<WCHAR> Widen(const std::string& utf8);
std::string WideToUtf8(const WCHAR* text);
std::string GuidText(REFGUID guid);
std::string HexBytes(const BYTE* data, size_t size);
