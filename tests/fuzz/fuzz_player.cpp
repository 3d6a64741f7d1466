#include "tests/fuzz/fuzz_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "media/reference_time.h"
#include "platform/graph/filter_graph.h"
#include "platform/common/interface_ptr.h"
#include "platform/graph/recording_sink.h"

namespace {

// Far more than any file of a fuzzing size takes to play into null sinks.
constexpr LONG kCompletionWaitMs = 5000;
// The first sample (or end of stream) after the first Run.
constexpr DWORD kFirstSampleWaitMs = 1000;
// A sample or an end of stream after a step's seek or switch, so that the new
// segment is under way before the next step.
constexpr DWORD kStepWaitMs = 1000;
// Less than libFuzzer's -timeout in scripts/fuzz.sh (10 s): an input whose
// waits all run out still ends as "did not complete", not as a time-out.
constexpr DWORD kAllWaitsMs = 9000;
static_assert(kFirstSampleWaitMs + kMaxFuzzSteps * kStepWaitMs + DWORD(kCompletionWaitMs) <= kAllWaitsMs,
              "each step waits at most once");

// Switches of one step: each may stop, re-render and restart the graph.
constexpr DWORD kSwitchesPerStep = 4;
// The bit of a switch step's param that makes it switch while paused.
constexpr unsigned kSwitchPausedParamBit = (kMaxFuzzParam + 1) / 2;
// Chapter times are clamped to this many seconds (about 3000 years) before
// they become REFERENCE_TIME, which holds about 29000.
constexpr double kMaxSeekSeconds = 1e11;
constexpr DWORD kEverySeekingCapability =
    AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
    AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration |
    AM_SEEKING_CanPlayBackwards | AM_SEEKING_CanDoSegments | AM_SEEKING_Source;

LONGLONG SecondsToTime(double seconds)
{
    if (!std::isfinite(seconds)) {
        return 0;
    }
    const double clamped = std::max(-kMaxSeekSeconds, std::min(seconds, kMaxSeekSeconds));
    return std::llround(clamped * double(kUnitsPerSecond));
}

CInterfacePtr<CRecordingSink> FirstConnectedSink(CTestGraph* pGraph)
{
    for (CInterfacePtr<CRecordingSink>& pSink : pGraph->GetSinks()) {
        if (pSink->IsInputConnected()) {
            return pSink;
        }
    }
    return CInterfacePtr<CRecordingSink>();
}

// What the first connected sink had taken when the mark was made; a step
// waits until it takes more: a sample, or an end of stream where the segment
// has nothing. A switch may replace the sink: the new one counts from zero.
class CProgressMark
{
public:
    explicit CProgressMark(CTestGraph* pGraph) : m_pGraph(pGraph), m_pSink(FirstConnectedSink(pGraph))
    {
        if (m_pSink) {
            m_counters = m_pSink->Counters();
        }
    }

    // False when the bound passes first, and at once when the graph is
    // stopped (a failed switch leaves it so) or no sink is connected.
    bool WaitForMore(DWORD timeoutMs) const
    {
        const CInterfacePtr<CRecordingSink> pSink = FirstConnectedSink(m_pGraph);
        if (!pSink || m_pGraph->State() == State_Stopped) {
            return false;
        }
        const CSinkCounters before = pSink.Get() == m_pSink.Get() ? m_counters : CSinkCounters{};
        return pSink->Record().WaitUntil(
            [&before](const CSinkCounters& now) {
                return now.m_cSamples > before.m_cSamples || now.m_cEndOfStreams > before.m_cEndOfStreams;
            },
            timeoutMs);
    }

private:
    CTestGraph* m_pGraph;
    CInterfacePtr<CRecordingSink> m_pSink;
    CSinkCounters m_counters{};
};

class CFuzzPlayer
{
public:
    CFuzzPlayer(CTestGraph* pGraph, IBaseFilter* pSource) : m_pGraph(pGraph), m_pSource(pSource)
    {
        pSource->QueryInterface(IID_IAMStreamSelect, m_pSelect.ReceiveVoid());
        pSource->QueryInterface(IID_IAMExtendedSeeking, m_pChapters.ReceiveVoid());
    }

