// The published layouts, as mingw-w64 gives them for 64-bit and 32-bit Windows,
// checked on every build: format blocks and registration data cross the module
// boundary byte for byte, and format lengths are counted from these offsets.
#include <cstddef>

#include "platform/dshow.h"

// The value for a 64-bit build, else the one for a 32-bit build: only the
// structures that hold pointers differ.
#define ORVA_BY_WIDTH(bits64, bits32) (sizeof(void*) == 8 ? (bits64) : (bits32))
// ORVA_BY_WIDTH takes its second value for every pointer size but 8, so without this check another
// width would be compared with the 32-bit numbers.
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "64-bit or 32-bit pointers");

// ---- base types ----------------------------------------------------------------
static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4, "BYTE, WORD, DWORD widths");
// On 64-bit Linux a plain long has 8 bytes, so LONG and ULONG need a 32-bit type underneath there.
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(BOOL) == 4, "LONG, ULONG, BOOL widths");
// A Linux wchar_t usually has 4 bytes; as WCHAR it would double the name arrays inside the
// structures below.
static_assert(sizeof(WCHAR) == 2 && sizeof(OLECHAR) == 2, "wide characters are 16-bit");
static_assert(sizeof(REFERENCE_TIME) == 8 && sizeof(LONGLONG) == 8, "64-bit times");
static_assert(sizeof(GUID) == 16 && sizeof(RECT) == 16, "GUID, RECT");

// ---- media types and allocator -------------------------------------------------
static_assert(sizeof(AM_MEDIA_TYPE) == ORVA_BY_WIDTH(88, 72), "AM_MEDIA_TYPE");
static_assert(offsetof(AM_MEDIA_TYPE, lSampleSize) == 40, "AM_MEDIA_TYPE::lSampleSize");
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44, "AM_MEDIA_TYPE::formattype");
// formattype ends at 44 + 16 = 60. A 4-byte pointer fits there, while an 8-byte one is aligned up
// to 64.
static_assert(offsetof(AM_MEDIA_TYPE, pUnk) == ORVA_BY_WIDTH(64, 60), "AM_MEDIA_TYPE::pUnk");
static_assert(offsetof(AM_MEDIA_TYPE, cbFormat) == ORVA_BY_WIDTH(72, 64), "AM_MEDIA_TYPE::cbFormat");
// With 8-byte pointers cbFormat ends at 76 and 4 bytes of padding follow; with 4-byte pointers 64
// + 4 = 68 needs none.
static_assert(offsetof(AM_MEDIA_TYPE, pbFormat) == ORVA_BY_WIDTH(80, 68), "AM_MEDIA_TYPE::pbFormat");
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16, "ALLOCATOR_PROPERTIES");
static_assert(sizeof(PIN_DIRECTION) == 4 && sizeof(FILTER_STATE) == 4, "enumerations are 32-bit");
// The name follows a pointer and a 4-byte direction: 8 + 4 = 12 or 4 + 4 = 8. Its 128 characters
// take 256 bytes, and 268 is then padded to 272 on 64-bit.
static_assert(sizeof(PIN_INFO) == ORVA_BY_WIDTH(272, 264) && offsetof(PIN_INFO, achName) == ORVA_BY_WIDTH(12, 8), "PIN_INFO");
static_assert(sizeof(FILTER_INFO) == ORVA_BY_WIDTH(264, 260) && offsetof(FILTER_INFO, pGraph) == 256, "FILTER_INFO");
static_assert(sizeof(Quality) == 24 && offsetof(Quality, Late) == 8, "Quality");

