#include "media/language_lookup.h"
#include "media/language_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct LanguageCase {
    const char* code;
    const char* name;
    uint32_t lcid;
};

// Through the entry points stream listing uses; the order of the rows decides most.
const LanguageCase kLanguageCases[] = {
    {"eng", "English", 0x0409},
    {"en", "English", 0x0409},
    {"ENG", "English", 0x0409},
    {"enmxyz", "English", 0x0409},        // longer than three: two-letter "en", not enm
    {"de-DE", "German", 0x0407},
    {"Ger", "German", 0x0407},
    {"spa", "Spanish", 0x040A},
    {"es", "Spanish", 0x040A},
    {"dut", "Dutch", 0x0413},
    {"nld", "Dutch", 0x0413},
    {"nl", "Dutch", 0x0413},
    {"alb", "Albanian", 0x041C},
    {"sqi", "Albanian", 0x041C},
    {"sq", "Albanian", 0x041C},
    {"nb", "Bokm\xE5" "l, Norwegian", 0},
    {"nob", "Bokm\xE5" "l, Norwegian", 0},
    {"nno", "Norwegian Nynorsk", 0x0414},
    {"ltz", "Letzeburgesch", 0},
    {"lb", "Letzeburgesch", 0},
    {"chi", "Chinese", 0x0404},
    {"zh", "Chinese", 0x0404},
    {"zho", "Chinese", 0x0404},
    {"nya", "Chewa", 0},
    {"nav", "Navaho, Navajo", 0},
    {"oci", "Occitan (post 1500},", 0x0482},
    {"---", "No subtitles", 0xFFFFFFFF},
    {"fre", "French", 0x040C},
    {"fr", "French", 0x040C},
    {"fra", "French", 0x040C},
    {"gwi", "Gwich\xB4" "in", 0},
    {"ast", "Asturian", 0},
    {"e", "", 0},
    {"", "", 0},
    {"xyz", "", 0},
    {"qaa-qtz", "", 0},                   // seven characters: two-letter "qa"
    {"fra*", "French", 0x040C},           // four characters: two-letter "fr"
};

TEST(LanguageLookup, NameAndLcidFromCode)
{
    for (const LanguageCase& c : kLanguageCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LanguageNameFromCode(c.code), c.name);
        EXPECT_EQ(LanguageLcidFromCode(c.code), c.lcid);
    }
}

TEST(LanguageLookup, NullCodeIsNoCode)
{
    EXPECT_EQ(LanguageNameFromCode(nullptr), "");
    EXPECT_EQ(LanguageLcidFromCode(nullptr), 0u);
    EXPECT_EQ(LookupLanguageName2(nullptr), "");
    EXPECT_EQ(LookupLanguageName3(nullptr), "");
    EXPECT_EQ(LookupLanguageLcid2(nullptr), 0u);
    EXPECT_EQ(LookupLanguageLcid3(nullptr), 0u);
}

// The direct look-ups take the leading characters of any code and never let a
// short key or an empty column match.
TEST(LanguageLookup, DirectLookupsUseLeadingCharacters)
{
    EXPECT_EQ(LookupLanguageName3("ENGLISH"), "English");
    EXPECT_EQ(LookupLanguageLcid3("fra*"), 0x040Cu);   // the key is "fra": row 150
    EXPECT_EQ(LookupLanguageName3("en"), "");          // no code3 of two letters
    EXPECT_EQ(LookupLanguageLcid3("en"), 0u);
    EXPECT_EQ(LookupLanguageName2("e"), "");
    EXPECT_EQ(LookupLanguageName2(""), "");            // not the first row without a code2
    EXPECT_EQ(LookupLanguageName3(""), "");
    EXPECT_EQ(LookupLanguageName2("SQI"), "Albanian");
    EXPECT_EQ(LookupLanguageLcid2("sqi"), 0x041Cu);    // "sq": both Albanian rows agree
    EXPECT_EQ(LookupLanguageName2("nn"), "Norwegian Nynorsk");
    EXPECT_EQ(LookupLanguageLcid2("ht"), 0u);
    EXPECT_EQ(LookupLanguageName2("ht"), "Haitian");
}

struct RowCase {
    size_t row;
    const char* name;
    const char* code3;
    const char* code2;
    uint32_t lcid;
};

const RowCase kRowCases[] = {
    {0, "Abkhazian", "abk", "ab", 0},
    {59, "Bokm\xE5" "l, Norwegian; Norwegian Bokm\xE5" "l", "nob", "nb", 0},
    {149, "French", "fra*", "fr", 0x040C},
    {345, "Occitan (post 1500},; Proven\xE7" "al", "oci", "oc", 0x0482},
    {379, "Reserved for local use", "qaa-qtz", "", 0},
    {505, "Classical Newari", "nwc", "", 0},
    {522, "Kalmyk", "xal", "", 0},
    {523, "", "", "", 0},
    {524, "No subtitles", "---", "", 0xFFFFFFFF},
};

