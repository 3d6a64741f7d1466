/*
 * Turns the argument list into a PlayOptions in one pass from left to right. Options that need a
 * value take the next argument, which must convert as a whole, and the first other argument
 * without a leading double dash becomes the file. Rules that span several options are checked
 * after the loop, so the order on the command line does not matter to them.
 */
#include "play_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char kPlayUsage[] =
    "usage: orva-play [--json] [--registered | --splitter] [--seek SECONDS] [--select N]...\n"
    "                 [--chapters] [--keyframes] [--rate R] [--decode] [--verbose] FILE\n"
    "       orva-play -h | --help | --version\n";

namespace {

bool ParseNumber(const char* text, double* value)
{
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(text, &end);
    // Each test catches a different input: "" converts nothing, "1.5s" stops at the s, "1e999"
    // sets ERANGE, and "inf" or "nan" converts without an error but is not finite.
    return end != text && *end == '\0' && errno == 0 && std::isfinite(*value);
}

bool ParseIndex(const char* text, long* value)
{
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text, &end, 10);
    // Base 10 makes "0x10" stop at the x and fail, while "-1" passes, as the sign is not checked
    // here.
    return end != text && *end == '\0' && errno == 0;
}

} // namespace

bool ParsePlayOptions(int argc, char** argv, PlayOptions* options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A value option in last place skips its own branch and is reported as unknown further
        // down.
        const bool bHasValue = i + 1 < argc;
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options->bHelp = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options->bVersion = true;
        } else if (std::strcmp(arg, "--verbose") == 0) {
            options->bVerbose = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            options->bJson = true;
        } else if (std::strcmp(arg, "--registered") == 0) {
            options->bRegistered = true;
        } else if (std::strcmp(arg, "--splitter") == 0) {
            options->bSplitter = true;
        } else if (std::strcmp(arg, "--chapters") == 0) {
            options->bChapters = true;
        } else if (std::strcmp(arg, "--keyframes") == 0) {
            options->bKeyFrames = true;
        } else if (std::strcmp(arg, "--decode") == 0) {
            options->bDecode = true;
        } else if (std::strcmp(arg, "--seek") == 0 && bHasValue) {
            // The next argument is consumed whatever it looks like, so "--seek -5" gives -5.
            options->bSeek = ParseNumber(argv[++i], &options->seekSeconds);
            if (!options->bSeek) {
                std::fprintf(stderr, "orva-play: --seek takes a number of seconds\n");
                return false;
            }
        } else if (std::strcmp(arg, "--rate") == 0 && bHasValue) {
            options->bRate = ParseNumber(argv[++i], &options->rate);
            if (!options->bRate) {
                std::fprintf(stderr, "orva-play: --rate takes a number\n");
                return false;
            }
        } else if (std::strcmp(arg, "--select") == 0 && bHasValue) {
            long index = 0;
            if (!ParseIndex(argv[++i], &index)) {
                std::fprintf(stderr, "orva-play: --select takes a stream index\n");
                return false;
            }
            options->select.push_back(index);
        } else if (arg[0] == '-' && arg[1] == '-') {
            std::fprintf(stderr, "orva-play: unknown option %s\n%s", arg, kPlayUsage);
            return false;
        } else if (options->file.empty()) {
            options->file = arg;
        } else {
            std::fprintf(stderr, "%s", kPlayUsage);
            return false;
        }
    }
    // Help and version need no file, so they return before the check below; a bad argument
    // anywhere in the list has already failed in the loop.
    if (options->bHelp || options->bVersion) {
        return true;
    }
    if (options->file.empty() || (options->bRegistered && options->bSplitter)) {
        std::fprintf(stderr, "%s", kPlayUsage);
        return false;
    }
    return true;
}
