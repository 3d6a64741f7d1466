// orva-play --help: the usage and a line on each option.
#include "play_options.h"

const char kPlayHelp[] =
    "orva-play: plays a media file through the orva source filter into null sinks\n"
    "and shows what the filter delivers: the file's title and author when it names\n"
    "them, the stream table, then per pin the samples, bytes, first and last time,\n"
    "the media type and the rates.\n"
    "\n"
    "options:\n"
    "  --json            one JSON object per line on stdout (media, stream, segment,\n"
    "                    sample, flush, eos, summary); times in 100 ns units\n"
    "  --registered      let the graph choose the source filter by the registry's\n"
    "                    check bytes instead of creating the filter directly\n"
    "  --splitter        read the file through the system's File Source (Async) and\n"
    "                    play it through the orva splitter connected behind it\n"
    "  --seek SECONDS    seek there through the graph once the first samples came\n"
    "  --select N        IAMStreamSelect::Enable of stream N before playing (repeatable)\n"
#ifdef _WIN32
    "  --select-running N  the same once the graph runs and the pin took a sample\n"
    "  --render          each pin rendered by the graph's intelligent connect into a\n"
    "                    sink that takes only decoded types (the system's decoders);\n"
    "                    with --select-running, a \"switch\" line tells the path taken\n"
    "                    (kept, reconnected or failed), Enable's answer and the\n"
    "                    decoders behind the pin, and a failed switch plays on\n"
#endif
    "  --chapters        list the chapters (IAMExtendedSeeking markers)\n"
    "  --keyframes       list the key frames (IKeyFrameInfo)\n"
    "  --rate R          play at rate R (IMediaSeeking::SetRate)\n"
    "  --decode          a reference decoder behind each pin, from the connected media\n"
    "                    type and the samples alone; names the codec and counts frames\n"
#ifdef _WIN32
    "  --verbose         FFmpeg's log on stderr: what the filter sends to\n"
    "                    OutputDebugString, as a debug-output viewer shows it\n"
#else
    "  --verbose         FFmpeg's log on stderr (what the filter sends to\n"
    "                    OutputDebugString, silent otherwise)\n"
#endif
    "  -h, --help        this text\n"
    "  --version         the version of orva-play and of the filter\n"
    "\n"
    "Exit status: 0 when the file played to its end, 1 with one line on stderr\n"
    "when it cannot be opened or played, 2 for a command line not understood.\n";
