// The filter object and its pins as the graph sees them: the interfaces they
// answer, pin lookup, offered media types, the state changes that start the
// threads, and the last release while the threads run.
#include <gtest/gtest.h>

#include <vector>

#include "filter/demuxer.h"
#include "pins/packet_pool.h"
#include "platform/linux/test_hooks.h"
#include "playback_graph.h"

namespace {

// The reference count of a COM object (the caller's references included).
template <class T>
ULONG RefCount(T* pObject)
{
    pObject->AddRef();
    return pObject->Release();
}

// ---- interfaces ----------------------------------------------------------------

TEST_F(PlaybackTest, FilterAnswersItsInterfaceTable)
{
    m_pSource = NewSplitter();
    ASSERT_TRUE(m_pSource);
    IBaseFilter* pBase = m_pSource.Get();
    CInterfacePtr<IUnknown> pIdentity;
    ASSERT_EQ(pBase->QueryInterface(IID_IUnknown, pIdentity.ReceiveVoid()), S_OK);

    // The IMediaFilter and IPersist bases are the IBaseFilter interface itself.
    for (const IID* iid : {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist}) {
        CInterfacePtr<IUnknown> p;
        EXPECT_EQ(pBase->QueryInterface(*iid, p.ReceiveVoid()), S_OK);
        EXPECT_EQ(static_cast<void*>(p.Get()), static_cast<void*>(pBase));
    }
    // Every interface leads back to one identity.
    for (const IID* iid : {&IID_IFileSourceFilter, &IID_IMediaSeeking, &IID_IAMStreamSelect, &IID_IAMExtendedSeeking,
                           &IID_IKeyFrameInfo, &IID_IAMovieSetup}) {
        CInterfacePtr<IUnknown> p;
        ASSERT_EQ(pBase->QueryInterface(*iid, p.ReceiveVoid()), S_OK);
        ASSERT_TRUE(p);
        CInterfacePtr<IUnknown> pBack;
        EXPECT_EQ(p->QueryInterface(IID_IUnknown, pBack.ReceiveVoid()), S_OK);
        EXPECT_EQ(pBack.Get(), pIdentity.Get());
    }
    // IAMExtendedSeeking derives from IDispatch, which the filter does not answer.
    for (const IID* iid : {&IID_IDispatch, &IID_IPin, &IID_IMemInputPin}) {
        void* p = this;
        EXPECT_EQ(pBase->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(pBase->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
}

TEST_F(PlaybackTest, PinsAnswerThePinInterfacesAndSeekTheFilter)
{
    Load("h264_aac.mkv");
    CInterfacePtr<IMediaSeeking> pFilterSeeking;
    ASSERT_EQ(m_pSource->QueryInterface(IID_IMediaSeeking, pFilterSeeking.ReceiveVoid()), S_OK);
    for (size_t i = 0; i < PinCount(); ++i) {
        IPin* pin = Pin(i);
        CInterfacePtr<IMediaSeeking> pSeeking;
        EXPECT_EQ(pin->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid()), S_OK);
        // The pin's own, answering as the filter's; its IUnknown is the pin's.
        ASSERT_TRUE(pSeeking);
        LONGLONG duration = 0, filterDuration = -1;
        EXPECT_EQ(pSeeking->GetDuration(&duration), S_OK);
        EXPECT_EQ(pFilterSeeking->GetDuration(&filterDuration), S_OK);
        EXPECT_EQ(duration, filterDuration);
        CInterfacePtr<IPin> pBack;
        EXPECT_EQ(pSeeking->QueryInterface(IID_IPin, pBack.ReceiveVoid()), S_OK);
        EXPECT_EQ(pBack.Get(), pin);
        for (const IID* iid : {&IID_IPin, &IID_IQualityControl, &IID_IUnknown}) {
            CInterfacePtr<IUnknown> p;
            EXPECT_EQ(pin->QueryInterface(*iid, p.ReceiveVoid()), S_OK);
        }
        void* p = this;
        EXPECT_EQ(pin->QueryInterface(IID_IBaseFilter, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(pin->QueryInterface(IID_IMediaSeeking, nullptr), E_POINTER);
    }
}

// ---- pins ------------------------------------------------------------------------

TEST_F(PlaybackTest, NewFilterHasNoPins)
{
    m_pSource = NewSplitter();
    ASSERT_TRUE(m_pSource);
    EXPECT_EQ(Splitter()->GetPinCount(), 0);
    EXPECT_EQ(Splitter()->GetPin(0), nullptr);
    CInterfacePtr<IEnumPins> pEnum;
    ASSERT_EQ(m_pSource->EnumPins(pEnum.Receive()), S_OK);
    IPin* pPin = nullptr;
    EXPECT_EQ(pEnum->Next(1, &pPin, nullptr), S_FALSE);
    EXPECT_EQ(pPin, nullptr);
}

TEST_F(PlaybackTest, PinLookupIsExactAndBounded)
{
    Load("multi.mkv");
    ASSERT_EQ(Splitter()->GetPinCount(), 3);
    EXPECT_EQ(Splitter()->GetPin(-1), nullptr);
    EXPECT_EQ(Splitter()->GetPin(3), nullptr);

    CInterfacePtr<IPin> pAudio;
    ASSERT_EQ(m_pSource->FindPin(OLESTR("Audio"), pAudio.Receive()), S_OK);
    EXPECT_EQ(pAudio.Get(), static_cast<IPin*>(Splitter()->GetPin(1)));
    IPin* pPin = Pin(0);
    EXPECT_EQ(m_pSource->FindPin(OLESTR("audio"), &pPin), VFW_E_NOT_FOUND);
    EXPECT_EQ(pPin, nullptr);
}

TEST_F(PlaybackTest, PinOffersExactlyItsStreamsType)
{
    Load("h264_aac.mkv");
    CORVAOutputPin* pin = Pin(0);
    CMediaType offered;
    EXPECT_EQ(pin->GetMediaType(-1, &offered), E_INVALIDARG);
    EXPECT_EQ(pin->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
    ASSERT_EQ(pin->GetMediaType(0, &offered), S_OK);
    ASSERT_EQ(offered, Splitter()->Streams(kStreamVideo).At(0).pStreamInfo->mtype);
    ASSERT_GT(offered.FormatLength(), 0u);
    EXPECT_EQ(pin->CheckMediaType(&offered), S_OK);

    struct {
        const char* m_pWhat;
        void (*m_change)(CMediaType*);
        HRESULT m_hr;
    } const cases[] = {
        {"another format byte", [](CMediaType* mt) { mt->Format()[mt->FormatLength() - 1] ^= 0xFF; }, E_INVALIDARG},
        {"a shorter format block",
         [](CMediaType* mt) {
             const std::vector<BYTE> bytes(mt->Format(), mt->Format() + mt->FormatLength() - 1);
             mt->SetFormat(bytes.data(), ULONG(bytes.size()));
         },
         E_INVALIDARG},
        {"another subtype", [](CMediaType* mt) { mt->SetSubtype(&MEDIASUBTYPE_H264); }, E_INVALIDARG},
        // Sample size and the sample flags are not part of the match.
        {"another sample size", [](CMediaType* mt) { mt->SetSampleSize(12345); }, S_OK},
    };
    for (const auto& test : cases) {
        CMediaType changed(offered);
        test.m_change(&changed);
        EXPECT_EQ(pin->CheckMediaType(&changed), test.m_hr) << test.m_pWhat;
    }
    EXPECT_EQ(pin->CheckMediaType(nullptr), E_POINTER);
}

// ---- state changes -----------------------------------------------------------------

// A stopped filter has no delivery threads to end a flush, so its Stop sends
// downstream no flush at all: a sink left flushing would turn the next play
// away once the buffers are big enough not to be grown (and flushed) again.
TEST_F(PlaybackTest, StopOnAStoppedFilterStartsNothingAndLeavesTheNextPlayWhole)
{
    Load("h264_aac.mkv");
    RenderPins();
    RunToCompletion();
    ASSERT_EQ(m_pGraph->Stop(), S_OK);
    for (const auto& entry : m_sinks) {
        entry.second->Record().Clear();
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m_pSource->Stop(), S_OK);
    }
    ExpectStoppedAndSilent();
    RunToCompletion();
    ExpectOnePlay();
}

// A second Load, which once deleted the pins a graph was connected through,
// is refused: the same pins stay connected to the same sinks and play.
TEST_F(PlaybackTest, SecondLoadKeepsThePinsAndTheirConnections)
{
    Load("h264_aac.mkv");
    RenderPins();
    std::vector<IPin*> peers;
    for (const auto& entry : m_sinks) {
        peers.push_back(entry.first->ConnectedPin());
    }
    EXPECT_EQ(LoadFixture(m_pSource.Get(), "multi.mkv"), E_FAIL);
    ASSERT_EQ(PinCount(), m_sinks.size());
    for (size_t i = 0; i < m_sinks.size(); ++i) {
        EXPECT_EQ(Pin(i), m_sinks[i].first);
        EXPECT_EQ(Pin(i)->ConnectedPin(), peers[i]);
    }
    RunToCompletion();
    ExpectOnePlay();
}

// A filter without a file has nothing to read: it pauses, runs and stops
// without a demux thread (which once started and read a container that was
// not there).
TEST_F(PlaybackTest, FilterWithoutAFileChangesStateWithoutADemuxThread)
{
    CInterfacePtr<IBaseFilter> pFilter = NewSplitter();
    ASSERT_TRUE(pFilter);
    EXPECT_EQ(pFilter->Pause(), S_OK);
    EXPECT_FALSE(AsSplitter(pFilter.Get())->ThreadExists());
    EXPECT_EQ(pFilter->Run(0), S_OK);
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(pFilter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(pFilter->Stop(), S_OK);
    EXPECT_EQ(pFilter->Run(0), S_OK);
    EXPECT_FALSE(AsSplitter(pFilter.Get())->ThreadExists());
    EXPECT_EQ(pFilter->Stop(), S_OK);
    // Should the demux thread ever read without a file, reading ends there.
    // The core's read and seek, as the demux thread makes them, without a file.
    CPacketPool pool;
    CDemuxer demuxer(&pool);
    ASSERT_TRUE(demuxer.BeginReading());
    Packet* p = nullptr;
    EXPECT_TRUE(FAILED(demuxer.NextPacket(&p, 0)));
    EXPECT_EQ(p, nullptr);
    REFERENCE_TIME rtKeyFrame = 0;
    EXPECT_EQ(demuxer.Seek(10000000, 0, &rtKeyFrame), S_OK);
    demuxer.EndReading();
}

// Pause from stopped starts a delivery thread per connected pin and then the
// demux thread. Whichever of them cannot be created, Pause (and Run through
// it) returns the failure, the filter stays stopped with no thread left and
// nothing delivered, and the next start plays the file whole.
TEST_F(PlaybackTest, PauseThatCannotStartAThreadFailsAndStaysStopped)
{
    Load("h264_aac.mkv");
    RenderPins();
    const ULONG cThreads = ULONG(PinCount()) + 1;
    for (ULONG n = 1; n <= cThreads; ++n) {
        for (bool bRun : {false, true}) {
            SCOPED_TRACE("thread " + std::to_string(n) + (bRun ? ", Run" : ", Pause"));
            OrvaTestFailThreadCreation(n);
            EXPECT_EQ(bRun ? m_pSource->Run(0) : m_pSource->Pause(), E_OUTOFMEMORY);
            OrvaTestFailThreadCreation(0);
            ExpectStoppedAndSilent();
        }
    }
    RunToCompletion();
    ExpectOnePlay();
}

// A pin whose construction fails (here: an event it needs cannot be made)
// is not used: Load fails with the pin's code, leaves no file, no pin and no
// object behind, and the filter takes the next Load.
TEST_F(PlaybackTest, PinThatCannotBeConstructedFailsTheLoad)
{
    const LONG cObjects = CBaseObject::ObjectsActive();
    // Three events for each of the two pins.
    for (ULONG n = 1; n <= 6; ++n) {
        SCOPED_TRACE("event " + std::to_string(n));
        CInterfacePtr<IBaseFilter> pFilter = NewSplitter();
        ASSERT_TRUE(pFilter);
        OrvaTestFailEventCreation(n);
        EXPECT_EQ(LoadFixture(pFilter.Get(), "h264_aac.mkv"), E_OUTOFMEMORY);
        OrvaTestFailEventCreation(0);
        CORVASplitter* pSplitter = AsSplitter(pFilter.Get());
        EXPECT_EQ(pSplitter->GetPinCount(), 0);
        EXPECT_EQ(pSplitter->FormatContext(), nullptr);
        for (int t = 0; t < kStreamTypeCount; ++t) {
            EXPECT_TRUE(pSplitter->Streams(t).Empty());
        }
        LPOLESTR pName = reinterpret_cast<LPOLESTR>(&pName);
        EXPECT_EQ(pSplitter->GetCurFile(&pName, nullptr), S_OK);
        EXPECT_EQ(pName, nullptr);
        EXPECT_EQ(CBaseObject::ObjectsActive(), cObjects + 1); // the filter alone

        EXPECT_EQ(LoadFixture(pFilter.Get(), "h264_aac.mkv"), S_OK);
        EXPECT_EQ(pSplitter->GetPinCount(), 2);
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), cObjects);
}

enum class Step { kPause, kRun };

struct CStateCase {
    const char* m_pName;
    std::vector<Step> m_steps;
};

void PrintTo(const CStateCase& test, std::ostream* os)
{
    *os << test.m_pName;
}

class StateChanges : public PlaybackTest, public ::testing::WithParamInterface<CStateCase> {
};

// Only leaving the stopped state starts the demux thread: one new segment
// and one play of the file, however the graph gets to paused or running.
TEST_P(StateChanges, OnlyTheFirstStepOutOfStoppedStartsAPlay)
{
    Load("h264_aac.mkv");
    RenderPins();
    for (const Step step : GetParam().m_steps) {
        ASSERT_EQ(step == Step::kPause ? m_pGraph->Pause() : m_pGraph->Run(), S_OK);
        EXPECT_TRUE(Splitter()->ThreadExists());
    }
    LONG lEvCode = 0;
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);
    ExpectOnePlay();
    for (const auto& entry : m_sinks) {
        EXPECT_EQ(CountEvents(entry.second->Events(), SinkEventKind::kNewSegment), 1u);
    }
    EXPECT_EQ(m_pGraph->Stop(), S_OK);
    EXPECT_FALSE(Splitter()->ThreadExists());
    for (size_t i = 0; i < PinCount(); ++i) {
        EXPECT_FALSE(Pin(i)->ThreadExists());
    }
}

INSTANTIATE_TEST_SUITE_P(Playback, StateChanges,
                         ::testing::Values(CStateCase{"PausePause", {Step::kPause, Step::kPause}},
                                           CStateCase{"Run", {Step::kRun}},
                                           CStateCase{"RunPause", {Step::kRun, Step::kPause}},
                                           CStateCase{"PauseRunPauseRun",
                                                      {Step::kPause, Step::kRun, Step::kPause, Step::kRun}}),
                         [](const auto& info) { return std::string(info.param.m_pName); });

// ---- the last release --------------------------------------------------------------

class LastRelease : public PlaybackTest, public ::testing::WithParamInterface<bool> {
};

// Released while paused or running, with every delivery thread stalled on
// samples that its sink holds: the threads end and the pins let go of the
// sinks.
TEST_P(LastRelease, EndsTheThreadsOfAPausedOrRunningFilter)
{
    const bool bRunning = GetParam();
    m_pSource = NewSplitter();
    ASSERT_TRUE(m_pSource);
    ASSERT_EQ(LoadFixture(m_pSource.Get(), "h264_aac.mkv"), S_OK);
    std::vector<CInterfacePtr<CRecordingSink>> sinks;
    for (size_t i = 0; i < PinCount(); ++i) {
        sinks.emplace_back(new CRecordingSink);
        sinks.back()->SetHoldSamples(true);
        ASSERT_EQ(Pin(i)->Connect(sinks.back()->InputPin(), nullptr), S_OK);
        ASSERT_EQ(sinks.back()->Pause(), S_OK);
    }
    ASSERT_EQ(m_pSource->Pause(), S_OK);
    if (bRunning) {
        ASSERT_EQ(m_pSource->Run(0), S_OK);
    }
    for (const auto& pSink : sinks) {
        ASSERT_TRUE(pSink->WaitForSamples(1, kWaitMs));
    }
    // As a graph does before it lets go: the renderers stop and drop their
    // side of the connections.
    for (const auto& pSink : sinks) {
        ASSERT_EQ(pSink->Stop(), S_OK);
        ASSERT_EQ(pSink->InputPin()->Disconnect(), S_OK);
    }
    ASSERT_EQ(RefCount(m_pSource.Get()), 1u);
    m_pSource.Reset();
    for (const auto& pSink : sinks) {
        EXPECT_EQ(RefCount(pSink.Get()), 1u) << "a deleted pin still holds its sink";
    }
}

INSTANTIATE_TEST_SUITE_P(Playback, LastRelease, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Running" : "Paused"; });

}  // namespace