    void Play(const FuzzScript& script);

private:
    bool RenderPins();
    void ReadStreamList();
    void ReadChaptersAndKeyFrames();
    void ReadPositions();
    void RunStep(const FuzzStep& step);
    bool SwitchStreams(unsigned param);
    std::vector<bool> EnabledStreams() const;
    // A seek of the current position only; a step waits for its segment once
    // the seek is taken (a stopped graph has none yet).
    HRESULT Seek(LONGLONG current, DWORD flags);
    void SeekAndWait(LONGLONG current, DWORD flags);
    // param / kMaxFuzzParam of the duration.
    LONGLONG FractionOfDuration(unsigned param) const;
    // One of the times by param, or a fraction of the duration without any.
    LONGLONG PickTime(const std::vector<REFERENCE_TIME>& times, unsigned param) const;

    CTestGraph* m_pGraph;
    IBaseFilter* m_pSource;
    CInterfacePtr<IAMStreamSelect> m_pSelect;
    CInterfacePtr<IAMExtendedSeeking> m_pChapters;
    std::vector<REFERENCE_TIME> m_keyFrames;
    std::vector<REFERENCE_TIME> m_chapters;
    LONGLONG m_duration = 0;
};

bool CFuzzPlayer::RenderPins()
{
    // Sinks only count what they take, as a null renderer would; the sinks
    // that a switch renders anew the same.
    m_pGraph->SetRenderSinkSetup([](CRecordingSink* pSink) { pSink->Record().SetKeepSamples(false); });
    bool bAnyRendered = false;
    CInterfacePtr<IEnumPins> pEnum;
    if (SUCCEEDED(m_pSource->EnumPins(pEnum.Receive()))) {
        IPin* pPin = nullptr;
        while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
            CInterfacePtr<IPin> pin;
            pin.Attach(pPin);
            CInterfacePtr<CRecordingSink> pSink;
            if (SUCCEEDED(m_pGraph->Render(pin.Get())) && SUCCEEDED(m_pGraph->GetSinkForPin(pin.Get(), &pSink))) {
                bAnyRendered = true;
            }
        }
    }
    return bAnyRendered;
}

// The stream list with its names, types and which streams play.
void CFuzzPlayer::ReadStreamList()
{
    DWORD cStreams = 0;
    if (!m_pSelect || FAILED(m_pSelect->Count(&cStreams))) {
        return;
    }
    for (DWORD i = 0; i < cStreams; ++i) {
        AM_MEDIA_TYPE* pmt = nullptr;
        WCHAR* pName = nullptr;
        DWORD flags = 0, group = 0;
        LCID lcid = 0;
        if (SUCCEEDED(m_pSelect->Info(LONG(i), &pmt, &flags, &lcid, &group, &pName, nullptr, nullptr))) {
            CoTaskMemFree(pName);
            if (pmt) {
                DeleteMediaType(pmt);
            }
        }
    }
}

// The chapters and the key frames, whose times the steps seek to.
void CFuzzPlayer::ReadChaptersAndKeyFrames()
{
    LONG cMarkers = 0;
    if (m_pChapters && SUCCEEDED(m_pChapters->get_MarkerCount(&cMarkers))) {
        for (LONG m = 1; m <= cMarkers; ++m) {
            double seconds = 0;
            BSTR name = nullptr;
            if (SUCCEEDED(m_pChapters->GetMarkerTime(m, &seconds))) {
                m_chapters.push_back(SecondsToTime(seconds));
            }
            m_pChapters->GetMarkerName(m, &name);
            SysFreeString(name);
        }
    }
    CInterfacePtr<IKeyFrameInfo> pKeys;
    UINT cKeys = 0;
    if (SUCCEEDED(m_pSource->QueryInterface(IID_IKeyFrameInfo, pKeys.ReceiveVoid())) &&
        SUCCEEDED(pKeys->GetKeyFrameCount(cKeys)) && cKeys > 0) {
        std::vector<REFERENCE_TIME> times(cKeys);
        if (SUCCEEDED(pKeys->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), cKeys))) {
            times.resize(std::min<size_t>(cKeys, times.size()));
            m_keyFrames = std::move(times);
        }
    }
}

