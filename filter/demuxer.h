// The demuxer core: one container opened with libavformat (from a file name
// or through a caller's own I/O), its stream lists and program choice, the
// reading and timing of its packets, seeking to key frames and back to the
// start, and the seek index. It knows nothing of COM: the filters that offer
// it as DirectShow pins tell it which streams their pins carry and read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "control/container_view.h"
#include "filter/key_frame_index.h"
#include "filter/second_io.h"
#include "filter/source_interrupt.h"
#include "filter/url_scheme.h"
#include "platform/base/critsec.h"
#include "platform/common/wide_string.h"
#include "platform/dshow.h"

extern "C" {
#include <libavformat/avformat.h>
}

class CPacketPool;
struct Packet;

// How many packets of the first read after an open a return to the start
// must give back the same.
constexpr size_t kHeadMarks = 16;
// The key frames of streams without times that a file keeps for seeking
// (a day of one key frame a second).
constexpr size_t kMaxTimelessKeys = 86400;
// What the read table says of a stream that no pin reads.
constexpr int kStreamNotRead = -1;

class CDemuxer final : public CContainerView {
public:
    // Packets come from pPool, which outlives the core.
    explicit CDemuxer(CPacketPool* pPool);
    ~CDemuxer();
    CDemuxer(const CDemuxer&) = delete;
    CDemuxer& operator=(const CDemuxer&) = delete;

    // Opening: a local file by name (the file protocol only), a network URL
    // by its scheme (the protocols of its row in url_scheme.h), or the bytes
    // of pb, the caller's own I/O, which the core reads and seeks but never
    // frees (it must outlive Close); a return to the start that needs a
    // fresh open seeks pb to 0 and opens it again. pSecond (may be null,
    // else it outlives Close) gives the seek index its own reads of the same
    // bytes; without it the key frames of custom I/O are the library's index
    // alone (a Matroska file's cues once the library has sought, FLV's
    // decoding times). E_FAIL when the library cannot read the container,
    // E_OUTOFMEMORY without memory; a URL may also fail as UrlFailure
    // says (cannot connect, timed out, aborted); nothing stays open then.
    HRESULT OpenFile(const WCHAR* pszFileName);
    HRESULT OpenCustomIO(AVIOContext* pb, CSecondReader* pSecond = nullptr);
    void Close();
    bool IsOpen() const;
    // The name opened by OpenFile, as given; empty otherwise.
    const WString& FileName() const { return m_fileName; }
    // Whether the source open is a network URL; set by the open, cleared by
    // Close.
    bool IsNetwork() const { return m_pUrlScheme != nullptr; }
    // A network source without a duration (a live TS over UDP, a live HLS
    // playlist): it plays from where it is and never seeks.
    bool IsLive() const { return m_bLive; }
    // Ends the library's blocked calls on a network source (see
    // CSourceInterrupt for who may call what).
    CSourceInterrupt& Interrupt() { return m_interrupt; }

    // What the open found; unchanged until Close.
    const CStreamList& Streams(int type) const override { return m_streams[type]; }
    // The entry of each list that its pin carries after the open.
    std::array<size_t, kStreamTypeCount> StartEntries() const;
    int Program() const { return m_program; }
    bool IsMatroska() const { return m_bMatroska; }
    bool IsAVI() const { return m_bAVI; }
    // The container's duration in 100 ns units; 0 when it tells none.
    REFERENCE_TIME ContainerDuration() const { return m_rtContainerDuration; }
    // Set once no way of positioning this file worked (or it cannot go back).
    bool CannotSeek() const { return m_bCannotSeek; }

    // The container's live data (index, chapters, stream parameters, tags),
    // which reading may reallocate: read it only under SourceLock.
    CCritSec* SourceLock() const override { return &m_csSource; }
    AVFormatContext* FormatContext() const override { return m_avFormat; }
    // What a stream's packets fit (under SourceLock or not: it takes it).
    LONG SampleBufferSize(int streamIndex) const;
    // Time conversion between a stream's time base and the filter's time line
    // (0 at the container's start); callers hold SourceLock.
    REFERENCE_TIME ConvertTimestampToRT(int64_t t, int num, int den, bool bSubtractStart) const override;
    // Rounded to the nearest unit, or down (a seek target never after rt).
    int64_t ConvertRTToTimestamp(REFERENCE_TIME rt, int num, int den, bool bRoundDown) const override;

    // The stream that each type's pin carries (kNoSubtitlesIndex for the
    // no-subtitles entry); the library skips the others in the container.
    void SetCarriedStream(int type, int streamIndex);
    void ClearCarriedStreams();
    bool IsCarried(int streamIndex) const;
    // The stream that seeks and the key-frame list go by: the video pin's,
    // else the first pin's; kNoSubtitlesIndex without one.
    int SeekStream() const;

