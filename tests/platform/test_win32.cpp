// The Win32 layer: locks, events, semaphores, waits, threads, strings, code
// pages and modules.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/debug_output.h"
#include "platform/linux/win32.h"
#include "tests/support/debug_output_text.h"

namespace {

// Generous bound for anything that waits on another thread.
constexpr DWORD kWaitMs = 10000;

// Owns one handle and closes it at the end of the scope, so a test that stops early on a failed
// ASSERT still releases it. Null is skipped because that is what a failed create returns. Copying
// is deleted since two owners would close the same handle twice, and the conversion lets the
// wrapper go straight into the API calls.
struct CHandle {
    explicit CHandle(HANDLE h) : m_h(h) {}
    ~CHandle()
    {
        if (m_h)
            CloseHandle(m_h);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    operator HANDLE() const { return m_h; }
    HANDLE m_h;
};

// ---- critical sections ---------------------------------------------------------

TEST(CriticalSection, ReentrantForOwnerAndExclusiveForOthers)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The owner's try counts as a third entry, so three leaves are needed before another thread
    // can get in.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));

    // Starts as TRUE so that FALSE afterwards proves the other thread ran and was refused. The
    // probe needs a thread of its own, because a try by the owner would simply succeed again.
    BOOL bOtherGotIt = TRUE;
    std::thread([&] { bOtherGotIt = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(bOtherGotIt);

    // Still held until every entry is left.
    LeaveCriticalSection(&cs);
    // Two of the three entries are now left, which still leaves one.
    LeaveCriticalSection(&cs);
    std::thread([&] { bOtherGotIt = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(bOtherGotIt);

    LeaveCriticalSection(&cs);
    std::thread([&] {
        bOtherGotIt = TryEnterCriticalSection(&cs);
        // A section belongs to the thread that entered it, so the probe has to leave it itself
        // before it ends and before the section is deleted.
        if (bOtherGotIt)
            LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(bOtherGotIt);
    DeleteCriticalSection(&cs);
}

// Without a spin count and with one (an entry that finds the lock held tries
// again before it sleeps): one owner at a time, re-entrant for it.
TEST(CriticalSection, SerialisesUpdatesAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    for (const DWORD dwSpinCount : {0u, 4000u}) {
        SCOPED_TRACE(dwSpinCount);
        CRITICAL_SECTION cs;
        ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, dwSpinCount));
        long total = 0;  // deliberately not atomic
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kIncrements; ++i) {
                    // The nested entry would block for good on a lock that is not re-entrant, so
                    // the loop tests that under contention too.
                    EnterCriticalSection(&cs);
                    EnterCriticalSection(&cs);
                    ++total;
                    LeaveCriticalSection(&cs);
                    LeaveCriticalSection(&cs);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        // 4 threads times 20000 increments is 80000; one update lost to a race makes the total
        // smaller.
        EXPECT_EQ(total, long(kThreads) * kIncrements);
        DeleteCriticalSection(&cs);
    }
}

// ---- events and waits ----------------------------------------------------------------

// Starts n threads that each wait on the event and then count themselves and
// post the semaphore.
std::vector<std::thread> StartWaiters(int n, HANDLE hEvent, HANDLE hDone, std::atomic<int>& cReleased)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        // The handles are captured by value because the threads go on after this function has
        // returned and its parameters are gone. The counter is a reference, so the caller has to
        // keep it alive until the threads are joined.
        threads.emplace_back([=, &cReleased] {
            // A wait that times out neither counts nor posts, so the caller's own bounded wait
            // fails instead of the test hanging.
            if (WaitForSingleObject(hEvent, kWaitMs) == WAIT_OBJECT_0) {
                // The count goes up before the post, so whoever has taken a post from the
                // semaphore already sees that waiter counted.
                ++cReleased;
                ReleaseSemaphore(hDone, 1, nullptr);
            }
        });
    }
    return threads;
}

TEST(Event, AutoResetReleasesOneWaiterPerSet)
{
    CHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    CHandle done(CreateSemaphoreW(nullptr, 0, 2, nullptr));
    ASSERT_TRUE(event.m_h && done.m_h);
    std::atomic<int> cReleased{0};
    // The waiters need not be blocked yet when the event is set: an auto-reset event keeps its
    // signal until one wait takes it, so no sleep is needed here.
    auto threads = StartWaiters(2, event, done, cReleased);

    ASSERT_TRUE(SetEvent(event));
    // This wait has to come between the two sets. Setting an auto-reset event that is still
    // signalled changes nothing, so two quick sets could release just one waiter.
    ASSERT_EQ(WaitForSingleObject(done, kWaitMs), WAIT_OBJECT_0);
    // The released waiter took the signal with it.
    EXPECT_EQ(WaitForSingleObject(event, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(cReleased, 1);

    ASSERT_TRUE(SetEvent(event));
    ASSERT_EQ(WaitForSingleObject(done, kWaitMs), WAIT_OBJECT_0);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(cReleased, 2);
    EXPECT_EQ(WaitForSingleObject(event, 0), (DWORD)WAIT_TIMEOUT);
}

TEST(Event, ManualResetReleasesAllAndStaysSignalled)
{
    constexpr int kWaiters = 3;
    CHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CHandle done(CreateSemaphoreW(nullptr, 0, kWaiters, nullptr));
    std::atomic<int> cReleased{0};
    // A waiter that starts late is released as well, because the event stays set until ResetEvent.
    auto threads = StartWaiters(kWaiters, event, done, cReleased);

    ASSERT_TRUE(SetEvent(event));
    for (int i = 0; i < kWaiters; ++i)
        ASSERT_EQ(WaitForSingleObject(done, kWaitMs), WAIT_OBJECT_0);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(cReleased, kWaiters);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // The second wait is the real check: on an auto-reset event the first would have used up the
    // signal.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 1), (DWORD)WAIT_TIMEOUT);
}

TEST(Event, InitialStateAndTimeouts)
{
    // The two flags are manual reset and initial state, so this event is auto-reset and starts
    // signalled: the first wait takes the signal and the second finds none.
    CHandle autoSet(CreateEventA(nullptr, FALSE, TRUE, "ignored name"));
    EXPECT_EQ(WaitForSingleObject(autoSet, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoSet, 0), (DWORD)WAIT_TIMEOUT);
    CHandle manualClear(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(WaitForSingleObject(manualClear, 5), (DWORD)WAIT_TIMEOUT);
}

TEST(Wait, AnyReturnsLowestSignalledAndTakesOnlyIt)
{
    CHandle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    CHandle b(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    CHandle c(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    const HANDLE handles[] = {a, b, c};
    // a is clear while b and c are set, so the first call returns index 1 and resets b alone. The
    // second call then finds c at index 2, and the third finds nothing. Had the first call taken
    // both signals, the second would time out.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), (DWORD)WAIT_TIMEOUT);
}

TEST(Wait, AllTakesNothingUntilEveryObjectIsSignalled)
{
    CHandle a(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    CHandle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const HANDLE handles[] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), (DWORD)WAIT_TIMEOUT);
    // Besides checking that the signal survived, this wait uses it up, so both events are clear
    // when the blocked waiter below starts.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a failed wait-all must not take a";

    // A waiter blocked on both is released once the second one is set too.
    std::atomic<DWORD> dwResult{WAIT_FAILED};
    // The waiter may reach its wait before, between or after the two sets. The result is the same,
    // since each event holds its signal until the wait can take both together.
    std::thread waiter([&] { dwResult = WaitForMultipleObjects(2, handles, TRUE, kWaitMs); });
    SetEvent(a);
    SetEvent(b);
    waiter.join();
    EXPECT_EQ(dwResult, WAIT_OBJECT_0);
    // A successful wait-all consumes the signal of both auto-reset events.
    EXPECT_EQ(WaitForSingleObject(a, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), (DWORD)WAIT_TIMEOUT);
}

TEST(Wait, BadArgumentsFail)
{
    // Manual-reset and already set, so no wait changes it and the results below depend on the
    // arguments alone.
    CHandle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    // The address of an ordinary variable stands in for a pointer that no create call returned. It
    // must be reported as an invalid handle.
    int notAnObject = 0;
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(&notAnObject, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    // The same handle twice is an error when waiting for all, yet the same array is accepted when
    // waiting for any and gives the first index.
    const HANDLE twice[] = {event, event};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(&notAnObject));

    // A raw handle rather than a CHandle, because the test closes it itself and then once more to
    // see the stale value refused.
    HANDLE hClosed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_TRUE(CloseHandle(hClosed));
    EXPECT_FALSE(CloseHandle(hClosed));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(Semaphore, CountsAndRefusesPostsBeyondMaximum)
{
    CHandle semaphore(CreateSemaphoreW(nullptr, 1, 2, nullptr));
    LONG lPrevious = -1;
    // The count goes from 1 to 2, and the previous value handed back is the one before the post.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &lPrevious));
    EXPECT_EQ(lPrevious, 1);
    // A third post would pass the maximum of 2. It fails and adds nothing, which is why exactly
    // two of the waits below succeed.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), (DWORD)WAIT_TIMEOUT);
    // An initial count above the maximum is refused at creation.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
}

// ---- threads -----------------------------------------------------------------------------

struct CThreadParams {
    // Borrowed from the test, which closes it. The remaining fields are written by the thread and
    // read by the test once the thread has ended.
    HANDLE m_hGo;
    DWORD m_dwSeenId = 0;
    int m_nSeenPriority = 0;
    DWORD m_dwSeenLastError = 0;
};

DWORD WINAPI ThreadBody(LPVOID pv)
{
    auto* p = static_cast<CThreadParams*>(pv);
    p->m_dwSeenId = GetCurrentThreadId();
    // Read before the thread sets an error of its own, so it shows the value a new thread starts
    // with.
    p->m_dwSeenLastError = GetLastError();
    // Differs from the error the test thread sets, so a value shared between the threads would
    // show up in the test's check.
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Holds the thread until the test has checked its running state and changed its priority, so
    // the priority read next is the one set from outside.
    WaitForSingleObject(p->m_hGo, kWaitMs);
    p->m_nSeenPriority = GetThreadPriority(GetCurrentThread());
    // Set from inside just before the end; the test reads it back through the handle afterwards.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    return 1234;
}

TEST(Thread, ExitCodeIdentityPriorityAndEnd)
{
    CHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The handle initialises the first member and the others keep their default values.
    CThreadParams params{go};
    DWORD dwThreadId = 0;
    CHandle thread(CreateThread(nullptr, 0, ThreadBody, &params, 0, &dwThreadId));
    ASSERT_NE(thread.m_h, nullptr);
    EXPECT_NE(dwThreadId, 0u);
    EXPECT_NE(dwThreadId, GetCurrentThreadId());

    DWORD dwCode = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &dwCode));
    // The thread cannot pass its wait before go is set, so these checks of a running thread do not
    // depend on timing.
    EXPECT_EQ(dwCode, (DWORD)STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
    // 7 is not accepted as a priority, and the next check shows that the refused call left the
    // earlier one in place.
    EXPECT_FALSE(SetThreadPriority(thread, 7));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);

    // Set before the thread is released. It has to survive the thread's own SetLastError as well
    // as the successful SetEvent and wait in this thread.
    SetLastError(ERROR_ACCESS_DENIED);
    SetEvent(go);
    // A thread handle becomes signalled when the thread ends. Only after this wait are the exit
    // code and the fields of params final.
    ASSERT_EQ(WaitForSingleObject(thread, kWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    ASSERT_TRUE(GetExitCodeThread(thread, &dwCode));
    EXPECT_EQ(dwCode, 1234u);
    EXPECT_EQ(params.m_dwSeenId, dwThreadId);
    EXPECT_EQ(params.m_nSeenPriority, THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
    // The last error belongs to each thread.
    EXPECT_EQ(params.m_dwSeenLastError, (DWORD)ERROR_SUCCESS);
}

TEST(Thread, ClosingTheHandleLeavesTheThreadRunning)
{
    CHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    struct CParams {
        HANDLE m_hGo, m_hFinished;
    } params{go, finished};
    // A lambda without captures converts to the plain function pointer that CreateThread takes, so
    // the handles travel through params.
    HANDLE hThread = CreateThread(
        nullptr, 0,
        [](LPVOID pv) -> DWORD {
            auto* p = static_cast<CParams*>(pv);
            WaitForSingleObject(p->m_hGo, kWaitMs);
            SetEvent(p->m_hFinished);
            return 0;
        },
        &params, 0, nullptr);
    ASSERT_NE(hThread, nullptr);
    // The thread is still held at go, so the handle is certainly closed while the thread is alive.
    EXPECT_TRUE(CloseHandle(hThread));
    SetEvent(go);
    // Only the thread sets this event, so the signal proves that it outlived its handle.
    EXPECT_EQ(WaitForSingleObject(finished, kWaitMs), WAIT_OBJECT_0);
}

TEST(Thread, PriorityOfThreadsNotMadeByCreateThread)
{
    // Run on a thread of its own so that the raised priority ends with it and does not stay with
    // the thread that runs the tests.
    std::thread([] {
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
        // GetCurrentThread returns a pseudo handle that owns nothing; closing it reports success.
        EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    }).join();
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(Interlocked, ReturnValuesFollowWindows)
{
    // Increment and decrement return the new value, while the exchange calls and the add return
    // the old one. The value goes 5, 6, 5, 9, stays 9 when compared with 8, becomes 1 when
    // compared with 9, and ends at 11.
    volatile LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);  // no match: unchanged
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 10), 1);
    EXPECT_EQ(value, 11);
}

// ---- strings ------------------------------------------------------------------------------------

int Sign(int n)
{
    // Reduces a comparison result to -1, 0 or 1, as callers may rely only on its sign: for 7 this
    // is 1 - 0 = 1, for -3 it is 0 - 1 = -1.
    return (n > 0) - (n < 0);
}

TEST(WideString, CompareLengthCopy)
{
    // cmp is the expected sign with case, cmpi the one without. The order is by character code:
    // "Z" (0x5A) comes before "a" (0x61), but after it once case is ignored. Null sorts before the
    // empty string and equals null.
    struct {
        LPCWSTR a, b;
        int cmp, cmpi;
    } const cases[] = {
        {OLESTR("abc"), OLESTR("abc"), 0, 0},
        {OLESTR("abc"), OLESTR("ABC"), 1, 0},
        {OLESTR("abc"), OLESTR("abd"), -1, -1},
        {OLESTR("ab"), OLESTR("abc"), -1, -1},
        {OLESTR("\u00E9t\u00E9"), OLESTR("\u00C9T\u00C9"), 1, 0},
        {nullptr, OLESTR(""), -1, -1},
        {nullptr, nullptr, 0, 0},
        {OLESTR("Z"), OLESTR("a"), -1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(lstrcmpW(c.a, c.b)), c.cmp);
        EXPECT_EQ(Sign(lstrcmpiW(c.a, c.b)), c.cmpi);
    }
    EXPECT_EQ(lstrlenW(OLESTR("hello")), 5);
    EXPECT_EQ(lstrlenW(nullptr), 0);

    // Filled with x so that a missing terminator cannot pass for a correct one.
    WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
    // The limit counts the terminator, so 4 leaves room for three characters. The return value is
    // the destination.
    EXPECT_EQ(lstrcpynW(buffer, OLESTR("abcdef"), 4), buffer);
    EXPECT_EQ(std::u16string(buffer), OLESTR("abc"));
    lstrcpynW(buffer, OLESTR("q"), 4);
    EXPECT_EQ(std::u16string(buffer), OLESTR("q"));
}

// ---- code pages -------------------------------------------------------------------------------------

std::u16string ToWide(UINT codePage, DWORD dwFlags, const std::string& s, int* pResult = nullptr)
{
    // The first call has no buffer and only asks for the size; the second converts into exactly
    // that size and must report the same count. The length is passed explicitly, so embedded zeros
    // are converted and no terminator is counted. A length of zero is an error to the API, so an
    // empty string gives the failure text too.
    const int n = MultiByteToWideChar(codePage, dwFlags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (pResult)
        *pResult = n;
    // Returns without calling the layer again, so the caller can still read the last error of the
    // failed conversion.
    if (n <= 0)
        return OLESTR("<fail>");
    std::u16string out(static_cast<size_t>(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(codePage, dwFlags, s.data(), static_cast<int>(s.size()), &out[0], n), n);
    return out;
}

std::string ToNarrow(UINT codePage, DWORD dwFlags, const std::u16string& s)
{
    // Asks for the size and then converts, as ToWide does. The default character and the used flag
    // stay null because the UTF-8 code page refuses the flag.
    const int n = WideCharToMultiByte(codePage, dwFlags, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0)
        return "<fail>";
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, dwFlags, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr,
                                  nullptr),
              n);
    return out;
}

TEST(CodePage, Utf8ToWide)
{
    // The number of replacements depends on how far the bytes could begin a valid sequence. E2 82
    // could, so the two share one U+FFFD. C0 can begin nothing, A0 cannot follow ED and 90 cannot
    // follow F4, so in those cases each byte gets its own. For the surrogate pair, U+1F600 less
    // 0x10000 is 0xF600: its upper bits give D800 + 3D, its lower ten DC00 + 200.
    struct {
        const char* name;
        std::string utf8;
        std::u16string wide;
    } const cases[] = {
        {"ascii", "abc", OLESTR("abc")},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", OLESTR("\u00E9\u20AC")},
        {"non-BMP becomes a surrogate pair", "\xF0\x9F\x98\x80!", OLESTR("\xD83D\xDE00!")},
        {"highest code point", "\xF4\x8F\xBF\xBF", OLESTR("\xDBFF\xDFFF")},
        {"stray continuation byte", "a\x80z", OLESTR("a\uFFFDz")},
        {"overlong encoding", "\xC0\xAF", OLESTR("\uFFFD\uFFFD")},
        {"truncated sequence is one replacement", "\xE2\x82z", OLESTR("\uFFFDz")},
        {"encoded surrogate", "\xED\xA0\x80", OLESTR("\uFFFD\uFFFD\uFFFD")},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", OLESTR("\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"invalid lead byte", "\xFF", OLESTR("\uFFFD")},
        {"embedded zero is converted", std::string("a\0b", 3), std::u16string(OLESTR("a\0b"), 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(CP_UTF8, 0, c.utf8), c.wide) << c.name;
        // Validity is derived from the expected text, so a new case with well-formed input must
        // not contain a genuine U+FFFD; it would be taken for an invalid one.
        const bool bValid = c.wide.find(u'\uFFFD') == std::u16string::npos;
        int n = 0;
        ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8, &n);
        if (bValid) {
            // The count is in UTF-16 units, not characters: the smiley followed by "!" gives 3.
            EXPECT_EQ(n, static_cast<int>(c.wide.size())) << c.name;
            // Only valid input can make the round trip, since a replacement no longer tells which
            // bytes it stood for.
            EXPECT_EQ(ToNarrow(CP_UTF8, WC_ERR_INVALID_CHARS, c.wide), c.utf8) << c.name << " (round trip)";
        } else {
            EXPECT_EQ(n, 0) << c.name;
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION) << c.name;
        }
    }
}

TEST(CodePage, WideToUtf8LoneSurrogates)
{
    EXPECT_EQ(ToNarrow(CP_UTF8, 0, OLESTR("a\xD800")), "a\xEF\xBF\xBD");
    // A low surrogate followed by a high one is the wrong order and forms no pair, so each is
    // replaced by its own three bytes.
    EXPECT_EQ(ToNarrow(CP_UTF8, 0, OLESTR("\xDC00\xD83D")), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ToNarrow(CP_UTF8, WC_ERR_INVALID_CHARS, OLESTR("a\xD800")), "<fail>");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePage, TerminatedInputAndBufferRules)
{
    // -1: the terminator is converted and counted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", -1, nullptr, 0), 4);
    // Three characters and the terminator, from five bytes of text and a zero.
    WCHAR wide[4];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", -1, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide), OLESTR("\u00E9t\u00E9"));
    // Three units would hold the text but not its terminator. The call fails rather than cutting
    // the text short.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

    // The pair becomes one four-byte sequence, and the terminator makes five, so the buffer of
    // four below is one byte too small.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, OLESTR("\xD83D\xDE00"), -1, nullptr, 0, nullptr, nullptr), 5);
    char narrow[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, OLESTR("\xD83D\xDE00"), -1, narrow, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

    // A length of zero is refused; the source length is either positive or -1 for terminated text.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "x", 0, wide, 4), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "x", 1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);
    BOOL bUsed = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, OLESTR("x"), 1, narrow, 4, nullptr, &bUsed), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(1200, 0, "x", 1, wide, 4), 0);
}

TEST(CodePage, AnsiIsLatin1)
{
    // Each byte becomes the code point of the same value, including 0x80, which Windows-1252 would
    // turn into the euro sign.
    EXPECT_EQ(ToWide(CP_ACP, 0, "Bokm\xE5l \x80"), OLESTR("Bokm\u00E5l \u0080"));
    char narrow[8] = {};
    BOOL bUsedDefault = FALSE;
    // U+00E5 fits in one byte. U+20AC lies above 0xFF, so the default character takes its place
    // and the flag is set.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("\u00E5\u20AC"), 2, narrow, 8, nullptr, &bUsedDefault), 2);
    EXPECT_EQ(std::string(narrow, 2), "\xE5?");
    EXPECT_TRUE(bUsedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("\u20AC"), 1, narrow, 8, "#", &bUsedDefault), 1);
    EXPECT_EQ(narrow[0], '#');
    // The flag is still TRUE from the call before, so FALSE here proves that the call writes it
    // even when nothing was replaced.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("a"), 1, narrow, 8, nullptr, &bUsedDefault), 1);
    EXPECT_FALSE(bUsedDefault);
    // The strict flag is refused for this code page, even for text that converts without loss.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, OLESTR("a"), 1, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);
}

// ---- modules ----------------------------------------------------------------------------------------

std::u16string Utf16(const std::string& s)
{
    return ToWide(CP_UTF8, 0, s);
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length and the whole
    // buffer can be offered.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer));
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::u16string ModuleName(HMODULE hModule)
{
    WCHAR buffer[MAX_PATH * 4];
    // The result is the length without the terminator; a return of 0 gives an empty string.
    const DWORD n = GetModuleFileNameW(hModule, buffer, MAX_PATH * 4);
    return std::u16string(buffer, n);
}

TEST(Module, FileNameOfTheExecutable)
{
    // The kernel's own link gives a path that does not depend on the functions being tested.
    const std::u16string exe = Utf16(ExecutablePath());
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(ModuleName(nullptr), exe);
    // Any address inside the module names it.
    EXPECT_EQ(ModuleName(reinterpret_cast<HMODULE>(&ExecutablePath)), exe);

    char ansi[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, ansi, sizeof(ansi));
    EXPECT_EQ(std::string(ansi, n), ExecutablePath());

    // Too small: cut to nSize - 1 characters and terminated, nSize returned.
    WCHAR small[5];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), exe.substr(0, 4));
}

TEST(Module, LoadFindExportFree)
{
#ifndef ORVA_TEST_COM_MODULE
    GTEST_SKIP() << "built without the test module";
#else
    char resolved[PATH_MAX];
    // The module's name is compared in resolved form, so a symbolic link in the configured path
    // makes no difference.
    ASSERT_NE(realpath(ORVA_TEST_COM_MODULE, resolved), nullptr);
    const std::u16string path = Utf16(ORVA_TEST_COM_MODULE);
    HMODULE hModule = LoadLibraryW(path.c_str());
    ASSERT_NE(hModule, nullptr);
    EXPECT_EQ(ModuleName(hModule), Utf16(resolved));

    FARPROC pfn = GetProcAddress(hModule, "DllGetClassObject");
    ASSERT_NE(pfn, nullptr);
    EXPECT_EQ(ModuleName(reinterpret_cast<HMODULE>(reinterpret_cast<void*>(pfn))), Utf16(resolved));
    // Exports of the libraries the module uses are not its own.
    EXPECT_EQ(GetProcAddress(hModule, "malloc"), nullptr);
    // A plain dlsym on a module's handle also searches its dependencies and would find malloc, so
    // the null above shows a narrower lookup.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(hModule, "NoSuchExport"), nullptr);

    // Loading the same file again gives the same handle and one more reference, hence the two
    // calls to FreeLibrary.
    HMODULE hAgain = LoadLibraryA(ORVA_TEST_COM_MODULE);
    EXPECT_EQ(hAgain, hModule);
    EXPECT_TRUE(FreeLibrary(hAgain));
    EXPECT_TRUE(FreeLibrary(hModule));
    // Only handles that LoadLibrary gave out can be freed.
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(reinterpret_cast<void*>(pfn))));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
#endif
}

