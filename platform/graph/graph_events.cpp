// CTestGraph: completion (every connected sink at end of stream) and the
// event queue of IMediaEventEx.
#include <algorithm>
#include <chrono>

#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"

namespace {

// Any negative timeout means waiting without limit, so INFINITE passed as a LONG (-1) counts,
// while 0 stays a finite wait that tests its condition once.
bool IsInfinite(LONG msTimeout)
{
    return msTimeout < 0;
}

}  // namespace

// Forgets the ended sinks, the posted flag and the abort code, but leaves events already queued
// for GetEvent. The wake-up lets WaitForCompletion test again: with bStreaming false it returns
// VFW_E_WRONG_STATE instead of sleeping on.
void CTestGraph::StartCompletionRound(bool bStreaming)
{
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    m_bStreaming = bStreaming;
    m_endedSinks.clear();
    m_bCompleteSignalled = false;
    m_lAbortCode = 0;
    m_cvEvents.notify_all();
}

CTestGraph::CCompletionRound CTestGraph::SaveCompletionRound() const
{
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    return CCompletionRound{m_bStreaming, m_endedSinks, m_bCompleteSignalled};
}

void CTestGraph::RestoreCompletionRound(const CCompletionRound& round)
{
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    m_bStreaming = round.m_bStreaming;
    // Only sinks still in the graph.
    m_endedSinks.clear();
    for (CRecordingSink* pSink : round.m_endedSinks) {
        // The saved pointers are only compared, not dereferenced, because a sink removed since the
        // snapshot may no longer exist.
        if (std::find(m_sinks.begin(), m_sinks.end(), pSink) != m_sinks.end())
            m_endedSinks.insert(pSink);
    }
    // Brought back with the set, so that an EC_COMPLETE posted before the snapshot is not posted a
    // second time.
    m_bCompleteSignalled = round.m_bCompleteSignalled;
    m_cvEvents.notify_all();
}

void CTestGraph::AddSinkLocked(CRecordingSink* pSink)
{
    m_sinks.push_back(pSink);
}

void CTestGraph::RemoveSinkLocked(CRecordingSink* pSink)
{
    m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), pSink), m_sinks.end());
    m_endedSinks.erase(pSink);
    // Removal can itself complete the round: with A ended and B still playing, taking B out leaves
    // only ended sinks, and EC_COMPLETE goes out here.
    UpdateCompletionLocked();
}

// Unconnected sinks are passed over, since no end of stream can reach them. A graph with no
// connected sink is never complete, however long it streams.
bool CTestGraph::IsCompleteLocked() const
{
    if (!m_bStreaming)
        return false;
    bool bAnyConnected = false;
    for (CRecordingSink* pSink : m_sinks) {
        if (!pSink->IsInputConnected())
            continue;
        if (m_endedSinks.count(pSink) == 0)
            return false;
        bAnyConnected = true;
    }
    return bAnyConnected;
}

// Needs m_mtxEvents held. The flag limits EC_COMPLETE to one per round, yet waiters are woken in
// either case, because WaitForCompletion judges the sinks itself and not the posted event.
void CTestGraph::UpdateCompletionLocked()
{
    if (!m_bCompleteSignalled && IsCompleteLocked()) {
        m_bCompleteSignalled = true;
        PostEventLocked(EC_COMPLETE);
    }
    m_cvEvents.notify_all();
}

void CTestGraph::PostEventLocked(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2)
{
    // Only the queue is switched off by this flag; WaitForCompletion reads the round's state and
    // still works.
    if ((m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY) != 0)
        return;
    m_events.push_back(CEvent{lEventCode, lParam1, lParam2});
    SetEvent(m_hEventsWaiting);
}

STDMETHODIMP CTestGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    // The first abort of a streaming round wins. It is stored apart from the queue, so
    // WaitForCompletion reports it even when PostEventLocked drops the event.
    if ((EventCode == EC_ERRORABORT || EventCode == EC_USERABORT) && m_bStreaming && m_lAbortCode == 0)
        m_lAbortCode = EventCode;
    PostEventLocked(EventCode, EventParam1, EventParam2);
    m_cvEvents.notify_all();
    return S_OK;
}

