// The FilterData blob of a filter-mapper entry: little-endian fields, a header
// (magic, format version, merit, pin count), then per pin its flags, instance
// count, name length, type count, medium count and category flag, followed by
// the name, the types, the mediums and the category.
#include "platform/linux/filtermapper.h"

namespace {

constexpr DWORD kFilterDataMagic = 0x4644524F;  // "ORDF"
// Written as the second field of the header. The decoder accepts this value alone, so blobs of a
// changed layout need another number to be told apart.
constexpr DWORD kFilterDataFormat = 1;
constexpr DWORD kRegistrationVersion1 = 1;
constexpr DWORD kRegistrationVersion2 = 2;
// Far beyond any real filter; they keep a bad count from asking for gigabytes.
constexpr ULONG kMaxPins = 256;
// The limits hold in both directions and are inclusive: 256 types pass, 257 are refused on
// encoding as well as on decoding.
constexpr UINT kMaxTypesPerPin = 256;
constexpr UINT kMaxMediumsPerPin = 256;
// One less than MAX_PIN_NAME leaves room for a terminator in a buffer of that size. The blob
// stores the length and no terminator.
constexpr size_t kMaxPinNameChars = MAX_PIN_NAME - 1;

// Appends each field byte by byte, so the layout depends neither on struct padding nor on the byte
// order of the machine. The caller's vector is held by reference and must outlive the writer.
class CBlobWriter
{
public:
    explicit CBlobWriter(std::vector<BYTE>& blob) : m_blob(blob) {}

    void Word(WORD w)
    {
        m_blob.push_back(static_cast<BYTE>(w));
        m_blob.push_back(static_cast<BYTE>(w >> 8));
    }
    void Dword(DWORD dw)
    {
        // Low word first: 0x4644524F is appended as the bytes 4F 52 44 46.
        Word(static_cast<WORD>(dw));
        Word(static_cast<WORD>(dw >> 16));
    }
    void Guid(const GUID& guid)
    {
        Dword(guid.Data1);
        Word(guid.Data2);
        Word(guid.Data3);
        // Data4 is a byte array and has no byte order to convert. A GUID takes 4 + 2 + 2 + 8 = 16
        // bytes.
        m_blob.insert(m_blob.end(), guid.Data4, guid.Data4 + sizeof(guid.Data4));
    }

private:
    std::vector<BYTE>& m_blob;
};

// The counterpart of CBlobWriter over borrowed bytes. A read past the end returns false; parts of
// the field may have been consumed by then, so the caller has to give up at the first false.
class CBlobReader
{
public:
    CBlobReader(const BYTE* pData, size_t cbData) : m_pData(pData), m_cbData(cbData), m_pos(0) {}