#ifdef ORVA_TEST_COM_MODULE
// Whether code at that address is still mapped.
bool IsMapped(const void* p)
{
    // dladdr only looks the address up among the loaded objects and does not read through it, so
    // this also works once the module is gone.
    Dl_info info;
    return dladdr(p, &info) != 0;
}

// A copy of the test module under a new name: a module of its own that no
// other test has loaded.
std::string FreshModuleCopy(const char* name)
{
    // The process id keeps test processes that run side by side from sharing a file. The caller
    // removes the copy.
    const std::string path = (std::filesystem::temp_directory_path() /
                              (std::string("orva-") + name + "-" + std::to_string(getpid()) + ".so"))
                                 .string();
    std::filesystem::copy_file(ORVA_TEST_COM_MODULE, path, std::filesystem::copy_options::overwrite_existing);
    return path;
}
#endif

// A module that hands its code to a longer-lived library pins itself: a
// pinned module stays loaded after its last FreeLibrary, an unpinned one goes.
TEST(Module, HandleFromAddressAndPin)
{
#ifndef ORVA_TEST_COM_MODULE
    GTEST_SKIP() << "built without the test module";
#else
    for (const bool bPin : {false, true}) {
        const std::string path = FreshModuleCopy(bPin ? "pinned" : "unpinned");
        HMODULE hModule = LoadLibraryW(Utf16(path).c_str());
        ASSERT_NE(hModule, nullptr);
        FARPROC pfn = GetProcAddress(hModule, "DllGetClassObject");
        ASSERT_NE(pfn, nullptr);
        // Kept as a bare address for IsMapped; after the module is freed it must not be called or
        // read.
        const auto* pCode = reinterpret_cast<const void*>(pfn);

        HMODULE hFound = nullptr;
        // In the unpinned pass the found handle adds no reference, so the single FreeLibrary below
        // drops the last one and hFound must not be freed.
        const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                            (bPin ? GET_MODULE_HANDLE_EX_FLAG_PIN : GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
        // With the from-address flag the name parameter carries an address, hence the cast.
        ASSERT_TRUE(GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(pCode), &hFound));
        char resolved[PATH_MAX];
        // realpath needs the file to exist, so this has to come before the copy is removed.
        ASSERT_NE(realpath(path.c_str(), resolved), nullptr);
        EXPECT_EQ(ModuleName(hFound), Utf16(resolved));

        EXPECT_TRUE(FreeLibrary(hModule));
        EXPECT_EQ(IsMapped(pCode), bPin) << (bPin ? "pinned" : "unpinned");
        // On Linux a mapped file can be deleted: the pinned module keeps running from its mapping
        // after the name has gone.
        std::filesystem::remove(path);
    }

    // With neither flag the handle holds a reference of its own.
    const std::string path = FreshModuleCopy("counted");
    HMODULE hModule = LoadLibraryW(Utf16(path).c_str());
    ASSERT_NE(hModule, nullptr);
    const auto* pCode = reinterpret_cast<const void*>(GetProcAddress(hModule, "DllGetClassObject"));
    HMODULE hCounted = nullptr;
    // This takes the references from 1 to 2. The first FreeLibrary leaves 1 and the code stays
    // mapped; the second leaves 0 and the module is unloaded.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(pCode), &hCounted));
    EXPECT_TRUE(FreeLibrary(hModule));
    EXPECT_TRUE(IsMapped(pCode));
    EXPECT_TRUE(FreeLibrary(hCounted));
    EXPECT_FALSE(IsMapped(pCode));
    std::filesystem::remove(path);
#endif
}

