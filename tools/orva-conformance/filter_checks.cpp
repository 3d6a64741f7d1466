// The module, the filter's interfaces, IFileSourceFilter and the pins, as
// Windows' source filters answer them.
#include <cstring>
#include <vector>

#include "checks_list.h"
#include "filter/orva_ids.h"
#include "platform/base/mediatype.h"

namespace {

// A controlling object for aggregation: its own IUnknown, the inner object's
// interfaces otherwise.
class COuter : public IUnknown
{
public:
    // Works as the outer half of COM aggregation: IUnknown is answered here with this object's own
    // address, and a request for another interface goes to m_pInner, the IUnknown that the
    // aggregated creation returned. The inner object's interfaces send their own QueryInterface
    // back here, so a request can travel from filter to outer object and on to the inner IUnknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) {
            return E_POINTER;
        }
        *ppv = nullptr;
        // IID_IUnknown must never reach the inner object, or the inner IUnknown would come out as
        // a second identity and the address comparisons in CheckModule would fail.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_pInner ? m_pInner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // The object lives on CheckModule's stack, so the count is only bookkeeping: Release never
    // deletes, even at zero. The increments are plain, which suits use from a single thread.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }

    // A borrowed pointer, not counted here. CheckModule sets it after the aggregated creation and
    // clears it before giving up the inner object; while it is null, interfaces other than
    // IUnknown get E_NOINTERFACE.
    IUnknown* m_pInner = nullptr;
    ULONG m_cRef = 1;
};

// The identity of an object: its IUnknown, compared by address.
IUnknown* Identity(IUnknown* pUnk)
{
    // COM requires each query for IID_IUnknown on one object to give the same pointer, which makes
    // this address usable as the object's identity.
    IUnknown* pIdentity = nullptr;
    if (FAILED(pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)))) {
        return nullptr;
    }
    // The reference is returned at once, so the result is for comparing only. The caller has to
    // hold the object by another reference while it uses the address.
    pIdentity->Release();
    return pIdentity;
}

// Looks at raw bytes, padding included. With 64-bit pointers AM_MEDIA_TYPE has a gap of four bytes
// between formattype, which ends at byte 60, and pUnk at byte 64, so a structure passes only if
// the gap was cleared too.
bool IsZero(const void* p, size_t cb)
{
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < cb; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void CheckModule(CChecks& checks, const CFilterModule& module)
{
    checks.Group("module");
    CInterfacePtr<IClassFactory> pFactory;
    // The remaining checks of the group all go through the factory, so there is nothing to run
    // without it.
    if (!checks.ExpectHr(module.GetFactory(&pFactory), S_OK, "DllGetClassObject gives the class factory")) {
        return;
    }
    checks.ExpectHr(module.CanUnloadNow(), S_FALSE, "DllCanUnloadNow while a factory is held");

    // The pointer starts as its own address, a value that is surely not null. If the refused call
    // left its output alone, the null check below would fail, which it could not do had the
    // pointer started as null.
    IUnknown* pUnk = reinterpret_cast<IUnknown*>(&pUnk);
    COuter outer;
    // COM lets an outer object ask only for IUnknown at creation, because it needs the inner
    // object's own IUnknown to control its lifetime. Any other interface must be refused even if
    // the class supports it.
    checks.ExpectHr(pFactory->CreateInstance(&outer, IID_IBaseFilter, reinterpret_cast<void**>(&pUnk)),
                    E_NOINTERFACE, "aggregation asks for IUnknown");
    checks.Expect(pUnk == nullptr, "a refused aggregation writes null");
    if (checks.ExpectHr(pFactory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&pUnk)), S_OK,
                        "aggregated creation")) {
        // Needed before the first query that passes through the outer object: from here on COuter
        // can hand out the inner object's interfaces.
        outer.m_pInner = pUnk;
        CInterfacePtr<IBaseFilter> pFilter;
        if (checks.ExpectHr(pUnk->QueryInterface(IID_IBaseFilter, pFilter.ReceiveVoid()), S_OK,
                            "the inner object gives IBaseFilter")) {
            // pFilter belongs to the inner object, but its IUnknown has to be the outer one.
            // Getting pUnk's address here would mean that the filter answered for itself instead
            // of asking its controlling object.
            checks.Expect(Identity(pFilter.Get()) == &outer, "an aggregated filter's IUnknown is the outer one");
            CInterfacePtr<IFileSourceFilter> pFile;
            checks.Expect(SUCCEEDED(pFilter->QueryInterface(IID_IFileSourceFilter, pFile.ReceiveVoid())) &&
                              Identity(pFile.Get()) == &outer,
                          "an aggregated filter's interfaces forward to the outer object");
        }
        // The order matters. References to the filter's interfaces are counted on the outer
        // object, so they go first, while the inner object still exists; then the outer object
        // forgets its pointer, and last pUnk gives up the one reference to the inner IUnknown,
        // which is why Release must return 0.
        pFilter.Reset();
        outer.m_pInner = nullptr;
        checks.Expect(pUnk->Release() == 0, "the inner object ends with its last reference");
    }
    // The factory is itself an object that keeps the module in use, as the S_FALSE check above
    // shows, so it has to go before S_OK can be expected.
    pFactory.Reset();
    checks.ExpectHr(module.CanUnloadNow(), S_OK, "DllCanUnloadNow once every object is gone");
}