// What a player reads as it shows its position bar.
void CFuzzPlayer::ReadPositions()
{
    LONGLONG current = 0, stop = 0, earliest = 0, latest = 0;
    m_pGraph->GetPositions(&current, &stop);
    m_pGraph->GetCurrentPosition(&current);
    m_pGraph->GetStopPosition(&stop);
    m_pGraph->GetAvailable(&earliest, &latest);
    m_pGraph->GetDuration(&m_duration);
    DWORD caps = 0;
    m_pGraph->GetCapabilities(&caps);
    DWORD asked = kEverySeekingCapability;
    m_pGraph->CheckCapabilities(&asked);
    LONG marker = 0;
    if (m_pChapters) {
        m_pChapters->get_CurrentMarker(&marker);
    }
}

LONGLONG CFuzzPlayer::FractionOfDuration(unsigned param) const
{
    return av_rescale(m_duration, int64_t(param), kMaxFuzzParam);
}

LONGLONG CFuzzPlayer::PickTime(const std::vector<REFERENCE_TIME>& times, unsigned param) const
{
    return times.empty() ? FractionOfDuration(param) : times[param % times.size()];
}

HRESULT CFuzzPlayer::Seek(LONGLONG current, DWORD flags)
{
    return m_pGraph->SetPositions(&current, flags, nullptr, AM_SEEKING_NoPositioning);
}

void CFuzzPlayer::SeekAndWait(LONGLONG current, DWORD flags)
{
    const CProgressMark mark(m_pGraph);
    if (SUCCEEDED(Seek(current, flags))) {
        mark.WaitForMore(kStepWaitMs);
    }
}

// Which streams the filter delivers now, by their numbers.
std::vector<bool> CFuzzPlayer::EnabledStreams() const
{
    std::vector<bool> enabled;
    DWORD cStreams = 0;
    if (m_pSelect && SUCCEEDED(m_pSelect->Count(&cStreams))) {
        for (DWORD i = 0; i < cStreams; ++i) {
            DWORD flags = 0;
            enabled.push_back(m_pSelect->Info(LONG(i), nullptr, &flags, nullptr, nullptr, nullptr, nullptr,
                                              nullptr) == S_OK &&
                              (flags & AMSTREAMSELECTINFO_ENABLED));
        }
    }
    return enabled;
}

// Each stream of the list from param on, as a player's menu would select
// them, then the calls the filter refuses: a number past the list, and
// disabling. True when a pin moved to another stream (a selection of the
// stream a pin carries already changes nothing, and delivers nothing new).
bool CFuzzPlayer::SwitchStreams(unsigned param)
{
    DWORD cStreams = 0;
    if (!m_pSelect || FAILED(m_pSelect->Count(&cStreams)) || cStreams == 0) {
        return false;
    }
    const std::vector<bool> before = EnabledStreams();
    for (DWORD k = 0; k < std::min(cStreams, kSwitchesPerStep); ++k) {
        m_pSelect->Enable(LONG((param + k) % cStreams), AMSTREAMSELECTENABLE_ENABLE);
    }
    m_pSelect->Enable(LONG(cStreams), AMSTREAMSELECTENABLE_ENABLE);
    m_pSelect->Enable(0, 0);
    ReadStreamList();
    return EnabledStreams() != before;
}

