/*
 * Reaches the filter's classes through two functions looked up in a module, and gives the checks
 * their helpers for text, fixture paths and pins. A filter is made in three steps: the constructor
 * finds the entry points, GetFactory calls one of them, and NewFilter asks the resulting factory
 * for an object. Fixture paths start from one shared folder name, so SetFixtureDir has to run
 * before FixtureName or LoadFixture.
 */
#include "module_filter.h"

#include "filter/orva_ids.h"

namespace {

std::string g_fixtureDir;

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

} // namespace

CFilterModule::CFilterModule(const std::string& path)
{
    m_hModule = LoadLibraryW(Widen(path).c_str());
    if (!m_hModule) {
        return;
    }
    // The cast passes through void* because some compilers warn about a direct cast between
    // unrelated function types.
    m_canUnloadNow =
        reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllCanUnloadNow")));
    // The second lookup depends on the first, so a non-null m_getClassObject means that both
    // functions were found. Loaded() tests only that pointer, and CanUnloadNow relies on this
    // order.
    if (m_canUnloadNow) {
        m_getClassObject = reinterpret_cast<GetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllGetClassObject")));
    }
}

HRESULT CFilterModule::GetFactory(CInterfacePtr<IClassFactory>* ppFactory) const
{
    return GetFactory(CLSID_ORVASplitter, ppFactory);
}

HRESULT CFilterModule::GetFactory(REFCLSID clsid, CInterfacePtr<IClassFactory>* ppFactory) const
{
    if (!Loaded()) {
        return E_UNEXPECTED;
    }
    return m_getClassObject(clsid, IID_IClassFactory, ppFactory->ReceiveVoid());
}

HRESULT CFilterModule::NewFilter(CInterfacePtr<IBaseFilter>* ppFilter) const
{
    return NewFilter(CLSID_ORVASplitter, ppFilter);
}

HRESULT CFilterModule::NewFilter(REFCLSID clsid, CInterfacePtr<IBaseFilter>* ppFilter) const
{
    CInterfacePtr<IClassFactory> pFactory;
    const HRESULT hr = GetFactory(clsid, &pFactory);
    if (FAILED(hr)) {
        return hr;
    }
    // The null outer object asks for a filter that is not aggregated. The factory is released on
    // return, and the filter lives on by its own reference.
    return pFactory->CreateInstance(nullptr, IID_IBaseFilter, ppFilter->ReceiveVoid());
}

HRESULT CFilterModule::CanUnloadNow() const
{
    return Loaded() ? m_canUnloadNow() : E_UNEXPECTED;
}

std::basic_string<WCHAR> Widen(const std::string& utf8)
{
    // With a length of -1 the count includes the terminator: "ab" gives 3, the buffer gets 3
    // elements, and the final resize leaves 2. A failed conversion gives 0; the buffer then has
    // one element, and the result is empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::basic_string<WCHAR> wide(size_t(n > 0 ? n : 1), 0);
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    }
    wide.resize(wide.size() - 1);
    return wide;
}

std::string Narrow(const WCHAR* text)
{
    if (!text) {
        return "(null)";
    }
    // Sized as in Widen, but in bytes: U+00E9 alone gives 3, two bytes and the terminator, and the
    // result has length 2.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(n > 0 ? n : 1), 0);
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], n, nullptr, nullptr);
    }
    narrow.resize(narrow.size() - 1);
    return narrow;
}

void SetFixtureDir(const std::string& dir)
{
    g_fixtureDir = dir;
}

std::basic_string<WCHAR> FixtureName(const std::string& file)
{
    return Widen(g_fixtureDir + kPathSeparator + file);
}

HRESULT LoadFixture(IBaseFilter* pFilter, const std::string& file)
{
    CInterfacePtr<IFileSourceFilter> pFile;
    const HRESULT hr = pFilter->QueryInterface(IID_IFileSourceFilter, pFile.ReceiveVoid());
    return FAILED(hr) ? hr : pFile->Load(FixtureName(file).c_str(), nullptr);
}

std::vector<CInterfacePtr<IPin>> SourcePins(IBaseFilter* pFilter)
{
    std::vector<CInterfacePtr<IPin>> pins;
    CInterfacePtr<IEnumPins> pEnum;
    if (FAILED(pFilter->EnumPins(pEnum.Receive()))) {
        return pins;
    }
    IPin* pPin = nullptr;
    // Next gives each pin with a reference that the caller owns, and Attach passes it to the smart
    // pointer. The loop ends on any result other than S_OK.
    while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
        CInterfacePtr<IPin> pin;
        pin.Attach(pPin);
        pins.push_back(pin);
    }
    return pins;
}

std::string PinName(IPin* pPin)
{
    PIN_INFO info{};
    if (FAILED(pPin->QueryPinInfo(&info))) {
        return "?";
    }
    // QueryPinInfo adds a reference to the filter, which would stay alive for good if only the
    // name were taken.
    if (info.pFilter) {
        info.pFilter->Release();
    }
    return Narrow(info.achName);
}
