// Opening the container: by file name or through the caller's own I/O, the
// stream lists and the program choice, the fresh open that takes a file back
// to its start, and the close.
#include <cstdio>

#include "filter/demuxer.h"
#include "filter/file_failure.h"
#include "filter/demuxer_name.h"
#include "filter/file_name.h"
#include "filter/sample_buffer.h"
#include "filter/start_streams.h"
#include "media/reference_time.h"
#include "pins/packet.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace {

// Only local files: a crafted name or a playlist inside a file must not reach
// another protocol.
constexpr char kFileProtocolPrefix[] = "file:";
constexpr char kProtocolWhitelist[] = "file";

int StreamTypeOf(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return kStreamVideo;
    case AVMEDIA_TYPE_AUDIO:
        return kStreamAudio;
    case AVMEDIA_TYPE_SUBTITLE:
        return kStreamSubtitle;
    default:
        return -1;
    }
}

} // namespace

CDemuxer::CDemuxer(CPacketPool* pPool) : m_pPool(pPool) {}

CDemuxer::~CDemuxer()
{
    EndReading();
    Close();
}

HRESULT CDemuxer::OpenFile(const WCHAR* pszFileName)
{
    if (IsOpen()) {
        return E_UNEXPECTED;
    }
    std::string utf8;
    if (!FileNameToUtf8(pszFileName, &utf8)) {
        return E_FAIL;
    }
    m_fileName = pszFileName;
    m_pUrlScheme = FindUrlScheme(utf8);
    m_pCustomIO = nullptr;
    const HRESULT hr = Open();
    if (FAILED(hr)) {
        m_fileName.clear();
        m_pUrlScheme = nullptr;
    }
    return hr;
}

HRESULT CDemuxer::OpenCustomIO(AVIOContext* pb, CSecondReader* pSecond)
{
    if (!pb) {
        return E_POINTER;
    }
    if (IsOpen()) {
        return E_UNEXPECTED;
    }
    m_fileName.clear();
    m_pUrlScheme = nullptr;
    m_pCustomIO = pb;
    m_pSecondReader = pSecond;
    const HRESULT hr = Open();
    if (FAILED(hr)) {
        m_pCustomIO = nullptr;
        m_pSecondReader = nullptr;
    }
    return hr;
}

bool CDemuxer::IsOpen() const
{
    CAutoLock sourceLock(&m_csSource);
    return m_avFormat != nullptr;
}

HRESULT CDemuxer::OpenContainer(AVFormatContext** ppContext, const AVIOInterruptCB* pInterrupt) const
{
    if (m_pCustomIO) {
        // The caller's I/O has one position: only the playing context reads
        // it (the seek index reads through OpenSide), and a fresh open
        // starts it from the first byte again.
        if (pInterrupt) {
            return E_NOTIMPL;
        }
        if (avio_tell(m_pCustomIO) != 0 && avio_seek(m_pCustomIO, 0, SEEK_SET) < 0) {
            return E_FAIL;
        }
    }
    return OpenInput(ppContext, pInterrupt, m_pCustomIO);
}

HRESULT CDemuxer::OpenInput(AVFormatContext** ppContext, const AVIOInterruptCB* pInterrupt, AVIOContext* pb) const
{
    // The callback is handed to the file's I/O as the open makes it: a
    // second open's own, else the source's (custom I/O needs none).
    *ppContext = avformat_alloc_context();
    if (!*ppContext) {
        return E_OUTOFMEMORY;
    }
    if (pInterrupt) {
        (*ppContext)->interrupt_callback = *pInterrupt;
    } else if (!pb) {
        (*ppContext)->interrupt_callback = m_interrupt.Callback();
        m_interrupt.Watch(*ppContext);
    }
    if (pb) {
        (*ppContext)->pb = pb;
        (*ppContext)->flags |= AVFMT_FLAG_CUSTOM_IO; // the library never frees it
    }
    std::string url;
    // Also what a playlist inside the bytes of custom I/O may open.
    AVDictionary* opts = nullptr;
    bool bOptions = true;
    if (!pb) {
        std::string utf8;
        if (!FileNameToUtf8(m_fileName.c_str(), &utf8)) {
            m_interrupt.Watch(nullptr);
            avformat_free_context(*ppContext);
            *ppContext = nullptr;
            return E_FAIL;
        }
        url = m_pUrlScheme ? LibraryUrl(*m_pUrlScheme, utf8) : kFileProtocolPrefix + utf8;
    }
    if (m_pUrlScheme && !pb) {
        bOptions = SetUrlOptions(*m_pUrlScheme, &opts);
    } else {
        bOptions = av_dict_set(&opts, "protocol_whitelist", kProtocolWhitelist, 0) >= 0;
    }
    if (!bOptions) {
        m_interrupt.Watch(nullptr);
        av_dict_free(&opts);
        avformat_free_context(*ppContext);
        *ppContext = nullptr;
        return E_OUTOFMEMORY;
    }
    const int ret = avformat_open_input(ppContext, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        m_interrupt.Watch(nullptr); // the library freed the context
        return OpenFailure(ret);
    }
    return S_OK;
}

