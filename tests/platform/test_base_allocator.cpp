// The memory allocator and its samples: properties, commit and decommit,
// GetBuffer waiting for a sample, and the pool that samples return to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/base/mediatype.h"
#include "platform/base/memallocator.h"

namespace {

// Bounds the waits for other threads, so that a broken wake-up fails a test instead of hanging it.
// It is long because a passing test does not use it up.
constexpr auto kWaitBound = std::chrono::seconds(10);

typedef std::pair<HRESULT, IMediaSample*> WaitResult;

// True once the thread sleeps (state S), which for a waiter that has
// started its GetBuffer means that it waits inside it.
bool SleepsWithinBound(pid_t tid)
{
    const std::string statPath = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (std::chrono::steady_clock::now() < deadline) {
        // Opened again on each pass, since the kernel produces the text when the file is read.
        std::ifstream stat(statPath);
        std::string line;
        std::getline(stat, line);
        // Searched from the end because the name may hold a parenthesis itself: in "12 (a) b) S 1"
        // the last one is followed by a space and then the state, two characters on.
        const size_t endOfName = line.rfind(')');  // the state follows the command name
        // If the thread has ended, the file does not open, the line stays empty and the loop runs
        // on to the deadline.
        if (endOfName != std::string::npos && endOfName + 2 < line.size() && line[endOfName + 2] == 'S')
            return true;
        std::this_thread::yield();
    }
    return false;
}

// Starts GetBuffer on a thread of its own and returns once that thread waits
// in it.
std::future<WaitResult> WaitingGetBuffer(IMemAllocator* pAlloc)
{
    // Shared with the thread, so that the promise stays alive for set_value whatever this function
    // does meanwhile.
    auto pStarted = std::make_shared<std::promise<pid_t>>();
    std::future<pid_t> started = pStarted->get_future();
    // The launch policy is needed: a deferred call would run only in get(), and nothing would wait
    // before that. The future's destructor joins the thread, so a test has to let the waiter out
    // before it drops the result.
    std::future<WaitResult> result = std::async(std::launch::async, [pAlloc, pStarted] {
        pStarted->set_value(gettid());
        IMediaSample* pSample = nullptr;
        const HRESULT hr = pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0);
        return WaitResult(hr, pSample);
    });
    EXPECT_EQ(started.wait_for(kWaitBound), std::future_status::ready);
    // Does not end the function on failure, since the caller needs the future to let the thread
    // finish.
    EXPECT_TRUE(SleepsWithinBound(started.get())) << "GetBuffer did not wait";
    return result;
}

// Holds one reference to a fresh allocator. A test that releases it early has to set m_pAlloc to
// null, or TearDown would release it again.
class BaseAllocator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                   reinterpret_cast<void**>(&m_pAlloc)),
                  S_OK);
    }
    void TearDown() override
    {
        if (m_pAlloc != nullptr)
            m_pAlloc->Release();
        CoUninitialize();
    }

    // What the allocator granted, which may differ from the request, is left in m_actual.
    HRESULT SetBuffers(LONG cBuffers, LONG cbBuffer, LONG cbAlign = 1, LONG cbPrefix = 0)
    {
        ALLOCATOR_PROPERTIES request = {cBuffers, cbBuffer, cbAlign, cbPrefix};
        return m_pAlloc->SetProperties(&request, &m_actual);
    }

    // With AM_GBF_NOWAIT a pool without a free sample answers VFW_E_TIMEOUT instead of blocking
    // the test. A sample that is returned carries a reference the caller has to release.
    IMediaSample* GetNoWait(HRESULT expected = S_OK)
    {
        IMediaSample* pSample = nullptr;
        EXPECT_EQ(m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, AM_GBF_NOWAIT), expected);
        return pSample;
    }

    IMemAllocator* m_pAlloc = nullptr;
    ALLOCATOR_PROPERTIES m_actual = {};
};

