// The splitter: the demux filter behind an upstream filter that offers the
// bytes through IAsyncReader (Windows' File Source (Async) or URL source, or
// any reader a program brings). One input pin pulls the bytes; connecting it
// opens the container, disconnecting it closes it and removes the output
// pins. Everything else (output pins, seeking, stream selection, chapters,
// key frames) is the shared demux filter's, as for the source filter.
#pragma once

#include <memory>
#include <vector>

#include "filter/demux_filter.h"
#include "filter/orva_ids.h"
#include "filter/second_io.h"
#include "pins/async_reader_io.h"
#include "pins/input_pin.h"

// The input pin's connection calls come with the filter lock held (the pin
// is given it as its lock), on the graph thread that connects.
class CORVAStreamSplitter : public CDemuxFilter, public CInputPinOwner, private CSecondReader {
public:
    // The factory's creation function.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    // A filter of the process's own, not aggregated and outside COM's class
    // table (the tools and tests make theirs so): *ppFilter with one
    // reference, or null and E_OUTOFMEMORY.
    static HRESULT CreateFilter(IBaseFilter** ppFilter);

    CORVAStreamSplitter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CORVAStreamSplitter() override;

    DECLARE_IUNKNOWN

    // CInputPinOwner. ConnectReader opens the container over the reader:
    // VFW_E_UNSUPPORTED_STREAM when the library cannot read it (nothing
    // stays open), E_OUTOFMEMORY, VFW_E_NOT_STOPPED.
    HRESULT ConnectReader(IAsyncReader* pReader) override;
    void DisconnectReader() override;

protected:
    int FrontPinCount() override { return 1; }
    CBasePin* GetFrontPin(int n) override;
    // A read of the upstream reader that failed ends the stream with
    // EC_ERRORABORT, whatever the library made of it.
    void OnReadingEnded(int libraryResult) override;

private:
    // CSecondReader: the seek index's own reads of the same bytes, on graph
    // threads, through a context of their own over the same reader.
    AVIOContext* OpenSecond() override;
    void CloseSecond(AVIOContext* pb) override;
    void SetSecondSource(IAsyncReader* pReader);
    // Stops the filter if need be, closes the container and lets go of the
    // reader.
    void CloseReaderSource();

    // Declared before the pin, so that it goes after it.
    std::unique_ptr<CAsyncReaderIO> m_pIO;
    std::unique_ptr<CORVAInputPin> m_pInput;
    // Guards m_pSecondSource and m_second: taken by the graph threads that
    // read the seek index, after the filter lock or the core's source lock,
    // and by the connection calls; nothing is taken after it.
    CCritSec m_csSecond;
    // The connected reader (the io's, which holds the reference), for the
    // second reads; null while unconnected.
    IAsyncReader* m_pSecondSource = nullptr;
    std::vector<std::unique_ptr<CAsyncReaderIO>> m_second;
};
