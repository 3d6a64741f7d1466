// CAsyncFileSource: the Linux layer's "File Source (Async)" (built-in class
// CLSID_AsyncReader), the source that Windows puts before a splitter. Load
// opens a local file and makes one output pin, "Output", that offers the
// type given to Load or MEDIATYPE_Stream with MEDIASUBTYPE_NULL, and
// IAsyncReader over the file's bytes. Connecting hands that type to the
// downstream pin's ReceiveConnection and nothing more: there is no
// allocator to agree, the downstream pin asks for one (RequestAllocator)
// when it wants one. Tests set what the file does (failing reads, bytes not
// yet available), as they set a recording sink's behaviour.
#pragma once

#include <memory>

#include "platform/base/basefilter.h"
#include "platform/base/mediatype.h"
#include "platform/common/wide_string.h"
#include "platform/graph/async_reader_pin.h"
#include "platform/graph/file_bytes.h"

// Makes CAsyncFileSource reachable through CoCreateInstance(CLSID_AsyncReader);
// idempotent. Every program that links the test graph has it, as Windows'
// graph always has its file source.
HRESULT OrvaRegisterBuiltinAsyncReader();

class CAsyncFileSource : public CBaseFilter, public IFileSourceFilter
{
public:
    explicit CAsyncFileSource(LPUNKNOWN pUnkOuter = nullptr);
    ~CAsyncFileSource() override;

    // The class's creation function, as a factory template names it.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);
    // The source behind a filter interface, or null for any other filter; no
    // reference is added.
    static CAsyncFileSource* FromFilter(IBaseFilter* pFilter);

    DECLARE_IUNKNOWN
    // IFileSourceFilter, then CBaseFilter's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseFilter: no pin before Load, one after.
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // IFileSourceFilter. Load: S_OK, E_POINTER, E_UNEXPECTED once a file is
    // loaded, or the open's failure (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
    // and the like). GetCurFile: a null name and an empty type before Load.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // The output pin, without a reference added; null before Load.
    IPin* OutputPin();

    // ---- behaviour (after Load, any time, from any thread) ----
    // Every read that reaches a byte at or past llOffset fails with
    // HRESULT_FROM_WIN32(ERROR_READ_FAULT); negative: none fails.
    void FailReadsFrom(LONGLONG llOffset);
    // Only the first llAvailable bytes can be read and Length reports them as
    // available (VFW_S_ESTIMATED), as of a file still arriving; negative: all.
    void SetAvailable(LONGLONG llAvailable);

private:
    // The filter lock: state, Load and the pin's connection calls, taken by
    // the graph's threads. The reads take none (the pin's request lock guards
    // its queue).
    CCritSec m_csFilter;
    WString m_fileName;
    CMediaType m_mt;
    // Declared before the pin, which reads through it, so that it goes last.
    std::unique_ptr<CFileBytes> m_pBytes;
    std::unique_ptr<CAsyncReaderPin> m_pPin;
};
