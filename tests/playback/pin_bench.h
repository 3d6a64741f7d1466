// The splitter's pins driven by hand: a loaded filter, stopped, whose chosen
// pins are connected straight to recording sinks and given their delivery
// threads, with no demux thread, so that the test alone feeds QueuePacket.
#pragma once

#include <vector>

#include "playback_graph.h"

// A packet of `length` bytes counting up from `first`.
Packet* NewPacket(DWORD length, REFERENCE_TIME rtStart = 0, REFERENCE_TIME rtStop = 1, BYTE first = 0);
// The CRC-32 of such a packet's bytes.
DWORD PacketCrc(DWORD length, BYTE first = 0);

class PinBench : public PlaybackTest {
protected:
    void TearDown() override;

    // Loads the fixture into a filter outside any graph and connects the
    // pins that `connect` picks (all when empty) to sinks of their own; the
    // setup runs on each sink before its connection.
    void Open(const std::string& fixture, const std::vector<bool>& connect = {},
              const std::function<void(size_t, CRecordingSink*)>& setup = {});
    // Undoes Open: ends the delivery threads, lets the sinks go and releases
    // the filter (TearDown does it too).
    void Close();
    // Starts the sink and the pin's delivery thread (the filter stays stopped).
    void Start(size_t pin);
    // Ends the pin's delivery thread, as the filter's Stop would.
    void Finish(size_t pin);
    // Makes the pin's delivery thread stall: its sink holds both buffers and
    // the thread waits for a third with a packet in hand; the queue is empty.
    void Stall(size_t pin);
    // Queues packets until the pin's queue holds `count` entries.
    void Fill(size_t pin, size_t count);

    CRecordingSink* Sink(size_t pin) const { return m_benchSinks[pin].Get(); }

private:
    std::vector<CInterfacePtr<CRecordingSink>> m_benchSinks;
    std::vector<bool> m_started;
};