void CTestGraph::OnSinkEndOfStream(CRecordingSink* pSink)
{
    // The sink calls this with its observer lock held, so the order is observer lock first, then
    // m_mtxEvents. Calling a sink's SetObserver with m_mtxEvents held could deadlock.
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    if (!m_bStreaming || std::find(m_sinks.begin(), m_sinks.end(), pSink) == m_sinks.end())
        return;
    m_endedSinks.insert(pSink);
    UpdateCompletionLocked();
}

void CTestGraph::OnSinkFlush(CRecordingSink* pSink)
{
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    m_endedSinks.erase(pSink);
    // Cleared so that the sink's next end of stream can post a new EC_COMPLETE; one already queued
    // stays there.
    m_bCompleteSignalled = false;
    m_cvEvents.notify_all();
}

STDMETHODIMP CTestGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode)
{
    CheckPointer(pEvCode, E_POINTER);
    *pEvCode = 0;
    std::unique_lock<std::mutex> lock(m_mtxEvents);
    // Stopping, an abort or completion each end the wait. A timeout of 0 on an unfinished round
    // gives E_ABORT at once.
    auto settled = [this] { return !m_bStreaming || m_lAbortCode != 0 || IsCompleteLocked(); };
    if (IsInfinite(msTimeout))
        m_cvEvents.wait(lock, settled);
    else if (!m_cvEvents.wait_for(lock, std::chrono::milliseconds(msTimeout), settled))
        return E_ABORT;
    if (!m_bStreaming)
        return VFW_E_WRONG_STATE;
    *pEvCode = m_lAbortCode != 0 ? m_lAbortCode : EC_COMPLETE;
    return S_OK;
}

STDMETHODIMP CTestGraph::GetEventHandle(OAEVENT* hEvent)
{
    CheckPointer(hEvent, E_POINTER);
    *hEvent = reinterpret_cast<OAEVENT>(m_hEventsWaiting);
    return S_OK;
}

STDMETHODIMP CTestGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout)
{
    CheckPointer(lEventCode, E_POINTER);
    CheckPointer(lParam1, E_POINTER);
    CheckPointer(lParam2, E_POINTER);
    *lEventCode = 0;
    *lParam1 = 0;
    *lParam2 = 0;
    std::unique_lock<std::mutex> lock(m_mtxEvents);
    auto waiting = [this] { return !m_events.empty(); };
    if (IsInfinite(msTimeout))
        m_cvEvents.wait(lock, waiting);
    else if (!m_cvEvents.wait_for(lock, std::chrono::milliseconds(msTimeout), waiting))
        return E_ABORT;
    *lEventCode = m_events.front().lCode;
    *lParam1 = m_events.front().lParam1;
    *lParam2 = m_events.front().lParam2;
    m_events.pop_front();
    // The handle is reset only with the last event: with two queued, the first call leaves it
    // alone and the second resets it.
    if (m_events.empty())
        ResetEvent(m_hEventsWaiting);
    return S_OK;
}

STDMETHODIMP CTestGraph::CancelDefaultHandling(LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::RestoreDefaultHandling(LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR)
{
    // The graph's events carry no parameters that need freeing.
    return S_OK;
}

STDMETHODIMP CTestGraph::SetNotifyWindow(OAHWND, LONG, LONG_PTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::SetNotifyFlags(LONG lNoNotifyFlags)
{
    if (lNoNotifyFlags != 0 && lNoNotifyFlags != AM_MEDIAEVENT_NONOTIFY)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    m_lNotifyFlags = lNoNotifyFlags;
    // Events queued earlier are thrown away too, so the handle and the queue agree from here on.
    if ((m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY) != 0) {
        m_events.clear();
        ResetEvent(m_hEventsWaiting);
    }
    return S_OK;
}

STDMETHODIMP CTestGraph::GetNotifyFlags(LONG* lplNoNotifyFlags)
{
    CheckPointer(lplNoNotifyFlags, E_POINTER);
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    *lplNoNotifyFlags = m_lNotifyFlags;
    return S_OK;
}