void CheckFilterInterfaces(CChecks& checks, const CFilterModule& module)
{
    checks.Group("filter");
    CInterfacePtr<IBaseFilter> pFilter;
    if (!checks.ExpectHr(module.NewFilter(&pFilter), S_OK, "the factory makes the filter")) {
        return;
    }
    // Rows marked false matter as much as the others: they name interfaces that belong to pins,
    // clocks or automation and that the filter must refuse.
    CheckInterfaceTable(checks, pFilter.Get(), "the filter",
                        {
                            {"IUnknown", &IID_IUnknown, true},
                            {"IBaseFilter", &IID_IBaseFilter, true},
                            {"IMediaFilter", &IID_IMediaFilter, true},
                            {"IPersist", &IID_IPersist, true},
                            {"IAMovieSetup", &IID_IAMovieSetup, true},
                            {"IFileSourceFilter", &IID_IFileSourceFilter, true},
                            {"IMediaSeeking", &IID_IMediaSeeking, true},
                            {"IAMStreamSelect", &IID_IAMStreamSelect, true},
                            {"IAMExtendedSeeking", &IID_IAMExtendedSeeking, true},
                            {"IKeyFrameInfo", &IID_IKeyFrameInfo, true},
                            {"IDispatch", &IID_IDispatch, false},
                            {"IPin", &IID_IPin, false},
                            {"IMemInputPin", &IID_IMemInputPin, false},
                            {"IQualityControl", &IID_IQualityControl, false},
                            {"IReferenceClock", &IID_IReferenceClock, false},
                        });
    CLSID clsid{};
    checks.Expect(pFilter->GetClassID(&clsid) == S_OK && clsid == CLSID_ORVASplitter, "GetClassID gives its class");
    // Starts non-null for the same reason as pUnk in CheckModule: only a write by QueryInterface
    // can make it null.
    void* pv = &pv;
    checks.ExpectHr(pFilter->QueryInterface(IID_IDispatch, &pv), E_NOINTERFACE, "QueryInterface of IDispatch");
    checks.Expect(pv == nullptr, "a refused QueryInterface writes null");
}

