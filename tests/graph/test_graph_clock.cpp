// The test graph's clock: off by default, as the traces and the tests
// before it expect; told to, every filter in the graph gets it (those added
// later too, and a filter that leaves gives it up), and the filters run from
// the clock's time, their stream time standing still while paused and
// starting over with a seek.
#include <gtest/gtest.h>

#include "graph_test_support.h"

namespace {

// How long the run goes on before its pause, and the pause: long enough to
// tell from the few clock readings around each call.
constexpr REFERENCE_TIME kSpan = 200000; // 20 ms

// The clock's time now.
REFERENCE_TIME Now(IReferenceClock* pClock)
{
    REFERENCE_TIME now = 0;
    EXPECT_EQ(pClock->GetTime(&now), S_OK);
    return now;
}

// Waits until the clock reaches `until` (it goes on by itself).
void WaitForClock(IReferenceClock* pClock, REFERENCE_TIME until)
{
    while (Now(pClock) < until) {
    }
}

CInterfacePtr<IReferenceClock> ClockOf(IBaseFilter* pFilter)
{
    CInterfacePtr<IReferenceClock> pClock;
    EXPECT_EQ(pFilter->GetSyncSource(pClock.Receive()), S_OK);
    return pClock;
}

class GraphClock : public GraphTestBase
{
};

TEST_F(GraphClock, EveryFilterHasTheGraphsClockOnceItIsOn)
{
    const auto pSource = AddSource({VideoStream(4)});
    const auto pSink = RenderPin(pSource->Pin(0));
    ASSERT_TRUE(pSink);
    EXPECT_FALSE(ClockOf(pSource.Get()));
    EXPECT_FALSE(ClockOf(pSink.Get()));
    REFERENCE_TIME rtStream = 0;
    EXPECT_EQ(pSource->StreamTime(rtStream), VFW_E_NO_CLOCK);

    ASSERT_EQ(m_pGraph->UseSystemClock(), S_OK);
    const CInterfacePtr<IReferenceClock> pClock = ClockOf(pSource.Get());
    ASSERT_TRUE(pClock);
    EXPECT_EQ(ClockOf(pSink.Get()).Get(), pClock.Get());
    EXPECT_EQ(pClock->AdviseTime(0, 0, 0, nullptr), E_NOTIMPL);

    // The time only goes on.
    const REFERENCE_TIME first = Now(pClock.Get());
    EXPECT_GE(Now(pClock.Get()), first);

    const auto pLater = AddSource({AudioStream(4)});
    EXPECT_EQ(ClockOf(pLater.Get()).Get(), pClock.Get());
    ASSERT_EQ(m_pGraph->RemoveFilter(pLater.Get()), S_OK);
    EXPECT_FALSE(ClockOf(pLater.Get()));
}

// Each stream time is bracketed by the clock's readings around the calls
// that set the run's start.
TEST_F(GraphClock, RunStartsAtTheClocksTimePauseHoldsItASeekStartsItOver)
{
    const auto pSource = AddSource({VideoStream(20)});
    const auto pSink = RenderPin(pSource->Pin(0));
    ASSERT_TRUE(pSink);
    pSink->SetHoldSamples(true);
    ASSERT_EQ(m_pGraph->UseSystemClock(), S_OK);
    const CInterfacePtr<IReferenceClock> pClock = ClockOf(pSource.Get());
    ASSERT_TRUE(pClock);
    REFERENCE_TIME rtStream = 0;

    const REFERENCE_TIME beforeRun = Now(pClock.Get());
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    const REFERENCE_TIME afterRun = Now(pClock.Get());
    ASSERT_EQ(pSource->StreamTime(rtStream), S_OK);
    const REFERENCE_TIME read = Now(pClock.Get());
    EXPECT_GE(rtStream, 0);
    EXPECT_LE(rtStream, read - beforeRun);

    // Paused and run again: the stream time went on only while running.
    WaitForClock(pClock.Get(), afterRun + kSpan);
    const REFERENCE_TIME beforePause = Now(pClock.Get());
    ASSERT_EQ(m_pGraph->Pause(), S_OK);
    const REFERENCE_TIME afterPause = Now(pClock.Get());
    WaitForClock(pClock.Get(), afterPause + kSpan);
    const REFERENCE_TIME beforeResume = Now(pClock.Get());
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    ASSERT_EQ(pSource->StreamTime(rtStream), S_OK);
    const REFERENCE_TIME readAgain = Now(pClock.Get());
    EXPECT_LE(rtStream, (afterPause - beforeRun) + (readAgain - beforeResume));
    EXPECT_GE(rtStream, beforePause - afterRun);

    // A new position while running: the stream time starts at 0 again.
    LONGLONG llPosition = 10 * kToyFrame;
    const REFERENCE_TIME beforeSeek = Now(pClock.Get());
    ASSERT_EQ(m_pGraph->SetPositions(&llPosition, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_EQ(pSource->StreamTime(rtStream), S_OK);
    EXPECT_LE(rtStream, Now(pClock.Get()) - beforeSeek);
    EXPECT_GE(rtStream, 0);
    ASSERT_EQ(m_pGraph->Stop(), S_OK);
}

}  // namespace
