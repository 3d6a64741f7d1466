// Language names and locale identifiers for a stream's "language" tag, looked up in
// languageTable by the tag's first two (ISO 639-1) or three (ISO 639-2) characters.
// A code that no row matches gives an empty name and 0; a null code is no code.
#pragma once

#include <cstdint>
#include <string>

struct AVDictionary;

// The display name of the first row whose code2 (code3) equals the first two (three)
// characters of code in lower case: the row's name up to its first ';'.
std::string LookupLanguageName2(const char* code);
std::string LookupLanguageName3(const char* code);

// The lcid of the same row.
uint32_t LookupLanguageLcid2(const char* code);
uint32_t LookupLanguageLcid3(const char* code);

// Three characters take the three-letter look-up, fewer than two give nothing, every
// other length takes the two-letter look-up of the first two characters.
std::string LanguageNameFromCode(const char* code);
uint32_t LanguageLcidFromCode(const char* code);

// ISO 639-2's "und" (undetermined): what libavformat gives for an MP4 track without
// a language, where for Matroska it drops the "und" and gives no tag. Streams treat
// it as no language, so that a stream without one reads the same in every container.
bool IsUndeterminedLanguage(const char* code);

// The stream's language tag, or null when it has none or it is "und".
const char* StreamLanguage(const AVDictionary* metadata);
