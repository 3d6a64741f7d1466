// DirectShow structures, enumerations and constants with the names, values and
// layouts that the Windows SDK headers of mingw-w64 give them for 64-bit
// Windows; platform/base/layout_checks.cpp asserts the layouts on both builds.
#pragma once

#include "platform/linux/wintypes.h"

// Declares the plain data that filters, pins, the graph and applications exchange through
// DirectShow interfaces. An AM_MEDIA_TYPE describes a stream, and its formattype tells which of
// the format blocks further down its pbFormat points to. Registration structures describe a
// filter's pins and media types, while the flag and event constants qualify samples, seeks and
// graph notifications. Field order, widths and packing are a binary contract, so reordering or
// resizing a member breaks code that reads these blocks by offset.
interface IBaseFilter;
interface IFilterGraph;

// The 38 characters of a braced GUID string and its terminator, the smallest buffer that
// StringFromGUID2 accepts.
#define CHARS_IN_GUID 39
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

typedef double REFTIME;
typedef DWORD_PTR HSEMAPHORE;
typedef DWORD_PTR HEVENT;

// Automation forms used by IMediaControl and IMediaEvent.
typedef LONG OAFilterState;
// Pointer-sized, so that a window handle or an event handle passes through an automation argument
// without being cut to 32 bits.
typedef LONG_PTR OAHWND;
typedef LONG_PTR OAEVENT;
// Automation's true has all bits set, so comparing it with TRUE, which is 1, fails; compare with
// OATRUE or test for nonzero.
#define OATRUE (-1)
#define OAFALSE (0)

// ---- media types, pins and filters ---------------------------------------------
typedef struct _AMMediaType {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    // Points to cbFormat bytes of task memory owned by the media type. A plain structure copy
    // shares this block and pUnk, so an independent copy must allocate its own block and add a
    // reference to pUnk.
    BYTE* pbFormat;
} AM_MEDIA_TYPE;

typedef enum _PinDirection {
    PINDIR_INPUT = 0,
    PINDIR_OUTPUT = 1
} PIN_DIRECTION;

typedef struct _AllocatorProperties {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    // Bytes reserved in front of the buffer address that a sample hands out; they are not counted
    // in cbBuffer.
    LONG cbPrefix;
} ALLOCATOR_PROPERTIES;

typedef struct _PinInfo {
    // IPin::QueryPinInfo returns this with a reference added, so the caller must release it when
    // it is not null.
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef enum _FilterState {
    State_Stopped = 0,
    State_Paused = 1,
    State_Running = 2
} FILTER_STATE;

typedef struct _FilterInfo {
    WCHAR achName[MAX_FILTER_NAME];
    // Null for a filter outside a graph; otherwise IBaseFilter::QueryFilterInfo adds a reference
    // that the caller must release.
    IFilterGraph* pGraph;
} FILTER_INFO;

// ---- samples -------------------------------------------------------------------
enum tagAM_SAMPLE_PROPERTY_FLAGS {
    AM_SAMPLE_SPLICEPOINT = 0x1,
    AM_SAMPLE_PREROLL = 0x2,
    AM_SAMPLE_DATADISCONTINUITY = 0x4,
    AM_SAMPLE_TYPECHANGED = 0x8,
    AM_SAMPLE_TIMEVALID = 0x10,
    AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
    AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
    AM_SAMPLE_STOPVALID = 0x100,
    AM_SAMPLE_ENDOFSTREAM = 0x200,
    // These last two are stream identifiers rather than flags; AM_STREAM_CONTROL has the same
    // value as AM_SAMPLE_SPLICEPOINT, so they must not be mixed into a flag word.
    AM_STREAM_MEDIA = 0,
    AM_STREAM_CONTROL = 1
};

// IMemAllocator::GetBuffer flags.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

// ---- seeking and stream selection ----------------------------------------------
typedef enum AM_SEEKING_SeekingFlags {
    AM_SEEKING_NoPositioning = 0x0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    // The low two bits form a number, not two flags: 3 is a mode of its own, not absolute plus
    // relative. Mask first, then compare: 0x7 & 0x3 = 3, an incremental position, with 0x4 left
    // over for the key frame.
    AM_SEEKING_IncrementalPositioning = 0x3,
    AM_SEEKING_PositioningBitsMask = 0x3,
    AM_SEEKING_SeekToKeyFrame = 0x4,
    AM_SEEKING_ReturnTime = 0x8,
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20
} AM_SEEKING_SEEKING_FLAGS;

typedef enum AM_SEEKING_SeekingCapabilities {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100
} AM_SEEKING_SEEKING_CAPABILITIES;

enum _AMSTREAMSELECTINFOFLAGS {
    AMSTREAMSELECTINFO_ENABLED = 0x1,
    AMSTREAMSELECTINFO_EXCLUSIVE = 0x2
};

enum _AMSTREAMSELECTENABLEFLAGS {
    AMSTREAMSELECTENABLE_ENABLE = 0x1,
    AMSTREAMSELECTENABLE_ENABLEALL = 0x2
};

// ---- quality -------------------------------------------------------------------
typedef enum tagQualityMessageType {
    Famine = 0,
    Flood = 1
} QualityMessageType;

typedef struct tagQuality {
    QualityMessageType Type;
    // In thousandths of the current rate: 1000 asks for no change, 800 for 80 percent of the data.
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
} Quality;

// ---- filter registration -------------------------------------------------------
enum {
    MERIT_PREFERRED = 0x800000,
    MERIT_NORMAL = 0x600000,
    MERIT_UNLIKELY = 0x400000,
    MERIT_DO_NOT_USE = 0x200000,
    MERIT_SW_COMPRESSOR = 0x100000,
    // Slightly above MERIT_SW_COMPRESSOR, so that hardware compressors sort ahead of software
    // ones.
    MERIT_HW_COMPRESSOR = 0x100050
};

typedef struct _REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
} REGPINTYPES;

