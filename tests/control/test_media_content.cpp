// IAMMediaContent: the container's title, author, copyright and description
// as the ffmpeg command that made media_content.mkv set them (UTF-8), and a
// file that has none of them.
#include <gtest/gtest.h>

#include <string>

#include "control/access.h"
#include "platform/common/interface_ptr.h"

namespace {

using WString = std::basic_string<WCHAR>;
using Getter = HRESULT (STDMETHODCALLTYPE IAMMediaContent::*)(BSTR*);

// One row pairs a getter with the text expected from it, so both tests can run the same checks
// over all rows. The name serves only to label failures.
struct Property {
    const char* name;
    Getter get;
    const WCHAR* value; // in media_content.mkv
};

const Property kProperties[] = {
    {"title", &IAMMediaContent::get_Title, OLESTR("Caf\u00E9 \u00E0 la carte")},
    {"author (the artist tag)", &IAMMediaContent::get_AuthorName, OLESTR("Zo\u00EB \u00C5ngstr\u00F6m")},
    {"copyright", &IAMMediaContent::get_Copyright, OLESTR("\u00A9 2026 Orva")},
    {"description (the comment tag)", &IAMMediaContent::get_Description, OLESTR("Tr\u00E8s bien")},
};

// These getters must return E_NOTIMPL even with a tagged file open, unlike the ones above, which
// report a missing tag as VFW_E_NOT_FOUND.
const Getter kNotOffered[] = {
    &IAMMediaContent::get_Rating,        &IAMMediaContent::get_BaseURL,
    &IAMMediaContent::get_LogoURL,       &IAMMediaContent::get_LogoIconURL,
    &IAMMediaContent::get_WatermarkURL,  &IAMMediaContent::get_MoreInfoURL,
    &IAMMediaContent::get_MoreInfoBannerImage, &IAMMediaContent::get_MoreInfoBannerURL,
    &IAMMediaContent::get_MoreInfoText,
};

// QueryInterface returns a counted reference, which the smart pointer takes over and releases. The
// callers declare theirs after the filter, so it is destroyed first.
CInterfacePtr<IAMMediaContent> ContentOf(CLoadedFilter& f)
{
    CInterfacePtr<IAMMediaContent> content;
    EXPECT_EQ(f->QueryInterface(IID_IAMMediaContent, content.ReceiveVoid()), S_OK);
    return content;
}

TEST(MediaContent, ReadsTheContainersTagsAsUtf8)
{
    CLoadedFilter f;
    ASSERT_EQ(f.Load("media_content.mkv"), S_OK);
    CInterfacePtr<IAMMediaContent> content = ContentOf(f);
    ASSERT_TRUE(content);
    for (const Property& p : kProperties) {
        SCOPED_TRACE(p.name);
        BSTR value = nullptr;
        // The parentheses are needed because a call binds tighter than ->*.
        ASSERT_EQ((content.Get()->*p.get)(&value), S_OK);
        ASSERT_NE(value, nullptr);
        // Building the string from SysStringLen compares the BSTR's full stored length, so a stray
        // terminator counted into it would fail the test.
        EXPECT_EQ(WString(value, SysStringLen(value)), WString(p.value));
        SysFreeString(value);
        EXPECT_EQ((content.Get()->*p.get)(nullptr), E_POINTER);
    }
    for (Getter get : kNotOffered) {
        BSTR value = nullptr;
        EXPECT_EQ((content.Get()->*get)(&value), E_NOTIMPL);
        EXPECT_EQ(value, nullptr);
    }
    // Starts nonzero so that the 0 must come from the call. In IDispatch terms 0 means no type
    // information, which agrees with GetTypeInfo being unimplemented.
    UINT cTypeInfo = 7;
    EXPECT_EQ(content->GetTypeInfoCount(&cTypeInfo), S_OK);
    EXPECT_EQ(cTypeInfo, 0u);
    EXPECT_EQ(content->GetTypeInfo(0, 0, nullptr), E_NOTIMPL);
}

TEST(MediaContent, AFileWithoutTagsAndNoFileFindNothing)
{
    // The cast lets the braced list deduce one element type. The null entry stands for a filter
    // that never loads a file; it must still offer the interface and answer like an untagged file.
    for (const char* fixture : {"h264_aac.mkv", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(fixture ? fixture : "no file");
        CLoadedFilter f;
        if (fixture) {
            ASSERT_EQ(f.Load(fixture), S_OK);
        }
        CInterfacePtr<IAMMediaContent> content = ContentOf(f);
        ASSERT_TRUE(content);
        for (const Property& p : kProperties) {
            SCOPED_TRACE(p.name);
            // A non-null start value shows that a failing getter clears its output, so a caller
            // may free it without checking the result.
            BSTR value = reinterpret_cast<BSTR>(1);
            EXPECT_EQ((content.Get()->*p.get)(&value), VFW_E_NOT_FOUND);
            EXPECT_EQ(value, nullptr);
        }
    }
}

} // namespace
