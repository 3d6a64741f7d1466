// A small owner of a loaded filter for the tests of stream selection,
// chapters and key frames.
#pragma once

#include <memory>
#include <string>

#include "filter/orva_splitter.h"
#include "fixtures/fixture_path.h"

// A filter made as the factory makes it; released when the test ends.
class CLoadedFilter {
public:
    CLoadedFilter()
    {
        HRESULT hr = E_FAIL;
        CUnknown* unk = CORVASplitter::CreateInstance(nullptr, &hr);
        unk->NonDelegatingAddRef();
        m_pFilter = static_cast<CORVASplitter*>(unk);
    }
    ~CLoadedFilter() { static_cast<CUnknown*>(m_pFilter)->NonDelegatingRelease(); }
    CLoadedFilter(const CLoadedFilter&) = delete;
    CLoadedFilter& operator=(const CLoadedFilter&) = delete;

    HRESULT Load(const std::string& fixture)
    {
        const std::string path = FixturePath(fixture);
        const std::basic_string<WCHAR> wide(path.begin(), path.end());
        return m_pFilter->Load(wide.c_str(), nullptr);
    }

    CORVASplitter* operator->() const { return m_pFilter; }
    CORVASplitter* get() const { return m_pFilter; }

private:
    CORVASplitter* m_pFilter = nullptr;
};
