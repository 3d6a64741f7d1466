/*
 * Decodes UTF-16 one code point at a time, joining surrogate pairs, and appends each as one to
 * four UTF-8 bytes.
 */
#include "filter/file_name.h"

namespace {

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf8(uint32_t cp, std::string* out)
{
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

bool FileNameToUtf8(const WCHAR* name, std::string* utf8)
{
    utf8->clear();
    for (size_t i = 0; name[i]; ++i) {
        uint32_t cp = uint16_t(name[i]);
        if (IsHighSurrogate(cp)) {
            // At the end of the name this reads the terminator, which is no low surrogate, so the
            // name is refused.
            const uint32_t low = uint16_t(name[i + 1]);
            if (!IsLowSurrogate(low)) {
                return false;
            }
            // The pair D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (IsLowSurrogate(cp)) {
            return false;
        }
        AppendUtf8(cp, utf8);
        // Checked after each append, so the string passes the limit by at most four bytes; a false
        // return can leave partial output.
        if (utf8->size() > kMaxFileNameBytes) {
            return false;
        }
    }
    return true;
}