typedef struct _REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
} REGFILTERPINS;

typedef struct _REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
} REGPINMEDIUM;

enum {
    // The four BOOLs of REGFILTERPINS as bits: an output pin that may have no instances is 0x1 |
    // 0x8 = 0x9.
    REG_PINFLAG_B_ZERO = 0x1,
    REG_PINFLAG_B_RENDERER = 0x2,
    REG_PINFLAG_B_MANY = 0x4,
    REG_PINFLAG_B_OUTPUT = 0x8
};

typedef struct _REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
} REGFILTERPINS2;

// dwVersion 1 uses cPins/rgPins, version 2 cPins2/rgPins2; the nameless
// members are a GNU extension, as in mingw-w64's own declaration.
typedef struct _REGFILTER2 {
    DWORD dwVersion;
    DWORD dwMerit;
    // Read dwVersion before touching this union. Both arms are a count and a pointer at the same
    // offsets, so choosing the wrong one compiles and then walks the array with the wrong element
    // type.
    union {
        __extension__ struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        __extension__ struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
} REGFILTER2;

// ---- format blocks -------------------------------------------------------------
#define BI_RGB 0
// Three DWORD colour masks follow the BITMAPINFOHEADER, so the format block must be longer than
// the structure.
#define BI_BITFIELDS 3

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Signed: for RGB a positive height means rows stored bottom-up and a negative one top-down,
    // so take the absolute value before computing sizes.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct tagVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // In units of 100 ns: 25 frames per second is 10000000 / 25 = 400000.
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;

typedef struct tagVIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    // At offset 72, against 48 in VIDEOINFOHEADER, because of the fields added before it. Check
    // formattype before casting, or the picture size is read from the wrong bytes.
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER2;

// The sequence header runs on past the structure: format lengths count from
// the offset of bSequenceHeader / dwSequenceHeader, not from sizeof.
typedef struct tagMPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    // Starts at offset 96, so a 12-byte sequence header makes a format of 96 + 12 = 108 bytes.
    BYTE bSequenceHeader[1];
} MPEG1VIDEOINFO;

typedef struct tagMPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    // A count of bytes, although the array below is declared in DWORDs: 20 means five elements.
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    DWORD dwFlags;
    DWORD dwSequenceHeader[1];
} MPEG2VIDEOINFO;

#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

// Packed to 18 bytes, as Windows declares it.
#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    // For PCM, channels times bits per sample over 8: 16-bit stereo gives 4, and at 44100 Hz
    // nAvgBytesPerSec is 176400.
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Bytes that follow this 18-byte structure, not the total: WAVEFORMATEXTENSIBLE carries 40 -
    // 18 = 22.
    WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX, *LPWAVEFORMATEX;
#pragma pack(pop)

// WAVEFORMATEX followed by the sample layout: the valid bits, the speakers of
// the channels in order, and the sample format as a WAVE format GUID.
typedef struct {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
} WAVEFORMATEXTENSIBLE, *PWAVEFORMATEXTENSIBLE;
// Holds without a pack directive: the packed 18-byte header puts Samples at 18, dwChannelMask at
// 20 and SubFormat at 24, each on its natural boundary.
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes");

// The format blocks that Microsoft documents for MPEG-1 audio layers 1 and 2,
// for MP3 and for GSM 6.10: WAVEFORMATEX and the fields after it, packed.
#define WAVE_FORMAT_GSM610 0x0031
#define WAVE_FORMAT_MPEG 0x0050
#define WAVE_FORMAT_MPEGLAYER3 0x0055

#pragma pack(push, 1)
typedef struct mpeg1waveformat_tag {
    WAVEFORMATEX wfx;
    WORD fwHeadLayer;
    DWORD dwHeadBitrate;
    WORD fwHeadMode;
    WORD fwHeadModeExt;
    WORD wHeadEmphasis;
    WORD fwHeadFlags;
    DWORD dwPTSLow;
    DWORD dwPTSHigh;
} MPEG1WAVEFORMAT;

