// The layer's "File Source (Async)": its IAsyncReader gives the file's own
// bytes, read straight from the file here, through every way of asking.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/fixture_path.h"
#include "platform/base/mediatype.h"
#include "platform/dshow.h"
#include "platform/graph/async_file_source.h"
#include "platform/common/interface_ptr.h"

namespace {

// Longer than any wait below should take: a hang fails instead of blocking.
constexpr auto kGenerousWait = std::chrono::seconds(30);
// The size of each allocator buffer and the usual length of a request. One byte more, 4097, is
// what the overflow check asks for.
constexpr LONG kSampleSize = 4096;
// The in-order test has this many samples out at the same time, so the allocator must have no
// fewer buffers.
constexpr LONG kSampleCount = 4;

// Widens each char by itself, with no decoding, so it gives the right name only for ASCII paths.
WString Wide(const std::string& ascii)
{
    return WString(ascii.begin(), ascii.end());
}

// The reference copy, read without the layer. The stream buffer iterators keep whitespace bytes,
// and binary mode keeps line ends. A file that does not open gives an empty vector, which Load
// rejects.
std::vector<BYTE> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// IAsyncReader has no field for a file position: it takes a sample's start and stop times as byte
// offsets scaled by this unit.
REFERENCE_TIME ByteTime(LONGLONG llByte)
{
    return llByte * kBytePositionUnits;
}

// The steps build on each other: SetUp makes the filter, Load opens a fixture and fetches the
// reader, CommitAllocator needs that reader, and Sample needs the committed allocator. Tests that
// use only SyncRead can leave out the allocator.
class AsyncFileSource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // S_OK and not S_FALSE: S_FALSE would mean that COM was already initialised on this
        // thread, as after a missing CoUninitialize. A fatal failure in SetUp also keeps the test
        // body from running.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   m_pFilter.ReceiveVoid()),
                  S_OK);
        m_pSource = CAsyncFileSource::FromFilter(m_pFilter.Get());
        ASSERT_NE(m_pSource, nullptr);
    }

    void Load(const std::string& name)
    {
        m_path = FixturePath(name);
        m_bytes = FileBytes(m_path);
        ASSERT_FALSE(m_bytes.empty());
        ASSERT_EQ(m_pSource->Load(Wide(m_path).c_str(), nullptr), S_OK);
        ASSERT_EQ(m_pSource->OutputPin()->QueryInterface(IID_IAsyncReader, m_pReader.ReceiveVoid()), S_OK);
    }

    // Samples of kSampleSize bytes from the reader's own allocator.
    void CommitAllocator()
    {
        // In field order: 4 buffers, 4096 bytes each, alignment 1, no prefix.
        ALLOCATOR_PROPERTIES props = {kSampleCount, kSampleSize, 1, 0};
        ASSERT_EQ(m_pReader->RequestAllocator(nullptr, &props, m_pAllocator.Receive()), S_OK);
        // An allocator hands out no buffers until it is committed, so Sample depends on this.
        ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    }

    // Marks a free buffer with the byte range to read. The range is not checked against the buffer
    // or the file, which lets tests build requests that are too long or start past the end.
    CInterfacePtr<IMediaSample> Sample(LONGLONG llPosition, LONG cb)
    {
        CInterfacePtr<IMediaSample> pSample;
        EXPECT_EQ(m_pAllocator->GetBuffer(pSample.Receive(), nullptr, nullptr, 0), S_OK);
        REFERENCE_TIME tStart = ByteTime(llPosition);
        REFERENCE_TIME tStop = ByteTime(llPosition + cb);
        EXPECT_EQ(pSample->SetTime(&tStart, &tStop), S_OK);
        return pSample;
    }

    // The file's bytes in the range, cut at the end of the file: 100 bytes asked 10 before the end
    // give 10, and a range starting at the end gives none. llPosition must not be beyond the
    // file's size, since it becomes an iterator into m_bytes.
    std::vector<BYTE> Expected(LONGLONG llPosition, LONG cb) const
    {
        const auto first = m_bytes.begin() + static_cast<std::ptrdiff_t>(llPosition);
        const LONGLONG llEnd = std::min<LONGLONG>(llPosition + cb, static_cast<LONGLONG>(m_bytes.size()));
        return std::vector<BYTE>(first, m_bytes.begin() + static_cast<std::ptrdiff_t>(llEnd));
    }

    // Copies as many bytes as the sample says it holds, not its whole buffer, so a wrong length
    // after a short read shows up in the comparison.
    static std::vector<BYTE> SampleBytes(IMediaSample* pSample)
    {
        BYTE* p = nullptr;
        EXPECT_EQ(pSample->GetPointer(&p), S_OK);
        return std::vector<BYTE>(p, p + pSample->GetActualDataLength());
    }

    // The interfaces are released here because the members' own destructors run after TearDown,
    // which would be after CoUninitialize. The allocator is null in tests that never called
    // CommitAllocator.
    void TearDown() override
    {
        if (m_pAllocator)
            m_pAllocator->Decommit();
        m_pAllocator.Reset();
        m_pReader.Reset();
        m_pFilter.Reset();
        CoUninitialize();
    }

    CInterfacePtr<IBaseFilter> m_pFilter;
    // Gives access to calls beyond the COM interfaces, such as FailReadsFrom and SetAvailable.
    // TearDown does not release it; it is used only while m_pFilter holds the filter.
    CAsyncFileSource* m_pSource = nullptr;
    std::string m_path;
    std::vector<BYTE> m_bytes;
    CInterfacePtr<IAsyncReader> m_pReader;
    CInterfacePtr<IMemAllocator> m_pAllocator;
};

