/*
 * Puts a fresh source filter into the test graph for each name loaded, and drains the events the
 * graph has queued.
 */
#include "url_graph.h"

std::basic_string<WCHAR> Wide(const std::string& text)
{
    return std::basic_string<WCHAR>(text.begin(), text.end());
}

HRESULT UrlGraphTest::LoadName(const std::string& name)
{
    m_fixture = name;
    if (m_pSource) {
        // The old filter leaves the graph while m_pSource still points to it.
        m_pGraph->RemoveFilter(m_pSource.Get());
    }
    m_pSource = NewSplitter();
    if (!m_pSource || m_pGraph->AddFilter(m_pSource.Get(), OLESTR("source")) != S_OK) {
        return E_UNEXPECTED;
    }
    return Splitter()->Load(Wide(name).c_str(), nullptr);
}

std::vector<LONG> UrlGraphTest::TakeEvents(std::vector<LONG_PTR>* pParams)
{
    std::vector<LONG> codes;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // A timeout of 0 never waits: an empty queue ends the loop.
    while (m_pGraph->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        codes.push_back(code);
        if (pParams) {
            pParams->push_back(param1);
        }
    }
    return codes;
}