void CFuzzPlayer::RunStep(const FuzzStep& step)
{
    switch (step.kind) {
    case FuzzStepKind::kSeekToKeyFrameTime:
        SeekAndWait(PickTime(m_keyFrames, step.param), AM_SEEKING_AbsolutePositioning);
        break;
    case FuzzStepKind::kSeekToChapterTime:
        SeekAndWait(PickTime(m_chapters, step.param), AM_SEEKING_AbsolutePositioning);
        break;
    case FuzzStepKind::kSeekWithStop: {
        // The stop halfway from the start to the end.
        LONGLONG start = FractionOfDuration(step.param);
        LONGLONG stop = AddTimes(start, SubtractTimes(m_duration, start) / 2);
        const CProgressMark mark(m_pGraph);
        if (SUCCEEDED(m_pGraph->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                             AM_SEEKING_AbsolutePositioning))) {
            mark.WaitForMore(kStepWaitMs);
        }
        break;
    }
    case FuzzStepKind::kSeekTwiceWhilePaused: {
        // A player seeks to where it is paused again to have the picture
        // delivered again. The repeat is not waited for: the completion at
        // the end waits for its segment as well.
        m_pGraph->Pause();
        const LONGLONG target = FractionOfDuration(step.param);
        SeekAndWait(target, AM_SEEKING_AbsolutePositioning);
        Seek(target, AM_SEEKING_AbsolutePositioning);
        m_pGraph->Run();
        break;
    }
    case FuzzStepKind::kPauseSeekRun:
        // Relative to where the filter is, from half the duration back to
        // half the duration on.
        m_pGraph->Pause();
        SeekAndWait(SubtractTimes(FractionOfDuration(step.param), m_duration / 2), AM_SEEKING_RelativePositioning);
        m_pGraph->Run();
        break;
    case FuzzStepKind::kSwitchStreams: {
        // While running, or while paused for half the params.
        const bool bPaused = (step.param & kSwitchPausedParamBit) != 0;
        if (bPaused) {
            m_pGraph->Pause();
        }
        const CProgressMark mark(m_pGraph);
        if (SwitchStreams(step.param)) {
            mark.WaitForMore(kStepWaitMs);
        }
        if (bPaused) {
            m_pGraph->Run();
        }
        break;
    }
    case FuzzStepKind::kSeekSnappingToKeyFrame:
        SeekAndWait(FractionOfDuration(step.param),
                    AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime);
        break;
    case FuzzStepKind::kStopSeekRun: {
        m_pGraph->Stop();
        Seek(FractionOfDuration(step.param), AM_SEEKING_AbsolutePositioning);
        const CProgressMark mark(m_pGraph);
        if (SUCCEEDED(m_pGraph->Run())) {
            mark.WaitForMore(kStepWaitMs);
        }
        break;
    }
    }
    ReadPositions();
}

void CFuzzPlayer::Play(const FuzzScript& script)
{
    const bool bAnyRendered = RenderPins();
    ReadStreamList();
    ReadChaptersAndKeyFrames();
    ReadPositions();
    if (!bAnyRendered) {
        m_pGraph->Run();
        m_pGraph->Stop();
        return;
    }
    if (script.bSwitchWhileStopped) {
        SwitchStreams(script.switchParam);
        ReadPositions();
    }

    const CProgressMark start(m_pGraph);
    if (FAILED(m_pGraph->Run())) {
        m_pGraph->Stop();
        return;
    }
    start.WaitForMore(kFirstSampleWaitMs);
    ReadPositions();
    for (size_t i = 0; i < script.cSteps; ++i) {
        RunStep(script.steps[i]);
    }
    if (m_pGraph->State() != State_Running && FAILED(m_pGraph->Run())) {
        m_pGraph->Stop();
        return;
    }

    // A seek while running, to the middle (for a file without a duration, to
    // 0, where the filter may be already: a seek all the same).
    LONGLONG target = m_duration / 2;
    m_pGraph->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    LONG code = 0;
    const HRESULT hrComplete = m_pGraph->WaitForCompletion(kCompletionWaitMs, &code);
    if (hrComplete != S_OK) {
        std::fprintf(stderr, "orva-fuzz: the graph did not complete (0x%08X)\n", unsigned(hrComplete));
        std::abort();
    }
    ReadPositions();
    m_pGraph->Stop();
    m_pGraph->Run();
    m_pGraph->Stop();
}

}  // namespace

void PlayLoadedFile(CTestGraph* pGraph, IBaseFilter* pSource, const FuzzScript& script)
{
    CFuzzPlayer player(pGraph, pSource);
    player.Play(script);
}