void CheckFileSource(CChecks& checks, const CFilterModule& module)
{
    checks.Group("file source");
    CInterfacePtr<IBaseFilter> pFilter;
    CInterfacePtr<IFileSourceFilter> pFile;
    // A setup failure is recorded as a failed check of its own before the group is left, so it
    // shows up in the count.
    if (FAILED(module.NewFilter(&pFilter)) ||
        FAILED(pFilter->QueryInterface(IID_IFileSourceFilter, pFile.ReceiveVoid()))) {
        checks.Expect(false, "a filter with IFileSourceFilter");
        return;
    }
    // Before any Load: a null name and an empty media type.
    LPOLESTR pName = reinterpret_cast<LPOLESTR>(&pName);
    AM_MEDIA_TYPE mt;
    // Fills the structure with a non-zero pattern, so that IsZero can pass only if GetCurFile
    // cleared all of it.
    std::memset(&mt, 0xCD, sizeof mt);
    // Having no file is not an error: the call succeeds and tells the caller through a null name.
    // Only a missing name pointer, checked below, gives E_POINTER.
    checks.ExpectHr(pFile->GetCurFile(&pName, &mt), S_OK, "GetCurFile before Load");
    checks.Expect(pName == nullptr, "GetCurFile before Load gives a null name", Narrow(pName));
    checks.Expect(IsZero(&mt, sizeof mt), "GetCurFile before Load gives an empty media type");
    checks.ExpectHr(pFile->GetCurFile(nullptr, nullptr), E_POINTER, "GetCurFile without a name pointer");
    checks.Expect(SourcePins(pFilter.Get()).empty(), "no pins before Load");
    CInterfacePtr<IPin> pFound;
    checks.ExpectHr(pFilter->FindPin(OLESTR("Video"), pFound.Receive()), VFW_E_NOT_FOUND, "FindPin before Load");

    checks.ExpectHr(pFile->Load(nullptr, nullptr), E_POINTER, "Load of a null name");
    // Load says why, as Windows' own sources do.
    const struct {
        const char* what;
        // Joined to the fixture folder by LoadFixture. The second row names a file that does exist
        // in the fixture folder itself, so only its folder is missing, and "." leads to the
        // fixture folder.
        const char* file;
        HRESULT hr;
    } failures[] = {
        {"a missing file", "no_such_file.mkv", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"a file in a missing folder", "no_such_folder/h264_aac.mkv", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"a text file", "text.txt", VFW_E_UNKNOWN_FILE_TYPE},
        {"a zero-byte file", "empty.bin", VFW_E_UNKNOWN_FILE_TYPE},
        {"a folder", ".", E_ACCESSDENIED},
    };
    // All rows use the same filter, so each failed Load must also leave it ready for the next. The
    // successful Load further down runs on this filter too, and would be refused as a second Load
    // if a failure had counted as a first.
    for (const auto& failure : failures) {
        checks.ExpectHr(LoadFixture(pFilter.Get(), failure.file), failure.hr,
                        std::string("Load of ") + failure.what);
    }
    // Set to a non-null value again, since the earlier GetCurFile left it null and the next check
    // would otherwise pass without a write.
    pName = reinterpret_cast<LPOLESTR>(&pName);
    const bool bNoName = pFile->GetCurFile(&pName, nullptr) == S_OK && pName == nullptr;
    checks.Expect(bNoName, "a failed Load leaves no name", bNoName ? "" : Narrow(pName));

    const std::basic_string<WCHAR> name = FixtureName("h264_aac.mkv");
    // The full path is kept in name, because GetCurFile has to return exactly this text and the
    // second Load uses it again.
    if (!checks.ExpectHr(pFile->Load(name.c_str(), nullptr), S_OK, "Load of a file")) {
        return;
    }
    std::memset(&mt, 0xCD, sizeof mt);
    if (checks.ExpectHr(pFile->GetCurFile(&pName, &mt), S_OK, "GetCurFile with a media type")) {
        checks.Expect(pName && std::basic_string<WCHAR>(pName) == name, "GetCurFile gives the name loaded",
                      Narrow(pName));
        // GetCurFile allocates the name with COM's task allocator and the caller owns it.
        // CoTaskMemFree accepts null, so no test is needed if the call succeeded without a name.
        CoTaskMemFree(pName);
        checks.Expect(mt.majortype == MEDIATYPE_Stream, "the file's major type is MEDIATYPE_Stream");
        checks.Expect(mt.subtype == MEDIASUBTYPE_ORVASource, "the file's subtype is that of the source entry");
        checks.Expect(mt.formattype == GUID_NULL && mt.cbFormat == 0 && mt.pbFormat == nullptr && mt.pUnk == nullptr,
                      "the file's type has no format block");
        // A byte stream has samples of one fixed size, 1 byte, and none depends on an earlier one,
        // hence the three values.
        checks.Expect(mt.bFixedSizeSamples && !mt.bTemporalCompression && mt.lSampleSize == 1,
                      "the file's type is a byte stream");
        // Frees only what the structure refers to, the format block and pUnk; mt itself is on the
        // stack. Types that arrive as allocated structures need DeleteMediaType, as in CheckPins.
        FreeMediaType(mt);
    }

    // A second Load: refused, and the pins a caller holds stay the same.
    const std::vector<CInterfacePtr<IPin>> pins = SourcePins(pFilter.Get());
    // The vector holds a reference to each pin until the function ends. That keeps the old
    // addresses from being reused for new pins, so equal addresses below do mean the same pins.
    checks.Expect(pins.size() == 2, "the file has two pins", std::to_string(pins.size()));
    checks.ExpectHr(LoadFixture(pFilter.Get(), "multi.mkv"), E_FAIL, "a second Load");
    // Loading the same path again is refused like another file: what counts is that a file is
    // loaded, not which one.
    checks.ExpectHr(pFile->Load(name.c_str(), nullptr), E_FAIL, "a second Load of the same file");
    const std::vector<CInterfacePtr<IPin>> after = SourcePins(pFilter.Get());
    // The sizes are compared first, so the loop can index both vectors by the same i; it stops at
    // the first pin that differs.
    bool bSamePins = after.size() == pins.size();
    for (size_t i = 0; bSamePins && i < pins.size(); ++i) {
        bSamePins = after[i].Get() == pins[i].Get();
    }
    checks.Expect(bSamePins, "a second Load keeps the pins");
    // Reset to null because the old string was freed above, and so that CoTaskMemFree below has
    // nothing to free if GetCurFile writes no name.
    pName = nullptr;
    const bool bSameName = pFile->GetCurFile(&pName, nullptr) == S_OK && pName && std::basic_string<WCHAR>(pName) == name;
    checks.Expect(bSameName, "a second Load keeps the name", Narrow(pName));
    CoTaskMemFree(pName);
    for (const CInterfacePtr<IPin>& pin : pins) {
        PIN_INFO info{};
        // info.pFilter comes with a reference that the caller must release. The comparison is made
        // first, and the release follows whether or not the check holds.
        const bool bAnswers = pin->QueryPinInfo(&info) == S_OK && info.pFilter == pFilter.Get();
        if (info.pFilter) {
            info.pFilter->Release();
        }
        checks.Expect(bAnswers, "a held pin still answers after a second Load: " + PinName(pin.Get()));
    }
}