TEST_F(AsyncFileSource, LoadMakesOneStreamOutputPinAndKeepsTheName)
{
    CInterfacePtr<IEnumPins> pEnum;
    ASSERT_EQ(m_pFilter->EnumPins(pEnum.Receive()), S_OK);
    CInterfacePtr<IPin> pNone;
    ULONG cFetched = 0;
    EXPECT_EQ(pEnum->Next(1, pNone.Receive(), &cFetched), S_FALSE) << "no pin before Load";

    Load("h264_aac.mkv");
    CInterfacePtr<IPin> pPin;
    ASSERT_EQ(m_pFilter->FindPin(OLESTR("Output"), pPin.Receive()), S_OK);
    PIN_DIRECTION dir = PINDIR_INPUT;
    ASSERT_EQ(pPin->QueryDirection(&dir), S_OK);
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    CInterfacePtr<IEnumMediaTypes> pTypes;
    ASSERT_EQ(pPin->EnumMediaTypes(pTypes.Receive()), S_OK);
    AM_MEDIA_TYPE* pmt = nullptr;
    ASSERT_EQ(pTypes->Next(1, &pmt, &cFetched), S_OK);
    EXPECT_TRUE(IsEqualGUID(pmt->majortype, MEDIATYPE_Stream));
    EXPECT_TRUE(IsEqualGUID(pmt->subtype, MEDIASUBTYPE_NULL));
    // The caller owns the media type that Next returned, format block included.
    DeleteMediaType(pmt);
    pmt = nullptr;
    EXPECT_EQ(pTypes->Next(1, &pmt, &cFetched), S_FALSE);

    CInterfacePtr<IFileSourceFilter> pFileSource;
    ASSERT_EQ(m_pFilter->QueryInterface(IID_IFileSourceFilter, pFileSource.ReceiveVoid()), S_OK);
    LPOLESTR pszName = nullptr;
    CMediaType mt;
    ASSERT_EQ(pFileSource->GetCurFile(&pszName, &mt), S_OK);
    EXPECT_EQ(WString(pszName), Wide(m_path));
    EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Stream));
    CoTaskMemFree(pszName);
    // The filter takes one file: a second Load is refused, even for the same path.
    EXPECT_EQ(pFileSource->Load(Wide(m_path).c_str(), nullptr), E_UNEXPECTED);
}

