// The filter as any COM client gets it: the module loaded from its file and
// its class factory asked for the filter's class, as CoCreateInstance does
// once the registry names the module. Also the test graph and fixture names.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow.h"
#include "platform/common/interface_ptr.h"

class CFilterModule
{
public:
    // Loads the module; Loaded() tells whether that worked.
    explicit CFilterModule(const std::string& path);

    bool Loaded() const { return m_getClassObject != nullptr; }
    HRESULT GetFactory(CInterfacePtr<IClassFactory>* ppFactory) const;
    HRESULT GetFactory(REFCLSID clsid, CInterfacePtr<IClassFactory>* ppFactory) const;
    // A new filter, through the factory: the source filter, or the class given.
    HRESULT NewFilter(CInterfacePtr<IBaseFilter>* ppFilter) const;
    HRESULT NewFilter(REFCLSID clsid, CInterfacePtr<IBaseFilter>* ppFilter) const;
    HRESULT CanUnloadNow() const;

private:
    typedef HRESULT(STDAPICALLTYPE* GetClassObjectFn)(REFCLSID, REFIID, void**);
    typedef HRESULT(STDAPICALLTYPE* CanUnloadNowFn)();

    HMODULE m_hModule = nullptr;
    GetClassObjectFn m_getClassObject = nullptr;
    CanUnloadNowFn m_canUnloadNow = nullptr;
};

// UTF-8 to the system's wide text.
std::basic_string<WCHAR> Widen(const std::string& utf8);
// Wide text as UTF-8, for the lines of the report; "(null)" for null.
std::string Narrow(const WCHAR* text);

// Where the fixtures are: set once from the command line.
void SetFixtureDir(const std::string& dir);
std::basic_string<WCHAR> FixtureName(const std::string& file);

// Loads a fixture into a filter.
HRESULT LoadFixture(IBaseFilter* pFilter, const std::string& file);
// The filter's pins in enumeration order.
std::vector<CInterfacePtr<IPin>> SourcePins(IBaseFilter* pFilter);
std::string PinName(IPin* pPin);
