// Inputs that the fuzzer (tests/fuzz) found, each made small as a fixture: the
// file opens with the values it can be described by and plays to its end.
#include <gtest/gtest.h>

#include "playback_graph.h"

namespace {

// 2,147,483,647 squared pixels of 65,535 bits: a byte count beyond 64 bits,
// once computed with undefined behaviour. A size a header cannot hold is
// given as 0, which BITMAPINFOHEADER documents as "not given".
TEST_F(PlaybackTest, PictureSizeBeyondSixtyFourBitsIsNotGiven)
{
    Load("huge_frame.avi");
    ASSERT_EQ(PinCount(), 2u);
    CMediaType mt;
    ASSERT_EQ(Pin(0)->GetMediaType(0, &mt), S_OK);
    ASSERT_EQ(mt.formattype, FORMAT_VideoInfo);
    ASSERT_GE(mt.cbFormat, sizeof(VIDEOINFOHEADER));
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 0x7FFFFFFF);
    EXPECT_EQ(vih->bmiHeader.biHeight, 0x7FFFFFFF);
    EXPECT_EQ(vih->bmiHeader.biBitCount, 0xFFFF);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 0u);

    RenderPins();
    RunToCompletion();
    ExpectOnePlay();
}

} // namespace
