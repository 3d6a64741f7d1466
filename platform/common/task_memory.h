// COM task memory held for a scope: freed with CoTaskMemFree when the holder
// goes, unless it is handed on with Detach.
#pragma once

#include "platform/dshow.h"

template <class T>
class CTaskMemPtr
{
public:
    CTaskMemPtr() = default;
    // Takes over memory that CoTaskMemAlloc gave.
    explicit CTaskMemPtr(T* p) : m_p(p) {}
    CTaskMemPtr(const CTaskMemPtr&) = delete;
    CTaskMemPtr& operator=(const CTaskMemPtr&) = delete;
    CTaskMemPtr(CTaskMemPtr&& other) noexcept : m_p(other.Detach()) {}
    CTaskMemPtr& operator=(CTaskMemPtr&& other) noexcept
    {
        if (this != &other)
            Attach(other.Detach());
        return *this;
    }
    ~CTaskMemPtr() { Reset(); }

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
            CoTaskMemFree(m_p);
            m_p = nullptr;
        }
    }
    // For an out-parameter that hands over task memory.
    T** Receive()
    {
        Reset();
        return &m_p;
    }

    T* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
