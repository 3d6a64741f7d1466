/*
 * Runs orva-play through a shell pipe and turns the JSON it prints, one object a line, into a
 * CDecodeTrace. RunDecodeTrace reads the pipe until it ends, pulls fields out of each line with
 * JsonValue, and sorts by event: stream lines extend the table, while decoded and summary lines
 * fill the entry of their pin. The exit status is stored last, once the pipe has closed.
 */
#include "decode_trace.h"

#include <cstdio>
#include <cstdlib>

namespace {

// fgets returns at most one byte less than this, so a line up to that length arrives in one piece.
constexpr size_t kLineBytes = 1 << 20;

}  // namespace

std::string JsonValue(const std::string& line, const std::string& name)
{
    // Quotes and colon are part of the key, so the value in "event":"decoded" is not mistaken for
    // the field "decoded".
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) {
        return std::string();
    }
    size_t pos = at + key.size();
    if (pos < line.size() && line[pos] == '"') {
        std::string value;
        for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
            // The backslash and the character after it are copied as a pair, so an escaped quote
            // does not end the value.
            if (line[pos] == '\\' && pos + 1 < line.size()) {
                value += line[pos++];
            }
            value += line[pos];
        }
        return value;
    }
    const size_t end = line.find_first_of(",}", pos);
    return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

bool RunDecodeTrace(const std::string& file, long select, CDecodeTrace* pTrace)
{
    std::string command = ORVA_BINARY_DIR "/orva-play --decode --json ";
    if (select >= 0) {
        command += "--select " + std::to_string(select) + " ";
    }
    command += "'" + file + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return false;
    }
    *pTrace = CDecodeTrace();
    std::vector<char> buffer(kLineBytes);
    while (std::fgets(buffer.data(), int(buffer.size()), pipe)) {
        const std::string line = buffer.data();
        const std::string event = JsonValue(line, "event");
        const std::string pin = JsonValue(line, "pin");
        if (event == "stream") {
            CTraceStream s;
            s.index = std::strtol(JsonValue(line, "index").c_str(), nullptr, 10);
            s.group = std::strtol(JsonValue(line, "group").c_str(), nullptr, 10);
            // Only bit 0 counts: flags 3 is enabled, flags 2 is not.
            s.bEnabled = (std::strtol(JsonValue(line, "flags").c_str(), nullptr, 10) & 1) != 0;
            s.name = JsonValue(line, "name");
            s.subtype = JsonValue(line, "subtype");
            pTrace->streams.push_back(s);
        } else if (event == "decoded") {
            pTrace->pins[pin].crcs.push_back(uint32_t(std::strtoul(JsonValue(line, "crc32").c_str(), nullptr, 10)));
        } else if (event == "summary") {
            CPinDecode& p = pTrace->pins[pin];
            p.bSummary = true;
            p.subtype = JsonValue(line, "subtype");
            p.formattype = JsonValue(line, "formattype");
            p.codec = JsonValue(line, "codec");
            p.decoder = JsonValue(line, "decoder");
            p.decoded = std::strtoll(JsonValue(line, "decoded").c_str(), nullptr, 10);
            p.errors = std::strtoll(JsonValue(line, "decode_errors").c_str(), nullptr, 10);
        }
    }
    // pclose waits for the tool and returns its wait status, 0 when it exited with code 0. A
    // failed run still returns true here, so callers must check the status.
    const int status = pclose(pipe);
    pTrace->status = status;
    return true;
}
