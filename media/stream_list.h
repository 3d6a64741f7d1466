// The streams of one type (video, audio or subtitle) of the open file.
#pragma once

#include <deque>
#include <memory>

#include "media/stream_info.h"

// Stream type numbers: they index the three lists and name the pins.
enum StreamType : int {
    kStreamVideo = 0,
    kStreamAudio = 1,
    kStreamSubtitle = 2,
    kStreamTypeCount = 3,
};

// The container stream index of the no-subtitles entry.
constexpr int kNoSubtitlesIndex = -1;

struct StreamEntry {
    std::unique_ptr<CStreamInfo> pStreamInfo;
    int streamIndex;
};

class CStreamList {
public:
    void PushBack(std::unique_ptr<CStreamInfo> info, int streamIndex);
    void PushFront(std::unique_ptr<CStreamInfo> info, int streamIndex);
    size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    const StreamEntry& At(size_t pos) const { return m_entries[pos]; }
    std::deque<StreamEntry>::const_iterator begin() const { return m_entries.begin(); }
    std::deque<StreamEntry>::const_iterator end() const { return m_entries.end(); }
    void Clear() { m_entries.clear(); }

private:
    std::deque<StreamEntry> m_entries;
};

// The entry that heads a subtitle list: choosing it delivers no subtitles.
std::unique_ptr<CStreamInfo> MakeNoSubtitlesInfo();

const WCHAR* GetStreamTypeName(int type);
