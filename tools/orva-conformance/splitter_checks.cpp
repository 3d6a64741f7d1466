// The splitter as the system's parsers answer behind a File Source (Async):
// one input pin before anything is connected; connected to the file source,
// the output pins of the file's streams; a stream that is not media refused
// with nothing left behind; disconnected, back to the input pin alone.
#include <string>
#include <vector>

#include "checks_list.h"
#include "filter/orva_ids.h"
#include "platform/base/mediatype.h"

namespace {

std::string PinNames(IBaseFilter* pFilter)
{
    // Joins the names in enumeration order, with a comma before each one but the first, as in
    // "Input,Video,Audio,Subtitle". A single comparison of this text therefore checks the number,
    // names and order of the pins.
    std::string names;
    for (const CInterfacePtr<IPin>& pin : SourcePins(pFilter)) {
        names += (names.empty() ? "" : ",") + PinName(pin.Get());
    }
    return names;
}

// A File Source (Async) with the fixture loaded, in the graph; its output pin.
HRESULT AddFileSource(IGraphBuilder* pGraph, const std::string& file,
                      CInterfacePtr<IBaseFilter>* ppReader, CInterfacePtr<IPin>* ppOut)
{
    // Each step runs only if the ones before it succeeded, and the first failure is what the
    // caller gets.
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  ppReader->ReceiveVoid());
    if (SUCCEEDED(hr)) {
        hr = pGraph->AddFilter(ppReader->Get(), Widen("reader " + file).c_str());
    }
    if (SUCCEEDED(hr)) {
        hr = LoadFixture(ppReader->Get(), file);
    }
    if (SUCCEEDED(hr)) {
        // The pins are read after the fixture has been loaded. Exactly one is required, which also
        // makes pins[0] valid; any other number becomes E_UNEXPECTED.
        const std::vector<CInterfacePtr<IPin>> pins = SourcePins(ppReader->Get());
        hr = pins.size() == 1 ? S_OK : E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            *ppOut = pins[0];
        }
    }
    return hr;
}

bool IsConnected(IPin* pPin)
{
    CInterfacePtr<IPin> pPeer;
    // Both are required, the success code and a peer, so a pin that returns S_OK with a null
    // pointer counts as unconnected.
    return pPin->ConnectedTo(pPeer.Receive()) == S_OK && pPeer;
}

} // namespace

