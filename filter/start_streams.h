// Which entry of each stream list a pin starts on: the file's marks
// (dispositions) where they tell the streams of a type apart, else the
// first entry.
#pragma once

#include <array>
#include <cstddef>

#include "media/stream_list.h"

struct AVFormatContext;

// Per stream type, the position in its list of the entry that the type's pin
// carries after the open. Video and audio: the first stream marked default
// when some but not all of the type carry the mark, else the first. Subtitles
// (whose list starts with the no-subtitles entry): a forced stream, the first
// one in the language of the audio stream chosen, else the first forced one;
// without a forced stream the no-subtitles entry.
std::array<size_t, kStreamTypeCount> ChooseStartEntries(const CStreamList (&lists)[kStreamTypeCount],
                                                        const AVFormatContext* fc);
