// Opening the source: IFileSourceFilter, the stream lists and the program choice.
#include <cstring>

#include "filter/demuxer_name.h"
#include "filter/file_name.h"
#include "filter/orva_splitter.h"
#include "media/reference_time.h"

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

STDMETHODIMP CORVASplitter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* /*pmt*/)
{
    if (!pszFileName) {
        return E_POINTER;
    }
    CAutoLock lock(this);
    // A source plays the one file it was given: callers may still hold the
    // pins of the open file, whose reference counts are the filter's.
    if (IsFileOpen()) {
        return E_FAIL;
    }
    // Refuses a filter that is not stopped; nothing is open to close.
    HRESULT hr = CloseInputFile();
    if (FAILED(hr)) {
        return hr;
    }
    m_fileName = pszFileName;
    hr = OpenInputFile();
    if (FAILED(hr)) {
        m_fileName.clear();
    }
    return hr;
}

bool CORVASplitter::IsFileOpen()
{
    CAutoLock sourceLock(&m_csSource);
    return m_avFormat != nullptr;
}

STDMETHODIMP CORVASplitter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    if (!ppszFileName) {
        return E_POINTER;
    }
    // Load writes the name under the filter lock.
    CAutoLock lock(this);
    // Without a file: a null name and an empty type, as Windows' sources
    // give; the caller may free either all the same.
    *ppszFileName = nullptr;
    if (pmt) {
        *pmt = AM_MEDIA_TYPE{};
    }
    if (m_fileName.empty()) {
        return S_OK;
    }
    const size_t cb = (m_fileName.size() + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
    if (!*ppszFileName) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*ppszFileName, m_fileName.c_str(), cb);
    if (pmt) {
        // The file as a byte stream of the type this filter is the source of;
        // no format block.
        pmt->majortype = MEDIATYPE_Stream;
        pmt->subtype = MEDIASUBTYPE_ORVASource;
        pmt->bFixedSizeSamples = TRUE;
        pmt->lSampleSize = 1;
        pmt->formattype = GUID_NULL;
    }
    return S_OK;
}

HRESULT CORVASplitter::OpenContainer(AVFormatContext** ppContext, const AVIOInterruptCB* pInterrupt) const
{
    std::string utf8;
    if (!FileNameToUtf8(m_fileName.c_str(), &utf8)) {
        return E_FAIL;
    }
    if (pInterrupt) {
        // The callback is handed to the file's I/O as the open makes it.
        *ppContext = avformat_alloc_context();
        if (!*ppContext) {
            return E_OUTOFMEMORY;
        }
        (*ppContext)->interrupt_callback = *pInterrupt;
    }
    const std::string url = kFileProtocolPrefix + utf8;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", kProtocolWhitelist, 0);
    const int ret = avformat_open_input(ppContext, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    return ret < 0 ? E_FAIL : S_OK; // the library frees the context on failure
}

HRESULT CORVASplitter::OpenFormatContext(AVFormatContext** ppContext) const
{
    if (FAILED(OpenContainer(ppContext, nullptr))) {
        return E_FAIL;
    }
    if (avformat_find_stream_info(*ppContext, nullptr) < 0) {
        avformat_close_input(ppContext);
        return E_FAIL;
    }
    // A read that finds no data ready comes back with EAGAIN and is tried again.
    (*ppContext)->flags |= AVFMT_FLAG_NONBLOCK;
    return S_OK;
}

HRESULT CORVASplitter::OpenInputFile()
{
    CAutoLock lock(this);
    CAutoLock sourceLock(&m_csSource);

    for (CStreamList& list : m_streams) {
        list.Clear();
    }

    if (FAILED(OpenFormatContext(&m_avFormat))) {
        return E_FAIL;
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

    m_rtCurrent = 0;
    m_rtStart = 0;
    m_rtNewStart = 0;
    const int64_t duration =
        (m_avFormat->duration == AV_NOPTS_VALUE || m_avFormat->duration < 0) ? 0 : m_avFormat->duration;
    m_rtDuration = av_rescale(duration, kUnitsPerSecond, AV_TIME_BASE);
    m_rtStop = m_rtDuration;
    m_rtNewStop = m_rtDuration;
    m_bNewStopSet = false;

    ChooseProgramAndAddStreams();

    CStreamList& subtitles = m_streams[kStreamSubtitle];
    if (!subtitles.Empty()) {
        subtitles.PushFront(MakeNoSubtitlesInfo(), kNoSubtitlesIndex);
    }

    const HRESULT hr = CreateOutputPins();
    if (FAILED(hr)) {
        // No file rather than one with a pin missing.
        DeleteOutputPins();
        avformat_close_input(&m_avFormat);
        for (CStreamList& list : m_streams) {
            list.Clear();
        }
        return hr;
    }
    return S_OK;
}

void CORVASplitter::ChooseProgramAndAddStreams()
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

void CORVASplitter::AddStream(int streamIndex)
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

HRESULT CORVASplitter::CloseInputFile()
{
    CAutoLock lock(this);
    if (m_State != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    {
        CAutoLock sourceLock(&m_csSource);
        avformat_close_input(&m_avFormat);
        m_cueKeyFrames.clear();
        m_bCuesRead = false;
    }
    DeleteOutputPins();
    return S_OK;
}