TEST_F(AsyncFileSource, LoadOfAMissingFileFails)
{
    EXPECT_EQ(m_pSource->Load(Wide(FixturePath("no_such_file.mkv")).c_str(), nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A failed Load must leave the filter as it was, without an output pin.
    EXPECT_EQ(m_pSource->GetPinCount(), 0);
}

TEST_F(AsyncFileSource, SyncReadGivesTheFileBytes)
{
    Load("h264_mp2.ts");
    const LONGLONG llSize = static_cast<LONGLONG>(m_bytes.size());
    LONGLONG llTotal = 0;
    LONGLONG llAvailable = 0;
    ASSERT_EQ(m_pReader->Length(&llTotal, &llAvailable), S_OK);
    EXPECT_EQ(llTotal, llSize);
    EXPECT_EQ(llAvailable, llSize);

    struct Case {
        LONGLONG llPosition;
        LONG cb;
        HRESULT hr;
    };
    const Case cases[] = {
        {0, 188, S_OK},                   // the first transport packet
        {1000, 5000, S_OK},               // across several
        {llSize - 10, 10, S_OK},          // the last bytes
        {llSize - 10, 100, S_FALSE},      // past the end: what there is
        {llSize, 16, S_FALSE},            // at the end: nothing
        {0, 0, S_OK},                     // nothing asked
    };
    for (const Case& c : cases) {
        // The extra byte gives the case that asks for 0 bytes a buffer with a real address.
        std::vector<BYTE> buffer(static_cast<size_t>(c.cb) + 1, 0xEE);
        EXPECT_EQ(m_pReader->SyncRead(c.llPosition, c.cb, buffer.data()), c.hr) << c.llPosition;
        const std::vector<BYTE> expected = Expected(c.llPosition, c.cb);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin())) << c.llPosition;
    }
}

TEST_F(AsyncFileSource, SyncReadsFromSeveralThreadsAtOnceEachGetTheirOwnBytes)
{
    Load("mpeg4_mp3.avi");
    constexpr int kThreads = 4;
    constexpr LONG kChunk = 1000;
    const LONGLONG llSize = static_cast<LONGLONG>(m_bytes.size());
    std::vector<std::future<int>> readers;
    for (int t = 0; t < kThreads; t++) {
        // Each thread walks the file from its own offset, with its own stride.
        readers.push_back(std::async(std::launch::async, [this, t, llSize] {
            int cWrong = 0;
            std::vector<BYTE> buffer(kChunk);
            // Thread 0 reads at 0, 1000, 2000; thread 3 at 111, 4111, 8111. The condition admits
            // only whole chunks, so S_OK is the one right result and no read is cut short.
            for (LONGLONG llPos = t * 37; llPos + kChunk <= llSize; llPos += kChunk * (t + 1)) {
                if (m_pReader->SyncRead(llPos, kChunk, buffer.data()) != S_OK || buffer != Expected(llPos, kChunk))
                    cWrong++;
            }
            return cWrong;
        }));
    }
    for (auto& reader : readers) {
        ASSERT_EQ(reader.wait_for(kGenerousWait), std::future_status::ready);
        EXPECT_EQ(reader.get(), 0);
    }
}

