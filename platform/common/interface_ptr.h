// A COM reference held for a scope: released when the holder goes, copied
// with AddRef, and filled by the out-parameter of a COM call through Receive.
#pragma once

#include <utility>

template <class T>
class CInterfacePtr
{
public:
    CInterfacePtr() = default;
    // Adds a reference of its own to p.
    explicit CInterfacePtr(T* p) : m_p(p)
    {
        if (m_p != nullptr)
            m_p->AddRef();
    }
    CInterfacePtr(const CInterfacePtr& other) : CInterfacePtr(other.m_p) {}
    CInterfacePtr(CInterfacePtr&& other) noexcept : m_p(other.Detach()) {}
    ~CInterfacePtr() { Reset(); }

    CInterfacePtr& operator=(const CInterfacePtr& other)
    {
        CInterfacePtr copy(other);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    CInterfacePtr& operator=(CInterfacePtr&& other) noexcept
    {
        if (this != &other)
            Attach(other.Detach());
        return *this;
    }

    // Takes over a reference that the caller owns.
    void Attach(T* p)
    {
        Reset();
        m_p = p;
    }
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Reset()
    {
        if (m_p != nullptr) {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }

    // For an out-parameter that hands over a reference.
    T** Receive()
    {
        Reset();
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
