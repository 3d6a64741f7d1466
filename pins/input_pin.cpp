#include "pins/input_pin.h"

namespace {

const WCHAR kInputPinName[] = OLESTR("Input");

}  // namespace

CORVAInputPin::CORVAInputPin(CBaseFilter* pFilter, CCritSec* pLock, CInputPinOwner* pOwner, HRESULT* phr)
    : CBasePin(nullptr, pFilter, pLock, phr, kInputPinName, PINDIR_INPUT), m_pOwner(pOwner),
      m_bOwnerHasReader(false)
{
}

CORVAInputPin::~CORVAInputPin() = default;

HRESULT CORVAInputPin::CheckMediaType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    return IsEqualGUID(pmt->majortype, MEDIATYPE_Stream) ? S_OK : S_FALSE;
}

HRESULT CORVAInputPin::GetMediaType(int iPosition, CMediaType*)
{
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CORVAInputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    hr = pPin->QueryInterface(IID_IAsyncReader, m_pReader.ReceiveVoid());
    if (FAILED(hr) || !m_pReader) {
        m_pReader.Reset();
        return VFW_E_NO_TRANSPORT;
    }
    return S_OK;
}

HRESULT CORVAInputPin::CompleteConnect(IPin*)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    const HRESULT hr = m_pOwner->ConnectReader(m_pReader.Get());
    if (FAILED(hr))
        return hr;
    m_bOwnerHasReader = true;
    return S_OK;
}

HRESULT CORVAInputPin::BreakConnect()
{
    if (m_bOwnerHasReader) {
        m_bOwnerHasReader = false;
        m_pOwner->DisconnectReader();
    }
    m_pReader.Reset();
    return S_OK;
}

STDMETHODIMP CORVAInputPin::Connect(IPin*, const AM_MEDIA_TYPE*)
{
    return E_UNEXPECTED;
}

STDMETHODIMP CORVAInputPin::EndOfStream()
{
    return S_OK;
}

STDMETHODIMP CORVAInputPin::BeginFlush()
{
    return S_OK;
}

STDMETHODIMP CORVAInputPin::EndFlush()
{
    return S_OK;
}

STDMETHODIMP CORVAInputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double)
{
    return S_OK;
}
