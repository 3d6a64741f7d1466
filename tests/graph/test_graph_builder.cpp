// Building the graph without playing it: the filter list and its names,
// connecting, disconnecting, removing and rendering, the references the graph
// holds, and the graph as a COM class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_test_support.h"
#include "platform/graph/graph_codes.h"

namespace {

typedef std::basic_string<WCHAR> WideString;

constexpr ULONG kSamples = 4;

// QueryFilterInfo hands out pGraph with a reference. With ppGraph given, that reference passes to
// the caller, who must release it; without it, the helper releases it here, so later RefCount
// checks are not disturbed.
WideString FilterName(IBaseFilter* pFilter, IFilterGraph** ppGraph = nullptr)
{
    // Zeroed first, so a failed query gives an empty name and a null graph instead of stack
    // contents.
    FILTER_INFO info = {};
    EXPECT_EQ(pFilter->QueryFilterInfo(&info), S_OK);
    if (ppGraph != nullptr)
        *ppGraph = info.pGraph;
    else if (info.pGraph != nullptr)
        info.pGraph->Release();
    return WideString(info.achName);
}

// The pointers returned carry no references. They are good for comparing, and for use only while
// the graph or the test still holds the filters.
std::vector<IBaseFilter*> EnumeratedFilters(IFilterGraph* pGraph)
{
    std::vector<IBaseFilter*> filters;
    CInterfacePtr<IEnumFilters> pEnum;
    EXPECT_EQ(pGraph->EnumFilters(pEnum.Receive()), S_OK);
    IBaseFilter* pFilter = nullptr;
    ULONG cFetched = 0;
    // EXPECT_EQ does not end the function, so a failed EnumFilters has to be caught by the null
    // test. Next gives S_FALSE at the end of the list, which ends the loop.
    while (pEnum && pEnum->Next(1, &pFilter, &cFetched) == S_OK) {
        filters.push_back(pFilter);
        // Next adds a reference for each filter it returns. Dropping it at once leaves the counts
        // as they were.
        pFilter->Release();
    }
    return filters;
}

class Graph : public GraphTestBase
{
};

TEST_F(Graph, AddedFiltersJoinUnderUniqueNames)
{
    const auto pSource = AddSource({VideoStream(kSamples)});
    CInterfacePtr<CRecordingSink> pFirst(new CRecordingSink);
    CInterfacePtr<CRecordingSink> pSecond(new CRecordingSink);
    CInterfacePtr<CRecordingSink> pThird(new CRecordingSink);

    EXPECT_EQ(m_pGraph->AddFilter(pSource.Get(), OLESTR("Source")), E_INVALIDARG);  // already in
    // A name already taken does not keep the filter out: it joins as "Source 0001", and the
    // success code says that the name was changed.
    EXPECT_EQ(m_pGraph->AddFilter(pFirst.Get(), OLESTR("Source")), VFW_S_DUPLICATE_NAME);
    // Without a name the graph picks "Filter", then "Filter 0001" for the next one. Both give
    // plain S_OK, since no name of the caller's was altered.
    EXPECT_EQ(m_pGraph->AddFilter(pSecond.Get(), nullptr), S_OK);
    EXPECT_EQ(m_pGraph->AddFilter(pThird.Get(), nullptr), S_OK);
    EXPECT_EQ(m_pGraph->AddFilter(nullptr, nullptr), E_POINTER);

    // Receives the reference FilterName passes on, which is why it is released by hand below.
    IFilterGraph* pJoined = nullptr;
    EXPECT_EQ(FilterName(pSource.Get(), &pJoined), WideString(OLESTR("Source")));
    EXPECT_EQ(pJoined, static_cast<IFilterGraph*>(m_pGraph.Get()));
    if (pJoined != nullptr)
        pJoined->Release();
    EXPECT_EQ(FilterName(pFirst.Get()), WideString(OLESTR("Source 0001")));
    EXPECT_EQ(FilterName(pSecond.Get()), WideString(OLESTR("Filter")));
    EXPECT_EQ(FilterName(pThird.Get()), WideString(OLESTR("Filter 0001")));

    CInterfacePtr<IBaseFilter> pFound;
    EXPECT_EQ(m_pGraph->FindFilterByName(OLESTR("Source 0001"), pFound.Receive()), S_OK);
    EXPECT_EQ(pFound.Get(), static_cast<IBaseFilter*>(pFirst.Get()));
    // The pointer held the first sink from the search before; after a search that finds nothing it
    // must be null.
    EXPECT_EQ(m_pGraph->FindFilterByName(OLESTR("Nothing"), pFound.Receive()), VFW_E_NOT_FOUND);
    EXPECT_EQ(pFound.Get(), nullptr);

    // The list is expected in the order of adding, and this comparison fails if the graph
    // enumerates in another order.
    const std::vector<IBaseFilter*> expected = {pSource.Get(), pFirst.Get(), pSecond.Get(), pThird.Get()};
    EXPECT_EQ(EnumeratedFilters(m_pGraph.Get()), expected);
    // An enumerator keeps the list it was made with; Skip and Clone keep the place.
    CInterfacePtr<IEnumFilters> pEnum;
    ASSERT_EQ(m_pGraph->EnumFilters(pEnum.Receive()), S_OK);
    // The third sink leaves the graph after the enumerator was made, yet is still expected from it
    // below. Our own reference keeps it alive in any case.
    EXPECT_EQ(m_pGraph->RemoveFilter(pThird.Get()), S_OK);
    EXPECT_EQ(pEnum->Skip(3), S_OK);
    CInterfacePtr<IEnumFilters> pClone;
    ASSERT_EQ(pEnum->Clone(pClone.Receive()), S_OK);
    IBaseFilter* apFilters[2] = {};
    ULONG cFetched = 0;
    // Three of the four entries were skipped, so a request for two gets one: S_FALSE with cFetched
    // at 1. The caller then owns one reference, in the first slot only.
    EXPECT_EQ(pClone->Next(2, apFilters, &cFetched), S_FALSE);
    ASSERT_EQ(cFetched, 1u);
    EXPECT_EQ(apFilters[0], static_cast<IBaseFilter*>(pThird.Get()));
    apFilters[0]->Release();
    // Reading from the clone does not move the original. It still stands before its last entry,
    // and skipping two from there runs past the end.
    EXPECT_EQ(pEnum->Skip(2), S_FALSE);
}

TEST_F(Graph, RemoveFilterDisconnectsItAndLetsItGo)
{
    const auto pSource = AddSource({VideoStream(kSamples)});
    CInterfacePtr<CRecordingSink> pSink(new CRecordingSink);
    ASSERT_EQ(m_pGraph->AddFilter(pSink.Get(), OLESTR("Sink")), S_OK);
    // One reference is ours and one is the graph's.
    EXPECT_EQ(RefCount(pSink.Get()), 2u);
    ASSERT_EQ(m_pGraph->Connect(pSource->Pin(0), pSink->InputPin()), S_OK);
    EXPECT_TRUE(pSink->IsInputConnected());

    EXPECT_EQ(m_pGraph->RemoveFilter(pSink.Get()), S_OK);
    EXPECT_FALSE(pSource->Pin(0)->IsConnected());
    EXPECT_FALSE(pSink->IsInputConnected());
    // Starts as a non-null dummy that is never dereferenced, so the null expected below must have
    // been written by FilterName.
    IFilterGraph* pJoined = reinterpret_cast<IFilterGraph*>(1);
    FilterName(pSink.Get(), &pJoined);
    EXPECT_EQ(pJoined, nullptr);
    // Down from the graph's and ours to ours alone: neither the graph nor the broken connection
    // may keep a reference.
    EXPECT_EQ(RefCount(pSink.Get()), 1u);
    EXPECT_EQ(m_pGraph->RemoveFilter(pSink.Get()), VFW_E_NOT_FOUND);
    EXPECT_EQ(m_pGraph->RemoveFilter(nullptr), E_POINTER);
}

TEST_F(Graph, DisconnectBreaksOneEndReconnectRestoresBoth)
{
    const auto pSource = AddSource({VideoStream(kSamples)});
    const auto pSink = RenderPin(pSource->Pin(0));
    ASSERT_TRUE(pSink);
    CMediaType mtBefore;
    ASSERT_EQ(pSink->GetConnectionType(&mtBefore), S_OK);

    // Reconnect breaks the connection and makes it again. The type agreed on must be the same
    // afterwards, not merely some type both pins accept.
    EXPECT_EQ(m_pGraph->Reconnect(pSource->Pin(0)), S_OK);
    CMediaType mtAfter;
    ASSERT_EQ(pSink->GetConnectionType(&mtAfter), S_OK);
    EXPECT_TRUE(mtAfter == mtBefore);
    EXPECT_TRUE(pSource->Pin(0)->IsConnected());

    // Disconnect acts on the one pin it is given. The source pin still counts as connected until
    // it gets a call of its own, so a full disconnect takes two calls.
    EXPECT_EQ(m_pGraph->Disconnect(pSink->InputPin()), S_OK);
    EXPECT_FALSE(pSink->IsInputConnected());
    EXPECT_TRUE(pSource->Pin(0)->IsConnected());
    EXPECT_EQ(m_pGraph->Disconnect(pSource->Pin(0)), S_OK);
    EXPECT_FALSE(pSource->Pin(0)->IsConnected());
    // With both ends down there is no peer left to connect to again.
    EXPECT_EQ(m_pGraph->Reconnect(pSource->Pin(0)), VFW_E_NOT_CONNECTED);
}

TEST_F(Graph, RenderMakesASinkOrADecoderStandInPerPin)
{
    const auto pSource = AddSource({VideoStream(kSamples), AudioStream(kSamples)});
    std::vector<CRecordingSink*> prepared;
    // Render calls this for each sink it makes. The lambda refers to a local vector, so no Render
    // may follow once this body has returned.
    m_pGraph->SetRenderSinkSetup([&prepared](CRecordingSink* pSink) { prepared.push_back(pSink); });

    const auto pVideoSink = RenderPin(pSource->Pin(0));
    const auto pAudioSink = RenderPin(pSource->Pin(1));
    ASSERT_TRUE(pVideoSink && pAudioSink);
    // One call per Render, in the order of the calls, with the same sinks that RenderPin returned.
    EXPECT_EQ(prepared, (std::vector<CRecordingSink*>{pVideoSink.Get(), pAudioSink.Get()}));
    EXPECT_EQ(pVideoSink->Kind(), SinkKind::kRenderer);
    EXPECT_EQ(pAudioSink->Kind(), SinkKind::kDecoderStandIn);
    EXPECT_EQ(FilterName(pVideoSink.Get()), WideString(OLESTR("Video Sink")));
    EXPECT_EQ(FilterName(pAudioSink.Get()), WideString(OLESTR("Audio Decoder")));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(pAudioSink->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_OrvaDecoderStandIn);
    for (size_t i = 0; i < 2; i++) {
        CMediaType mt;
        ASSERT_EQ((i == 0 ? pVideoSink : pAudioSink)->GetConnectionType(&mt), S_OK);
        // The connection uses the source pin's own type, field for field, not a partial one.
        EXPECT_TRUE(mt == pSource->Pin(i)->Type());
    }
    EXPECT_EQ(m_pGraph->GetSinks().size(), 2u);
}

TEST_F(Graph, ConnectionRefusals)
{
    const auto pSource = AddSource({VideoStream(kSamples)});
    // Never added to the graph, so its pin is sound but foreign.
    CInterfacePtr<CToySource> pOutsider(new CToySource({VideoStream(kSamples)}));
    CInterfacePtr<CRecordingSink> pSink(new CRecordingSink);
    ASSERT_EQ(m_pGraph->AddFilter(pSink.Get(), OLESTR("Sink")), S_OK);
    IPin* pOut = pSource->Pin(0);
    IPin* pIn = pSink->InputPin();

    EXPECT_EQ(m_pGraph->Connect(pOutsider->Pin(0), pIn), VFW_E_NOT_IN_GRAPH);
    // Connect takes the output pin first and the input pin second; it does not swap them for the
    // caller.
    EXPECT_EQ(m_pGraph->Connect(pIn, pOut), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(m_pGraph->Render(pIn), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(m_pGraph->Render(pOutsider->Pin(0)), VFW_E_NOT_IN_GRAPH);
    EXPECT_EQ(m_pGraph->Render(nullptr), E_POINTER);

    // A sink set to audio takes no video.
    CMediaType audioOnly(&MEDIATYPE_Audio);
    audioOnly.SetSubtype(&GUID_NULL);
    pSink->SetAcceptedType(&audioOnly);
    EXPECT_TRUE(FAILED(m_pGraph->Connect(pOut, pIn)));
    // The refused attempt must leave the source pin free, or the second Connect below could not
    // succeed.
    EXPECT_FALSE(pSource->Pin(0)->IsConnected());
    // Null lifts the restriction, and the same pair of pins then connects.
    pSink->SetAcceptedType(nullptr);
    EXPECT_EQ(m_pGraph->Connect(pOut, pIn), S_OK);
    EXPECT_EQ(m_pGraph->Render(pOut), VFW_E_ALREADY_CONNECTED);

    // A sink that Render cannot connect does not stay in the graph.
    const auto pOther = AddSource({VideoStream(kSamples)});
    m_pGraph->SetRenderSinkSetup([&audioOnly](CRecordingSink* pNew) { pNew->SetAcceptedType(&audioOnly); });
    EXPECT_TRUE(FAILED(m_pGraph->Render(pOther->Pin(0))));
    // The two sources and the sink added by hand make three. A leftover from the failed Render
    // would make four.
    EXPECT_EQ(EnumeratedFilters(m_pGraph.Get()).size(), 3u);
}

TEST_F(Graph, TheGraphReleasesItsFiltersWhenItGoes)
{
    const auto pSource = AddSource({VideoStream(kSamples)});
    const auto pSink = RenderPin(pSource->Pin(0));
    ASSERT_TRUE(pSink);
    // Ours, the graph's and the connected sink pin's.
    EXPECT_EQ(RefCount(pSource.Get()), 3u);

    // Releasing the filters is not enough here: the graph also has to disconnect the pins.
    // Otherwise the sink pin's reference would keep the source at 2 instead of 1.
    m_pGraph.Reset();
    EXPECT_EQ(RefCount(pSource.Get()), 1u);
    EXPECT_EQ(RefCount(pSink.Get()), 1u);
    EXPECT_FALSE(pSource->Pin(0)->IsConnected());
    IFilterGraph* pJoined = reinterpret_cast<IFilterGraph*>(1);
    FilterName(pSource.Get(), &pJoined);
    EXPECT_EQ(pJoined, nullptr);
}

TEST_F(Graph, IsTheBuiltInFilterGraphClass)
{
    CInterfacePtr<IGraphBuilder> pBuilder;
    // Goes through COM activation instead of the fixture's graph, so COM must be initialised on
    // this thread. A failure ends the test, because the pointer is used right below.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               pBuilder.ReceiveVoid()),
              S_OK);
    CInterfacePtr<IMediaControl> pControl;
    CInterfacePtr<IMediaEventEx> pEvents;
    CInterfacePtr<IMediaSeeking> pSeeking;
    CInterfacePtr<IDispatch> pDispatch;
    ASSERT_EQ(pBuilder->QueryInterface(IID_IMediaControl, pControl.ReceiveVoid()), S_OK);
    ASSERT_EQ(pBuilder->QueryInterface(IID_IMediaEventEx, pEvents.ReceiveVoid()), S_OK);
    ASSERT_EQ(pBuilder->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid()), S_OK);
    ASSERT_EQ(pBuilder->QueryInterface(IID_IDispatch, pDispatch.ReceiveVoid()), S_OK);

    // Nothing to seek, nothing to complete, no automation.
    LONGLONG llDuration = 0;
    EXPECT_EQ(pSeeking->GetDuration(&llDuration), E_NOTIMPL);
    LONG lEvCode = 0;
    EXPECT_EQ(pEvents->WaitForCompletion(0, &lEvCode), VFW_E_WRONG_STATE);
    UINT cTypeInfo = 0;
    EXPECT_EQ(pDispatch->GetTypeInfoCount(&cTypeInfo), E_NOTIMPL);
    // An empty graph changes state all the same.
    EXPECT_EQ(pControl->Run(), S_OK);
    OAFilterState state = State_Stopped;
    // A timeout of 0 does not wait. With no filters there is no state change to wait for, so the
    // new state is there at once.
    EXPECT_EQ(pControl->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(pControl->Stop(), S_OK);
}

}  // namespace
