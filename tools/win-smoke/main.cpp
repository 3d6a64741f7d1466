// win-smoke FILE: opens FILE with libavformat, reads its stream parameters and
// prints one line per stream. Built both for Linux and, against our cross-built
// FFmpeg DLLs, for Windows, so that the two outputs can be compared line by line.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <cstdio>

namespace {

// Also the exit status when the file opens but its stream information cannot be read.
constexpr int kExitOpenFailed = 1;
constexpr int kExitUsage = 2;
constexpr size_t kLayoutNameSize = 64;

// Stands in for the null that FFmpeg's name functions return for an unknown value, since printing
// a null with %s is undefined.
const char *OrNone(const char *psz)
{
    return psz ? psz : "none";
}

// The common part comes first, for example "0 video h264 id=27 tb=1/90000". Video and audio add
// their own fields, and other kinds of stream end there.
void PrintStream(const AVStream *pStream)
{
    const AVCodecParameters *pPar = pStream->codecpar;
    std::printf("%d %s %s id=%d tb=%d/%d", pStream->index,
                OrNone(av_get_media_type_string(pPar->codec_type)),
                avcodec_get_name(pPar->codec_id), static_cast<int>(pPar->codec_id),
                pStream->time_base.num, pStream->time_base.den);
    if (pPar->codec_type == AVMEDIA_TYPE_VIDEO) {
        // The format field is a plain integer whose meaning depends on the codec type, hence a
        // different cast in each branch. An undetermined format is -1, has no name and prints as
        // "none".
        std::printf(" %dx%d %s", pPar->width, pPar->height,
                    OrNone(av_get_pix_fmt_name(static_cast<AVPixelFormat>(pPar->format))));
    } else if (pPar->codec_type == AVMEDIA_TYPE_AUDIO) {
        char szLayout[kLayoutNameSize] = "none";
        // A description longer than the buffer is cut to fit, terminator included.
        av_channel_layout_describe(&pPar->ch_layout, szLayout, sizeof szLayout);
        std::printf(" %d Hz %d ch %s %s", pPar->sample_rate, pPar->ch_layout.nb_channels,
                    szLayout,
                    OrNone(av_get_sample_fmt_name(static_cast<AVSampleFormat>(pPar->format))));
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: win-smoke FILE\n");
        return kExitUsage;
    }
    // The library versions go to stderr, so they stay out of the stream lines on stdout when two
    // builds are compared.
    std::fprintf(stderr, "libavformat %u, libavcodec %u\n", avformat_version(),
                 avcodec_version());

    AVFormatContext *pContext = nullptr;
    // On failure avformat_open_input frees the context itself and leaves the pointer null. A
    // failed avformat_find_stream_info does not, so the context is closed in that branch, and both
    // failures then share one error exit.
    int iResult = avformat_open_input(&pContext, argv[1], nullptr, nullptr);
    if (iResult >= 0) {
        iResult = avformat_find_stream_info(pContext, nullptr);
        if (iResult < 0)
            avformat_close_input(&pContext);
    }
    if (iResult < 0) {
        char szError[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(iResult, szError, sizeof szError);
        std::fprintf(stderr, "win-smoke: %s: %s\n", argv[1], szError);
        return kExitOpenFailed;
    }

    // The name is that of the demuxer that was chosen, which for some formats is a comma-separated
    // list.
    std::printf("%s %u streams\n", pContext->iformat->name, pContext->nb_streams);
    for (unsigned i = 0; i < pContext->nb_streams; ++i)
        PrintStream(pContext->streams[i]);
    avformat_close_input(&pContext);
    return 0;
}
