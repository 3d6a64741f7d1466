/*
 * Collects what the sinks received and reports it as JSON lines or as a text summary. Pins are
 * registered with AddPin; Drain then takes the recorded events from each sink, adds them to that
 * pin's totals and, in JSON mode, writes them out. TotalSamples and WriteSummary read only these
 * totals, so a last Drain has to come before them or the newest samples are missing.
 */
#include "play_trace.h"

#include <cinttypes>

#include "json_line.h"
#include "media/reference_time.h"
#include "media_type_names.h"

namespace {

// Decimal megabytes, not 1048576 bytes.
constexpr double kBytesPerMegabyte = 1000000.0;

std::string MediaTypeText(CRecordingSink* pSink)
{
    CMediaType mt;
    if (FAILED(pSink->GetConnectionType(&mt))) {
        return "not connected";
    }
    return MediaTypeName(mt);
}

} // namespace

// The clock starts here, so the rates in the summary also cover any setup time between
// construction and the first sample.
CPlayTrace::CPlayTrace(bool bJson, FILE* out)
    : m_bJson(bJson), m_out(out), m_start(std::chrono::steady_clock::now())
{
}

void CPlayTrace::AddPin(const std::string& name, CRecordingSink* pSink)
{
    PinTrace pin;
    pin.name = name;
    // The raw pointer is used again by Drain, WriteSummary and HoldSamples, so the sink must
    // outlive those calls.
    pin.pSink = pSink;
    // The totals need no CRC of the bytes, only the JSON lines show it.
    pSink->Record().SetSampleCrc(m_bJson);
    m_pins.push_back(pin);
}

void CPlayTrace::Drain()
{
    // Pins are emptied one after another: JSON lines are in order within a pin, not across pins,
    // and a pin's decoded frames follow its events.
    for (PinTrace& pin : m_pins) {
        for (const CSinkEvent& e : pin.pSink->Record().TakeEvents()) {
            if (e.m_kind == SinkEventKind::kSample) {
                ++pin.samples;
                pin.bytes += unsigned(e.m_lLength);
                // These are the first and the latest start time in order of arrival, not the
                // smallest and largest: starts of 0, 80 and 40 leave first at 0 and last at 40.
                // Samples without a time still count in the totals.
                if (e.m_bHasStart) {
                    if (!pin.bHasTime) {
                        pin.first = e.m_rtStart;
                        pin.bHasTime = true;
                    }
                    pin.last = e.m_rtStart;
                }
            }
            if (m_bJson) {
                WriteEvent(pin, e);
            }
        }
        if (CDecodingProcessor* pDecoder = DecoderOfSink(pin.pSink)) {
            // Frames are taken in text mode too and dropped there; the summary gets its count from
            // Totals().
            for (const CDecodedFrame& frame : pDecoder->TakeFrames()) {
                if (m_bJson) {
                    WriteDecoded(pin, frame);
                }
            }
        }
    }
    std::fflush(m_out);
}

void CPlayTrace::WriteEvent(const PinTrace& pin, const CSinkEvent& e)
{
    std::string line;
    switch (e.m_kind) {
    case SinkEventKind::kNewSegment:
        line = CJsonLine("segment")
                   .Field("pin", pin.name)
                   .Field("start", int64_t(e.m_rtStart))
                   .Field("stop", int64_t(e.m_rtStop))
                   .Field("rate", e.m_dRate)
                   .Str();
        break;
    case SinkEventKind::kSample: {
        CJsonLine json("sample");
        json.Field("pin", pin.name);
        // A missing time is written as null, so it can't be confused with a real start at 0.
        if (e.m_bHasStart) {
            json.Field("start", int64_t(e.m_rtStart));
        } else {
            json.Null("start");
        }
        if (e.m_bHasStop) {
            json.Field("stop", int64_t(e.m_rtStop));
        } else {
            json.Null("stop");
        }
        // The CRC has a meaning here because AddPin switched it on for JSON mode, the only mode
        // that calls WriteEvent.
        line = json.Field("size", int64_t(e.m_lLength))
                   .Field("sync", e.m_bSyncPoint)
                   .Field("discontinuity", e.m_bDiscontinuity)
                   .Field("preroll", e.m_bPreroll)
                   .Field("crc32", int64_t(e.m_dwCrc))
                   .Str();
        break;
    }
    case SinkEventKind::kBeginFlush:
        line = CJsonLine("flush").Field("pin", pin.name).Field("phase", "begin").Str();
        break;
    case SinkEventKind::kEndFlush:
        line = CJsonLine("flush").Field("pin", pin.name).Field("phase", "end").Str();
        break;
    case SinkEventKind::kEndOfStream:
        line = CJsonLine("eos").Field("pin", pin.name).Str();
        break;
    }
    std::fputs(line.c_str(), m_out);
}

