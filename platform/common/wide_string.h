// Wide strings of the system's own, and GUIDs in their registry form.
#pragma once

#include <string>

#ifdef _WIN32
#include <objbase.h>
#else
#include "platform/linux/com.h"
#endif

using WString = std::basic_string<WCHAR>;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case, as StringFromGUID2
// writes it; the all-zero GUID's string should the conversion fail.
inline WString GuidString(REFGUID guid)
{
    constexpr int kGuidChars = 39;
    OLECHAR text[kGuidChars] = {};
    if (StringFromGUID2(guid, text, kGuidChars) == 0) {
        StringFromGUID2(GUID_NULL, text, kGuidChars);
    }
    return WString(text);
}