TEST_F(BaseAllocator, PropertiesAlignEveryBufferAndItsPrefix)
{
    // 3 is not a power of two.
    EXPECT_EQ(SetBuffers(2, 10, 3), VFW_E_BADALIGN);
    EXPECT_EQ(SetBuffers(-1, 10), E_INVALIDARG);
    // Both requests were refused, so there is still no size to commit.
    EXPECT_EQ(m_pAlloc->Commit(), VFW_E_SIZENOTSET);

    ASSERT_EQ(SetBuffers(3, 10, 16, 4), S_OK);
    EXPECT_EQ(m_actual.cBuffers, 3);
    EXPECT_EQ(m_actual.cbBuffer, 12);  // 10 + 4 rounded up to 16, less the prefix
    EXPECT_EQ(m_actual.cbAlign, 16);
    EXPECT_EQ(m_actual.cbPrefix, 4);

    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* samples[3] = {GetNoWait(), GetNoWait(), GetNoWait()};
    // All three samples are out, so a fourth has to time out.
    GetNoWait(VFW_E_TIMEOUT);
    for (IMediaSample* pSample : samples) {
        ASSERT_NE(pSample, nullptr);
        BYTE* pBuffer = nullptr;
        ASSERT_EQ(pSample->GetPointer(&pBuffer), S_OK);
        // The alignment holds for the data pointer; the prefix lies in the 4 bytes before it.
        // Index 11 is the last of the 12 data bytes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pBuffer) % 16, 0u);
        EXPECT_EQ(pSample->GetSize(), 12);
        pBuffer[-4] = 0xAB;  // the prefix is ours to write
        pBuffer[11] = 0xCD;
    }
    for (IMediaSample* pSample : samples)
        pSample->Release();
    EXPECT_EQ(m_pAlloc->Decommit(), S_OK);
}

