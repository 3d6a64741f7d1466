// Declarations that the splitter needs and that neither the Windows SDK
// headers of mingw-w64 nor our Linux layer carry: subtitle media types, codec
// subtypes outside the SDK, the chapter and key-frame interfaces and the FourCC
// subtype rule. Compiled on both builds; names that mingw-w64 declares are
// taken from its headers on Windows and from platform/linux/dsuuids.h here.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <dshow.h>
// MEDIASUBTYPE_AVC1, MEDIASUBTYPE_H264 and MEDIASUBTYPE_RAW_AAC1 live here
// (import library wmcodecdspuuid).
#include <wmcodecdsp.h>
// IAMMediaContent; mingw-w64 declares its IID but no import library defines
// it, so every module that names it carries one copy.
#include <qnetwork.h>
extern "C" const GUID DECLSPEC_SELECTANY IID_IAMMediaContent = {
    0xFA2AA8F4, 0x8B62, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
#else
#include "platform/linux/wintypes.h"
#include "platform/linux/com.h"
#include "platform/linux/dsuuids.h"
#endif

// Windows has no GUID-constant macro of ours; define the same one there.
#ifndef ORVA_DEFINE_GUID
#define ORVA_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

// ---- FourCC subtypes -----------------------------------------------------------
// The subtype that DirectShow derives from a FourCC or a WAVE format tag t:
// {tttttttt-0000-0010-8000-00AA00389B71}.
constexpr GUID FourCCSubtype(DWORD dwTag)
{
    return GUID{dwTag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// ---- subtitles -----------------------------------------------------------------
ORVA_DEFINE_GUID(MEDIATYPE_Subtitle, 0xE487EB08, 0x6B26, 0x4BE9, 0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD);
ORVA_DEFINE_GUID(FORMAT_SubtitleInfo, 0xA33D2F7D, 0x96BC, 0x4337, 0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9);
ORVA_DEFINE_GUID(MEDIASUBTYPE_VOBSUB, 0xF7239E31, 0x9599, 0x4E43, 0x8D, 0xD5, 0xFB, 0xAF, 0x75, 0xCF, 0x37, 0xF1);
ORVA_DEFINE_GUID(MEDIASUBTYPE_DVB_SUBTITLES, 0x34FFCBC3, 0xD5B3, 0x4171, 0x90, 0x02, 0xD4, 0xC6, 0x03, 0x01, 0x69, 0x7F);
ORVA_DEFINE_GUID(MEDIASUBTYPE_UTF8, 0x87C0B230, 0x03A8, 0x4FDF, 0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D);
ORVA_DEFINE_GUID(MEDIASUBTYPE_SSA, 0x3020560F, 0x255A, 0x4DDC, 0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A);
ORVA_DEFINE_GUID(MEDIASUBTYPE_HDMVSUB, 0x04EBA53E, 0x9330, 0x436C, 0x91, 0x33, 0x55, 0x3E, 0xC8, 0x70, 0x31, 0xDC);
// Two further text-like subtypes that a downstream subtitle pin may connect
// with; only their identity matters to the splitter.
ORVA_DEFINE_GUID(MEDIASUBTYPE_SubtitleLikeA, 0x7B57308F, 0x5154, 0x4C36, 0xB9, 0x03, 0x52, 0xFE, 0x76, 0xE1, 0x84, 0xFC);
ORVA_DEFINE_GUID(MEDIASUBTYPE_SubtitleLikeB, 0xDA5B82EE, 0x6BD2, 0x426F, 0xBF, 0x1E, 0x30, 0x11, 0x2D, 0xA7, 0x8A, 0xE1);

// Format block of FORMAT_SubtitleInfo; codec private data follows at dwOffset.
typedef struct tagSUBTITLEINFO {
    DWORD dwOffset;
    CHAR IsoLang[4];
    WCHAR TrackName[256];
} SUBTITLEINFO;

// ---- audio and video subtypes outside the SDK ----------------------------------
ORVA_DEFINE_GUID(MEDIASUBTYPE_Vorbis, 0xCDDCA2D5, 0x6D75, 0x4F98, 0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6, 0x3B);
// FourCC subtype of "H263".
ORVA_DEFINE_GUID(MEDIASUBTYPE_H263, 0x33363248, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
// Dolby Digital Plus (E-AC-3) and Dolby TrueHD.
ORVA_DEFINE_GUID(MEDIASUBTYPE_DOLBY_DDPLUS, 0xA7FB87AF, 0x2D02, 0x42FB, 0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD);
ORVA_DEFINE_GUID(MEDIASUBTYPE_DOLBY_TRUEHD, 0xEB27CEC4, 0x163E, 0x4CA3, 0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E);
// FourCC subtypes of the WAVE formats 0x2001 (DTS) and 0x1600 (AAC in ADTS headers).
ORVA_DEFINE_GUID(MEDIASUBTYPE_DTS2, 0x00002001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ORVA_DEFINE_GUID(MEDIASUBTYPE_MPEG_ADTS_AAC, 0x00001600, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// ---- classes of the system's graph that mingw-w64's headers do not name --------
ORVA_DEFINE_GUID(CLSID_NullRenderer, 0xC1F400A4, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
ORVA_DEFINE_GUID(CLSID_SampleGrabber, 0xC1F400A0, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);

// ---- chapters as markers -------------------------------------------------------
enum AMExtendedSeekingCapabilities {
    AM_EXSEEK_CANSEEK = 1,
    AM_EXSEEK_CANSCAN = 2,
    AM_EXSEEK_MARKERSEEK = 4,
    AM_EXSEEK_SCANWITHOUTCLOCK = 8,
    AM_EXSEEK_NOSTANDARDREPAINT = 16,
    AM_EXSEEK_BUFFERING = 32,
    AM_EXSEEK_SENDS_VIDEOFRAMEREADY = 64
};

ORVA_DEFINE_GUID(IID_IAMExtendedSeeking, 0xFA2AA8F9, 0x8B62, 0x11D0, 0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);

interface IAMExtendedSeeking : public IDispatch {
    STDMETHOD(get_ExSeekCapabilities)(LONG* pExCapabilities) PURE;
    STDMETHOD(get_MarkerCount)(LONG* pMarkerCount) PURE;
    STDMETHOD(get_CurrentMarker)(LONG* pCurrentMarker) PURE;
    STDMETHOD(GetMarkerTime)(LONG MarkerNum, double* pMarkerTime) PURE;
    STDMETHOD(GetMarkerName)(LONG MarkerNum, BSTR* pbstrMarkerName) PURE;
    STDMETHOD(put_PlaybackSpeed)(double Speed) PURE;
    STDMETHOD(get_PlaybackSpeed)(double* pSpeed) PURE;

protected:
    ~IAMExtendedSeeking() = default;
};

// ---- key frames ----------------------------------------------------------------
ORVA_DEFINE_GUID(IID_IKeyFrameInfo, 0x01A5BBD3, 0xFE71, 0x487C, 0xA2, 0xEC, 0xF5, 0x85, 0x91, 0x8A, 0x87, 0x24);

interface IKeyFrameInfo : public IUnknown {
    STDMETHOD(GetKeyFrameCount)(UINT& nKFs) PURE;
    STDMETHOD(GetKeyFrames)(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs) PURE;

protected:
    ~IKeyFrameInfo() = default;
};