HRESULT CDemuxer::OpenFailure(int libraryResult) const
{
    if (m_pUrlScheme) {
        return UrlFailure(libraryResult);
    }
    // Custom I/O says only that it cannot be read: its front door knows why.
    std::string utf8;
    if (m_pCustomIO || !FileNameToUtf8(m_fileName.c_str(), &utf8)) {
        return E_FAIL;
    }
    return LocalFileFailure(libraryResult, utf8);
}

HRESULT CDemuxer::OpenFormatContext(AVFormatContext** ppContext) const
{
    HRESULT hr = OpenContainer(ppContext, nullptr);
    if (FAILED(hr)) {
        return hr == E_OUTOFMEMORY || !m_pCustomIO ? hr : E_FAIL;
    }
    const int ret = avformat_find_stream_info(*ppContext, nullptr);
    m_interrupt.Watch(nullptr);
    if (ret < 0) {
        avformat_close_input(ppContext);
        return OpenFailure(ret);
    }
    // A read that finds no data ready comes back with EAGAIN and is tried again.
    (*ppContext)->flags |= AVFMT_FLAG_NONBLOCK;
    return S_OK;
}

HRESULT CDemuxer::Open()
{
    CAutoLock sourceLock(&m_csSource);
    for (CStreamList& list : m_streams) {
        list.Clear();
    }
    m_carried.fill(kNoCarried);
    const HRESULT hr = OpenFormatContext(&m_avFormat);
    if (FAILED(hr)) {
        return hr;
    }
    m_bReadSinceOpen = false;
    m_headMarks.clear();
    m_bMarkingHead = true;
    m_startMethod = StartMethod::kUnknown;
    m_rtNextStart.clear();
    m_timelessKeys.clear();
    // A source that cannot go back (a pipe) cannot seek.
    m_bCannotSeek = m_avFormat->pb && !(m_avFormat->pb->seekable & AVIO_SEEKABLE_NORMAL);

    const char* formatName = m_avFormat->iformat->name;
    m_bMatroska = DemuxerNameHas(formatName, "matroska");
    m_bAVI = DemuxerNameHas(formatName, "avi");
    const int64_t duration =
        (m_avFormat->duration == AV_NOPTS_VALUE || m_avFormat->duration < 0) ? 0 : m_avFormat->duration;
    m_rtContainerDuration = av_rescale(duration, kUnitsPerSecond, AV_TIME_BASE);
    // A network source that tells no duration and cannot go back (a stream
    // over UDP, RTSP's, a playlist still growing) is live: reading goes on
    // from where the library joined it, and nothing positions it. A file
    // over HTTP without a duration (a raw stream) seeks as on disk.
    m_bLive = m_pUrlScheme && m_avFormat->duration == AV_NOPTS_VALUE &&
              (!m_avFormat->pb || m_bCannotSeek || DemuxerNameHas(formatName, "hls"));
    if (m_bLive) {
        m_bCannotSeek = true;
    }
    m_bLiveRebase = false;
    m_rtLiveShift = 0;

    ChooseProgramAndAddStreams();

    CStreamList& subtitles = m_streams[kStreamSubtitle];
    if (!subtitles.Empty()) {
        subtitles.PushFront(MakeNoSubtitlesInfo(), kNoSubtitlesIndex);
    }
    return S_OK;
}

void CDemuxer::ChooseProgramAndAddStreams()
{
    if (m_avFormat->nb_programs == 0) {
        for (unsigned k = 0; k < m_avFormat->nb_streams; ++k) {
            AddStream(int(k));
        }
        return;
    }
    // The first program that lists streams plays; every other one is discarded.
    m_program = -1;
    for (unsigned i = 0; i < m_avFormat->nb_programs; ++i) {
        AVProgram* program = m_avFormat->programs[i];
        if (m_program == -1 && program->nb_stream_indexes > 0) {
            m_program = int(i);
        }
        if (int(i) != m_program) {
            program->discard = AVDISCARD_ALL;
        }
    }
    if (m_program == -1) {
        m_program = 0;
    }
    const AVProgram* chosen = m_avFormat->programs[m_program];
    for (unsigned j = 0; j < chosen->nb_stream_indexes; ++j) {
        AddStream(int(chosen->stream_index[j]));
    }
}

