// The source filter object: its creation, IFileSourceFilter, and the file
// name it plays.
#include "filter/orva_splitter.h"

#include <cstring>
#include <new>

#include "filter/url_scheme.h"

CUnknown* WINAPI CORVASplitter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return new (std::nothrow) CORVASplitter(pUnk, phr);
}

HRESULT CORVASplitter::CreateFilter(IBaseFilter** ppFilter)
{
    return CreateOwnFilter<CORVASplitter>(ppFilter);
}

CORVASplitter::CORVASplitter(LPUNKNOWN pUnk, HRESULT* phr) : CDemuxFilter(pUnk, CLSID_ORVASplitter)
{
    if (phr) {
        *phr = S_OK;
    }
}

STDMETHODIMP CORVASplitter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (riid == IID_IFileSourceFilter) {
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    }
    if (riid == IID_IAMOpenProgress) {
        return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
    }
    return CDemuxFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CORVASplitter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* /*pmt*/)
{
    if (!pszFileName) {
        return E_POINTER;
    }
    CAutoLock lock(this);
    // A source plays the one file it was given: callers may still hold the
    // pins of the open file, whose reference counts are the filter's.
    if (IsSourceOpen()) {
        return E_FAIL;
    }
    // Refuses a filter that is not stopped.
    SourceInterrupt().BeginOpen();
    HRESULT hr = OpenSource(pszFileName);
    if (SourceInterrupt().EndOpen()) {
        // Aborted, perhaps just after the library's last call: nothing stays open.
        if (SUCCEEDED(hr)) {
            CloseSource();
        }
        hr = E_ABORT;
    }
    return hr;
}

STDMETHODIMP CORVASplitter::QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent)
{
    if (!pllTotal || !pllCurrent) {
        return E_POINTER;
    }
    int64_t total = 0;
    int64_t current = 0;
    SourceInterrupt().Progress(&total, &current);
    *pllTotal = total;
    *pllCurrent = current;
    return S_OK;
}

STDMETHODIMP CORVASplitter::AbortOperation()
{
    SourceInterrupt().AbortOpen();
    return S_OK;
}

void CORVASplitter::OnReadingEnded(int libraryResult)
{
    if (Demuxer().IsNetwork() && libraryResult != AVERROR_EOF) {
        NotifyEvent(EC_ERRORABORT, LONG_PTR(UrlFailure(libraryResult)), 0);
    }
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
    const WString& fileName = Demuxer().FileName();
    if (fileName.empty()) {
        return S_OK;
    }
    const size_t cb = (fileName.size() + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
    if (!*ppszFileName) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*ppszFileName, fileName.c_str(), cb);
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