TEST(Module, HandleExRejectsWhatItDoesNotDo)
{
    // Not null to begin with, so the null check below proves that a failing call clears the
    // result.
    HMODULE hModule = reinterpret_cast<HMODULE>(1);
    const auto* pHere = reinterpret_cast<LPCWSTR>(&ExecutablePath);
    // Pinning and leaving the count unchanged contradict each other, so the combination is
    // refused.
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN |
                                        GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    pHere, &hModule));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(hModule, nullptr);
    // Without the from-address flag the argument is a module name, and that lookup is reported as
    // not supported.
    EXPECT_FALSE(GetModuleHandleExW(0, OLESTR("libc.so.6"), &hModule));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    // A local variable lies on the stack, which belongs to no module.
    int notCode = 0;
    // The executable itself: found, and never unloaded.
    EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, pHere,
                                   &hModule));
    EXPECT_EQ(ModuleName(hModule), Utf16(ExecutablePath()));
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                    reinterpret_cast<LPCWSTR>(&notCode), &hModule));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

// ---- debug output ----------------------------------------------------------------

TEST(DebugOutput, SilentUntilAStreamIsSetThenUtf8)
{
    FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    OutputDebugStringA("before\n");
    OrvaSetDebugOutput(pFile);
    OutputDebugStringA("narrow\n");
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "e" is one.
    const std::u16string wide = Utf16("wide: Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x8E\xAC\n");
    OutputDebugStringW(wide.c_str());
    // Null texts write nothing, as the expected output shows.
    OutputDebugStringW(nullptr);
    OutputDebugStringA(nullptr);
    // The output is detached before the file is closed, so the later text is dropped and nothing
    // writes to a closed stream. The setting outlives the test, so it has to be put back to null.
    OrvaSetDebugOutput(nullptr);
    OutputDebugStringA("after\n");
    EXPECT_EQ(ReadBack(pFile), "narrow\nwide: Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x8E\xAC\n");
    std::fclose(pFile);
}

