// The numbering of the streams, what IAMStreamSelect tells of each, and the
// choice of the stream that a type's pin carries.
#include "control/stream_select.h"

#include <cstring>

#include "media/language_lookup.h"
#include "media/stream_description.h"
#include "pins/output_pin.h"

namespace {

constexpr DWORD kEnabledFlags = AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE;
constexpr LCID kNoSubtitlesLcid = 0xFFFFFFFF;
const OLECHAR kNoSubtitlesName[] = OLESTR("S: No subtitles");

// A task-memory copy of a constant wide string; null without memory.
LPWSTR CopyToTaskMem(const OLECHAR* text, size_t cchWithTerminator)
{
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(cchWithTerminator * sizeof(OLECHAR)));
    if (copy) {
        std::memcpy(copy, text, cchWithTerminator * sizeof(OLECHAR));
    }
    return copy;
}

// Finds the list and the position in it of a stream number; false when the
// number lies outside the numbering.
bool MapStreamNumber(const CContainerView& view, LONG lIndex, int* pType, size_t* pPos)
{
    if (lIndex < 0) {
        return false;
    }
    size_t k = size_t(lIndex);
    for (int type = 0; type < kStreamTypeCount; ++type) {
        const size_t cEntries = view.Streams(type).Size();
        if (k < cEntries) {
            *pType = type;
            *pPos = k;
            return true;
        }
        k -= cEntries;
    }
    return false;
}

} // namespace

HRESULT CStreamSelection::Count(DWORD* pcStreams) const
{
    if (!pcStreams) {
        return E_POINTER;
    }
    size_t total = 0;
    for (int type = 0; type < kStreamTypeCount; ++type) {
        total += m_pView->Streams(type).Size();
    }
    *pcStreams = DWORD(total);
    return S_OK;
}

HRESULT CStreamSelection::Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                               WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk) const
{
    int type = 0;
    size_t pos = 0;
    if (!MapStreamNumber(*m_pView, lIndex, &type, &pos)) {
        return S_FALSE;
    }
    const StreamEntry& entry = m_pView->Streams(type).At(pos);
    const bool bNoSubtitles = entry.streamIndex == kNoSubtitlesIndex;

    // The name is allocated first, so that its failure leaves nothing else
    // allocated for this call.
    LPWSTR pszName = nullptr;
    bool bHasLanguage = false;
    LCID lcid = 0;
    if (bNoSubtitles) {
        lcid = kNoSubtitlesLcid;
        bHasLanguage = true;
        if (ppszName) {
            pszName = CopyToTaskMem(kNoSubtitlesName, sizeof kNoSubtitlesName / sizeof kNoSubtitlesName[0]);
            if (!pszName) {
                *ppszName = nullptr;
                if (ppmt) {
                    *ppmt = nullptr;
                }
                return E_OUTOFMEMORY;
            }
        }
    } else {
        // The demux thread may read (or reopen) the container meanwhile.
        CAutoLock lock(m_pView->SourceLock());
        const AVFormatContext* fc = m_pView->FormatContext();
        if (!fc || entry.streamIndex < 0 || unsigned(entry.streamIndex) >= fc->nb_streams) {
            return E_UNEXPECTED; // the lists do not describe an open container
        }
        const AVStream* s = fc->streams[entry.streamIndex];
        // "und" is no language, as Matroska already reads it.
        if (const char* language = StreamLanguage(s->metadata)) {
            bHasLanguage = true;
            lcid = LanguageLcidFromCode(language);
        }
        if (ppszName) {
            const HRESULT hr = GetStreamDescription(s, &pszName);
            if (FAILED(hr)) {
                *ppszName = nullptr;
                if (ppmt) {
                    *ppmt = nullptr;
                }
                return hr;
            }
        }
    }

    if (ppmt) {
        // Without memory the caller gets no type but still the rest.
        *ppmt = CreateMediaType(&entry.pStreamInfo->mtype);
    }
    if (ppszName) {
        *ppszName = pszName;
    }
    if (pdwFlags) {
        *pdwFlags = m_pHost->PinForStream(entry.streamIndex) ? kEnabledFlags : 0;
    }
    if (plcid && bHasLanguage) {
        *plcid = lcid; // left alone for a stream without a language tag
    }
    if (pdwGroup) {
        *pdwGroup = DWORD(type);
    }
    if (ppObject) {
        *ppObject = nullptr;
    }
    if (ppUnk) {
        *ppUnk = nullptr;
    }
    return S_OK;
}

HRESULT CStreamSelection::Enable(LONG lIndex, DWORD dwFlags)
{
    if (!(dwFlags & AMSTREAMSELECTENABLE_ENABLE)) {
        return E_NOTIMPL; // disabling, or enabling all, is not offered
    }
    int type = 0;
    size_t pos = 0;
    if (!MapStreamNumber(*m_pView, lIndex, &type, &pos)) {
        return S_FALSE;
    }
    const StreamEntry& selected = m_pView->Streams(type).At(pos);
    for (const StreamEntry& entry : m_pView->Streams(type)) {
        if (m_pHost->PinForStream(entry.streamIndex)) {
            const HRESULT hr = SwitchStream(entry.streamIndex, selected.streamIndex, selected.pStreamInfo->OfferedTypes());
            return FAILED(hr) ? hr : S_OK;
        }
    }
    return S_FALSE; // no pin carries a stream of this group
}
