// The marks that a file sets on a stream (its dispositions), as the words
// that close the stream's description: " (default)", " (forced)" and so on.
#pragma once

#include <string>

// The marks of a disposition bit set, each as " (word)", in one fixed order:
// default, forced, hearing impaired, commentary, visual impaired. Empty for
// a stream without any of them.
std::string DispositionMarks(int disposition);
