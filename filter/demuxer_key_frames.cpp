// The seek index: the key frames of the stream that seeking uses, each at
// the start time that its sample is delivered with.
#include <algorithm>

#include "filter/demuxer.h"
#include "filter/demuxer_name.h"

bool CDemuxer::OpenSide(AVFormatContext** pp, const AVIOInterruptCB* pInterrupt, AVIOContext* pSecond) const
{
    if (m_bLive) {
        *pp = nullptr; // a second open would join the stream elsewhere, or not at all
        return false;
    }
    if (!m_pCustomIO) {
        return SUCCEEDED(OpenContainer(pp, pInterrupt));
    }
    // The caller's own I/O: only through a second reader it gave.
    if (!pSecond) {
        *pp = nullptr;
        return false;
    }
    return SUCCEEDED(OpenInput(pp, pInterrupt, pSecond));
}

HRESULT CDemuxer::SeekStreamKeyFrames(KeyFrameList* pList, int* pStream)
{
    int k = kNoSubtitlesIndex;
    AVRational tb{0, 1};
    bool bMatroska = false;
    bool bFlvComposition = false;
    {
        CAutoLock lock(&m_csSource);
        k = SeekStream();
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
        // Declared first: the second reads outlive the context that makes them.
        CSecondIO second(m_pCustomIO ? m_pSecondReader : nullptr, CSideContext::kMaxReadBytes);
        CSideContext side;
        const auto open = [this, &second](AVFormatContext** pp, const AVIOInterruptCB* pInterrupt) {
            return OpenSide(pp, pInterrupt, second.Get());
        };
        if (side.Open(open)) {
            ReadFlvPresentationTimes(side.Get(), tb, pList);
        }
    }
    *pStream = k;
    return S_OK;
}

KeyFrameList CDemuxer::CueKeyFrames(int streamIndex)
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
        CSecondIO second(m_pCustomIO ? m_pSecondReader : nullptr, CSideContext::kMaxReadBytes);
        CSideContext side;
        const auto open = [this, &second](AVFormatContext** pp, const AVIOInterruptCB* pInterrupt) {
            return OpenSide(pp, pInterrupt, second.Get());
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

HRESULT CDemuxer::SeekStreamKeyFrameTimes(std::vector<REFERENCE_TIME>* pTimes, int64_t* pcFrames)
{
    KeyFrameList list;
    int k = kNoSubtitlesIndex;
    const HRESULT hr = SeekStreamKeyFrames(&list, &k);
    if (FAILED(hr)) {
        return hr;
    }
    pTimes->clear();
    pTimes->reserve(list.size());
    {
        // The start offset as the demux thread works it out, under the source.
        CAutoLock lock(&m_csSource);
        if (!m_avFormat || unsigned(k) >= m_avFormat->nb_streams) {
            return E_UNEXPECTED;
        }
        const AVStream* s = m_avFormat->streams[k];
        for (const KeyFrameEntry& e : list) {
            pTimes->push_back(ConvertTimestampToRT(e.timestamp, s->time_base.num, s->time_base.den, true));
        }
        *pcFrames = s->nb_frames;
    }
    // Presentation times of reordered frames need not follow the index.
    std::sort(pTimes->begin(), pTimes->end());
    return S_OK;
}
