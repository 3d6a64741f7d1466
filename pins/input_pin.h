// The splitter's input pin: a pull-mode pin that takes a byte stream
// (MEDIATYPE_Stream, any subtype) from an upstream pin offering IAsyncReader,
// and hands that reader to its owner, which opens the container over it. It
// takes no samples (no IMemInputPin); the owner pulls the bytes itself.
#pragma once

#include "platform/base/basepin.h"
#include "platform/common/interface_ptr.h"

// What the pin needs of the filter that owns it. Both calls come with the
// pin's connection lock held (the lock given to the pin), on the graph's
// thread that connects or disconnects; ConnectReader is where the container
// is opened, so it reads from the upstream pin while its Connect waits.
class CInputPinOwner
{
public:
    // The connection is being made over pReader: S_OK to take it (the owner
    // keeps its own reference), or the failure that refuses it.
    virtual HRESULT ConnectReader(IAsyncReader* pReader) = 0;
    // The connection made with the last successful ConnectReader goes: let go
    // of the reader and of what was opened over it.
    virtual void DisconnectReader() = 0;

protected:
    ~CInputPinOwner() = default;
};

class CORVAInputPin : public CBasePin
{
public:
    // pOwner must outlive the pin; pLock is the filter lock. The owner lets
    // go of its reader itself when it destroys a pin still connected: a pin
    // going away does not call back into an owner that is being destroyed.
    CORVAInputPin(CBaseFilter* pFilter, CCritSec* pLock, CInputPinOwner* pOwner, HRESULT* phr);
    ~CORVAInputPin() override;

    // CBasePin. Types: MEDIATYPE_Stream, any subtype; the pin proposes none.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    // The peer must offer IAsyncReader (VFW_E_NO_TRANSPORT otherwise).
    HRESULT CheckConnect(IPin* pPin) override;
    // The owner opens over the reader; its failure refuses the connection.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;

    // IPin. An input pin only receives connections.
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    // Nothing is pushed into a pull-mode pin: what a source sends anyway is
    // taken and has no effect.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    CInputPinOwner* const m_pOwner;
    // The peer's reader from CheckConnect until BreakConnect; under the
    // connection lock.
    CInterfacePtr<IAsyncReader> m_pReader;
    // The owner took the reader (ConnectReader succeeded) and has not been
    // told to let go; under the connection lock.
    bool m_bOwnerHasReader;
};
