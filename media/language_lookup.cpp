/*
 * Turns a stream's language tag into a display name or a Windows locale identifier. The public
 * look-ups choose a key length and a table column, one shared linear search finds the row, and
 * small helpers read the name or lcid from it, passing a missing row on as an empty result.
 * Nothing here keeps state, so calls need no order.
 */
#include "media/language_lookup.h"

#include "media/language_table.h"

#include <cstring>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
}

namespace {

constexpr size_t kCode2Length = 2;
constexpr size_t kCode3Length = 3;
constexpr char kUndeterminedCode[] = "und";

typedef const char* LanguageEntry::*LanguageColumn;

char ToLowerAscii(char c)
{
    // Only ASCII letters: the C library's tolower would follow the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of code, counted no further than the longest key the rules tell apart.
size_t CodeLength(const char* code)
{
    // Stops at 4, which stands for every longer code: "en" gives 2, "eng" 3, and "en-US" 4, which
    // later takes the two-letter path.
    size_t cch = 0;
    while (code && cch <= kCode3Length && code[cch] != '\0') {
        ++cch;
    }
    return cch;
}

const LanguageEntry* FindLanguage(const char* code, size_t cchKey, LanguageColumn column)
{
    // The zero fill ends the key, so cchKey must not exceed kCode3Length. With cchKey 2, "ENG"
    // becomes "en".
    char key[kCode3Length + 1] = {};
    size_t cch = 0;
    for (; code && cch < cchKey && code[cch] != '\0'; ++cch) {
        key[cch] = ToLowerAscii(code[cch]);
    }
    // An empty key would only find the rows that have no code in that column.
    if (cch == 0) {
        return nullptr;
    }
    for (const LanguageEntry& entry : languageTable) {
        // Compares the whole column, so a key cut short by the end of code cannot match a longer
        // entry.
        if (std::strcmp(entry.*column, key) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

std::string DisplayName(const LanguageEntry* entry)
{
    if (!entry) {
        return std::string();
    }
    const char* separator = std::strchr(entry->name, ';');
    return separator ? std::string(entry->name, separator) : std::string(entry->name);
}

uint32_t Lcid(const LanguageEntry* entry)
{
    return entry ? entry->lcid : 0;
}

} // namespace

std::string LookupLanguageName2(const char* code)
{
    return DisplayName(FindLanguage(code, kCode2Length, &LanguageEntry::code2));
}

std::string LookupLanguageName3(const char* code)
{
    return DisplayName(FindLanguage(code, kCode3Length, &LanguageEntry::code3));
}

uint32_t LookupLanguageLcid2(const char* code)
{
    return Lcid(FindLanguage(code, kCode2Length, &LanguageEntry::code2));
}

uint32_t LookupLanguageLcid3(const char* code)
{
    return Lcid(FindLanguage(code, kCode3Length, &LanguageEntry::code3));
}

std::string LanguageNameFromCode(const char* code)
{
    const size_t cch = CodeLength(code);
    // A three-letter code that finds no row is not retried by its first two letters.
    if (cch == kCode3Length) {
        return LookupLanguageName3(code);
    }
    if (cch < kCode2Length) {
        return std::string();
    }
    return LookupLanguageName2(code);
}

uint32_t LanguageLcidFromCode(const char* code)
{
    const size_t cch = CodeLength(code);
    if (cch == kCode3Length) {
        return LookupLanguageLcid3(code);
    }
    if (cch < kCode2Length) {
        return 0;
    }
    return LookupLanguageLcid2(code);
}

bool IsUndeterminedLanguage(const char* code)
{
    return code && av_strcasecmp(code, kUndeterminedCode) == 0;
}

const char* StreamLanguage(const AVDictionary* metadata)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, "language", nullptr, 0);
    // The returned pointer belongs to the metadata dictionary and lasts only as long as that
    // entry.
    return entry && !IsUndeterminedLanguage(entry->value) ? entry->value : nullptr;
}