// ---- format blocks -------------------------------------------------------------
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER");
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER");
// Two RECTs and two DWORDs come first: 32 + 8 = 40.
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40, "VIDEOINFOHEADER::AvgTimePerFrame");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "VIDEOINFOHEADER::bmiHeader");
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2");
static_assert(offsetof(VIDEOINFOHEADER2, dwControlFlags) == 64, "VIDEOINFOHEADER2::dwControlFlags");
// The bitmap header sits 24 bytes later than in VIDEOINFOHEADER, so code that reads it must first
// tell the two formats apart.
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72, "VIDEOINFOHEADER2::bmiHeader");
static_assert(offsetof(MPEG1VIDEOINFO, cbSequenceHeader) == 92, "MPEG1VIDEOINFO::cbSequenceHeader");
// The sequence header bytes start here, inside the structure, so a block's length is 96 plus their
// count; sizeof would also count the placeholder element and tail padding.
static_assert(offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96, "MPEG1VIDEOINFO::bSequenceHeader");
static_assert(offsetof(MPEG2VIDEOINFO, cbSequenceHeader) == 116, "MPEG2VIDEOINFO::cbSequenceHeader");
static_assert(offsetof(MPEG2VIDEOINFO, dwProfile) == 120, "MPEG2VIDEOINFO::dwProfile");
static_assert(offsetof(MPEG2VIDEOINFO, dwFlags) == 128, "MPEG2VIDEOINFO::dwFlags");
// The same rule applies: 10 bytes of sequence header make a block of 132 + 10 = 142 bytes.
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132, "MPEG2VIDEOINFO::dwSequenceHeader");
// Natural alignment of 4 would round the size up to 20 and push the fields that follow it in
// WAVEFORMATEXTENSIBLE off their offsets.
static_assert(sizeof(WAVEFORMATEX) == 18 && alignof(WAVEFORMATEX) == 1, "WAVEFORMATEX is packed");
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4, "WAVEFORMATEX::nSamplesPerSec");
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12, "WAVEFORMATEX::nBlockAlign");
static_assert(offsetof(WAVEFORMATEX, cbSize) == 16, "WAVEFORMATEX::cbSize");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE");
static_assert(offsetof(WAVEFORMATEXTENSIBLE, Samples) == 18, "WAVEFORMATEXTENSIBLE::Samples");
static_assert(offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20, "WAVEFORMATEXTENSIBLE::dwChannelMask");
static_assert(offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24, "WAVEFORMATEXTENSIBLE::SubFormat");
// 4 + 4 + 256 * 2 = 520, which holds only with 16-bit characters.
static_assert(sizeof(SUBTITLEINFO) == 520, "SUBTITLEINFO");
static_assert(offsetof(SUBTITLEINFO, IsoLang) == 4, "SUBTITLEINFO::IsoLang");
static_assert(offsetof(SUBTITLEINFO, TrackName) == 8, "SUBTITLEINFO::TrackName");

// ---- filter registration -------------------------------------------------------
static_assert(sizeof(REGPINTYPES) == ORVA_BY_WIDTH(16, 8), "REGPINTYPES");
static_assert(sizeof(REGFILTERPINS) == ORVA_BY_WIDTH(56, 36), "REGFILTERPINS");
// One pointer and four BOOLs precede it: 8 + 16 = 24 or 4 + 16 = 20.
static_assert(offsetof(REGFILTERPINS, clsConnectsToFilter) == ORVA_BY_WIDTH(24, 20), "REGFILTERPINS::clsConnectsToFilter");
static_assert(offsetof(REGFILTERPINS, nMediaTypes) == ORVA_BY_WIDTH(40, 28), "REGFILTERPINS::nMediaTypes");
static_assert(offsetof(REGFILTERPINS, lpMediaType) == ORVA_BY_WIDTH(48, 32), "REGFILTERPINS::lpMediaType");
static_assert(sizeof(REGPINMEDIUM) == 24, "REGPINMEDIUM");
static_assert(sizeof(REGFILTERPINS2) == ORVA_BY_WIDTH(48, 28), "REGFILTERPINS2");
// Three 4-byte fields end at 12, so only the 8-byte pointer needs padding, up to 16.
static_assert(offsetof(REGFILTERPINS2, lpMediaType) == ORVA_BY_WIDTH(16, 12), "REGFILTERPINS2::lpMediaType");
static_assert(offsetof(REGFILTERPINS2, lpMedium) == ORVA_BY_WIDTH(32, 20), "REGFILTERPINS2::lpMedium");
static_assert(offsetof(REGFILTERPINS2, clsPinCategory) == ORVA_BY_WIDTH(40, 24), "REGFILTERPINS2::clsPinCategory");
static_assert(sizeof(REGFILTER2) == ORVA_BY_WIDTH(24, 16), "REGFILTER2");
static_assert(offsetof(REGFILTER2, cPins) == 8 && offsetof(REGFILTER2, rgPins) == ORVA_BY_WIDTH(16, 12), "REGFILTER2 version 1");
// Both versions share these offsets as members of a union, so the layout cannot show which pin
// array is present; dwVersion has to say it.
static_assert(offsetof(REGFILTER2, cPins2) == 8 && offsetof(REGFILTER2, rgPins2) == ORVA_BY_WIDTH(16, 12), "REGFILTER2 version 2");
