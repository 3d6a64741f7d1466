/*
 * Checks how a codec id is turned into a stream tag by CodecGetTag, which walks a null-terminated
 * list of tables, each closed by an AV_CODEC_ID_NONE row. One test looks ids up in the program's
 * own lists, another uses two small tables to show when the search moves on, and the last pins the
 * tables' row counts.
 */
#include "media/codec_tags.h"

#include <gtest/gtest.h>

namespace {

// The byte order every expected FourCC below relies on.
static_assert(FourCCTag("AVC1") == 0x31435641u);

// The name serves only to label a failure. The lists pointer may be null, which has to give 0 like
// an id that isn't found.
struct TagCase {
    const char* name;
    const CodecTagRow* const* lists;
    AVCodecID id;
    uint32_t tag;
};

// An expected 0 stands for several outcomes: no row for the id, a row whose tag is 0, an id of the
// other media kind, AV_CODEC_ID_NONE, or no lists at all. Adding or reordering rows in the tables
// can change the results here, since an id's earlier row hides its later ones.
const TagCase kTagCases[] = {
    {"H264", videoTagLists, AV_CODEC_ID_H264, FourCCTag("AVC1")},
    {"MPEG4", videoTagLists, AV_CODEC_ID_MPEG4, FourCCTag("FMP4")},
    {"MSMPEG4V3", videoTagLists, AV_CODEC_ID_MSMPEG4V3, FourCCTag("DIV3")},
    {"MPEG1VIDEO", videoTagLists, AV_CODEC_ID_MPEG1VIDEO, FourCCTag("mpg1")},
    {"MPEG2VIDEO", videoTagLists, AV_CODEC_ID_MPEG2VIDEO, FourCCTag("mpg2")},
    {"MJPEG", videoTagLists, AV_CODEC_ID_MJPEG, FourCCTag("MJPG")},
    {"DVVIDEO", videoTagLists, AV_CODEC_ID_DVVIDEO, FourCCTag("dvsd")},
    {"H263P", videoTagLists, AV_CODEC_ID_H263P, FourCCTag("H263")},
    {"H263I", videoTagLists, AV_CODEC_ID_H263I, FourCCTag("I263")},
    {"VC1", videoTagLists, AV_CODEC_ID_VC1, FourCCTag("WVC1")},
    {"RV40 (second table)", videoTagLists, AV_CODEC_ID_RV40, FourCCTag("RV40")},
    // Its first row has tag 0; the later "I420", "YUY2"... rows never count.
    {"RAWVIDEO", videoTagLists, AV_CODEC_ID_RAWVIDEO, 0},

    {"PCM_S16LE", audioTagLists, AV_CODEC_ID_PCM_S16LE, 0x0001},
    {"PCM_U8", audioTagLists, AV_CODEC_ID_PCM_U8, 0x0001},
    {"PCM_F32LE", audioTagLists, AV_CODEC_ID_PCM_F32LE, 0x0003},
    {"MP2", audioTagLists, AV_CODEC_ID_MP2, 0x0050},
    {"MP1 (second table)", audioTagLists, AV_CODEC_ID_MP1, 0x0050},
    {"MP3", audioTagLists, AV_CODEC_ID_MP3, 0x0055},
    {"AMR_NB (first table wins)", audioTagLists, AV_CODEC_ID_AMR_NB, 0x0057},
    {"AAC", audioTagLists, AV_CODEC_ID_AAC, 0x00FF},
    {"AC3", audioTagLists, AV_CODEC_ID_AC3, 0x2000},
    {"DTS", audioTagLists, AV_CODEC_ID_DTS, 0x2001},
    {"VORBIS", audioTagLists, AV_CODEC_ID_VORBIS, 0x6771},
    {"FLAC", audioTagLists, AV_CODEC_ID_FLAC, 0xF1AC},
    {"EAC3", audioTagLists, AV_CODEC_ID_EAC3, FourCCTag("EAC3")},
    {"COOK", audioTagLists, AV_CODEC_ID_COOK, FourCCTag("cook")},
    {"TRUEHD (no row)", audioTagLists, AV_CODEC_ID_TRUEHD, 0},
    {"PCM_S16BE (no row)", audioTagLists, AV_CODEC_ID_PCM_S16BE, 0},

    {"audio id in video lists", videoTagLists, AV_CODEC_ID_AC3, 0},
    {"video id in audio lists", audioTagLists, AV_CODEC_ID_H264, 0},
    {"NONE in video lists", videoTagLists, AV_CODEC_ID_NONE, 0},
    {"NONE in audio lists", audioTagLists, AV_CODEC_ID_NONE, 0},
    {"null lists", nullptr, AV_CODEC_ID_H264, 0},
};

TEST(CodecTags, LookUpGivesTheFirstRowsTag)
{
    for (const TagCase& c : kTagCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodecGetTag(c.lists, c.id), c.tag);
    }
}

// A first row of 0 ends the search in that table, not in the list.
TEST(CodecTags, ZeroFirstRowDefersToTheNextTable)
{
    // The two tables tell the possible rules apart. Taking the first tag that isn't 0 would give
    // "avc1", and giving up at the 0 would give 0; only leaving this table for the next gives
    // "H264".
    const CodecTagRow first[] = {{AV_CODEC_ID_H264, 0},
                                 {AV_CODEC_ID_H264, FourCCTag("avc1")},
                                 {AV_CODEC_ID_NONE, 0}};
    const CodecTagRow second[] = {{AV_CODEC_ID_H264, FourCCTag("H264")},
                                  {AV_CODEC_ID_NONE, 0}};
    // The null pointer ends the list, as the NONE row ends each table.
    const CodecTagRow* const lists[] = {first, second, nullptr};
    EXPECT_EQ(CodecGetTag(lists, AV_CODEC_ID_H264), FourCCTag("H264"));
}

// The counts catch a row lost or added by accident, even one that no look-up above reaches. They
// say nothing about a row's content, and a deliberate change to a table has to update its number
// here.
TEST(CodecTags, TablesHoldTheirRows)
{
    // The audio table lacks its AV_CODEC_ID_VOXWARE row: the library has no such codec.
    EXPECT_EQ(CodecTagRowCount(codecWavTags), 47u);
    EXPECT_EQ(CodecTagRowCount(extraAudioTags), 32u);
    EXPECT_EQ(CodecTagRowCount(codecBmpTags), 216u);
    EXPECT_EQ(CodecTagRowCount(extraVideoTags), 28u);
}

}  // namespace
