/*
 * Works as a four-state handshake under one mutex: Arm, then the end of a flush or a stop, then
 * the next Receive, then a successful Wait, which returns it to idle. Arm must precede the seek or
 * restart, or that segment end is ignored.
 */
#include "first_sample_watch.h"

bool CFirstSampleWatch::IsVideo() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_bVideo;
}

void CFirstSampleWatch::Arm()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_state = State::kArmed;
}

bool CFirstSampleWatch::Wait(DWORD timeoutMs, Clock::time_point* pWhen)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    // The predicate also catches a sample noted before this call; a timeout leaves the state as it
    // was.
    if (!m_cvNoted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_state == State::kNoted; })) {
        return false;
    }
    *pWhen = m_when;
    m_state = State::kIdle;
    return true;
}

HRESULT CFirstSampleWatch::CompleteConnect(const CMediaType& mt)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_bVideo = IsEqualGUID(mt.majortype, MEDIATYPE_Video) != FALSE;
    return S_OK;
}

void CFirstSampleWatch::Receive(IMediaSample*)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_state == State::kAwaitingSample) {
        m_when = now;
        m_state = State::kNoted;
        m_cvNoted.notify_all();
    }
}

void CFirstSampleWatch::SegmentEnds()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_state == State::kArmed) {
        m_state = State::kAwaitingSample;
    }
}