typedef struct mpeglayer3waveformat_tag {
    WAVEFORMATEX wfx;
    WORD wID;
    DWORD fdwFlags;
    WORD nBlockSize;
    WORD nFramesPerBlock;
    WORD nCodecDelay;
} MPEGLAYER3WAVEFORMAT;

typedef struct gsm610waveformat_tag {
    WAVEFORMATEX wfx;
    WORD wSamplesPerBlock;
} GSM610WAVEFORMAT;
#pragma pack(pop)
static_assert(sizeof(MPEG1WAVEFORMAT) == 40, "MPEG1WAVEFORMAT is 40 bytes");
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30, "MPEGLAYER3WAVEFORMAT is 30 bytes");
static_assert(sizeof(GSM610WAVEFORMAT) == 20, "GSM610WAVEFORMAT is 20 bytes");

// The layer and mode constants reuse the same values, since they belong to separate fields,
// fwHeadLayer and fwHeadMode: 0x0001 is layer 1 in one and stereo in the other.
#define ACM_MPEG_LAYER1 0x0001
#define ACM_MPEG_LAYER2 0x0002
#define ACM_MPEG_LAYER3 0x0004
#define ACM_MPEG_STEREO 0x0001
#define ACM_MPEG_JOINTSTEREO 0x0002
#define ACM_MPEG_DUALCHANNEL 0x0004
#define ACM_MPEG_SINGLECHANNEL 0x0008
#define ACM_MPEG_ID_MPEG1 0x0010
// The cbSize of an MP3 format: the 30 bytes of MPEGLAYER3WAVEFORMAT less the 18 of WAVEFORMATEX.
#define MPEGLAYER3_WFX_EXTRA_BYTES 12
#define MPEGLAYER3_ID_MPEG 1
#define MPEGLAYER3_FLAG_PADDING_ISO 0x00000000

// Speaker positions of dwChannelMask.
#define SPEAKER_FRONT_LEFT 0x1
// Interleaved channels follow ascending bit order, whichever bits are set: 0x3F is six channels,
// from front left to back right.
#define SPEAKER_FRONT_RIGHT 0x2
#define SPEAKER_FRONT_CENTER 0x4
#define SPEAKER_LOW_FREQUENCY 0x8
#define SPEAKER_BACK_LEFT 0x10
#define SPEAKER_BACK_RIGHT 0x20
#define SPEAKER_FRONT_LEFT_OF_CENTER 0x40
#define SPEAKER_FRONT_RIGHT_OF_CENTER 0x80
#define SPEAKER_BACK_CENTER 0x100
#define SPEAKER_SIDE_LEFT 0x200
#define SPEAKER_SIDE_RIGHT 0x400
#define SPEAKER_TOP_CENTER 0x800
#define SPEAKER_TOP_FRONT_LEFT 0x1000
#define SPEAKER_TOP_FRONT_CENTER 0x2000
#define SPEAKER_TOP_FRONT_RIGHT 0x4000
#define SPEAKER_TOP_BACK_LEFT 0x8000
#define SPEAKER_TOP_BACK_CENTER 0x10000
#define SPEAKER_TOP_BACK_RIGHT 0x20000

// ---- graph events --------------------------------------------------------------
#define EC_SYSTEMBASE 0x00
// Codes from here up are free for applications; the system's own codes lie below.
#define EC_USER 0x8000
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define EC_TIME 0x04
#define EC_REPAINT 0x05
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_STREAM_ERROR_STILLPLAYING 0x07
#define EC_ERROR_STILLPLAYING 0x08
#define EC_PALETTE_CHANGED 0x09
// Carries the new size in one parameter, width in the low word and height in the high word: 640 by
// 480 is 0x01E00280.
#define EC_VIDEO_SIZE_CHANGED 0x0A
#define EC_QUALITY_CHANGE 0x0B
#define EC_SHUTTING_DOWN 0x0C
#define EC_CLOCK_CHANGED 0x0D
#define EC_PAUSED 0x0E
#define EC_OPENING_FILE 0x10
#define EC_BUFFERING_DATA 0x11
#define EC_FULLSCREEN_LOST 0x12
#define EC_ACTIVATE 0x13
#define EC_NEED_RESTART 0x14
#define EC_WINDOW_DESTROYED 0x15
#define EC_DISPLAY_CHANGED 0x16
#define EC_STARVATION 0x17
#define EC_OLE_EVENT 0x18
#define EC_NOTIFY_WINDOW 0x19
#define EC_STREAM_CONTROL_STOPPED 0x1A
#define EC_STREAM_CONTROL_STARTED 0x1B
// Sent in place of EC_COMPLETE when the seek used AM_SEEKING_Segment, so a wait for completion
// alone would not end.
#define EC_END_OF_SEGMENT 0x1C
#define EC_SEGMENT_STARTED 0x1D
#define EC_LENGTH_CHANGED 0x1E