TEST(LanguageTable, SpotRows)
{
    ASSERT_EQ(std::size(languageTable), size_t{525});
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.row);
        const LanguageEntry& entry = languageTable[c.row];
        EXPECT_STREQ(entry.name, c.name);
        EXPECT_STREQ(entry.code3, c.code3);
        EXPECT_STREQ(entry.code2, c.code2);
        EXPECT_EQ(entry.lcid, c.lcid);
    }
    // The names are single-byte Latin-1, not UTF-8.
    EXPECT_EQ(static_cast<unsigned char>(languageTable[59].name[4]), 0xE5u);
    EXPECT_EQ(languageTable[59].name[5], 'l');
}

// Every row is usable as it stands: no null text, codes of the lengths the
// look-ups compare, lower case.
TEST(LanguageTable, RowsAreWellFormed)
{
    for (size_t i = 0; i < std::size(languageTable); ++i) {
        SCOPED_TRACE(i);
        const LanguageEntry& entry = languageTable[i];
        ASSERT_NE(entry.name, nullptr);
        ASSERT_NE(entry.code3, nullptr);
        ASSERT_NE(entry.code2, nullptr);
        const size_t cch2 = std::strlen(entry.code2);
        EXPECT_TRUE(cch2 == 0 || cch2 == 2);
        for (const char* p = entry.code2; *p; ++p) {
            EXPECT_TRUE(*p >= 'a' && *p <= 'z');
        }
        if (i < 523 && i != 149 && i != 379) {
            EXPECT_EQ(std::strlen(entry.code3), 3u);
            for (const char* p = entry.code3; *p; ++p) {
                EXPECT_TRUE(*p >= 'a' && *p <= 'z');
            }
            EXPECT_NE(entry.name[0], '\0');
        }
    }
}

} // namespace

namespace {

// Debian's iso-codes: the ISO 639-2 list, each entry with its (terminology)
// "alpha_3", its "bibliographic" code where the two differ and its "alpha_2".
constexpr char kIso6392List[] = "/usr/share/iso-codes/json/iso_639-2.json";

struct CodePair {
    std::string bibliographic;
    std::string terminology;
    std::string alpha2;
};

// The string value of key inside one flat object of the list, or empty.
std::string ObjectValue(const std::string& object, const char* key)
{
    const std::string quoted = std::string("\"") + key + "\"";
    size_t at = object.find(quoted);
    if (at == std::string::npos) {
        return std::string();
    }
    at = object.find('"', object.find(':', at + quoted.size()));
    const size_t end = object.find('"', at + 1);
    if (at == std::string::npos || end == std::string::npos) {
        return std::string();
    }
    return object.substr(at + 1, end - at - 1);
}

std::vector<CodePair> ReadCodePairs()
{
    std::ifstream file(kIso6392List);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<CodePair> pairs;
    // The entries are flat objects: no braces inside one.
    for (size_t open = text.find('{', 1); open != std::string::npos; open = text.find('{', open + 1)) {
        const size_t close = text.find('}', open);
        if (close == std::string::npos) {
            break;
        }
        const std::string object = text.substr(open, close - open);
        CodePair pair{ObjectValue(object, "bibliographic"), ObjectValue(object, "alpha_3"),
                      ObjectValue(object, "alpha_2")};
        if (!pair.bibliographic.empty() && !pair.terminology.empty()) {
            pairs.push_back(pair);
        }
    }
    return pairs;
}

// Both codes of a language (and its two-letter code) name it and give one LCID.
TEST(LanguageLookup, BibliographicAndTerminologyCodesAgree)
{
    const std::vector<CodePair> pairs = ReadCodePairs();
    ASSERT_FALSE(pairs.empty()) << kIso6392List;
    for (const CodePair& pair : pairs) {
        SCOPED_TRACE(pair.bibliographic + "/" + pair.terminology);
        const std::string name = LanguageNameFromCode(pair.bibliographic.c_str());
        EXPECT_NE(name, "");
        EXPECT_EQ(LanguageNameFromCode(pair.terminology.c_str()), name);
        const uint32_t lcid = LanguageLcidFromCode(pair.bibliographic.c_str());
        EXPECT_EQ(LanguageLcidFromCode(pair.terminology.c_str()), lcid);
        if (!pair.alpha2.empty()) {
            EXPECT_EQ(LanguageNameFromCode(pair.alpha2.c_str()), name);
            EXPECT_EQ(LanguageLcidFromCode(pair.alpha2.c_str()), lcid);
        }
    }
}

} // namespace
