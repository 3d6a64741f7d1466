/*
 * Has the system graph render a source pin and reports what it connected. RenderPin puts a sink
 * that accepts only decoded types into the graph, calls Render, and then walks the real
 * connections downstream into a CRenderedChain; ReadRenderedChain does the walk alone for a pin
 * that is already connected. The writers work from that chain and do not touch the graph. They
 * rely on its last link being the one into our sink whenever pSink is set.
 */
#include "win_render.h"

#include <cstring>
#include <memory>

#include "decode_output_types.h"
#include "json_line.h"
#include "platform/common/interface_ptr.h"
#include "platform/graph/system_graph_sink.h"

namespace {

// A chain longer than this is taken for a loop in what the graph built.
constexpr size_t kMaxChainLinks = 8;

// Turns away every type but decoded audio and video, and lets samples pass.
class CDecodedOnlyProcessor : public CSinkProcessor
{
public:
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        // With compressed types refused, the graph cannot join the source pin straight to the sink
        // and has to find a decoder.
        return pmt && IsDecodedMediaType(*pmt) ? S_OK : S_FALSE;
    }
    HRESULT CompleteConnect(const CMediaType&) override { return S_OK; }
    void BreakConnect() override {}
    void Receive(IMediaSample*) override {}
    void EndOfStream() override {}
    void BeginFlush() override {}
    void EndFlush() override {}
    void Inactive() override {}
};

std::string FilterName(IBaseFilter* pFilter)
{
    FILTER_INFO info{};
    if (FAILED(pFilter->QueryFilterInfo(&info))) {
        return "?";
    }
    // QueryFilterInfo hands out a reference on the graph, which would leak if it were not released
    // here.
    if (info.pGraph) {
        info.pGraph->Release();
    }
    return WideToUtf8(info.achName);
}

// The pin's name and its filter (with a reference), or null.
CInterfacePtr<IBaseFilter> PinOwner(IPin* pPin, std::string* pName)
{
    CInterfacePtr<IBaseFilter> filter;
    PIN_INFO info{};
    if (SUCCEEDED(pPin->QueryPinInfo(&info))) {
        // QueryPinInfo returns the filter with a reference already added, so it is attached and
        // released with the pointer.
        filter.Attach(info.pFilter);
        *pName = WideToUtf8(info.achName);
    }
    return filter;
}

// The first output pin of the filter that is connected, or null.
CInterfacePtr<IPin> ConnectedOutput(IBaseFilter* pFilter)
{
    CInterfacePtr<IEnumPins> pEnum;
    if (FAILED(pFilter->EnumPins(pEnum.Receive()))) {
        return {};
    }
    IPin* pRaw = nullptr;
    while (pEnum->Next(1, &pRaw, nullptr) == S_OK) {
        CInterfacePtr<IPin> pin;
        pin.Attach(pRaw);
        PIN_DIRECTION dir = PINDIR_INPUT;
        CInterfacePtr<IPin> peer;
        // Input pins and unconnected outputs are passed over. On a filter with several connected
        // outputs only the first in enumeration order is followed.
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT &&
            pin->ConnectedTo(peer.Receive()) == S_OK) {
            return pin;
        }
    }
    return {};
}

// Follows the connections from the source's pin downstream until a sink of
// ours, a filter with no connected output, or the bound.
void ReadChain(IPin* pPin, const std::string& pinName, const OurSinkFunction& ourSink, CRenderedChain* chain)
{
    CInterfacePtr<IPin> from(pPin);
    std::string fromFilter = "source";
    std::string fromPin = pinName;
    // If the bound ends the walk, the chain keeps its eight links and pSink stays null, as for a
    // chain that ends elsewhere.
    while (chain->links.size() < kMaxChainLinks) {
        CInterfacePtr<IPin> to;
        if (from->ConnectedTo(to.Receive()) != S_OK) {
            return;
        }
        CRenderedLink link;
        link.fromFilter = fromFilter;
        link.fromPin = fromPin;
        CInterfacePtr<IBaseFilter> filter = PinOwner(to.Get(), &link.toPin);
        if (!filter) {
            return;
        }
        link.toFilter = FilterName(filter.Get());
        CLSID clsid{};
        if (SUCCEEDED(filter->GetClassID(&clsid))) {
            link.toClass = GuidText(clsid);
        }
        AM_MEDIA_TYPE mt{};
        // ConnectionMediaType allocates the format block for the caller, so it is freed once the
        // link has taken the type.
        if (SUCCEEDED(from->ConnectionMediaType(&mt))) {
            link.mt.Set(mt);
            FreeMediaType(mt);
        }
        // The link is stored before the sink test, so a chain that ends in our sink includes the
        // connection into it; ChainFilters and WriteChain count on that.
        chain->links.push_back(link);
        if (CRecordingSink* pSink = ourSink(filter.Get())) {
            chain->pSink = pSink;
            return;
        }
        CInterfacePtr<IPin> next = ConnectedOutput(filter.Get());
        if (!next) {
            return;
        }
        fromFilter = link.toFilter;
        // Only the pin's name is wanted here; the filter reference that comes back is dropped at
        // once.
        PinOwner(next.Get(), &fromPin);
        from = next;
    }
}

} // namespace

