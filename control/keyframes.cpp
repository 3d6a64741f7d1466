// IKeyFrameInfo on the filter: the key frames of the stream that seeking
// uses, each at the start time that its sample is delivered with.
#include <algorithm>

#include "filter/demuxer_name.h"
#include "filter/orva_splitter.h"

HRESULT CORVASplitter::SeekStreamKeyFrames(KeyFrameList* pList, int* pStream)
{
    int k = kNoSubtitlesIndex;
    AVRational tb{0, 1};
    bool bMatroska = false;
    bool bFlvComposition = false;
    {
        CAutoLock lock(&m_csSource);
        k = GetSeekStream();
        if (!m_avFormat || k < 0 || unsigned(k) >= m_avFormat->nb_streams) {
            return E_UNEXPECTED; // no file, or only the no-subtitles entry
        }
        AVStream* s = m_avFormat->streams[k];
        pList->clear();
        if (IndexFlagsKeyFrames(m_avFormat->iformat)) {
            *pList = IndexedKeyFrames(s);
        }
        tb = s->time_base;
        bMatroska = m_bMatroska;
        bFlvComposition = DemuxerNameHas(m_avFormat->iformat->name, "flv") && FlvTagsCarryCompositionTime(s->codecpar);
    }
    // Before its first seek the library knows only the key frames it has read.
    if (bMatroska) {
        MergeKeyFrames(pList, CueKeyFrames(k));
    }
    // FLV's index holds decoding times; its tags tell the presentation times.
    if (bFlvComposition && !pList->empty()) {
        CSideContext side;
        const auto open = [this](AVFormatContext** pp, const AVIOInterruptCB* pInterrupt) {
            return SUCCEEDED(OpenContainer(pp, pInterrupt));
        };
        if (side.Open(open)) {
            ReadFlvPresentationTimes(side.Get(), tb, pList);
        }
    }
    *pStream = k;
    return S_OK;
}

KeyFrameList CORVASplitter::CueKeyFrames(int streamIndex)
{
    std::vector<AVRational> timeBases;
    {
        CAutoLock lock(&m_csSource);
        if (!m_avFormat) {
            return KeyFrameList();
        }
        if (!m_bCuesRead) {
            for (unsigned i = 0; i < m_avFormat->nb_streams; ++i) {
                timeBases.push_back(m_avFormat->streams[i]->time_base);
            }
        }
    }
    // The file opened again, outside the lock: the demux thread reads on.
    std::vector<KeyFrameList> cues;
    if (!timeBases.empty()) {
        CSideContext side;
        const auto open = [this](AVFormatContext** pp, const AVIOInterruptCB* pInterrupt) {
            return SUCCEEDED(OpenContainer(pp, pInterrupt));
        };
        // Only what the second open describes as the first did.
        if (side.Open(open) && side.Get()->nb_streams == timeBases.size()) {
            cues = ReadCueKeyFrames(side.Get(), streamIndex);
            for (size_t i = 0; i < cues.size(); ++i) {
                if (av_cmp_q(side.Get()->streams[i]->time_base, timeBases[i]) != 0) {
                    cues[i].clear();
                }
            }
        }
    }
    CAutoLock lock(&m_csSource);
    if (!m_bCuesRead && !timeBases.empty()) {
        m_cueKeyFrames = std::move(cues);
        m_bCuesRead = true;
    }
    if (streamIndex < 0 || size_t(streamIndex) >= m_cueKeyFrames.size()) {
        return KeyFrameList();
    }
    return m_cueKeyFrames[size_t(streamIndex)];
}

STDMETHODIMP CORVASplitter::GetKeyFrameCount(UINT& nKFs)
{
    KeyFrameList list;
    int k = kNoSubtitlesIndex;
    const HRESULT hr = SeekStreamKeyFrames(&list, &k);
    if (FAILED(hr)) {
        return hr;
    }
    int64_t frames = 0;
    {
        CAutoLock lock(&m_csSource);
        if (!m_avFormat || unsigned(k) >= m_avFormat->nb_streams) {
            return E_UNEXPECTED;
        }
        frames = m_avFormat->streams[k]->nb_frames;
    }
    nKFs = UINT(list.size());
    // S_FALSE: every frame of the stream is a key frame of the list.
    return !list.empty() && int64_t(list.size()) == frames ? S_FALSE : S_OK;
}

STDMETHODIMP CORVASplitter::GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs)
{
    if (!pFormat || !pKFs) {
        return E_POINTER;
    }
    if (*pFormat != TIME_FORMAT_MEDIA_TIME) {
        return E_INVALIDARG;
    }
    KeyFrameList list;
    int k = kNoSubtitlesIndex;
    const HRESULT hr = SeekStreamKeyFrames(&list, &k);
    if (FAILED(hr)) {
        return hr;
    }
    std::vector<REFERENCE_TIME> times;
    times.reserve(list.size());
    {
        // The start offset as the demux thread works it out, under the source.
        CAutoLock lock(&m_csSource);
        if (!m_avFormat || unsigned(k) >= m_avFormat->nb_streams) {
            return E_UNEXPECTED;
        }
        const AVRational tb = m_avFormat->streams[k]->time_base;
        for (const KeyFrameEntry& e : list) {
            times.push_back(ConvertTimestampToRT(e.timestamp, tb.num, tb.den, true));
        }
    }
    // Presentation times of reordered frames need not follow the index.
    std::sort(times.begin(), times.end());
    // The list may have grown since the count was taken: the count passed in
    // is the array's capacity.
    const UINT count = std::min(nKFs, UINT(times.size()));
    std::copy_n(times.begin(), count, pKFs);
    nKFs = count;
    return S_OK;
}