void CheckPins(CChecks& checks, const CFilterModule& module)
{
    checks.Group("pins");
    CInterfacePtr<IBaseFilter> pFilter;
    if (FAILED(module.NewFilter(&pFilter)) ||
        !checks.ExpectHr(LoadFixture(pFilter.Get(), "multi.mkv"), S_OK, "Load of multi.mkv")) {
        return;
    }
    const std::vector<CInterfacePtr<IPin>> pins = SourcePins(pFilter.Get());
    const char* const names[] = {"Video", "Audio", "Subtitle"};
    // Beyond the check itself, this return protects names[i] below, which has exactly three
    // entries and relies on the pins being enumerated in that order.
    if (!checks.Expect(pins.size() == 3, "three pins", std::to_string(pins.size()))) {
        return;
    }
    CInterfacePtr<IMediaSeeking> pFilterSeeking;
    // The result is not checked here: if the query fails the pointer stays empty, and the test of
    // pFilterSeeking below fails the check for each pin.
    pFilter->QueryInterface(IID_IMediaSeeking, pFilterSeeking.ReceiveVoid());
    for (size_t i = 0; i < pins.size(); ++i) {
        IPin* pPin = pins[i].Get();
        const std::string what = std::string("pin ") + names[i];
        CheckInterfaceTable(checks, pPin, what.c_str(),
                            {
                                {"IPin", &IID_IPin, true},
                                {"IQualityControl", &IID_IQualityControl, true},
                                {"IMediaSeeking", &IID_IMediaSeeking, true},
                                {"IMemInputPin", &IID_IMemInputPin, false},
                                {"IBaseFilter", &IID_IBaseFilter, false},
                                {"IFileSourceFilter", &IID_IFileSourceFilter, false},
                            });
        CInterfacePtr<IMediaSeeking> pSeeking;
        // The two durations start at different values, so they cannot compare equal unless they
        // were written.
        LONGLONG duration = -1;
        LONGLONG filterDuration = -2;
        CInterfacePtr<IPin> pBack;
        // The chain stops at the first failure, so no pointer is used before the call that fills
        // it has succeeded. The last two steps go from the pin's IMediaSeeking back to IPin and
        // must arrive at the same pin; the filter's IMediaSeeking could not do that, as the filter
        // refuses IPin.
        checks.Expect(SUCCEEDED(pPin->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid())) &&
                          pSeeking->GetDuration(&duration) == S_OK && pFilterSeeking &&
                          pFilterSeeking->GetDuration(&filterDuration) == S_OK && duration == filterDuration &&
                          SUCCEEDED(pSeeking->QueryInterface(IID_IPin, pBack.ReceiveVoid())) &&
                          pBack.Get() == pPin,
                      what + " seeks the filter through an IMediaSeeking of its own");

        // Starts as the wrong direction, so a call that returns S_OK without writing is noticed.
        PIN_DIRECTION dir = PINDIR_INPUT;
        checks.Expect(pPin->QueryDirection(&dir) == S_OK && dir == PINDIR_OUTPUT, what + " is an output pin");
        PIN_INFO info{};
        const bool bInfo = pPin->QueryPinInfo(&info) == S_OK;
        checks.Expect(bInfo && info.pFilter == pFilter.Get() && info.dir == PINDIR_OUTPUT &&
                          Narrow(info.achName) == names[i],
                      what + " info: filter, direction and name", Narrow(info.achName));
        if (info.pFilter) {
            info.pFilter->Release();
        }
        LPWSTR pId = nullptr;
        const bool bId = pPin->QueryId(&pId) == S_OK && Narrow(pId) == names[i];
        checks.Expect(bId, what + " id is its name", Narrow(pId));
        CoTaskMemFree(pId);
        CInterfacePtr<IPin> pFound;
        // FindPin takes the identifier that QueryId gives, and here that is the same text as the
        // name, so names[i] serves for both.
        checks.Expect(pFilter->FindPin(Widen(names[i]).c_str(), pFound.Receive()) == S_OK && pFound.Get() == pPin,
                      "FindPin finds " + what);

        CInterfacePtr<IPin> pPeer;
        checks.ExpectHr(pPin->ConnectedTo(pPeer.Receive()), VFW_E_NOT_CONNECTED, what + " unconnected: ConnectedTo");
        checks.Expect(!pPeer, what + " unconnected: ConnectedTo writes null");
        AM_MEDIA_TYPE connected{};
        checks.ExpectHr(pPin->ConnectionMediaType(&connected), VFW_E_NOT_CONNECTED,
                        what + " unconnected: ConnectionMediaType");

        CInterfacePtr<IEnumMediaTypes> pTypes;
        AM_MEDIA_TYPE* pmt = nullptr;
        // The second call runs only if the enumerator was obtained, and the block only if a type
        // was, so pmt is valid inside it.
        if (checks.ExpectHr(pPin->EnumMediaTypes(pTypes.Receive()), S_OK, what + " EnumMediaTypes") &&
            checks.ExpectHr(pTypes->Next(1, &pmt, nullptr), S_OK, what + " offers a media type")) {
            checks.ExpectHr(pPin->QueryAccept(pmt), S_OK, what + " accepts the type it offers");
            // A shallow copy: other shares the format block and pUnk with *pmt. Only its major
            // type is changed, and it must not be freed, since DeleteMediaType below frees the
            // shared parts once.
            AM_MEDIA_TYPE other = *pmt;
            other.majortype = MEDIATYPE_Stream;
            checks.ExpectHr(pPin->QueryAccept(&other), S_FALSE, what + " does not accept another major type");
            AM_MEDIA_TYPE* pMore = nullptr;
            // S_FALSE with a request for one type means that fewer than one was left, so nothing
            // needs freeing in pMore.
            checks.ExpectHr(pTypes->Next(1, &pMore, nullptr), S_FALSE, what + " offers one type");
            DeleteMediaType(pmt);
        }
    }
    CInterfacePtr<IPin> pFound;
    // The pin is named "Audio"; the lower-case spelling must not find it.
    checks.ExpectHr(pFilter->FindPin(OLESTR("audio"), pFound.Receive()), VFW_E_NOT_FOUND,
                    "FindPin compares names exactly");
}

