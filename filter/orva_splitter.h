// The source filter: a DirectShow source filter that opens a file by name
// (IFileSourceFilter) and offers its video, audio and subtitle streams on
// output pins; everything but the file name is the shared demux filter's.
#pragma once

#include "filter/demux_filter.h"
#include "filter/orva_ids.h"

// Load and GetCurFile run under the filter lock (CDemuxFilter's);
// IAMOpenProgress's calls come from other threads during a Load and take no
// lock (CSourceInterrupt's atomics).
class CORVASplitter : public CDemuxFilter, public IFileSourceFilter, public IAMOpenProgress {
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

    // IAMOpenProgress. QueryProgress: how far into the source the Load under
    // way (or the last) has read, and the source's length, -1 while the
    // source has not told it.
    // AbortOperation: the Load under way ends with E_ABORT, nothing open;
    // S_OK whether or not one was under way.
    STDMETHODIMP QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent) override;
    STDMETHODIMP AbortOperation() override;

protected:
    // A network source whose reading failed (a dropped connection that its
    // reconnects could not mend, a timeout) ends with EC_ERRORABORT.
    void OnReadingEnded(int libraryResult) override;
};