void AddDecodedFormat(const CMediaType& mt, CJsonLine* json)
{
    json->Field("decoded_subtype", GuidText(mt.subtype));
    // The size test comes first because the format type alone does not prove that the block holds
    // the whole structure.
    if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wfx;
        std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
        json->Field("rate", int64_t(wfx.nSamplesPerSec))
            .Field("channels", int64_t(wfx.nChannels))
            .Field("bits", int64_t(wfx.wBitsPerSample))
            .Field("block_align", int64_t(wfx.nBlockAlign));
        return;
    }
    const BITMAPINFOHEADER* pBmi = nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        pBmi = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        pBmi = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    }
    // Any other format type adds nothing beyond the subtype. The height keeps its sign, which is
    // negative for a top-down RGB bitmap.
    if (pBmi) {
        json->Field("width", int64_t(pBmi->biWidth))
            .Field("height", int64_t(pBmi->biHeight))
            .Field("bitcount", int64_t(pBmi->biBitCount))
            .Field("image_size", int64_t(pBmi->biSizeImage));
    }
}

std::string HResultText(HRESULT hr)
{
    // The text takes 11 bytes with its terminator, as in 0x80004005 for E_FAIL.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

CRenderedChain RenderPin(IGraphBuilder* pGraph, IPin* pPin, const std::string& pinName,
                         const NewSinkFunction& newSink, const OurSinkFunction& ourSink)
{
    CRenderedChain chain;
    chain.pin = pinName;
    CRecordingSink* pSink = newSink("sink " + pinName);
    if (!pSink) {
        chain.hr = E_OUTOFMEMORY;
        return chain;
    }
    // The processor has to be in place before Render, since the sink's type check is what steers
    // the connection.
    pSink->SetProcessor(std::make_shared<CDecodedOnlyProcessor>());
    chain.hr = pGraph->Render(pPin);
    // A sink left behind unconnected could be picked up when the next pin is rendered, and that
    // pin's chain would then end in the wrong sink.
    if (!pSink->IsInputConnected()) {
        pGraph->RemoveFilter(static_cast<CGraphSink*>(pSink));
    }
    // The chain is read whatever Render answered, so hr and the links are reported independently
    // of each other.
    ReadChain(pPin, pinName, ourSink, &chain);
    return chain;
}

CRenderedChain ReadRenderedChain(IPin* pPin, const std::string& pinName, const OurSinkFunction& ourSink)
{
    CRenderedChain chain;
    chain.pin = pinName;
    chain.hr = S_OK;
    ReadChain(pPin, pinName, ourSink, &chain);
    return chain;
}

std::string ChainFilters(const CRenderedChain& chain)
{
    // The last link leads into our sink, which is not listed. With source to decoder to sink there
    // are two links, so only the decoder is named; without our sink every downstream filter is. A
    // set pSink implies at least one link, so the subtraction cannot wrap.
    const size_t between = chain.pSink ? chain.links.size() - 1 : chain.links.size();
    std::string filters;
    for (size_t i = 0; i < between; ++i) {
        filters += (i ? " > " : "") + chain.links[i].toFilter;
    }
    return filters;
}

void WriteChain(const CRenderedChain& chain, bool bJson, FILE* out)
{
    const std::string filters = ChainFilters(chain);
    if (!bJson) {
        std::fprintf(out, "%s: Render %s: source", chain.pin.c_str(), HResultText(chain.hr).c_str());
        for (const CRenderedLink& link : chain.links) {
            std::fprintf(out, " -> %s [%s]", link.toFilter.c_str(), GuidText(link.mt.subtype).c_str());
        }
        std::fprintf(out, "%s\n", chain.pSink ? "" : " (no sink of ours)");
        return;
    }
    for (size_t i = 0; i < chain.links.size(); ++i) {
        const CRenderedLink& link = chain.links[i];
        // The temporary line and its string live until the end of the whole statement, so the
        // pointer stays valid for fputs.
        std::fputs(CJsonLine("link")
                       .Field("pin", chain.pin)
                       .Field("step", int64_t(i))
                       .Field("from", link.fromFilter)
                       .Field("from_pin", link.fromPin)
                       .Field("to", link.toFilter)
                       .Field("to_pin", link.toPin)
                       .Field("to_clsid", link.toClass)
                       .Field("majortype", GuidText(link.mt.majortype))
                       .Field("subtype", GuidText(link.mt.subtype))
                       .Field("formattype", GuidText(link.mt.formattype))
                       .Field("cbFormat", int64_t(link.mt.cbFormat))
                       .Field("format", HexBytes(link.mt.pbFormat, link.mt.cbFormat))
                       .Str()
                       .c_str(),
                   out);
    }
    CJsonLine json("chain");
    // A partial success code still counts as rendered; the hr field next to it tells it apart from
    // S_OK.
    json.Field("pin", chain.pin)
        .Field("hr", HResultText(chain.hr))
        .Field("rendered", SUCCEEDED(chain.hr))
        .Field("filters", filters)
        .Field("sink", chain.pSink != nullptr);
    // Only the type that enters our sink is known to be decoded, so a chain that ended elsewhere
    // gets no decoded fields.
    if (chain.pSink && !chain.links.empty()) {
        AddDecodedFormat(chain.links.back().mt, &json);
    }
    std::fputs(json.Str().c_str(), out);
}

bool IsGraphFailureEvent(LONG code)
{
    return code == EC_ERRORABORT || code == EC_ERRORABORTEX || code == EC_STREAM_ERROR_STOPPED;
}

void WriteGraphComplete(bool bJson, FILE* out)
{
    std::fputs(bJson ? CJsonLine("complete").Str().c_str() : "EC_COMPLETE\n", out);
}

bool TakeRenderOption(std::vector<char*>* args)
{
    // The search starts after the program name and removes the first match only. ParsePlayOptions
    // has no branch for --render and would reject it, so it must be taken out before the arguments
    // get there.
    for (size_t i = 1; i < args->size(); ++i) {
        if (std::strcmp((*args)[i], "--render") == 0) {
            args->erase(args->begin() + long(i));
            return true;
        }
    }
    return false;
}