    // The key frames of the seek stream on the filter's time line, in time
    // order, and the stream's frame count (0 when unknown). E_UNEXPECTED
    // without a file or a stream to seek on.
    HRESULT SeekStreamKeyFrameTimes(std::vector<REFERENCE_TIME>* pTimes, int64_t* pcFrames);

    // The demux thread's part. Begin before the first read, End after the last.
    bool BeginReading();
    void EndReading();
    unsigned StreamCount() const;
    // The type of the pin that reads each stream in the segment that starts
    // (kStreamNotRead for none); a stream may stop being read within it.
    void SetReadStreams(const std::vector<int>& types);
    void StopReadingStream(int streamIndex);
    // The next packet for the pins, timed on the filter's time line: S_OK with
    // *pp, S_FALSE when there is none this time (dropped, or try again), a
    // failure at the end of the file or on a read error. What a seek held
    // comes first. A packet of a stream without times or durations starts
    // at rtFallback (the position reading has got to).
    HRESULT NextPacket(Packet** pp, REFERENCE_TIME rtFallback);
    // Positions the container for a segment that starts at rt (file time);
    // the key frame that playback starts from in *pKeyFrame (rt when none is
    // known). Fails when nothing could position the container.
    HRESULT Seek(REFERENCE_TIME rt, REFERENCE_TIME rtFallback, REFERENCE_TIME* pKeyFrame);
    // The library's result that ended the reading since the last Seek
    // (AVERROR_EOF at the end of the file, another AVERROR on a failure of
    // the bytes' source); 0 while reading goes on.
    int ReadEndResult() const { return m_readEndResult; }

private:
    // Opening (demuxer_open.cpp). The container opened without reading its
    // streams; a second open, for what the first cannot tell without
    // repositioning, hands its I/O an interrupt callback.
    HRESULT Open();
    HRESULT OpenContainer(AVFormatContext** ppContext, const AVIOInterruptCB* pInterrupt) const;
    // The library's open of the container: by name, or through pb.
    HRESULT OpenInput(AVFormatContext** ppContext, const AVIOInterruptCB* pInterrupt, AVIOContext* pb) const;
    HRESULT OpenFormatContext(AVFormatContext** ppContext) const;
    // What a failed open of the library says to the caller.
    HRESULT OpenFailure(int libraryResult) const;
    bool ReopenSource();
    void AddStream(int streamIndex);
    void ChooseProgramAndAddStreams();
    void UpdateStreamDiscard();

    // Reading (demuxer_read.cpp). One packet read from the container (or
    // from those a seek read ahead) and timed; the decoding time is the dts
    // on the file's time line (the start without one), worked out only when
    // pDecodeTime is given.
    HRESULT ReadPacket(Packet** pp, REFERENCE_TIME* pDecodeTime);
    // The library's next packet into m_pkt: from those a seek read ahead
    // first, else av_read_frame; the library's result.
    int ReadLibraryPacket();
    // Time 0 of the filter in the container's time line (ExactStartOffset).
    REFERENCE_TIME StartOffset() const;
    bool IsRead(int streamIndex) const;

    // Seeking (key_frame_seek.cpp). The video key frame at or before rt:
    // seeks back in steps until the read from a landing meets it, holding
    // from it what the pins get first.
    HRESULT DemuxSeek(REFERENCE_TIME rt, REFERENCE_TIME* pKeyFrame);
    HRESULT SeekToKeyFrame(int k, REFERENCE_TIME rt, REFERENCE_TIME* pKeyFrame);
    // One look from where the container is: S_OK with the key frame and the
    // packets from it held; S_FALSE when the landing lies after what is needed.
    // The look reads at most *pcReadsLeft packets and counts them off.
    HRESULT ScanForKeyFrame(int k, REFERENCE_TIME rt, bool bAtStart, size_t* pcReadsLeft, REFERENCE_TIME* pKeyFrame);
    // The library's seek on stream k to the timestamp at or before rt, the
    // landing at or before it; the library's result.
    int LibrarySeek(int k, REFERENCE_TIME rt, int64_t minTs);
    // Back to the head of the file, so that the reads give what the first
    // read after the open gave.
    HRESULT SeekToStart();
    // One way back to the first packet read; the library's result.
    enum class StartMethod { kUnknown, kTimeSeek, kByteSeek, kReopen };
    int SeekToFirstPacket(StartMethod method);
    bool HeadMatches();
    // The key frames of streams timed by their durations, as the reads met
    // them: where the library cannot seek such a stream, a byte seek to one
    // of them starts the read there instead of at the start of the file.
    void NoteTimelessKeyFrame(int stream, REFERENCE_TIME rtStart, int64_t pos);
    bool SeekToTimelessKeyFrame(int k, REFERENCE_TIME rt);
    void DropHeld();
    void DropReplay();