void CPlayTrace::WriteDecoded(const PinTrace& pin, const CDecodedFrame& frame)
{
    CJsonLine json("decoded");
    json.Field("pin", pin.name).Field("frame", int64_t(frame.number));
    if (frame.bHasTime) {
        json.Field("pts", int64_t(frame.rtStart));
    } else {
        json.Null("pts");
    }
    std::fputs(json.Field("crc32", int64_t(frame.crc)).Str().c_str(), m_out);
}

unsigned long long CPlayTrace::TotalSamples() const
{
    unsigned long long total = 0;
    for (const PinTrace& pin : m_pins) {
        total += pin.samples;
    }
    return total;
}

void CPlayTrace::WriteSummary()
{
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    for (const PinTrace& pin : m_pins) {
        if (m_bJson) {
            CJsonLine json("summary");
            json.Field("pin", pin.name)
                .Field("samples", int64_t(pin.samples))
                .Field("bytes", int64_t(pin.bytes));
            if (pin.bHasTime) {
                json.Field("first", int64_t(pin.first)).Field("last", int64_t(pin.last));
            } else {
                json.Null("first").Null("last");
            }
            // Pins without a decoder get no decoder fields at all, rather than zeros.
            if (const CDecodingProcessor* pDecoder = DecoderOfSink(pin.pSink)) {
                const CDecoderTotals totals = pDecoder->Totals();
                CMediaType mt;
                if (SUCCEEDED(pin.pSink->GetConnectionType(&mt))) {
                    json.Field("subtype", GuidText(mt.subtype)).Field("formattype", GuidText(mt.formattype));
                }
                json.Field("codec", totals.codec)
                    .Field("decoder", totals.decoder)
                    .Field("decoded", int64_t(totals.frames))
                    .Field("decode_errors", int64_t(totals.errors));
            }
            std::fputs(json.Str().c_str(), m_out);
            continue;
        }
        // The guard avoids a division by zero. 5000000 bytes in 2 seconds give 2.50 MB/s.
        const double rate = seconds > 0 ? double(pin.samples) / seconds : 0;
        const double megabytes = seconds > 0 ? double(pin.bytes) / kBytesPerMegabyte / seconds : 0;
        // A name over nine characters is not cut and pushes the columns right.
        std::fprintf(m_out, "%-9s %8llu samples %12llu bytes", pin.name.c_str(), pin.samples, pin.bytes);
        if (pin.bHasTime) {
            // Times are in 100 ns units, so 15000000 prints as 1.500 s.
            std::fprintf(m_out, "  %.3f s .. %.3f s", double(pin.first) / kUnitsPerSecond,
                         double(pin.last) / kUnitsPerSecond);
        }
        std::fprintf(m_out, "  %.0f packets/s  %.2f MB/s\n          %s\n", rate, megabytes,
                     MediaTypeText(pin.pSink).c_str());
        if (const CDecodingProcessor* pDecoder = DecoderOfSink(pin.pSink)) {
            const CDecoderTotals totals = pDecoder->Totals();
            std::fprintf(m_out, "          decoded by %s (%s): %llu frames, %llu errors\n", totals.codec.c_str(),
                         totals.decoder.c_str(), static_cast<unsigned long long>(totals.frames),
                         static_cast<unsigned long long>(totals.errors));
        }
    }
    std::fflush(m_out);
}

void CPlayTrace::HoldSamples(bool bHold)
{
    for (const PinTrace& pin : m_pins) {
        pin.pSink->SetHoldSamples(bHold);
        // Holding is switched off before the release; the other way round, a sample arriving
        // between the two calls could still be held.
        if (!bHold) {
            pin.pSink->ReleaseHeldSamples();
        }
    }
}
