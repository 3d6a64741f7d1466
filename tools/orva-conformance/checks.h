// The conformance program's record of checks: one line per check, "ok   NAME"
// or "FAIL NAME: what was seen", and a closing "conformance: N passed, M failed".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dshow.h"

class CChecks
{
public:
    explicit CChecks(FILE* out) : m_out(out) {}

    // Names the checks that follow ("filter", "streaming", ...).
    void Group(const std::string& name) { m_group = name; }

    bool Expect(bool bOk, const std::string& name, const std::string& seen = "");
    bool ExpectHr(HRESULT got, HRESULT want, const std::string& name);
    // An HRESULT as text, for the lines of failed checks.
    static std::string HrText(HRESULT hr);

    int Passed() const { return m_cPassed; }
    int Failed() const { return m_cFailed; }
    void Summary() const;

private:
    FILE* m_out;
    std::string m_group;
    int m_cPassed = 0;
    int m_cFailed = 0;
};

// Whether the object gives the interface (S_OK and a pointer).
bool Answers(IUnknown* pUnk, REFIID riid);

struct CInterfaceRow {
    const char* name;
    const IID* iid;
    bool bAnswered;
};

// One check per row: the object answers the interface, or does not.
void CheckInterfaceTable(CChecks& checks, IUnknown* pUnk, const char* what, const std::vector<CInterfaceRow>& rows);
