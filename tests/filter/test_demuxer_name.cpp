/*
 * Checks DemuxerNameHas against a table of comma-separated lists, where the wanted name must equal
 * one whole element in either case.
 */
#include "filter/demuxer_name.h"

#include <gtest/gtest.h>

TEST(DemuxerName, MatchesOneElementIgnoringCase)
{
    struct Case {
        const char* names;
        const char* wanted;
        bool bMatch;
    };
    // A substring search would wrongly accept "matroskax" and "mpegtsraw"; an empty element beside
    // a comma does not stop "avi" matching.
    const Case cases[] = {
        {"matroska,webm", "matroska", true}, {"MATROSKA,webm", "matroska", true}, {"webm,Matroska", "matroska", true},
        {"avi", "avi", true},                {"Avi", "avi", true},                {"matroskax", "matroska", false},
        {"mat", "matroska", false},          {"mpegtsraw", "mpegts", false},      {"", "avi", false},
        {"avi,", "avi", true},               {",avi", "avi", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DemuxerNameHas(c.names, c.wanted), c.bMatch) << c.names << " / " << c.wanted;
    }
}