TEST_F(AsyncFileSource, SyncReadAlignedFillsTheSampleAndCutsItAtTheEnd)
{
    Load("mpeg4_mp3.avi");
    CommitAllocator();
    const LONGLONG llSize = static_cast<LONGLONG>(m_bytes.size());

    CInterfacePtr<IMediaSample> pSample = Sample(512, kSampleSize);
    EXPECT_EQ(m_pReader->SyncReadAligned(pSample.Get()), S_OK);
    EXPECT_EQ(SampleBytes(pSample.Get()), Expected(512, kSampleSize));

    const LONG cbTail = 100;
    // Asks for 4096 bytes where 100 are left, so the sample must come back with length 100 and an
    // earlier stop time.
    pSample = Sample(llSize - cbTail, kSampleSize);
    EXPECT_EQ(m_pReader->SyncReadAligned(pSample.Get()), S_FALSE);
    EXPECT_EQ(SampleBytes(pSample.Get()), Expected(llSize - cbTail, cbTail));
    REFERENCE_TIME tStart = 0;
    REFERENCE_TIME tStop = 0;
    ASSERT_EQ(pSample->GetTime(&tStart, &tStop), S_OK);
    EXPECT_EQ(tStop, ByteTime(llSize)) << "the stop time says where the bytes ended";

    // A start beyond the end is an error, unlike a range that merely runs over it, which gives
    // S_FALSE.
    pSample = Sample(llSize + 1, 1);
    EXPECT_EQ(m_pReader->SyncReadAligned(pSample.Get()), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    pSample = Sample(0, kSampleSize + 1);
    EXPECT_EQ(m_pReader->SyncReadAligned(pSample.Get()), VFW_E_BUFFER_OVERFLOW);
}

TEST_F(AsyncFileSource, RequestsComeBackInOrderWithTheirBytes)
{
    Load("h264_aac.mp4");
    CommitAllocator();
    // Offsets 0, 28672, 12293 and 100: neither ascending nor all aligned, so samples returned by
    // file position instead of by request would fail. The fixture must hold at least 32768 bytes
    // for four full samples.
    const LONGLONG positions[kSampleCount] = {0, 7 * kSampleSize, 3 * kSampleSize + 5, 100};
    std::vector<CInterfacePtr<IMediaSample>> samples;
    for (LONG i = 0; i < kSampleCount; i++) {
        samples.push_back(Sample(positions[i], kSampleSize));
        // User values start at 1, so that none equals the 0 that dwUser is reset to before each
        // wait.
        ASSERT_EQ(m_pReader->Request(samples.back().Get(), static_cast<DWORD_PTR>(i + 1)), S_OK);
    }
    for (LONG i = 0; i < kSampleCount; i++) {
        IMediaSample* pDone = nullptr;
        DWORD_PTR dwUser = 0;
        // With a timeout of 0 the sample must be delivered without waiting for it.
        ASSERT_EQ(m_pReader->WaitForNext(0, &pDone, &dwUser), S_OK);
        EXPECT_EQ(pDone, samples[static_cast<size_t>(i)].Get());
        EXPECT_EQ(dwUser, static_cast<DWORD_PTR>(i + 1));
        EXPECT_EQ(SampleBytes(pDone), Expected(positions[i], kSampleSize));
    }
    IMediaSample* pNone = nullptr;
    DWORD_PTR dwUser = 0;
    EXPECT_EQ(m_pReader->WaitForNext(0, &pNone, &dwUser), VFW_E_TIMEOUT);
    EXPECT_EQ(pNone, nullptr);
}

TEST_F(AsyncFileSource, BeginFlushEndsAWaitAndHandsBackWhatWasAsked)
{
    Load("h264_aac.mkv");
    CommitAllocator();
    // A wait with nothing asked ends when the flush begins.
    auto waiter = std::async(std::launch::async, [this] {
        IMediaSample* pSample = nullptr;
        DWORD_PTR dwUser = 0;
        return m_pReader->WaitForNext(INFINITE, &pSample, &dwUser);
    });
    // The waiter may not have reached WaitForNext yet. Either order gives VFW_E_WRONG_STATE,
    // because the flush lasts until EndFlush, and that is called only once the waiter has
    // returned. An earlier EndFlush could leave a late waiter blocked for ever.
    ASSERT_EQ(m_pReader->BeginFlush(), S_OK);
    ASSERT_EQ(waiter.wait_for(kGenerousWait), std::future_status::ready);
    EXPECT_EQ(waiter.get(), VFW_E_WRONG_STATE);
    EXPECT_EQ(m_pReader->EndFlush(), S_OK);

    // A request made before a flush comes back unread during it; none is
    // taken while it lasts.
    CInterfacePtr<IMediaSample> pSample = Sample(0, kSampleSize);
    ASSERT_EQ(m_pReader->Request(pSample.Get(), 7), S_OK);
    ASSERT_EQ(m_pReader->BeginFlush(), S_OK);
    EXPECT_EQ(m_pReader->Request(pSample.Get(), 8), VFW_E_WRONG_STATE);
    IMediaSample* pBack = nullptr;
    DWORD_PTR dwUser = 0;
    // During a flush the result code is the same with or without a sample; the pointer tells them
    // apart. The first wait returns request 7, the second null.
    EXPECT_EQ(m_pReader->WaitForNext(INFINITE, &pBack, &dwUser), VFW_E_WRONG_STATE);
    EXPECT_EQ(pBack, pSample.Get());
    EXPECT_EQ(dwUser, 7u);
    EXPECT_EQ(m_pReader->WaitForNext(INFINITE, &pBack, &dwUser), VFW_E_WRONG_STATE);
    EXPECT_EQ(pBack, nullptr);
    ASSERT_EQ(m_pReader->EndFlush(), S_OK);

    // After the flush, requests are read again.
    ASSERT_EQ(m_pReader->Request(pSample.Get(), 9), S_OK);
    ASSERT_EQ(m_pReader->WaitForNext(INFINITE, &pBack, &dwUser), S_OK);
    EXPECT_EQ(SampleBytes(pBack), Expected(0, kSampleSize));
}

TEST_F(AsyncFileSource, FailingReadsAndBytesStillToCome)
{
    Load("h264_aac.mkv");
    const LONGLONG llHalf = static_cast<LONGLONG>(m_bytes.size()) / 2;
    std::vector<BYTE> buffer(kSampleSize);

    m_pSource->FailReadsFrom(llHalf);
    // The failure starts at the byte llHalf itself: a read ending just before it succeeds, while
    // one that starts at llHalf - 1 and crosses it fails as a whole. The file must have at least
    // 8192 bytes for this range to start at 0 or later.
    EXPECT_EQ(m_pReader->SyncRead(llHalf - kSampleSize, kSampleSize, buffer.data()), S_OK);
    EXPECT_EQ(m_pReader->SyncRead(llHalf - 1, kSampleSize, buffer.data()), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    EXPECT_EQ(m_pReader->SyncRead(llHalf + 1, 1, buffer.data()), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    // -1 turns the failure off, as it later lifts the limit of SetAvailable.
    m_pSource->FailReadsFrom(-1);
    EXPECT_EQ(m_pReader->SyncRead(llHalf, kSampleSize, buffer.data()), S_OK);

    m_pSource->SetAvailable(llHalf);
    LONGLONG llTotal = 0;
    LONGLONG llAvailable = 0;
    EXPECT_EQ(m_pReader->Length(&llTotal, &llAvailable), VFW_S_ESTIMATED);
    EXPECT_EQ(llTotal, static_cast<LONGLONG>(m_bytes.size()));
    EXPECT_EQ(llAvailable, llHalf);
    EXPECT_EQ(m_pReader->SyncRead(llHalf - 10, 10, buffer.data()), S_OK);
    // The limit acts like an end of file for reads: of the 20 bytes asked, the 10 before llHalf
    // arrive with S_FALSE. Length still reports the full total.
    EXPECT_EQ(m_pReader->SyncRead(llHalf - 10, 20, buffer.data()), S_FALSE);
    const std::vector<BYTE> expected = Expected(llHalf - 10, 10);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    m_pSource->SetAvailable(-1);
    EXPECT_EQ(m_pReader->Length(&llTotal, &llAvailable), S_OK);
    EXPECT_EQ(llAvailable, llTotal);
}

}  // namespace
