// The file's metadata is UTF-8: stream descriptions, the subtitle track name
// and chapter names of utf8_titles.mkv as a player reads them.
#include <gtest/gtest.h>

#include <string>

#include "control/access.h"

namespace {

using WString = std::basic_string<WCHAR>;

const WString kFrancais = OLESTR("Fran\u00E7ais");

struct CStreamRead {
    WString name;
    CMediaType mt;
};

CStreamRead ReadStream(CORVASplitter* f, LONG index)
{
    CStreamRead read;
    AM_MEDIA_TYPE* pmt = nullptr;
    WCHAR* pName = nullptr;
    EXPECT_EQ(f->Info(index, &pmt, nullptr, nullptr, nullptr, &pName, nullptr, nullptr), S_OK);
    if (pName) {
        read.name = pName;
        CoTaskMemFree(pName);
    }
    if (pmt) {
        read.mt = *pmt;
        DeleteMediaType(pmt);
    }
    return read;
}

TEST(Utf8Metadata, DescriptionsTrackNameAndChapterNames)
{
    CLoadedFilter f;
    ASSERT_EQ(f.Load("utf8_titles.mkv"), S_OK);
    DWORD count = 0;
    ASSERT_EQ(f->Count(&count), S_OK);
    ASSERT_EQ(count, 3u); // audio, no subtitles, the subtitle stream

    const CStreamRead audio = ReadStream(f.get(), 0);
    EXPECT_EQ(audio.name, OLESTR("A: ") + kFrancais + OLESTR(" [fre] (mp2, 48000 Hz, mono, s16p, 64 kb/s)"));

    const CStreamRead subtitle = ReadStream(f.get(), 2);
    EXPECT_EQ(subtitle.name, OLESTR("S: ") + kFrancais + OLESTR(" [fre]"));
    ASSERT_EQ(subtitle.mt.formattype, FORMAT_SubtitleInfo);
    ASSERT_GE(subtitle.mt.cbFormat, sizeof(SUBTITLEINFO));
    const auto* si = reinterpret_cast<const SUBTITLEINFO*>(subtitle.mt.pbFormat);
    EXPECT_EQ(WString(si->TrackName), kFrancais);

    // The second title is the Latin-1 byte E9, which widens to the same é.
    const WString chapters[] = {OLESTR("Caf\u00E9 cr\u00E8me"), OLESTR("Caf\u00E9 noir")};
    for (LONG m = 1; m <= 2; ++m) {
        BSTR name = nullptr;
        ASSERT_EQ(f->GetMarkerName(m, &name), S_OK);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(WString(name), chapters[m - 1]) << "marker " << m;
        SysFreeString(name);
    }
}

} // namespace
