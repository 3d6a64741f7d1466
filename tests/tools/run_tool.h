// Runs one of the built programs and keeps its exit status, stdout and stderr.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // the exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// The full name of a program in the build folder.
std::string BuiltProgram(const std::string& name);

// COMMAND[0] (a full name, or a name looked up on the PATH) with the rest of
// COMMAND as its arguments, each passed as is; stdin is /dev/null.
ToolRun RunTool(const std::vector<std::string>& command);

// The text split at newlines; a last line without one counts too.
std::vector<std::string> Lines(const std::string& text);
