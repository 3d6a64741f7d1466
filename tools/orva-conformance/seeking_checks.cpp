// IMediaSeeking's answers on the filter and through a pin.
#include "checks_list.h"

namespace {

// h264_aac.mkv lasts 2.021 s.
constexpr LONGLONG kDuration = 20210000;
// Media time counts in units of 100 ns, so one second is 10000000 of them, the same scale as
// kDuration.
constexpr LONGLONG kOneSecond = 10000000;

} // namespace

// Puts the same questions to the filter's IMediaSeeking and to the first pin's, then sets a
// position through one and reads it through the other, which passes only if both share one
// position. The filter is never started here, so each answer is that of a stopped filter.
void CheckSeekingCodes(CChecks& checks, const CFilterModule& module)
{
    checks.Group("seeking");
    CInterfacePtr<IBaseFilter> pFilter;
    if (FAILED(module.NewFilter(&pFilter)) ||
        !checks.ExpectHr(LoadFixture(pFilter.Get(), "h264_aac.mkv"), S_OK, "Load of h264_aac.mkv")) {
        return;
    }
    const std::vector<CInterfacePtr<IPin>> pins = SourcePins(pFilter.Get());
    CInterfacePtr<IMediaSeeking> pOnFilter;
    CInterfacePtr<IMediaSeeking> pOnPin;
    // The test for no pins comes first because the last operand reads pins[0].
    if (pins.empty() || FAILED(pFilter->QueryInterface(IID_IMediaSeeking, pOnFilter.ReceiveVoid())) ||
        FAILED(pins[0]->QueryInterface(IID_IMediaSeeking, pOnPin.ReceiveVoid()))) {
        checks.Expect(false, "IMediaSeeking on the filter and a pin");
        return;
    }
    for (IMediaSeeking* pSeeking : {pOnFilter.Get(), pOnPin.Get()}) {
        const std::string on = pSeeking == pOnFilter.Get() ? " (filter)" : " (pin)";
        DWORD caps = 0;
        // The bits are tested one by one, so a filter that reports further capabilities passes
        // too.
        checks.Expect(pSeeking->GetCapabilities(&caps) == S_OK && (caps & AM_SEEKING_CanSeekAbsolute) &&
                          (caps & AM_SEEKING_CanGetDuration),
                      "GetCapabilities: absolute seeking and the duration" + on);
        checks.ExpectHr(pSeeking->GetCapabilities(nullptr), E_POINTER, "GetCapabilities(null)" + on);
        DWORD asked = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards;
        checks.ExpectHr(pSeeking->CheckCapabilities(&asked), S_OK, "CheckCapabilities of what it has" + on);
        // CheckCapabilities may write to its argument, so the mask is set anew. With a single
        // capability asked for, lacking it means that none is present, hence E_FAIL; S_FALSE would
        // stand for a mask met in part.
        asked = AM_SEEKING_CanDoSegments;
        checks.ExpectHr(pSeeking->CheckCapabilities(&asked), E_FAIL, "CheckCapabilities of what it lacks" + on);
        checks.ExpectHr(pSeeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK, "media time supported" + on);
        // S_FALSE is a success code, so the exact value is compared.
        checks.ExpectHr(pSeeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE, "frames not supported" + on);
        checks.ExpectHr(pSeeking->IsFormatSupported(nullptr), E_POINTER, "IsFormatSupported(null)" + on);
        GUID format = GUID_NULL;
        checks.Expect(pSeeking->QueryPreferredFormat(&format) == S_OK && format == TIME_FORMAT_MEDIA_TIME,
                      "preferred format media time" + on);
        // Cleared again, so that a GetTimeFormat that writes nothing cannot pass on the answer of
        // QueryPreferredFormat.
        format = GUID_NULL;
        checks.Expect(pSeeking->GetTimeFormat(&format) == S_OK && format == TIME_FORMAT_MEDIA_TIME,
                      "time format media time" + on);
        checks.ExpectHr(pSeeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK, "using media time" + on);
        checks.ExpectHr(pSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK, "SetTimeFormat(media time)" + on);
        checks.ExpectHr(pSeeking->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG, "SetTimeFormat(frames)" + on);
        LONGLONG value = 0;
        // The refused SetTimeFormat above must have left media time in use, as this compares in
        // 100 ns units.
        const bool bDuration = pSeeking->GetDuration(&value) == S_OK && value == kDuration;
        checks.Expect(bDuration, "GetDuration" + on, std::to_string(value));
        checks.ExpectHr(pSeeking->GetDuration(nullptr), E_POINTER, "GetDuration(null)" + on);
        // Starting from -1 shows up a call that returns S_OK without writing the 0 expected for
        // earliest.
        LONGLONG earliest = -1, latest = -1;
        checks.Expect(pSeeking->GetAvailable(&earliest, &latest) == S_OK && earliest == 0 && latest == kDuration,
                      "GetAvailable" + on);
        double rate = 0;
        checks.Expect(pSeeking->GetRate(&rate) == S_OK && rate == 1.0, "GetRate" + on);
        checks.ExpectHr(pSeeking->SetRate(0.0), E_INVALIDARG, "SetRate(0)" + on);
        checks.ExpectHr(pSeeking->SetRate(-1.0), E_INVALIDARG, "SetRate(-1)" + on);
        checks.ExpectHr(pSeeking->SetRate(1.0), S_OK, "SetRate(1)" + on);
        // After a good GetDuration, value still holds 20210000, so the 0 has to come from
        // GetPreroll.
        checks.Expect(pSeeking->GetPreroll(&value) == S_OK && value == 0, "GetPreroll" + on);
        LONGLONG current = kOneSecond;
        checks.ExpectHr(pSeeking->SetPositions(&current, AM_SEEKING_NoPositioning, nullptr, AM_SEEKING_NoPositioning),
                        S_OK, "SetPositions without positioning" + on);
    }
    // While stopped a seek is kept for the next start.
    LONGLONG current = kOneSecond;
    checks.ExpectHr(pOnFilter->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                            AM_SEEKING_NoPositioning),
                    S_OK, "SetPositions while stopped");
    // Set through the filter, read through the pin; -1 is not a position set here, so it shows in
    // the message if nothing is written.
    LONGLONG got = -1;
    const bool bSet = pOnPin->GetPositions(&got, nullptr) == S_OK && got == kOneSecond;
    checks.Expect(bSet, "GetPositions gives the position set", std::to_string(got));
    // Now the other way round: the pin moves the position and the filter reports it. 10000000 +
    // 5000000 gives 15000000, whereas taking the value as absolute would give 5000000.
    current = kOneSecond / 2;
    checks.ExpectHr(pOnPin->SetPositions(&current, AM_SEEKING_RelativePositioning, nullptr, AM_SEEKING_NoPositioning),
                    S_OK, "SetPositions relative");
    const bool bAdded = pOnFilter->GetPositions(&got, nullptr) == S_OK && got == kOneSecond + kOneSecond / 2;
    checks.Expect(bAdded, "a relative position adds to the current one", std::to_string(got));
}