    // Key frames (demuxer_key_frames.cpp): the seek stream's, in time order,
    // with their times in its time base as its samples are timed where the
    // file tells; the cues of a Matroska file, read once.
    HRESULT SeekStreamKeyFrames(KeyFrameList* pList, int* pStream);
    KeyFrameList CueKeyFrames(int streamIndex);
    bool OpenSide(AVFormatContext** pp, const AVIOInterruptCB* pInterrupt, AVIOContext* pSecond) const;

    CPacketPool* const m_pPool;
    // Held by the demux thread while it reads or repositions the container,
    // and by graph threads that read the container's live data (index,
    // chapters, stream parameters, tags), which reading may reallocate. Taken
    // after the filter lock; the pins' lock (m_csPins of the filter) may be
    // taken after it, nothing else.
    mutable CCritSec m_csSource;
    // Written by the opening and closing (under the filter lock and
    // m_csSource), read by any thread while the container stays open.
    AVFormatContext* m_avFormat = nullptr;
    WString m_fileName;
    // The row of a network URL's scheme, null for a local file or custom I/O.
    const CUrlScheme* m_pUrlScheme = nullptr;
    bool m_bLive = false;
    // The callback of every context opened by name (not of custom I/O,
    // which the library does not ask).
    mutable CSourceInterrupt m_interrupt;
    AVIOContext* m_pCustomIO = nullptr;
    CSecondReader* m_pSecondReader = nullptr;
    CStreamList m_streams[kStreamTypeCount];
    int m_program = 0;
    bool m_bMatroska = false;
    bool m_bAVI = false;
    REFERENCE_TIME m_rtContainerDuration = 0;
    std::atomic<bool> m_bCannotSeek{false};
    // The stream each type's pin carries, or kNoCarried; under m_csSource.
    static constexpr int kNoCarried = INT32_MIN;
    std::array<int, kStreamTypeCount> m_carried{kNoCarried, kNoCarried, kNoCarried};

    // The start offset and the container start time it was worked out for;
    // under m_csSource.
    mutable REFERENCE_TIME m_rtStartOffset = 0;
    mutable int64_t m_startOffsetFor = AV_NOPTS_VALUE;
    // The key frames of each stream that a Matroska file's cues list, and
    // whether they have been read; under m_csSource.
    std::vector<KeyFrameList> m_cueKeyFrames;
    bool m_bCuesRead = false;

    // The demux thread's own (and m_csSource's while it reads) from here on.
    // The packet record, and whether it has read since the open.
    AVPacket* m_pkt = nullptr;
    bool m_bReadSinceOpen = false;
    // The pin type reading each stream in this segment, or kStreamNotRead.
    std::vector<int> m_readTypes;
    int m_readEndResult = 0;
    // A live source's segment after the first is timed from its first
    // packet: whether that is still to come, and the shift of the times.
    bool m_bLiveRebase = false;
    REFERENCE_TIME m_rtLiveShift = 0;
    // The fallback start of packets without times during the call under way.
    REFERENCE_TIME m_rtFallback = 0;
    // What the first read after the open gave, packet by packet (up to
    // kHeadMarks): a return to the start must give the same.
    struct CPacketMark {
        int stream;
        int64_t pts;
        int64_t dts;
        int64_t duration;
        int size;
        int flags;
        static CPacketMark Of(const AVPacket* pkt)
        {
            return {pkt->stream_index, pkt->pts, pkt->dts, pkt->duration, pkt->size, pkt->flags};
        }
        bool operator==(const CPacketMark& o) const
        {
            return stream == o.stream && pts == o.pts && dts == o.dts && duration == o.duration &&
                   size == o.size && flags == o.flags;
        }
    };
    std::vector<CPacketMark> m_headMarks;
    bool m_bMarkingHead = false;
    // How the container goes back to its start in this file, once found.
    StartMethod m_startMethod = StartMethod::kUnknown;
    // The library's packets that a seek read ahead, to be read again; the
    // packets that a seek found and the pins get first; the next start of
    // each stream whose packets carry no time (the running sum of the
    // durations).
    std::deque<AVPacket*> m_replay;
    std::deque<Packet*> m_held;
    std::vector<REFERENCE_TIME> m_rtNextStart;
    struct CTimelessKey {
        int stream;
        REFERENCE_TIME rtStart;
        int64_t pos;
    };
    // In the order of their times, at most kMaxTimelessKeys; under m_csSource.
    std::vector<CTimelessKey> m_timelessKeys;
};