void CheckMetadataText(CChecks& checks, const CFilterModule& module)
{
    checks.Group("metadata text");
    CInterfacePtr<IBaseFilter> pFilter;
    CInterfacePtr<IAMStreamSelect> pSelect;
    CInterfacePtr<IAMExtendedSeeking> pChapters;
    if (FAILED(module.NewFilter(&pFilter)) ||
        !checks.ExpectHr(LoadFixture(pFilter.Get(), "utf8_titles.mkv"), S_OK, "Load of utf8_titles.mkv") ||
        FAILED(pFilter->QueryInterface(IID_IAMStreamSelect, pSelect.ReceiveVoid())) ||
        FAILED(pFilter->QueryInterface(IID_IAMExtendedSeeking, pChapters.ReceiveVoid()))) {
        return;
    }
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, \xA7 would swallow the "a" of "ais". The bytes C3 A7 are one character, U+00E7, in
    // UTF-8.
    const std::string francais = "Fran\xC3\xA7" "ais";
    const struct {
        LONG index;
        std::string name;
    } streams[] = {
        {0, "A: " + francais + " [fre] (mp2, 48000 Hz, mono, s16p, 64 kb/s)"},
        {2, "S: " + francais + " [fre]"},
    };
    for (const auto& stream : streams) {
        WCHAR* pName = nullptr;
        AM_MEDIA_TYPE* pmt = nullptr;
        // Info allocates the type and the name for the caller, so both are freed in each pass.
        // Null is passed for the details not wanted.
        const HRESULT hr = pSelect->Info(stream.index, &pmt, nullptr, nullptr, nullptr, &pName, nullptr, nullptr);
        checks.Expect(hr == S_OK && Narrow(pName) == stream.name,
                      "stream " + std::to_string(stream.index) + " is named in UTF-8", Narrow(pName));
        if (stream.index == 2 && pmt) {
            // The size is tested before the format block is read as a SUBTITLEINFO; if the test
            // fails, the && below skips the read and the check fails.
            const bool bBlock = pmt->formattype == FORMAT_SubtitleInfo && pmt->cbFormat >= sizeof(SUBTITLEINFO);
            checks.Expect(bBlock && Narrow(reinterpret_cast<const SUBTITLEINFO*>(pmt->pbFormat)->TrackName) == francais,
                          "the subtitle's track name is read as UTF-8");
        }
        CoTaskMemFree(pName);
        if (pmt) {
            DeleteMediaType(pmt);
        }
    }
    // The second chapter's title is Latin-1, not UTF-8: its bytes widen.
    const std::string chapters[] = {"Caf\xC3\xA9 cr\xC3\xA8me", "Caf\xC3\xA9 noir"};
    // Markers are numbered from 1, the array from 0: marker 2 is compared with chapters[1]. Its
    // Latin-1 byte E9 widens to U+00E9, which Narrow writes as C3 A9, so the expected text is
    // UTF-8 for both chapters.
    for (LONG m = 1; m <= 2; ++m) {
        BSTR name = nullptr;
        const HRESULT hr = pChapters->GetMarkerName(m, &name);
        checks.Expect(hr == S_OK && Narrow(name) == chapters[m - 1], "chapter " + std::to_string(m) + " name",
                      Narrow(name));
        // A BSTR has an allocator of its own, so CoTaskMemFree would be wrong here. Null is
        // accepted, which covers a failed call.
        SysFreeString(name);
    }
}
