// COM object base of the base classes: the non-delegating IUnknown that makes
// aggregation work, and the live-object count that the module's unload test
// reads.
#pragma once

#include <atomic>

#include "platform/dshow.h"

// Returns ret from the calling function when the pointer p is null.
#define CheckPointer(p, ret)    \
    do {                        \
        if ((p) == nullptr)     \
            return (ret);       \
    } while (0)

// The IUnknown of an object itself, as opposed to the one that its interfaces
// forward to (which is the outer object's when the object is aggregated).
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// Every object of the base classes counts itself here while it lives, so that
// the module knows when it may be unloaded.
class CBaseObject
{
public:
    // The name is a debugging aid of the published classes; it is not kept.
    explicit CBaseObject(LPCWSTR pName);
    virtual ~CBaseObject();

    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    static LONG ObjectsActive();

private:
    static std::atomic<LONG> m_cObjects;
};

// Reference counting with aggregation: the interfaces of a derived class
// forward to GetOwner(), which is the outer IUnknown when one was given and
// the object's own non-delegating IUnknown otherwise.
class CUnknown : public INonDelegatingUnknown, public CBaseObject
{
public:
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr = nullptr);
    ~CUnknown() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    LPUNKNOWN GetOwner() const { return m_pUnknown; }

protected:
    std::atomic<LONG> m_cRef;

private:
    // A real IUnknown whose methods are the non-delegating ones; this is the
    // pointer an outer object holds and the owner when not aggregated.
    class CInnerUnknown : public IUnknown
    {
    public:
        explicit CInnerUnknown(CUnknown* pObject) : m_pObject(pObject) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CUnknown* m_pObject;
    };

    CInnerUnknown m_innerUnknown;
    const LPUNKNOWN m_pUnknown;
};

// Hands out pUnk through ppv with one reference added.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The three IUnknown methods of an interface-deriving class, forwarded to the
// owning IUnknown. They override the interface's, so they say so: clang
// warns of a class whose other overrides say it and these do not.
#define DECLARE_IUNKNOWN                                                       \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override              \
    {                                                                          \
        return GetOwner()->QueryInterface(riid, ppv);                          \
    }                                                                          \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }    \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
