/*
 * Picks the list position on which each stream type starts, from the disposition marks and
 * language tags that the list entries' stream indexes lead to. Video and audio are settled first,
 * because the language of the chosen audio stream then steers the subtitle choice. The results are
 * positions in the lists, not the container's stream indexes.
 */
#include "filter/start_streams.h"

#include <string>

#include "media/language_lookup.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
}

namespace {

const AVStream* StreamOf(const AVFormatContext* fc, const StreamEntry& entry)
{
    if (entry.streamIndex < 0 || unsigned(entry.streamIndex) >= fc->nb_streams) {
        return nullptr; // the no-subtitles entry
    }
    return fc->streams[entry.streamIndex];
}

bool HasMark(const AVFormatContext* fc, const StreamEntry& entry, int mark)
{
    const AVStream* s = StreamOf(fc, entry);
    return s && (s->disposition & mark);
}

const char* LanguageOf(const AVStream* s)
{
    // An empty tag counts as no language, so two untagged streams don't match in SameLanguage. The
    // text returned still belongs to the stream's metadata.
    const AVDictionaryEntry* tag = s ? av_dict_get(s->metadata, "language", nullptr, 0) : nullptr;
    return tag && tag->value[0] != '\0' ? tag->value : nullptr;
}

// One language under either of its codes ("ger", "deu", "de") or the same
// code in another case.
bool SameLanguage(const char* a, const char* b)
{
    if (!a || !b) {
        return false;
    }
    if (av_strcasecmp(a, b) == 0) {
        return true;
    }
    const std::string nameA = LanguageNameFromCode(a);
    // Two codes that both give an empty name must not pass for one language.
    return !nameA.empty() && nameA == LanguageNameFromCode(b);
}

// A mark that every stream of the type carries (Matroska's FlagDefault is
// set unless the file clears it) tells nothing.
size_t ChooseByDefault(const CStreamList& list, const AVFormatContext* fc)
{
    size_t first = list.Size();
    size_t marked = 0;
    for (size_t pos = 0; pos < list.Size(); ++pos) {
        if (HasMark(fc, list.At(pos), AV_DISPOSITION_DEFAULT)) {
            if (marked++ == 0) {
                first = pos;
            }
        }
    }
    // Of three streams, marks on the second and third give 1; marks on all three or on none give
    // 0, as does an empty list.
    return marked > 0 && marked < list.Size() ? first : 0;
}

size_t ChooseSubtitle(const CStreamList& list, const AVFormatContext* fc, const char* audioLanguage)
{
    size_t firstForced = 0; // the no-subtitles entry
    for (size_t pos = 0; pos < list.Size(); ++pos) {
        const StreamEntry& entry = list.At(pos);
        if (!HasMark(fc, entry, AV_DISPOSITION_FORCED)) {
            continue;
        }
        if (SameLanguage(LanguageOf(StreamOf(fc, entry)), audioLanguage)) {
            return pos;
        }
        // Position 0 can double as "none yet": the entry there has no stream, so HasMark is false
        // for it.
        if (firstForced == 0) {
            firstForced = pos;
        }
    }
    return firstForced;
}

} // namespace

std::array<size_t, kStreamTypeCount> ChooseStartEntries(const CStreamList (&lists)[kStreamTypeCount],
                                                        const AVFormatContext* fc)
{
    std::array<size_t, kStreamTypeCount> start{};
    start[kStreamVideo] = ChooseByDefault(lists[kStreamVideo], fc);
    start[kStreamAudio] = ChooseByDefault(lists[kStreamAudio], fc);
    const CStreamList& audio = lists[kStreamAudio];
    // An empty list has no entry at position 0 to ask. The null language matches nothing, which
    // leaves the first forced subtitle.
    const char* audioLanguage =
        audio.Empty() ? nullptr : LanguageOf(StreamOf(fc, audio.At(start[kStreamAudio])));
    start[kStreamSubtitle] = ChooseSubtitle(lists[kStreamSubtitle], fc, audioLanguage);
    return start;
}
