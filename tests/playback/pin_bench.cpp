/*
 * Connects the pins of a loaded splitter directly to recording sinks and lets a test start, stall,
 * fill and end each delivery thread. Open comes first, and a pin needs Start before Stall.
 * m_benchSinks and m_started are both indexed by pin number, and Close reads the flags to learn
 * which threads must end before the connections go.
 */
#include "pin_bench.h"

#include <cstdlib>

#include "platform/graph/sample_crc.h"

Packet* NewPacket(DWORD length, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, BYTE first)
{
    auto* p = new Packet;
    p->rtStart = rtStart;
    p->rtStop = rtStop;
    std::vector<BYTE> bytes(length);
    for (DWORD i = 0; i < length; ++i) {
        // The value wraps at 256, so with `first` 0 byte 299 is 43. PacketCrc must build the same
        // pattern, or the checksums stop matching.
        bytes[i] = BYTE(first + i);
    }
    EXPECT_TRUE(p->SetData(bytes.data(), bytes.size()));
    return p;
}

DWORD PacketCrc(DWORD length, BYTE first)
{
    std::vector<BYTE> bytes(length);
    for (DWORD i = 0; i < length; ++i) {
        bytes[i] = BYTE(first + i);
    }
    return SampleCrc32(bytes.data(), bytes.size());
}

// Close runs first because the base class ends COM.
void PinBench::TearDown()
{
    Close();
    PlaybackTest::TearDown();
}

void PinBench::Close()
{
    for (size_t i = 0; i < m_started.size(); ++i) {
        if (m_started[i]) {
            Finish(i);
        }
    }
    // The two ends of a connection hold each other: the sinks let go first,
    // and the filter's last release disconnects its pins.
    for (const auto& pSink : m_benchSinks) {
        if (pSink) {
            pSink->InputPin()->Disconnect();
        }
    }
    m_benchSinks.clear();
    m_started.clear();
    m_pSource.Reset();
}

void PinBench::Open(const std::string& fixture, const std::vector<bool>& connect,
                    const std::function<void(size_t, CRecordingSink*)>& setup)
{
    m_fixture = fixture;
    m_pSource = NewSplitter();
    ASSERT_TRUE(m_pSource);
    ASSERT_EQ(LoadFixture(m_pSource.Get(), fixture), S_OK);
    // Pins left unconnected keep a null sink, so the indexes still match the pin numbers.
    m_benchSinks.resize(PinCount());
    m_started.assign(PinCount(), false);
    for (size_t i = 0; i < PinCount(); ++i) {
        if (!connect.empty() && (i >= connect.size() || !connect[i])) {
            continue;
        }
        m_benchSinks[i] = CInterfacePtr<CRecordingSink>(new CRecordingSink);
        if (setup) {
            setup(i, m_benchSinks[i].Get());
        }
        ASSERT_EQ(Pin(i)->Connect(m_benchSinks[i]->InputPin(), nullptr), S_OK);
    }
}

void PinBench::Start(size_t pin)
{
    // The sink leaves its stopped state before the pin's thread can deliver to it.
    ASSERT_EQ(Sink(pin)->Pause(), S_OK);
    ASSERT_EQ(Pin(pin)->Active(), S_OK);
    ASSERT_TRUE(Pin(pin)->ThreadExists());
    m_started[pin] = true;
}

void PinBench::Finish(size_t pin)
{
    // The flush gives back held samples, so a stalled thread can see the
    // exit request.
    Pin(pin)->DeliverBeginFlush();
    Pin(pin)->DeliverEndFlush();
    EXPECT_EQ(Pin(pin)->Inactive(), S_OK);
    EXPECT_FALSE(Pin(pin)->ThreadExists());
    Sink(pin)->Stop();
    m_started[pin] = false;
}

void PinBench::Stall(size_t pin)
{
    // Counting from here lets Stall work on a sink that already has samples: from 5, it waits for
    // 7.
    const ULONG cBefore = Sink(pin)->Counters().m_cSamples;
    Sink(pin)->SetHoldSamples(true);
    for (BYTE i = 0; i < 3; ++i) {
        // One byte always fits, so the buffers are never grown (which would
        // flush the held samples away).
        ASSERT_EQ(Pin(pin)->QueuePacket(NewPacket(1, i, i + 1, i)), S_OK);
    }
    ASSERT_TRUE(Sink(pin)->WaitForSamples(cBefore + 2, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return Pin(pin)->QueueSize() == 0; }));
}

void PinBench::Fill(size_t pin, size_t count)
{
    // Entries already queued count too. A thread that keeps draining the queue could stop this
    // loop from ending, so stall it first.
    while (Pin(pin)->QueueSize() < count) {
        ASSERT_EQ(Pin(pin)->QueuePacket(NewPacket(1)), S_OK);
    }
}
