/*
 * Plays a file to its end, stops the graph twice, clears the sinks' records and runs again, then
 * prints how the second run completed and each sink's counters.
 */
#include "playback_graph.h"
namespace {
TEST_F(PlaybackTest, Dbg) {
  Load("h264_aac.mkv"); RenderPins();
  RunToCompletion();
  EXPECT_EQ(m_pGraph->Stop(), S_OK);
  EXPECT_EQ(m_pGraph->Stop(), S_OK);
  for (auto& e : m_sinks) e.second->Record().Clear();
  ASSERT_EQ(m_pGraph->Run(), S_OK);
  LONG code; HRESULT hr = m_pGraph->WaitForCompletion(3000, &code);
  printf("completion %x\n", unsigned(hr));
  for (auto& [pin, sink] : m_sinks) { auto c = sink->Counters(); printf("%s samples %u rejected %u eos %u\n", PinName(pin).c_str(), c.m_cSamples, c.m_cRejected, c.m_cEndOfStreams); }
}
}
