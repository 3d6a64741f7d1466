// The base classes' lock and worker thread: CCritSec's re-entrant mutual
// exclusion and CAMThread's request slot, including a worker that ends itself.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/base/amthread.h"
#include "platform/base/critsec.h"

namespace {

TEST(BaseCritSec, NestedLocksExcludeOtherThreads)
{
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    CCritSec lock;
    long counter = 0;  // deliberately unsynchronised but for the lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; i++) {
                CAutoLock outer(&lock);
                CAutoLock inner(&lock);  // the owner may take it again
                counter++;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long{kThreads} * kIncrements);
}

// Answers every request with twice its code; code 0 ends the thread the way
// the filter's workers end: marked ended before the reply.
class CDoublingWorker : public CAMThread
{
public:
    ~CDoublingWorker() override { Close(); }

    DWORD ThreadProc() override
    {
        // COM is already initialised, multithreaded, on the worker.
        m_hrApartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(m_hrApartment))
            CoUninitialize();
        for (;;) {
            const DWORD dwCode = GetRequest();
            DWORD dwPending = 0;
            m_bPendingWhileServing = CheckRequest(&dwPending) && dwPending == dwCode;
            if (dwCode == 0) {
                MarkThreadEnded();
                Reply(0);
                m_bPendingAfterReply = CheckRequest(nullptr);
                return 0;
            }
            Reply(dwCode * 2);
        }
    }

    HRESULT m_hrApartment = S_OK;
    BOOL m_bPendingWhileServing = FALSE;
    BOOL m_bPendingAfterReply = TRUE;
};

TEST(BaseAMThread, RequestsAndRepliesOverTheThreadsLifetime)
{
    CDoublingWorker worker;
    EXPECT_FALSE(worker.ThreadExists());
    EXPECT_EQ(worker.CallWorker(7), static_cast<DWORD>(E_FAIL));

    ASSERT_TRUE(worker.Create());
    EXPECT_FALSE(worker.Create());  // one thread at a time
    EXPECT_TRUE(worker.ThreadExists());
    EXPECT_EQ(worker.CallWorker(21), 42u);
    EXPECT_TRUE(worker.m_bPendingWhileServing);

    EXPECT_EQ(worker.CallWorker(0), 0u);
    ASSERT_FALSE(worker.ThreadExists());  // else the next request would wait for ever
    EXPECT_EQ(worker.CallWorker(5), static_cast<DWORD>(E_FAIL));
    worker.JoinEndedThread();
    EXPECT_EQ(worker.m_hrApartment, RPC_E_CHANGED_MODE);
    EXPECT_FALSE(worker.m_bPendingAfterReply);

    // The next Create starts a fresh thread; the destructor's Close joins it.
    ASSERT_TRUE(worker.Create());
    EXPECT_EQ(worker.CallWorker(1), 2u);
    EXPECT_EQ(worker.CallWorker(0), 0u);
    ASSERT_TRUE(worker.Create());
    EXPECT_EQ(worker.CallWorker(3), 6u);
    EXPECT_EQ(worker.CallWorker(0), 0u);
}

}  // namespace
