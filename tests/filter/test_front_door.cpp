// A front door of its own on the shared demux filter, as a splitter builds
// one: an input pin ahead of the output pins, the source opened through the
// caller's AVIOContext and closed again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filter/demux_filter.h"
#include "filter/orva_splitter.h"
#include "filter/stdio_io.h"
#include "fixtures/fixture_path.h"
#include "pins/output_pin.h"
#include "platform/base/basepin.h"
#include "platform/common/interface_ptr.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace {


class CTestInputPin : public CBaseInputPin {
public:
    CTestInputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseInputPin(OLESTR("test input"), pFilter, pLock, phr, OLESTR("Input"))
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_FALSE; }
};

class CTestFrontDoor : public CDemuxFilter {
public:
    CTestFrontDoor() : CDemuxFilter(nullptr, GUID_NULL), m_input(this, this, &m_hrInput) {}
    ~CTestFrontDoor() override { CloseSource(); }

    HRESULT Open(AVIOContext* pb) { return OpenSource(pb); }
    HRESULT Close() { return CloseSource(); }
    CBasePin* Input() { return &m_input; }
    HRESULT m_hrInput = S_OK;

protected:
    int FrontPinCount() override { return 1; }
    CBasePin* GetFrontPin(int n) override { return n == 0 ? &m_input : nullptr; }

private:
    CTestInputPin m_input;
};

// The pins in the order EnumPins gives them.
std::vector<IPin*> EnumeratedPins(IBaseFilter* f)
{
    std::vector<IPin*> pins;
    CInterfacePtr<IEnumPins> pEnum;
    if (FAILED(f->EnumPins(pEnum.Receive())) || !pEnum) {
        return pins;
    }
    IPin* p = nullptr;
    while (pEnum->Next(1, &p, nullptr) == S_OK) {
        pins.push_back(p);
        p->Release(); // the filter keeps its own reference
    }
    return pins;
}

std::vector<std::wstring> PinNames(const std::vector<IPin*>& pins)
{
    std::vector<std::wstring> names;
    for (IPin* pin : pins) {
        PIN_INFO info{};
        EXPECT_EQ(pin->QueryPinInfo(&info), S_OK);
        if (info.pFilter) {
            info.pFilter->Release();
        }
        names.emplace_back(info.achName, info.achName + std::char_traits<WCHAR>::length(info.achName));
    }
    return names;
}

TEST(FrontDoor, InputPinComesFirstAndTheOutputsAreTheSourcesOwn)
{
    const std::string path = FixturePath("h264_aac.mkv");
    // What the source filter offers for the file.
    CInterfacePtr<IBaseFilter> pSource;
    ASSERT_EQ(CORVASplitter::CreateFilter(pSource.Receive()), S_OK);
    CInterfacePtr<IFileSourceFilter> pLoad;
    ASSERT_EQ(pSource->QueryInterface(IID_IFileSourceFilter, pLoad.ReceiveVoid()), S_OK);
    const std::basic_string<WCHAR> wide(path.begin(), path.end());
    ASSERT_EQ(pLoad->Load(wide.c_str(), nullptr), S_OK);
    const std::vector<std::wstring> sourcePins = PinNames(EnumeratedPins(pSource.Get()));
    ASSERT_FALSE(sourcePins.empty());

    auto* door = new CTestFrontDoor();
    door->NonDelegatingAddRef();
    ASSERT_EQ(door->m_hrInput, S_OK);
    EXPECT_EQ(door->GetPinCount(), 1);
    EXPECT_EQ(door->GetPin(0), door->Input());
    EXPECT_EQ(door->GetPin(1), nullptr);

    CStdioIO io(path);
    ASSERT_NE(io.Get(), nullptr);
    ASSERT_EQ(door->Open(io.Get()), S_OK);
    EXPECT_EQ(door->Open(io.Get()), E_UNEXPECTED); // one source at a time
    ASSERT_EQ(door->GetPinCount(), int(1 + sourcePins.size()));
    EXPECT_EQ(door->GetPin(0), door->Input());
    for (size_t i = 0; i < door->Pins().size(); ++i) {
        EXPECT_EQ(door->GetPin(int(i + 1)), door->Pins()[i]);
    }
    std::vector<std::wstring> expected{L"Input"};
    expected.insert(expected.end(), sourcePins.begin(), sourcePins.end());
    EXPECT_EQ(PinNames(EnumeratedPins(door)), expected);

    // Closed: the outputs go, the front door's own pin stays.
    ASSERT_EQ(door->Close(), S_OK);
    EXPECT_EQ(door->GetPinCount(), 1);
    EXPECT_EQ(door->GetPin(0), door->Input());
    EXPECT_EQ(door->FormatContext(), nullptr);
    // And the same I/O opens again.
    EXPECT_EQ(door->Open(io.Get()), S_OK);
    EXPECT_EQ(door->GetPinCount(), int(1 + sourcePins.size()));
    door->NonDelegatingRelease();
}

} // namespace
