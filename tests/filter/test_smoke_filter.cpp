/*
 * Loads one fixture through a new filter and checks its pin and stream counts.
 */
#include <gtest/gtest.h>

#include "filter/orva_splitter.h"
#include "fixtures/fixture_path.h"

TEST(SplitterSmoke, LoadsAFileAndMakesPins)
{
    HRESULT hr = E_FAIL;
    CUnknown* unk = CORVASplitter::CreateInstance(nullptr, &hr);
    ASSERT_NE(unk, nullptr);
    unk->NonDelegatingAddRef();
    auto* f = static_cast<CORVASplitter*>(unk);
    const std::string path = FixturePath("multi.mkv");
    // Widens byte by byte, which is right only for an ASCII path.
    std::basic_string<WCHAR> wide(path.begin(), path.end());
    EXPECT_EQ(f->Load(wide.c_str(), nullptr), S_OK);
    EXPECT_EQ(f->GetPinCount(), 3);
    EXPECT_EQ(f->Streams(kStreamAudio).Size(), 2u);
    // Two subtitle streams plus the no-subtitles entry make three.
    EXPECT_EQ(f->Streams(kStreamSubtitle).Size(), 3u);
    unk->NonDelegatingRelease();
}
