#include "media/stream_list.h"

#include <cstring>

namespace {

constexpr char kNoSubtitlesLang[] = "---";

} // namespace

void CStreamList::PushBack(std::unique_ptr<CStreamInfo> info, int streamIndex)
{
    m_entries.push_back(StreamEntry{std::move(info), streamIndex});
}

void CStreamList::PushFront(std::unique_ptr<CStreamInfo> info, int streamIndex)
{
    m_entries.push_front(StreamEntry{std::move(info), streamIndex});
}

std::unique_ptr<CStreamInfo> MakeNoSubtitlesInfo()
{
    auto info = std::make_unique<CStreamInfo>();
    CMediaType& mt = info->mtype;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_Subtitle);
    mt.SetSubtype(&MEDIASUBTYPE_NULL);
    mt.SetFormatType(&FORMAT_SubtitleInfo);
    // If this allocation fails, the entry is still returned, with its types set but no format
    // block.
    if (mt.AllocFormatBuffer(sizeof(SUBTITLEINFO))) {
        std::memset(mt.pbFormat, 0, sizeof(SUBTITLEINFO));
        auto* si = reinterpret_cast<SUBTITLEINFO*>(mt.pbFormat);
        // Copies four bytes, the three dashes and their terminating zero.
        std::memcpy(si->IsoLang, kNoSubtitlesLang, sizeof(kNoSubtitlesLang));
    }
    return info;
}

const WCHAR* GetStreamTypeName(int type)
{
    switch (type) {
    case kStreamVideo:
        return OLESTR("Video");
    case kStreamAudio:
        return OLESTR("Audio");
    case kStreamSubtitle:
        return OLESTR("Subtitle");
    default:
        return OLESTR("Unknown");
    }
}
