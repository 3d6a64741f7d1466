/*
 * Runs a program in a forked child whose stdout and stderr go to unlinked temporary files, then
 * reads both back once it has ended. A full pipe would block the child; files let the parent wait
 * first and read afterwards. Lines then splits such captured text.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    // The child's writes moved the offset this descriptor shares with it, so reading must go back
    // to the start.
    lseek(fd, 0, SEEK_SET);
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, size_t(n));
    }
    return text;
}

// An unlinked temporary file for one of the program's streams.
int TempFile()
{
    char name[] = "/tmp/orva-tool-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) {
        unlink(name);
    }
    return fd;
}

} // namespace

std::string BuiltProgram(const std::string& name)
{
    return std::string(ORVA_BINARY_DIR) + "/" + name;
}

ToolRun RunTool(const std::vector<std::string>& command)
{
    ToolRun run;
    std::vector<std::string> words = command;
    if (words.empty()) {
        return run;
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);

    const int out = TempFile();
    const int err = TempFile();
    if (out < 0 || err < 0) {
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails: the caller sees status 127, not -1. _exit skips the exit
        // handlers and stdio buffers inherited from the parent.
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    close(out);
    close(err);
    return run;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a".
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