// Texts from many threads arrive whole, while another thread turns the
// output on and off.
TEST(DebugOutput, WholeTextsFromManyThreads)
{
    constexpr int kThreads = 8;
    // 8 threads with 200 texts each make the 1600 lines expected at the end.
    constexpr int kTexts = 200;
    FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    OrvaSetDebugOutput(pFile);
    std::atomic<bool> bDone{false};
    std::thread toggler([&] {
        while (!bDone) {
            OrvaSetDebugOutput(pFile);
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kTexts; ++i) {
                // The wording has to match the pattern given to the check below. The newline is
                // part of the same call, because only the text of one call is expected to stay
                // whole.
                const std::string text = "thread " + std::to_string(t) + " text " + std::to_string(i) + "\n";
                OutputDebugStringW(Utf16(text).c_str());
            }
        });
    }
    for (std::thread& w : writers)
        w.join();
    // The toggler is stopped only after the writers are done, so it competes with them throughout.
    // It must be joined before the output is set to null, or it could set the stream again while
    // the file is read and closed.
    bDone = true;
    toggler.join();
    OrvaSetDebugOutput(nullptr);
    // Each thread's texts in its order.
    ExpectWholeLinesInThreadOrder(ReadBack(pFile), "thread %d text %d", kThreads, kThreads * kTexts);
    std::fclose(pFile);
}

TEST(Module, MissingModule)
{
    SetLastError(0);
    // A path with a slash keeps the dynamic loader from searching its library directories.
    EXPECT_EQ(LoadLibraryW(OLESTR("/nonexistent/orva-no-such-module.so")), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_TRUE(DisableThreadLibraryCalls(nullptr));
}

}  // namespace
