// FFmpeg's log once a filter exists: through the filter's callback to the
// debug output only, in the library's own line format, at the library's own
// level, whole from any number of threads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filter/orva_splitter.h"
#include "platform/linux/debug_output.h"
#include "tests/support/debug_output_text.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

void MakeFilter()
{
    HRESULT hr = E_FAIL;
    CUnknown* pUnk = CORVASplitter::CreateInstance(nullptr, &hr);
    ASSERT_NE(pUnk, nullptr);
    ASSERT_EQ(hr, S_OK);
    pUnk->NonDelegatingAddRef();
    pUnk->NonDelegatingRelease();
}

// The debug output goes to a temporary file for the test.
class FFmpegLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pFile = std::tmpfile();
        ASSERT_NE(m_pFile, nullptr);
        m_level = av_log_get_level();
        OrvaSetDebugOutput(m_pFile);
    }
    void TearDown() override
    {
        OrvaSetDebugOutput(nullptr);
        av_log_set_level(m_level);
        if (m_pFile) {
            std::fclose(m_pFile);
        }
    }
    FILE* m_pFile = nullptr;
    int m_level = AV_LOG_INFO;
};

TEST_F(FFmpegLog, LinesInTheLibrarysFormat)
{
    MakeFilter();
    av_log(nullptr, AV_LOG_ERROR, "plain line %d\n", 1);
    // A context's line starts with "[item name @ address] ", as av_log(3)
    // documents; a line logged in pieces takes it once.
    AVFormatContext* ctx = avformat_alloc_context();
    ASSERT_NE(ctx, nullptr);
    av_log(ctx, AV_LOG_WARNING, "first piece, ");
    av_log(ctx, AV_LOG_WARNING, "second piece\n");
    // UTF-8 passes through UTF-16 and back unchanged.
    av_log(nullptr, AV_LOG_ERROR, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x8E\xAC\n");
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(ctx));
    const std::string name = ctx->av_class->item_name(ctx);
    avformat_free_context(ctx);
    EXPECT_EQ(ReadBack(m_pFile), "plain line 1\n[" + name + " @ " + address + "] first piece, second piece\n" +
                                     "Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x8E\xAC\n");
}

TEST_F(FFmpegLog, TheLibrarysLevelDecides)
{
    MakeFilter();
    av_log_set_level(AV_LOG_ERROR);
    av_log(nullptr, AV_LOG_WARNING, "a warning below the level\n");
    av_log(nullptr, AV_LOG_ERROR, "an error\n");
    av_log_set_level(AV_LOG_DEBUG);
    av_log(nullptr, AV_LOG_DEBUG, "debug now shown\n");
    av_log_set_level(AV_LOG_QUIET);
    av_log(nullptr, AV_LOG_PANIC, "nothing when quiet\n");
    EXPECT_EQ(ReadBack(m_pFile), "an error\ndebug now shown\n");
}

TEST_F(FFmpegLog, LongLineIsCutAndStillEnds)
{
    MakeFilter();
    const std::string longText(5000, 'x');
    av_log(nullptr, AV_LOG_ERROR, "%s\n", longText.c_str());
    av_log(nullptr, AV_LOG_ERROR, "next\n");
    const std::string text = ReadBack(m_pFile);
    const size_t end = text.find('\n');
    ASSERT_NE(end, std::string::npos);
    EXPECT_GT(end, 500u);
    EXPECT_LT(end, longText.size());
    EXPECT_EQ(text.substr(end + 1), "next\n");
}

// Filters made on many threads at once, each thread logging as soon as its
// filter exists: the callback is in place before any of them logs, and every
// line arrives whole and once.
TEST_F(FFmpegLog, InstalledOnceAndWholeFromManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    std::mutex mutex;
    std::condition_variable cv;
    bool bGo = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return bGo; });
            }
            MakeFilter();
            for (int i = 0; i < kLines; ++i) {
                av_log(nullptr, AV_LOG_ERROR, "thread %d line %d\n", t, i);
            }
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        bGo = true;
    }
    cv.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    ExpectWholeLinesInThreadOrder(ReadBack(m_pFile), "thread %d line %d", kThreads, kThreads * kLines);
}

} // namespace
