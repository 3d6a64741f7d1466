/*
 * Converts each wide argument to UTF-8, keeping its position.
 */
#include "win_arguments.h"

std::vector<std::string> Utf8Arguments(int argc, WCHAR** wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        // The length n counts the terminator, which is cut off below; a failed conversion gives
        // one byte here and so an empty argument.
        std::string arg(size_t(n > 0 ? n : 1), '\0');
        if (n > 0) {
            WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, &arg[0], n, nullptr, nullptr);
        }
        arg.resize(arg.size() - 1);
        args.push_back(arg);
    }
    return args;
}
