// orva-play --render (Windows): each pin of the source rendered by the
// system graph's intelligent connect (IGraphBuilder::Render) into a sink of
// ours that takes only decoded types (decode_output_types.h), so that the
// graph has to put a decoder of its own between the two. The chain that it
// built is then read back, filter by filter, with the media type of every
// connection.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "json_line.h"
#include "platform/dshow.h"
#include "platform/graph/recording_sink.h"

// One connection of a chain: the output pin of one filter to the input pin
// of the next, with the media type they settled on.
struct CRenderedLink {
    std::string fromFilter;
    std::string fromPin;
    std::string toFilter;
    std::string toPin;
    std::string toClass;  // the class of the filter downstream, as a GUID string
    CMediaType mt;
};

struct CRenderedChain {
    std::string pin;       // the source's pin
    HRESULT hr = E_FAIL;   // what Render answered
    std::vector<CRenderedLink> links;
    // The sink of ours at the chain's end; null when the graph ended the
    // chain elsewhere or did not render the pin.
    CRecordingSink* pSink = nullptr;
};

// Makes a new sink of ours in the graph under the name given (null on failure).
using NewSinkFunction = std::function<CRecordingSink*(const std::string& name)>;
// The sink of ours that a filter is, or null for any other filter.
using OurSinkFunction = std::function<CRecordingSink*(IBaseFilter* pFilter)>;

// Renders the source pin with one new decoded-type sink of ours waiting in the
// graph; a sink that the graph left unconnected goes again.
CRenderedChain RenderPin(IGraphBuilder* pGraph, IPin* pPin, const std::string& pinName,
                         const NewSinkFunction& newSink, const OurSinkFunction& ourSink);

// The chain now connected to the source pin, read as RenderPin reads it
// (after a stream switch, say); its hr is S_OK.
CRenderedChain ReadRenderedChain(IPin* pPin, const std::string& pinName, const OurSinkFunction& ourSink);

// The names of the filters between the source pin and our sink, joined by " > ".
std::string ChainFilters(const CRenderedChain& chain);

// What the decoder hands the sink (the type of the chain's last link), in
// the units of its kind: rate, channels and block for audio, sizes for video.
void AddDecodedFormat(const CMediaType& mt, CJsonLine* json);

// An HRESULT as the lines write it: 0x and eight hex digits.
std::string HResultText(HRESULT hr);

// The chain as a "chain" line and one "link" line per connection (--json), or
// as text: the filters from the pin to the sink and the type into each.
void WriteChain(const CRenderedChain& chain, bool bJson, FILE* out);

// An event after which the graph will send no EC_COMPLETE: a decoder or a
// renderer stopped the stream on an error.
bool IsGraphFailureEvent(LONG code);
// The "complete" line (--json) or text once EC_COMPLETE has come.
void WriteGraphComplete(bool bJson, FILE* out);

// Takes --render out of the arguments; true when it was there.
bool TakeRenderOption(std::vector<char*>* args);