TEST_F(BaseAllocator, SetPropertiesWaitsForDecommitAndEverySample)
{
    ASSERT_EQ(SetBuffers(1, 8), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pSample = GetNoWait();
    // Two separate conditions, in turn: while committed the first error, after the decommit the
    // second for as long as a sample is out, and only then success.
    EXPECT_EQ(SetBuffers(2, 16), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(m_pAlloc->Decommit(), S_OK);
    EXPECT_EQ(SetBuffers(2, 16), VFW_E_BUFFERS_OUTSTANDING);
    pSample->Release();
    ASSERT_EQ(SetBuffers(2, 16), S_OK);

    // The new properties take effect at the next commit.
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pFirst = GetNoWait();
    IMediaSample* pSecond = GetNoWait();
    // Two samples held at once show that the new count applies, and the size of 16 that the new
    // length does.
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pSecond->GetSize(), 16);
    pFirst->Release();
    pSecond->Release();
    EXPECT_EQ(m_pAlloc->Decommit(), S_OK);
}

TEST_F(BaseAllocator, GetBufferWaitsUntilASampleReturns)
{
    ASSERT_EQ(SetBuffers(1, 8), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pHeld = GetNoWait();
    ASSERT_NE(pHeld, nullptr);

    auto waiter = WaitingGetBuffer(m_pAlloc);
    pHeld->Release();
    // On failure the decommit lets the waiter out, as get() would otherwise block for good.
    if (waiter.wait_for(kWaitBound) != std::future_status::ready) {
        ADD_FAILURE() << "GetBuffer still waits after a sample came back";
        m_pAlloc->Decommit();
    }
    const WaitResult result = waiter.get();
    EXPECT_EQ(result.first, S_OK);
    EXPECT_EQ(result.second, pHeld);  // the same sample, back from the pool
    if (result.second != nullptr)
        result.second->Release();
    EXPECT_EQ(m_pAlloc->Decommit(), S_OK);
}

TEST_F(BaseAllocator, DecommitReleasesAWaitingGetBuffer)
{
    ASSERT_EQ(SetBuffers(1, 8), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pHeld = GetNoWait();
    ASSERT_NE(pHeld, nullptr);

    auto waiter = WaitingGetBuffer(m_pAlloc);
    ASSERT_EQ(m_pAlloc->Decommit(), S_OK);
    if (waiter.wait_for(kWaitBound) != std::future_status::ready) {
        ADD_FAILURE() << "GetBuffer still waits after the decommit";
        // The waiter did not notice the decommit, so it is given a sample to end its wait. The
        // null pHeld marks this path, and the test stops after the two checks below.
        m_pAlloc->Commit();
        pHeld->Release();
        pHeld = nullptr;
    }
    const WaitResult result = waiter.get();
    EXPECT_EQ(result.first, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(result.second, nullptr);
    if (pHeld == nullptr)
        return;

    // The held sample still works and goes back; a new commit serves again.
    EXPECT_EQ(pHeld->SetActualDataLength(8), S_OK);
    pHeld->Release();
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pAgain = GetNoWait();
    ASSERT_NE(pAgain, nullptr);
    pAgain->Release();
    EXPECT_EQ(m_pAlloc->Decommit(), S_OK);
}

TEST_F(BaseAllocator, OutstandingSamplesKeepADecommittedAllocatorAlive)
{
    // Taken while the allocator is alive, so it includes it. The samples do not add to it: the
    // count is the same after the commit, and one less once the allocator goes.
    const LONG cObjectsBefore = CBaseObject::ObjectsActive();
    ASSERT_EQ(SetBuffers(2, 8), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pSample = GetNoWait();
    ASSERT_EQ(m_pAlloc->Decommit(), S_OK);
    // Gives up the test's only reference; the sample still out has to keep the allocator alive,
    // because it returns there.
    m_pAlloc->Release();
    m_pAlloc = nullptr;
    EXPECT_EQ(CBaseObject::ObjectsActive(), cObjectsBefore);

    EXPECT_EQ(pSample->SetActualDataLength(8), S_OK);
    pSample->Release();  // the last sample home: the allocator goes
    EXPECT_EQ(CBaseObject::ObjectsActive(), cObjectsBefore - 1);
}

TEST_F(BaseAllocator, SamplePropertiesAndTheirResetInThePool)
{
    ASSERT_EQ(SetBuffers(1, 32), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pSample = GetNoWait();
    ASSERT_NE(pSample, nullptr);

    REFERENCE_TIME rtStart = -1, rtStop = -1;
    EXPECT_EQ(pSample->GetTime(&rtStart, &rtStop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME start = 100, stop = 250;
    EXPECT_EQ(pSample->SetTime(&start, &stop), S_OK);
    EXPECT_EQ(pSample->GetTime(&rtStart, &rtStop), S_OK);
    EXPECT_EQ(rtStart, 100);
    EXPECT_EQ(rtStop, 250);
    EXPECT_EQ(pSample->SetTime(&start, nullptr), S_OK);
    EXPECT_EQ(pSample->GetTime(&rtStart, &rtStop), VFW_S_NO_STOP_TIME);
    // Without a stop time the sample reports start + 1, here 100 + 1, and says so in the return
    // code.
    EXPECT_EQ(rtStop, 101);

    LONGLONG mediaStart = 0, mediaStop = 0;
    EXPECT_EQ(pSample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    // One byte more than the 32 of the buffer. The refusal leaves the sample usable, as the next
    // call shows.
    EXPECT_EQ(pSample->SetActualDataLength(33), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(pSample->SetActualDataLength(5), S_OK);
    EXPECT_EQ(pSample->GetActualDataLength(), 5);

    AM_MEDIA_TYPE* pType = nullptr;
    // S_FALSE means that the sample carries no type of its own.
    EXPECT_EQ(pSample->GetMediaType(&pType), S_FALSE);
    AM_MEDIA_TYPE newType = {};
    newType.majortype = MEDIATYPE_Audio;
    EXPECT_EQ(pSample->SetMediaType(&newType), S_OK);
    ASSERT_EQ(pSample->GetMediaType(&pType), S_OK);
    EXPECT_TRUE(IsEqualGUID(pType->majortype, MEDIATYPE_Audio));
    // GetMediaType gives the caller a copy to free; the sample keeps its own.
    DeleteMediaType(pType);

    EXPECT_EQ(pSample->SetSyncPoint(TRUE), S_OK);
    EXPECT_EQ(pSample->SetPreroll(TRUE), S_OK);
    EXPECT_EQ(pSample->SetDiscontinuity(TRUE), S_OK);
    EXPECT_EQ(pSample->IsSyncPoint(), S_OK);
    EXPECT_EQ(pSample->IsPreroll(), S_OK);
    EXPECT_EQ(pSample->IsDiscontinuity(), S_OK);
    // The pool has just this one sample, so the next GetNoWait has to return it, and the checks
    // after it see whether its state was cleared.
    pSample->Release();

    // Fresh from the pool: no times, flags, type, and the whole buffer.
    pSample = GetNoWait();
    ASSERT_NE(pSample, nullptr);
    EXPECT_EQ(pSample->GetTime(&rtStart, &rtStop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(pSample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(pSample->IsPreroll(), S_FALSE);
    EXPECT_EQ(pSample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(pSample->GetMediaType(&pType), S_FALSE);
    EXPECT_EQ(pSample->GetActualDataLength(), 32);
    // Only a sample whose last reference went may come back.
    EXPECT_EQ(m_pAlloc->ReleaseBuffer(pSample), E_UNEXPECTED);
    // The refused ReleaseBuffer took no reference, so this one is still due.
    pSample->Release();
    EXPECT_EQ(m_pAlloc->Decommit(), S_OK);
}

}  // namespace
