// IKeyFrameInfo on the filter: the times of the seek index of the stream that
// seeking uses, on the same time line as the delivered samples.
#include <algorithm>

#include "filter/orva_splitter.h"

STDMETHODIMP CORVASplitter::GetKeyFrameCount(UINT& nKFs)
{
    CAutoLock lock(&m_csSource);
    const int k = GetSeekStream();
    if (!m_avFormat || k < 0 || unsigned(k) >= m_avFormat->nb_streams) {
        return E_UNEXPECTED; // no file, or only the no-subtitles entry
    }
    const AVStream* s = m_avFormat->streams[k];
    const int count = avformat_index_get_entries_count(s);
    nKFs = UINT(count);
    // S_FALSE: every frame is in the index.
    return int64_t(count) == s->nb_frames ? S_FALSE : S_OK;
}

STDMETHODIMP CORVASplitter::GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs)
{
    if (!pFormat || !pKFs) {
        return E_POINTER;
    }
    if (*pFormat != TIME_FORMAT_MEDIA_TIME) {
        return E_INVALIDARG;
    }
    // Reading packets may add to the index and move it: hold the source.
    CAutoLock lock(&m_csSource);
    const int k = GetSeekStream();
    if (!m_avFormat || k < 0 || unsigned(k) >= m_avFormat->nb_streams) {
        return E_UNEXPECTED;
    }
    AVStream* s = m_avFormat->streams[k];
    // The index may have grown since the count was taken: the count passed in
    // is the array's capacity.
    const UINT count = std::min(nKFs, UINT(avformat_index_get_entries_count(s)));
    UINT written = 0;
    for (; written < count; ++written) {
        const AVIndexEntry* e = avformat_index_get_entry(s, int(written));
        if (!e) {
            break;
        }
        pKFs[written] = ConvertTimestampToRT(e->timestamp, s->time_base.num, s->time_base.den, true);
    }
    nKFs = written;
    return S_OK;
}
