// The splitter object: its creation, its input pin and the container opened
// over the upstream reader.
#include "filter/stream_splitter.h"

#include <algorithm>
#include <new>

CUnknown* WINAPI CORVAStreamSplitter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    CORVAStreamSplitter* pFilter = new (std::nothrow) CORVAStreamSplitter(pUnk, phr);
    if (pFilter && phr && FAILED(*phr)) {
        delete pFilter;
        return nullptr;
    }
    return pFilter;
}

HRESULT CORVAStreamSplitter::CreateFilter(IBaseFilter** ppFilter)
{
    return CreateOwnFilter<CORVAStreamSplitter>(ppFilter);
}

CORVAStreamSplitter::CORVAStreamSplitter(LPUNKNOWN pUnk, HRESULT* phr)
    : CDemuxFilter(pUnk, CLSID_ORVAStreamSplitter)
{
    HRESULT hr = S_OK;
    m_pInput.reset(new (std::nothrow) CORVAInputPin(this, this, this, &hr));
    if (!m_pInput) {
        hr = E_OUTOFMEMORY;
    }
    if (phr) {
        *phr = hr;
    }
}

CORVAStreamSplitter::~CORVAStreamSplitter()
{
    // The io goes with this object, before the shared part's own clean-up:
    // the demux thread ends and the container closes while it is still here.
    CloseReaderSource();
}

void CORVAStreamSplitter::CloseReaderSource()
{
    CAutoLock lock(this);
    // The graph disconnects only a stopped filter; the pins go either way.
    if (m_State != State_Stopped) {
        Stop();
    }
    CloseSource();
    SetSecondSource(nullptr);
    m_pIO.reset();
}

CBasePin* CORVAStreamSplitter::GetFrontPin(int n)
{
    return n == 0 ? m_pInput.get() : nullptr;
}

HRESULT CORVAStreamSplitter::ConnectReader(IAsyncReader* pReader)
{
    CAutoLock lock(this);
    if (m_State != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    std::unique_ptr<CAsyncReaderIO> pIO;
    HRESULT hr = CAsyncReaderIO::Create(pReader, &pIO);
    if (FAILED(hr)) {
        return hr;
    }
    // The open may read the seek index already, through a second reader.
    SetSecondSource(pReader);
    hr = OpenSource(pIO->Context(), this);
    if (FAILED(hr)) {
        SetSecondSource(nullptr);
        // A connection refused for what it carries, not for how it connects.
        return hr == E_FAIL ? VFW_E_UNSUPPORTED_STREAM : hr;
    }
    m_pIO = std::move(pIO);
    return S_OK;
}

void CORVAStreamSplitter::DisconnectReader()
{
    CloseReaderSource();
}

void CORVAStreamSplitter::SetSecondSource(IAsyncReader* pReader)
{
    CAutoLock lock(&m_csSecond);
    m_pSecondSource = pReader;
}

void CORVAStreamSplitter::OnReadingEnded(int /*libraryResult*/)
{
    const HRESULT hr = m_pIO ? m_pIO->ReadFailure() : S_OK;
    if (FAILED(hr)) {
        NotifyEvent(EC_ERRORABORT, LONG_PTR(hr), 0);
    }
}

AVIOContext* CORVAStreamSplitter::OpenSecond()
{
    CAutoLock lock(&m_csSecond);
    std::unique_ptr<CAsyncReaderIO> pIO;
    if (!m_pSecondSource || FAILED(CAsyncReaderIO::Create(m_pSecondSource, &pIO))) {
        return nullptr;
    }
    AVIOContext* pb = pIO->Context();
    m_second.push_back(std::move(pIO));
    return pb;
}

void CORVAStreamSplitter::CloseSecond(AVIOContext* pb)
{
    std::unique_ptr<CAsyncReaderIO> pIO;
    {
        CAutoLock lock(&m_csSecond);
        const auto it = std::find_if(m_second.begin(), m_second.end(),
                                     [pb](const std::unique_ptr<CAsyncReaderIO>& p) { return p->Context() == pb; });
        if (it == m_second.end()) {
            return;
        }
        pIO = std::move(*it);
        m_second.erase(it);
    }
}
