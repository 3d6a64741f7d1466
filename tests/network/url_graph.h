// The play tests' graph with the source filter given a URL.
#pragma once

#include <string>

#include "playback/playback_graph.h"

class UrlGraphTest : public PlaybackTest {
protected:
    // Puts a new source filter into the graph (in place of the one before)
    // and loads the name into it.
    HRESULT LoadName(const std::string& name);
    // The source's events so far (GetEvent until none is waiting).
    std::vector<LONG> TakeEvents(std::vector<LONG_PTR>* pParams = nullptr);
};

// The name as Load takes it (the tests' names are ASCII).
std::basic_string<WCHAR> Wide(const std::string& text);
