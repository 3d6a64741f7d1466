// GUID values whose slip would only show at run time, as a refused
// connection, a missed interface or a wrong registry key: each constant
// against the string form under which it is published.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/dshow.h"

namespace {

// Formats GUID constants as text and compares them with literal strings, so that one wrong digit
// shows up as a readable difference. GuidString prints upper-case hex with leading zeros and
// braces, and the table's literals must use the same form because the comparison is exact. A
// single loop walks the table, while a second test checks the rule that builds a subtype from a
// 32-bit tag, partly against constants that the table has already pinned down.
std::string GuidString(const GUID& guid)
{
    char achText[64];
    std::snprintf(achText, sizeof(achText), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return achText;
}

// Holds the GUID by reference, so the constant it names must outlive the table.
struct GuidCase {
    const char* pszName;
    const GUID& guid;
    const char* pszText;
};

// Uses the name twice, as text for the failure message and as the constant itself, so the two
// can't drift apart.
#define GUID_CASE(name, text) \
    GuidCase { #name, name, text }

const GuidCase kGuids[] = {
    // What only our own headers carry, on both builds.
    GUID_CASE(MEDIATYPE_Subtitle, "{E487EB08-6B26-4BE9-9DD3-993434D313FD}"),
    GUID_CASE(FORMAT_SubtitleInfo, "{A33D2F7D-96BC-4337-B23B-A8B9FBC295E9}"),
    GUID_CASE(MEDIASUBTYPE_VOBSUB, "{F7239E31-9599-4E43-8DD5-FBAF75CF37F1}"),
    GUID_CASE(MEDIASUBTYPE_DVB_SUBTITLES, "{34FFCBC3-D5B3-4171-9002-D4C60301697F}"),
    GUID_CASE(MEDIASUBTYPE_UTF8, "{87C0B230-03A8-4FDF-8010-B27A5848200D}"),
    GUID_CASE(MEDIASUBTYPE_SSA, "{3020560F-255A-4DDC-806E-6C5CC6DCD70A}"),
    GUID_CASE(MEDIASUBTYPE_HDMVSUB, "{04EBA53E-9330-436C-9133-553EC87031DC}"),
    GUID_CASE(MEDIASUBTYPE_SubtitleLikeA, "{7B57308F-5154-4C36-B903-52FE76E184FC}"),
    GUID_CASE(MEDIASUBTYPE_SubtitleLikeB, "{DA5B82EE-6BD2-426F-BF1E-30112DA78AE1}"),
    GUID_CASE(MEDIASUBTYPE_Vorbis, "{CDDCA2D5-6D75-4F98-840E-737BEDD5C63B}"),
    GUID_CASE(MEDIASUBTYPE_H263, "{33363248-0000-0010-8000-00AA00389B71}"),
    GUID_CASE(IID_IAMExtendedSeeking, "{FA2AA8F9-8B62-11D0-A520-000000000000}"),
    GUID_CASE(IID_IKeyFrameInfo, "{01A5BBD3-FE71-487C-A2EC-F585918A8724}"),
    GUID_CASE(CLSID_NullRenderer, "{C1F400A4-3F08-11D3-9F0B-006008039E37}"),
    GUID_CASE(CLSID_SampleGrabber, "{C1F400A0-3F08-11D3-9F0B-006008039E37}"),
    // SDK names that the splitter's media types, seeking and registration use.
    GUID_CASE(MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}"),
    GUID_CASE(MEDIATYPE_Audio, "{73647561-0000-0010-8000-00AA00389B71}"),
    GUID_CASE(MEDIATYPE_Stream, "{E436EB83-524F-11CE-9F53-0020AF0BA770}"),
    GUID_CASE(MEDIASUBTYPE_MPEG1Payload, "{E436EB81-524F-11CE-9F53-0020AF0BA770}"),
    GUID_CASE(MEDIASUBTYPE_DOLBY_AC3, "{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}"),
    GUID_CASE(MEDIASUBTYPE_DTS, "{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}"),
    GUID_CASE(MEDIASUBTYPE_DVD_SUBPICTURE, "{E06D802D-DB46-11CF-B4D1-00805F6CBBEA}"),
    GUID_CASE(MEDIASUBTYPE_AVC1, "{31435641-0000-0010-8000-00AA00389B71}"),
    GUID_CASE(MEDIASUBTYPE_H264, "{34363248-0000-0010-8000-00AA00389B71}"),
    GUID_CASE(MEDIASUBTYPE_RAW_AAC1, "{000000FF-0000-0010-8000-00AA00389B71}"),
    GUID_CASE(FORMAT_VideoInfo2, "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"),
    GUID_CASE(FORMAT_MPEG2Video, "{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}"),
    GUID_CASE(FORMAT_WaveFormatEx, "{05589F81-C356-11CE-BF01-00AA0055595A}"),
    GUID_CASE(TIME_FORMAT_MEDIA_TIME, "{7B785574-8C82-11CF-BC0C-00AA00AC74F6}"),
    GUID_CASE(IID_IAMStreamSelect, "{C1960960-17F5-11D1-ABE1-00A0C905F375}"),
    GUID_CASE(IID_IAMMediaContent, "{FA2AA8F4-8B62-11D0-A520-000000000000}"),
    GUID_CASE(IID_IMediaSeeking, "{36B73880-C2C8-11CF-8B46-00805F6CEF60}"),
    GUID_CASE(IID_IFileSourceFilter, "{56A868A6-0AD4-11CE-B03A-0020AF0BA770}"),
    GUID_CASE(IID_IBaseFilter, "{56A86895-0AD4-11CE-B03A-0020AF0BA770}"),
    GUID_CASE(CLSID_MemoryAllocator, "{1E651CC0-B199-11D0-8212-00C04FC32C45}"),
    GUID_CASE(CLSID_FilterMapper2, "{CDA42200-BD88-11D0-BD4E-00A0C911CE86}"),
    // The pull-mode byte path: the reader interface and Windows' own file source.
    GUID_CASE(IID_IAsyncReader, "{56A868AA-0AD4-11CE-B03A-0020AF0BA770}"),
    GUID_CASE(IID_IMediaEventSink, "{56A868A2-0AD4-11CE-B03A-0020AF0BA770}"),
    GUID_CASE(CLSID_AsyncReader, "{E436EBB5-524F-11CE-9F53-0020AF0BA770}"),
    GUID_CASE(MEDIASUBTYPE_NULL, "{00000000-0000-0000-0000-000000000000}"),
};

TEST(Declarations, GuidsHaveTheirPublishedValues)
{
    // The name is added to the message because all entries share this one assertion line.
    for (const GuidCase& test : kGuids)
        EXPECT_EQ(GuidString(test.guid), test.pszText) << test.pszName;
}

// The tag becomes the first field and the other fields stay fixed. For 0x34363248 the bytes from
// the lowest up are 48 32 36 34, which read \"H264\", and the GUID text starts with 34363248.
TEST(Declarations, FourCCSubtypeFollowsTheDirectShowRule)
{
    // Tags as RIFF stores them: the first character in the lowest byte.
    EXPECT_EQ(FourCCSubtype(0x34363248), MEDIASUBTYPE_H264);  // "H264"
    EXPECT_EQ(FourCCSubtype(0x33363248), MEDIASUBTYPE_H263);  // "H263"
    EXPECT_EQ(FourCCSubtype(0x31435641), MEDIASUBTYPE_AVC1);  // "AVC1"
    // A small number follows the same rule and is padded with zeros to 000000FF.
    EXPECT_EQ(FourCCSubtype(0x00FF), MEDIASUBTYPE_RAW_AAC1);
    EXPECT_EQ(GuidString(FourCCSubtype(0)), "{00000000-0000-0010-8000-00AA00389B71}");
    // With its top bit set, the value must still pass through unchanged, as an unsigned 32-bit
    // number. Zero, above, is the other end of the range.
    EXPECT_EQ(GuidString(FourCCSubtype(0xF1ACF1AC)), "{F1ACF1AC-0000-0010-8000-00AA00389B71}");
}

// IAMMediaContent's properties in the vtable order that Microsoft documents
// for the interface (after IUnknown's 3 and IDispatch's 4 methods): an object
// built on one side answers the other's calls by slot.
class CSlotNumbers final : public IAMMediaContent {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    // Each property answers with its own success code.
    STDMETHODIMP get_AuthorName(BSTR*) override { return 100; }
    STDMETHODIMP get_Title(BSTR*) override { return 101; }
    STDMETHODIMP get_Rating(BSTR*) override { return 102; }
    STDMETHODIMP get_Description(BSTR*) override { return 103; }
    STDMETHODIMP get_Copyright(BSTR*) override { return 104; }
    STDMETHODIMP get_BaseURL(BSTR*) override { return 105; }
    STDMETHODIMP get_LogoURL(BSTR*) override { return 106; }
    STDMETHODIMP get_LogoIconURL(BSTR*) override { return 107; }
    STDMETHODIMP get_WatermarkURL(BSTR*) override { return 108; }
    STDMETHODIMP get_MoreInfoURL(BSTR*) override { return 109; }
    STDMETHODIMP get_MoreInfoBannerImage(BSTR*) override { return 110; }
    STDMETHODIMP get_MoreInfoBannerURL(BSTR*) override { return 111; }
    STDMETHODIMP get_MoreInfoText(BSTR*) override { return 112; }
};

TEST(Declarations, MediaContentPropertiesSitInTheirSlots)
{
    constexpr size_t kFirstPropertySlot = 3 + 4;
    constexpr size_t kProperties = 13;
    auto object = std::make_unique<CSlotNumbers>();
    // Through a volatile, so that the compiler reads the object's vtable
    // pointer as a caller across modules would.
    IAMMediaContent* volatile pObject = object.get();
    IAMMediaContent* pContent = pObject;
    using Slot = HRESULT(STDMETHODCALLTYPE*)(IAMMediaContent*, BSTR*);
    Slot* vtable = *reinterpret_cast<Slot* const*>(pContent);
    for (size_t k = 0; k < kProperties; ++k) {
        BSTR value = nullptr;
        EXPECT_EQ(vtable[kFirstPropertySlot + k](pContent, &value), HRESULT(100 + k)) << "property " << k;
    }
}

}  // namespace
