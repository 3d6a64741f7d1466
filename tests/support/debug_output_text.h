// What the platform's debug-output stand-in wrote to a file, read back, and
// the check that lines written by several threads at once came out whole,
// each thread's in its own order.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

inline std::string ReadBack(FILE* pFile)
{
    std::fflush(pFile);
    std::rewind(pFile);
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pFile)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

// Every line of the text reads `format` (two %d: the thread, then its line
// number); each thread's numbers count up from 0, and there are cLines in all.
inline void ExpectWholeLinesInThreadOrder(const std::string& text, const char* format, int cThreads, int cLines)
{
    std::vector<int> next(size_t(cThreads), 0);
    size_t start = 0;
    int lines = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(text.c_str() + start, format, &t, &i), 2) << text.substr(start, end - start);
        ASSERT_TRUE(t >= 0 && t < cThreads);
        EXPECT_EQ(i, next[size_t(t)]++);
        start = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, cLines);
}
