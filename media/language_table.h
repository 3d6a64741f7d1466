// The fixed table that turns ISO 639-2 and ISO 639-1 language codes into English
// names and Windows locale identifiers. Searched from the first row on; the first
// match wins, so the order of the rows matters.
#pragma once

#include <cstddef>
#include <cstdint>

struct LanguageEntry {
    const char* name;   // single-byte Latin-1; some rows hold several names split by "; "
    const char* code3;  // ISO 639-2 code
    const char* code2;  // ISO 639-1 code, or empty
    uint32_t lcid;      // Windows locale identifier, 0 when there is none
};

constexpr size_t kLanguageTableSize = 525;

extern const LanguageEntry languageTable[kLanguageTableSize];
