/*
 * Makes one local file available as a source filter. Load opens the bytes, builds the output pin
 * over them and stores both under the filter lock. From then on the pin's presence is the mark of
 * a loaded file: pin count, GetCurFile and a second Load all go by it. The pin reads through the
 * byte object that the filter owns, so what tests set on the filter acts on the pin's reads. A
 * start-up initialiser registers the class for creation by CLSID.
 */
#include "platform/graph/async_file_source.h"

#include <new>

#include "platform/base/classfactory.h"
#include "platform/linux/builtin_classes.h"

namespace {

HRESULT CreateAsyncReader(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    return KitCreateObject(CAsyncFileSource::CreateInstance, pUnkOuter, riid, ppv);
}

}  // namespace

namespace {

// Registered at start-up in every program that links this file (and, through
// the graph's own registration, in every program that links the graph).
[[maybe_unused]] const HRESULT g_hrAsyncReaderRegistered = OrvaRegisterBuiltinAsyncReader();

}  // namespace

HRESULT OrvaRegisterBuiltinAsyncReader()
{
    // The function-local static registers once, on the first call, whichever start-up initialiser
    // makes it; the graph's file calls this too, and later calls get the first result.
    static const HRESULT hr = OrvaRegisterBuiltinClass(CLSID_AsyncReader, CreateAsyncReader);
    return hr;
}

CAsyncFileSource::CAsyncFileSource(LPUNKNOWN pUnkOuter)
    : CBaseFilter(nullptr, pUnkOuter, &m_csFilter, CLSID_AsyncReader)
{
}

CAsyncFileSource::~CAsyncFileSource()
{
    // The pin holds a plain pointer to the bytes, so it must go while they still exist.
    m_pPin.reset();
    m_pBytes.reset();
}

CUnknown* WINAPI CAsyncFileSource::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    auto* pSource = new (std::nothrow) CAsyncFileSource(pUnkOuter);
    if (pSource == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
    return pSource;
}

CAsyncFileSource* CAsyncFileSource::FromFilter(IBaseFilter* pFilter)
{
    return dynamic_cast<CAsyncFileSource*>(pFilter);
}

STDMETHODIMP CAsyncFileSource::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IFileSourceFilter))
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CAsyncFileSource::GetPinCount()
{
    CAutoLock lock(&m_csFilter);
    return m_pPin ? 1 : 0;
}

CBasePin* CAsyncFileSource::GetPin(int n)
{
    CAutoLock lock(&m_csFilter);
    return n == 0 ? m_pPin.get() : nullptr;
}

IPin* CAsyncFileSource::OutputPin()
{
    return GetPin(0);
}

STDMETHODIMP CAsyncFileSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pszFileName, E_POINTER);
    CAutoLock lock(&m_csFilter);
    // Tested under the lock, so that of two Loads at the same time only one can pass.
    if (m_pPin)
        return E_UNEXPECTED;
    std::unique_ptr<CFileBytes> pBytes;
    HRESULT hr = CFileBytes::Open(pszFileName, &pBytes);
    if (FAILED(hr))
        return hr;
    CMediaType mt;
    if (pmt != nullptr) {
        hr = mt.Set(*pmt);
        if (FAILED(hr))
            return hr;
    } else {
        mt.SetType(&MEDIATYPE_Stream);
        mt.SetSubtype(&MEDIASUBTYPE_NULL);
    }
    hr = S_OK;
    // Everything stays in locals until both the allocation and the constructor's hr have been
    // checked, so a failed Load leaves the filter unloaded and can be tried again. The pointer
    // given to the pin stays good when pBytes is moved into the member, since the object itself
    // does not move.
    auto pPin = std::unique_ptr<CAsyncReaderPin>(new (std::nothrow)
                                                     CAsyncReaderPin(this, &m_csFilter, pBytes.get(), mt, &hr));
    if (!pPin)
        return E_OUTOFMEMORY;
    if (FAILED(hr))
        return hr;
    m_fileName = pszFileName;
    m_mt = mt;
    m_pBytes = std::move(pBytes);
    m_pPin = std::move(pPin);
    // The pin count has just gone from 0 to 1.
    IncrementPinVersion();
    return S_OK;
}

STDMETHODIMP CAsyncFileSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(&m_csFilter);
    *ppszFileName = nullptr;
    if (pmt != nullptr)
        *pmt = AM_MEDIA_TYPE{};
    if (!m_pPin)
        return S_OK;
    // One more character for the terminator, which copy() below does not write: a name of 5
    // characters takes 6 WCHARs.
    const size_t cb = (m_fileName.size() + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
    if (*ppszFileName == nullptr)
        return E_OUTOFMEMORY;
    m_fileName.copy(*ppszFileName, m_fileName.size());
    (*ppszFileName)[m_fileName.size()] = 0;
    if (pmt != nullptr) {
        const HRESULT hr = CopyMediaType(pmt, &m_mt);
        if (FAILED(hr)) {
            // The caller gets both results or neither, so the name is freed when the type cannot
            // be copied.
            CoTaskMemFree(*ppszFileName);
            *ppszFileName = nullptr;
            return hr;
        }
    }
    return S_OK;
}

void CAsyncFileSource::FailReadsFrom(LONGLONG llOffset)
{
    CAutoLock lock(&m_csFilter);
    // Before Load there is nothing to set: the call has no effect and is not kept for a later
    // Load.
    if (m_pBytes)
        m_pBytes->FailReadsFrom(llOffset);
}

void CAsyncFileSource::SetAvailable(LONGLONG llAvailable)
{
    CAutoLock lock(&m_csFilter);
    if (m_pBytes)
        m_pBytes->SetAvailable(llAvailable);
}