    bool Word(WORD& w)
    {
        // m_pos does not pass m_cbData, so the subtraction cannot wrap. With one byte left, 1 < 2
        // refuses the read.
        if (m_cbData - m_pos < sizeof(WORD))
            return false;
        w = static_cast<WORD>(m_pData[m_pos] | (m_pData[m_pos + 1] << 8));
        m_pos += sizeof(WORD);
        return true;
    }
    bool Dword(DWORD& dw)
    {
        WORD wLow = 0;
        WORD wHigh = 0;
        if (!Word(wLow) || !Word(wHigh))
            return false;
        dw = static_cast<DWORD>(wLow) | (static_cast<DWORD>(wHigh) << 16);
        return true;
    }
    bool Guid(GUID& guid)
    {
        if (!Dword(guid.Data1) || !Word(guid.Data2) || !Word(guid.Data3))
            return false;
        if (m_cbData - m_pos < sizeof(guid.Data4))
            return false;
        std::memcpy(guid.Data4, m_pData + m_pos, sizeof(guid.Data4));
        m_pos += sizeof(guid.Data4);
        return true;
    }
    bool AtEnd() const { return m_pos == m_cbData; }

private:
    const BYTE* m_pData;
    size_t m_cbData;
    size_t m_pos;
};

// Returns a reference, not a copy: to the caller's GUID or to the shared GUID_NULL.
const GUID& GuidOrNull(const CLSID* pGuid)
{
    return pGuid != nullptr ? *pGuid : GUID_NULL;
}

HRESULT ReadTypes(UINT cTypes, const REGPINTYPES* pTypes, CFilterDataPin& pin)
{
    // The limit is tested before the pointer, so 300 types with a null array give E_INVALIDARG and
    // not E_POINTER. A null array is fine when the count is zero.
    if (cTypes > kMaxTypesPerPin)
        return E_INVALIDARG;
    if (cTypes > 0 && pTypes == nullptr)
        return E_POINTER;
    for (UINT i = 0; i < cTypes; i++)
        pin.m_types.push_back({GuidOrNull(pTypes[i].clsMajorType), GuidOrNull(pTypes[i].clsMinorType)});
    return S_OK;
}

HRESULT PinFromVersion1(const REGFILTERPINS& source, CFilterDataPin& pin)
{
    // Version 1 has four separate BOOLs where version 2 has one flag word. A pin with only
    // bRendered and bMany set becomes REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_MANY.
    pin.m_dwFlags = (source.bZero ? REG_PINFLAG_B_ZERO : 0) | (source.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
        (source.bMany ? REG_PINFLAG_B_MANY : 0) | (source.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
    // The instance count and the category get fixed values for a version 1 pin, and its medium
    // list stays empty, so both versions share one blob layout.
    pin.m_cInstances = 0;
    if (source.strName != nullptr)
        pin.m_strName = source.strName;
    if (pin.m_strName.size() > kMaxPinNameChars)
        return E_INVALIDARG;
    pin.m_bHasCategory = false;
    pin.m_clsPinCategory = GUID_NULL;
    return ReadTypes(source.nMediaTypes, source.lpMediaType, pin);
}

HRESULT PinFromVersion2(const REGFILTERPINS2& source, CFilterDataPin& pin)
{
    pin.m_dwFlags = source.dwFlags;
    pin.m_cInstances = source.cInstances;
    // The flag tells a pin without a category from one whose category is GUID_NULL itself.
    pin.m_bHasCategory = source.clsPinCategory != nullptr;
    pin.m_clsPinCategory = GuidOrNull(source.clsPinCategory);
    if (source.nMediums > kMaxMediumsPerPin)
        return E_INVALIDARG;
    if (source.nMediums > 0 && source.lpMedium == nullptr)
        return E_POINTER;
    // With no mediums, a null lpMedium forms an empty range and nothing is copied.
    pin.m_mediums.assign(source.lpMedium, source.lpMedium + source.nMediums);
    return ReadTypes(source.nMediaTypes, source.lpMediaType, pin);
}

HRESULT DataFromRegistration(const REGFILTER2& rf2, CFilterData& data)
{
    if (rf2.dwVersion != kRegistrationVersion1 && rf2.dwVersion != kRegistrationVersion2)
        return E_INVALIDARG;
    const bool bVersion1 = rf2.dwVersion == kRegistrationVersion1;
    // dwVersion selects the pair to read: cPins with rgPins, or cPins2 with rgPins2. The checks
    // below and the loop must stay with the same pair.
    const ULONG cPins = bVersion1 ? rf2.cPins : rf2.cPins2;
    if (cPins > kMaxPins)
        return E_INVALIDARG;
    if (cPins > 0 && (bVersion1 ? rf2.rgPins == nullptr : rf2.rgPins2 == nullptr))
        return E_POINTER;
    data.m_dwMerit = rf2.dwMerit;
    data.m_pins.resize(cPins);
    for (ULONG i = 0; i < cPins; i++) {
        CFilterDataPin& pin = data.m_pins[i];
        const HRESULT hr = bVersion1 ? PinFromVersion1(rf2.rgPins[i], pin) : PinFromVersion2(rf2.rgPins2[i], pin);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT OrvaEncodeFilterData(const REGFILTER2* prf2, std::vector<BYTE>& blob)
{
    if (prf2 == nullptr)
        return E_POINTER;
    CFilterData data;
    // The whole registration is checked and copied before the blob is touched, so on failure the
    // caller's vector keeps its old contents.
    const HRESULT hr = DataFromRegistration(*prf2, data);
    if (FAILED(hr))
        return hr;

    blob.clear();
    CBlobWriter writer(blob);
    // The header takes 4 * 4 = 16 bytes. One pin with one type, no name, no medium and no category
    // adds 24 + 32, which makes a blob of 72 bytes.
    writer.Dword(kFilterDataMagic);
    writer.Dword(kFilterDataFormat);
    writer.Dword(data.m_dwMerit);
    writer.Dword(static_cast<DWORD>(data.m_pins.size()));
    for (const CFilterDataPin& pin : data.m_pins) {
        // The six fixed fields come first because the decoder needs the counts to know how much
        // follows. Any change of order here has to be made in OrvaDecodeFilterData too.
        writer.Dword(pin.m_dwFlags);
        writer.Dword(pin.m_cInstances);
        writer.Dword(static_cast<DWORD>(pin.m_strName.size()));
        writer.Dword(static_cast<DWORD>(pin.m_types.size()));
        writer.Dword(static_cast<DWORD>(pin.m_mediums.size()));
        writer.Dword(pin.m_bHasCategory ? 1 : 0);
        for (WCHAR ch : pin.m_strName)
            writer.Word(static_cast<WORD>(ch));
        for (const CFilterDataType& type : pin.m_types) {
            writer.Guid(type.m_clsMajorType);
            writer.Guid(type.m_clsMinorType);
        }
        for (const REGPINMEDIUM& medium : pin.m_mediums) {
            writer.Guid(medium.clsMedium);
            writer.Dword(medium.dw1);
            writer.Dword(medium.dw2);
        }
        // Without a category the 16 bytes are left out, not written as zeros; the flag above tells
        // the decoder.
        if (pin.m_bHasCategory)
            writer.Guid(pin.m_clsPinCategory);
    }
    return S_OK;
}

HRESULT OrvaDecodeFilterData(const BYTE* pData, DWORD cbData, CFilterData& data)
{
    if (pData == nullptr && cbData != 0)
        return E_POINTER;
    // A null pointer with size zero gets this far and then fails at the first read with
    // E_INVALIDARG.
    CBlobReader reader(pData, cbData);
    DWORD dwMagic = 0;
    DWORD dwFormat = 0;
    DWORD dwMerit = 0;
    DWORD cPins = 0;
    if (!reader.Dword(dwMagic) || !reader.Dword(dwFormat) || !reader.Dword(dwMerit) || !reader.Dword(cPins))
        return E_INVALIDARG;
    // The pin count is tested before the resize below, so a damaged count cannot ask for a huge
    // allocation.
    if (dwMagic != kFilterDataMagic || dwFormat != kFilterDataFormat || cPins > kMaxPins)
        return E_INVALIDARG;

    // Decoding fills a local, which is moved out only at the end; after an error the caller's data
    // is unchanged.
    CFilterData result;
    result.m_dwMerit = dwMerit;
    result.m_pins.resize(cPins);
    for (CFilterDataPin& pin : result.m_pins) {
        DWORD dwInstances = 0;
        DWORD cchName = 0;
        DWORD cTypes = 0;
        DWORD cMediums = 0;
        DWORD dwHasCategory = 0;
        if (!reader.Dword(pin.m_dwFlags) || !reader.Dword(dwInstances) || !reader.Dword(cchName) ||
            !reader.Dword(cTypes) || !reader.Dword(cMediums) || !reader.Dword(dwHasCategory))
            return E_INVALIDARG;
        // Each count is limited before it sizes a vector or drives a loop. A category flag other
        // than 0 or 1 also marks the blob as damaged.
        if (cchName > kMaxPinNameChars || cTypes > kMaxTypesPerPin || cMediums > kMaxMediumsPerPin ||
            dwHasCategory > 1)
            return E_INVALIDARG;
        pin.m_cInstances = dwInstances;
        pin.m_bHasCategory = dwHasCategory != 0;
        pin.m_clsPinCategory = GUID_NULL;
        for (DWORD i = 0; i < cchName; i++) {
            WORD wChar = 0;
            if (!reader.Word(wChar))
                return E_INVALIDARG;
            pin.m_strName.push_back(static_cast<WCHAR>(wChar));
        }
        pin.m_types.resize(cTypes);
        for (CFilterDataType& type : pin.m_types) {
            if (!reader.Guid(type.m_clsMajorType) || !reader.Guid(type.m_clsMinorType))
                return E_INVALIDARG;
        }
        pin.m_mediums.resize(cMediums);
        for (REGPINMEDIUM& medium : pin.m_mediums) {
            if (!reader.Guid(medium.clsMedium) || !reader.Dword(medium.dw1) || !reader.Dword(medium.dw2))
                return E_INVALIDARG;
        }
        if (pin.m_bHasCategory && !reader.Guid(pin.m_clsPinCategory))
            return E_INVALIDARG;
    }
    // Leftover bytes are an error: the 72-byte blob of one pin with one type is refused when a
    // 73rd byte follows.
    if (!reader.AtEnd())
        return E_INVALIDARG;
    data = std::move(result);
    return S_OK;
}
