// FFmpeg's log goes to the debug output (OutputDebugStringW), never to the
// host process's stdout or stderr: on Windows what a debug-output viewer
// shows, on Linux the platform layer's stand-in, silent unless the program
// turns it on.
#pragma once

// Installs the filter's log callback, once per process; safe from any thread.
// The library's own level (av_log_set_level) still decides what is logged.
void RouteFFmpegLogToDebugOutput();
