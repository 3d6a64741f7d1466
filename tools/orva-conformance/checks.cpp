/*
 * Checks report through Expect, which prints one line, updates the pass or fail count and returns
 * the outcome without stopping the run; Summary then prints the totals.
 */
#include "checks.h"

bool CChecks::Expect(bool bOk, const std::string& name, const std::string& seen)
{
    const std::string full = m_group.empty() ? name : m_group + ": " + name;
    if (bOk) {
        ++m_cPassed;
        std::fprintf(m_out, "ok   %s\n", full.c_str());
    } else {
        ++m_cFailed;
        std::fprintf(m_out, "FAIL %s%s%s\n", full.c_str(), seen.empty() ? "" : ": ", seen.c_str());
    }
    // Flushed per check, so the lines so far survive if a later check crashes the process.
    std::fflush(m_out);
    return bOk;
}

bool CChecks::ExpectHr(HRESULT got, HRESULT want, const std::string& name)
{
    return Expect(got == want, name, "got " + HrText(got) + ", want " + HrText(want));
}

std::string CChecks::HrText(HRESULT hr)
{
    // "0x", eight digits and the terminator take 11 bytes; E_FAIL gives 0x80004005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

void CChecks::Summary() const
{
    std::fprintf(m_out, "conformance: %d passed, %d failed\n", m_cPassed, m_cFailed);
}

bool Answers(IUnknown* pUnk, REFIID riid)
{
    void* pv = nullptr;
    const HRESULT hr = pUnk->QueryInterface(riid, &pv);
    // Any success code with a pointer carries a reference to release, yet only S_OK counts as an
    // answer: S_FALSE returns false.
    if (SUCCEEDED(hr) && pv) {
        static_cast<IUnknown*>(pv)->Release();
    }
    return hr == S_OK && pv != nullptr;
}

void CheckInterfaceTable(CChecks& checks, IUnknown* pUnk, const char* what, const std::vector<CInterfaceRow>& rows)
{
    for (const CInterfaceRow& row : rows) {
        checks.Expect(Answers(pUnk, *row.iid) == row.bAnswered,
                      std::string(what) + (row.bAnswered ? " answers " : " does not answer ") + row.name);
    }
}
