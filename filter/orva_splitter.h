// The source filter: a DirectShow source filter that opens a file by name
// (IFileSourceFilter) and offers its video, audio and subtitle streams on
// output pins; everything but the file name is the shared demux filter's.
#pragma once

#include "filter/demux_filter.h"
#include "filter/orva_ids.h"

// Load and GetCurFile run under the filter lock (CDemuxFilter's).
class CORVASplitter : public CDemuxFilter, public IFileSourceFilter {
public:
    // The factory's creation function.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    // A filter of the process's own, not aggregated and outside COM's class
    // table (the tools and tests make theirs so): *ppFilter with one
    // reference, or null and E_OUTOFMEMORY.
    static HRESULT CreateFilter(IBaseFilter** ppFilter);

    CORVASplitter(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
};