void CDemuxer::AddStream(int streamIndex)
{
    if (streamIndex < 0 || unsigned(streamIndex) >= m_avFormat->nb_streams) {
        return;
    }
    AVStream* s = m_avFormat->streams[streamIndex];
    HRESULT hr = S_OK;
    auto info = std::make_unique<CStreamInfo>(s, m_avFormat->iformat->name, &hr);
    if (FAILED(hr)) {
        return;
    }
    AVCodecParameters* par = s->codecpar;
    // Text-like subtitles read as plain text from here on; their media type
    // keeps the codec they came with. DVB subtitles are bitmaps and stay
    // what they are: as plain text, a transport stream would hand their PES
    // data on whole (data identifier, stream id and end marker around the
    // segments), which no DVB subtitle decoder takes.
    if (par->codec_id == AV_CODEC_ID_SSA || par->codec_id == AV_CODEC_ID_ASS) {
        par->codec_id = AV_CODEC_ID_TEXT;
    }
    const int type = StreamTypeOf(par->codec_type);
    if (type < 0) {
        return;
    }
    m_streams[type].PushBack(std::move(info), streamIndex);
}

bool CDemuxer::ReopenSource()
{
    AVFormatContext* fresh = nullptr;
    if (FAILED(OpenFormatContext(&fresh))) {
        return false;
    }
    if (fresh->nb_streams != m_avFormat->nb_streams || fresh->nb_programs != m_avFormat->nb_programs) {
        avformat_close_input(&fresh);
        return false;
    }
    // What the open wrote into the streams (tags, relabels), the streams that
    // no pin carries, and the program choice.
    for (unsigned i = 0; i < fresh->nb_streams; ++i) {
        fresh->streams[i]->codecpar->codec_tag = m_avFormat->streams[i]->codecpar->codec_tag;
        fresh->streams[i]->codecpar->codec_id = m_avFormat->streams[i]->codecpar->codec_id;
    }
    for (unsigned i = 0; i < fresh->nb_streams; ++i) {
        fresh->streams[i]->discard = m_avFormat->streams[i]->discard;
    }
    for (unsigned i = 0; i < fresh->nb_programs; ++i) {
        fresh->programs[i]->discard = m_avFormat->programs[i]->discard;
    }
    avformat_close_input(&m_avFormat);
    m_avFormat = fresh;
    m_bReadSinceOpen = false;
    return true;
}

void CDemuxer::Close()
{
    CAutoLock sourceLock(&m_csSource);
    avformat_close_input(&m_avFormat); // leaves custom I/O to its owner
    m_pCustomIO = nullptr;
    m_pSecondReader = nullptr;
    m_fileName.clear();
    m_pUrlScheme = nullptr;
    m_bLive = false;
    m_cueKeyFrames.clear();
    m_bCuesRead = false;
    m_carried.fill(kNoCarried);
    for (CStreamList& list : m_streams) {
        list.Clear();
    }
}

std::array<size_t, kStreamTypeCount> CDemuxer::StartEntries() const
{
    CAutoLock sourceLock(&m_csSource);
    return ChooseStartEntries(m_streams, m_avFormat);
}

LONG CDemuxer::SampleBufferSize(int streamIndex) const
{
    CAutoLock sourceLock(&m_csSource);
    return ::SampleBufferSize(m_avFormat, streamIndex);
}

void CDemuxer::SetCarriedStream(int type, int streamIndex)
{
    {
        CAutoLock sourceLock(&m_csSource);
        m_carried[size_t(type)] = streamIndex;
    }
    UpdateStreamDiscard();
}

void CDemuxer::ClearCarriedStreams()
{
    CAutoLock sourceLock(&m_csSource);
    m_carried.fill(kNoCarried);
}

bool CDemuxer::IsCarried(int streamIndex) const
{
    CAutoLock sourceLock(&m_csSource);
    for (const int carried : m_carried) {
        if (carried == streamIndex) {
            return true;
        }
    }
    return false;
}

int CDemuxer::SeekStream() const
{
    CAutoLock sourceLock(&m_csSource);
    if (m_carried[kStreamVideo] != kNoCarried) {
        return m_carried[kStreamVideo];
    }
    for (const int carried : m_carried) {
        if (carried != kNoCarried) {
            return carried;
        }
    }
    return kNoSubtitlesIndex;
}

void CDemuxer::UpdateStreamDiscard()
{
    // Packets of a stream that no pin carries would only be read to be
    // dropped: the library skips them in the container instead.
    CAutoLock lock(&m_csSource);
    if (!m_avFormat) {
        return;
    }
    for (unsigned i = 0; i < m_avFormat->nb_streams; ++i) {
        m_avFormat->streams[i]->discard = IsCarried(int(i)) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}