void CheckSplitter(CChecks& checks, const CFilterModule& module)
{
    checks.Group("splitter");
    CInterfacePtr<IBaseFilter> pSplitter;
    if (!checks.ExpectHr(module.NewFilter(CLSID_ORVAStreamSplitter, &pSplitter), S_OK,
                         "the factory makes the splitter's class")) {
        return;
    }
    CheckInterfaceTable(checks, pSplitter.Get(), "the splitter",
                        {
                            {"IBaseFilter", &IID_IBaseFilter, true},
                            {"IMediaSeeking", &IID_IMediaSeeking, true},
                            {"IAMStreamSelect", &IID_IAMStreamSelect, true},
                            {"IKeyFrameInfo", &IID_IKeyFrameInfo, true},
                            {"IFileSourceFilter", &IID_IFileSourceFilter, false},
                        });
    // Holds the input pin for the rest of the function: pInput below is a plain pointer borrowed
    // from this vector, and it is used through every connection and disconnection.
    const std::vector<CInterfacePtr<IPin>> pins = SourcePins(pSplitter.Get());
    // The size is tested first, so pins[0] is read only if it exists.
    if (!checks.Expect(pins.size() == 1 && PinName(pins[0].Get()) == "Input", "unconnected: one pin, Input",
                       PinNames(pSplitter.Get()))) {
        return;
    }
    IPin* pInput = pins[0].Get();
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    checks.Expect(pInput->QueryDirection(&dir) == S_OK && dir == PINDIR_INPUT, "the input pin is an input pin");
    // IMemInputPin is how an upstream pin pushes samples into an input pin, and this pin must not
    // offer it.
    CheckInterfaceTable(checks, pInput, "the input pin",
                        {
                            {"IPin", &IID_IPin, true},
                            {"IMemInputPin", &IID_IMemInputPin, false},
                        });
    CMediaType stream;
    stream.SetType(&MEDIATYPE_Stream);
    // With the null subtype, acceptance has to rest on the major type alone: the source need not
    // know what kind of file it reads.
    stream.SetSubtype(&MEDIASUBTYPE_NULL);
    checks.ExpectHr(pInput->QueryAccept(&stream), S_OK, "the input pin accepts MEDIATYPE_Stream");
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    // S_FALSE is the refusal, but it is also a success code, so SUCCEEDED would take it for
    // acceptance. The check asks for the exact value.
    checks.ExpectHr(pInput->QueryAccept(&video), S_FALSE, "the input pin refuses MEDIATYPE_Video");

    CInterfacePtr<IGraphBuilder> pGraph;
    // The splitter is added only if the graph was created. Both are needed for everything that
    // follows, since the connections are made through the graph.
    if (!checks.ExpectHr(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                          pGraph.ReceiveVoid()),
                         S_OK, "a filter graph") ||
        !checks.ExpectHr(pGraph->AddFilter(pSplitter.Get(), OLESTR("splitter")), S_OK, "the splitter in the graph")) {
        return;
    }

    // A file that is not media: the connection is refused, and neither side
    // keeps anything of it.
    CInterfacePtr<IBaseFilter> pTextReader;
    CInterfacePtr<IPin> pTextOut;
    if (checks.ExpectHr(AddFileSource(pGraph.Get(), "text.txt", &pTextReader, &pTextOut), S_OK,
                        "File Source (Async) with text.txt")) {
        // ConnectDirect puts no other filter between the two pins, and the null type leaves it to
        // them to agree on one. A refusal therefore comes from these pins and not from a search
        // for helpers.
        const HRESULT hr = pGraph->ConnectDirect(pTextOut.Get(), pInput, nullptr);
        // Any failure code will do; the one received is kept for the report.
        checks.Expect(FAILED(hr), "a stream that is not media is refused", CChecks::HrText(hr));
        // Both ends are asked, because a connection that fails late could leave one of them still
        // holding its peer.
        checks.Expect(!IsConnected(pInput) && !IsConnected(pTextOut.Get()) && SourcePins(pSplitter.Get()).size() == 1,
                      "after the refusal: both pins unconnected, the input pin alone", PinNames(pSplitter.Get()));
        // Takes the text reader out before the next source comes in. The splitter stays, so the
        // same input pin that has just refused a stream must now accept one.
        pGraph->RemoveFilter(pTextReader.Get());
    }

    CInterfacePtr<IBaseFilter> pReader;
    CInterfacePtr<IPin> pOut;
    if (!checks.ExpectHr(AddFileSource(pGraph.Get(), "multi.mkv", &pReader, &pOut), S_OK,
                         "File Source (Async) with multi.mkv")) {
        return;
    }
    checks.ExpectHr(pGraph->ConnectDirect(pOut.Get(), pInput, nullptr), S_OK, "connected to the file source");
    CInterfacePtr<IPin> pPeer;
    checks.Expect(pInput->ConnectedTo(pPeer.Receive()) == S_OK && pPeer.Get() == pOut.Get(),
                  "the input pin is connected to the file source's pin");
    // The pins are enumerated afresh for each of these comparisons, since the list changes with
    // the connection. The input pin stays first and the streams' pins follow it.
    checks.Expect(PinNames(pSplitter.Get()) == "Input,Video,Audio,Subtitle",
                  "connected: the input pin, then the streams' pins", PinNames(pSplitter.Get()));
    LONGLONG duration = 0;
    CInterfacePtr<IMediaSeeking> pSeeking;
    // duration starts at 0 and must end above it, so a call that succeeds without writing fails
    // the check.
    checks.Expect(SUCCEEDED(pSplitter->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid())) &&
                      pSeeking->GetDuration(&duration) == S_OK && duration > 0,
                  "connected: the duration of the file");

    // The graph's Disconnect breaks only the side of the pin it is given, so a full disconnection
    // takes two calls, one for each end.
    checks.ExpectHr(pGraph->Disconnect(pInput), S_OK, "the graph disconnects the input pin");
    checks.ExpectHr(pGraph->Disconnect(pOut.Get()), S_OK, "the graph disconnects the file source's pin");
    checks.Expect(PinNames(pSplitter.Get()) == "Input", "disconnected: the input pin alone",
                  PinNames(pSplitter.Get()));
    // Uses the same reader, splitter and pins as the first connection, to show that disconnecting
    // left them all fit for use again.
    checks.ExpectHr(pGraph->ConnectDirect(pOut.Get(), pInput, nullptr), S_OK, "connected again");
    checks.Expect(PinNames(pSplitter.Get()) == "Input,Video,Audio,Subtitle", "connected again: the streams' pins",
                  PinNames(pSplitter.Get()));
    // No Disconnect comes first this time: removing a filter makes the graph break its connections
    // on both sides, and the splitter must drop its streams' pins just as it did after the
    // explicit calls.
    pGraph->RemoveFilter(pReader.Get());
    checks.Expect(!IsConnected(pInput) && PinNames(pSplitter.Get()) == "Input",
                  "the file source removed from the graph: the input pin alone", PinNames(pSplitter.Get()));
    pGraph->RemoveFilter(pSplitter.Get());
}
