/*
 * Runs the servers that the network tests talk to, bound to the loopback address on ports the
 * kernel picks. Real programs are forked with their output sent to a file, and their pid is held
 * until the owning object terminates and reaps them. The faulty HTTP server instead runs on a
 * thread in the test process, which a byte in a pipe ends. Constructors report failure through
 * state rather than exceptions of their own: an empty path, a zero port or a descriptor of -1, so
 * a test must check that state before it builds a URL.
 */
#include "local_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/fixture_path.h"

namespace {

namespace fs = std::filesystem;

constexpr char kLocalhost[] = "127.0.0.1";
constexpr char kNginx[] = "/usr/sbin/nginx";
// Ports a start may try before giving up (another program may take the one
// found free before nginx binds it).
constexpr int kNginxStartTries = 3;
// How long a start waits for nginx to answer, and a wait for a server's
// request; generous bounds, not timings.
constexpr int kStartBoundMs = 10000;
constexpr int kPollStepMs = 10;
// The longest request head the faulty server reads.
constexpr size_t kMaxRequestBytes = 16384;

bool Connects(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, kLocalhost, &addr.sin_addr);
    const bool bConnected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return bConnected;
}

// Returns the child's pid, or -1 when fork fails. A command that cannot be executed still gives a
// positive pid here: the child then exits with 127, which only a later wait shows.
pid_t Spawn(const std::vector<std::string>& command, const std::string& outputFile)
{
    // execvp takes writable char pointers, so they point into this copy, which must not change
    // once argv is filled. All of it is built before fork, because a child of a threaded process
    // should not allocate before exec.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0 && out >= 0) {
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
        }
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
        // would run and flush a second time.
        _exit(127);
    }
    return pid;
}

void KillAndReap(pid_t pid)
{
    // The guard matters: kill with -1 would signal every process the user may signal, and -1 is
    // what an unstarted owner holds.
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// A true result has also reaped the child, so the caller must drop the pid at once; the kernel may
// give it to another process.
bool Exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

CTempFolder::CTempFolder()
{
    // mkdtemp overwrites the X's in place, hence a writable array and not a pointer to a literal.
    // On failure the path stays empty.
    char name[] = "/tmp/orva-net-XXXXXX";
    if (mkdtemp(name)) {
        m_path = name;
    }
}

CTempFolder::~CTempFolder()
{
    if (!m_path.empty()) {
        // With an error code, remove_all reports a failed removal there instead of throwing a
        // filesystem error out of a destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
}

// Binds with port 0, so that the kernel chooses, then reads the choice back with getsockname.
// Closing the socket frees the port again, so it is a candidate and not a reservation. Returns 0
// on failure.
int FreePort(bool bUdp)
{
    const int fd = socket(AF_INET, (bUdp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, kLocalhost, &addr.sin_addr);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

CNginx::CNginx(const std::string& served)
{
    const std::string& dir = m_folder.Path();
    if (dir.empty()) {
        return;
    }
    fs::create_directories(dir + "/logs");
    fs::create_directories(dir + "/temp");
    for (int attempt = 0; attempt < kNginxStartTries && m_port == 0; ++attempt) {
        const int port = FreePort(false);
        std::ostringstream conf;
        // With no daemon and no master, the forked pid is the server itself, so one SIGTERM ends
        // all of nginx.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/logs/error.log;\n"
             << "events { worker_connections 64; }\nhttp {\n"
             << "  access_log " << dir << "/logs/access.log;\n";
        // Without these lines nginx would use its built-in temp paths, outside this folder, which
        // an ordinary user may be unable to write.
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            conf << "  " << temp << "_temp_path " << dir << "/temp;\n";
        }
        conf << "  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n"
             << "  default_type application/octet-stream;\n"
             << "  server {\n    listen " << kLocalhost << ":" << port << ";\n"
             << "    root " << served << ";\n"
             << "    location /fixtures/ { alias " << ORVA_FIXTURE_DIR << "/; }\n  }\n}\n";
        if (!WriteFileBytes(dir + "/nginx.conf", conf.str())) {
            return;
        }
        m_pid = Spawn({kNginx, "-p", dir, "-c", dir + "/nginx.conf"}, dir + "/logs/stdout.log");
        if (m_pid <= 0) {
            return;
        }
        // The deadline is set anew for each attempt, so three silent starts can take 3 x 10000 ms,
        // about 30 s, before the constructor gives up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Connects(port)) {
                m_port = port;
                break;
            }
            if (Exited(m_pid)) { // the port was taken meanwhile: another one
                m_pid = -1;
                break;
            }
            usleep(kPollStepMs * 1000);
        }
        // Still alive but silent at the deadline: end it before the next attempt overwrites m_pid
        // and loses track of it.
        if (m_port == 0 && m_pid > 0) {
            KillAndReap(m_pid);
            m_pid = -1;
        }
    }
}

CNginx::~CNginx()
{
    // Runs before m_folder is destroyed, so nginx has stopped writing its logs when the folder is
    // removed.
    KillAndReap(m_pid);
}

std::string CNginx::Url(const std::string& path) const
{
    return "http://" + std::string(kLocalhost) + ":" + std::to_string(m_port) + path;
}

std::string CNginx::AccessLog() const
{
    return ReadFileBytes(m_folder.Path() + "/logs/access.log");
}

CChildProcess::CChildProcess(const std::vector<std::string>& command)
{
    m_pid = Spawn(command, "/dev/null");
}

CChildProcess::~CChildProcess()
{
    KillAndReap(m_pid);
}

// m_body is declared before m_part, so it already holds the moved text when its size is taken; a
// part of 4096 with a body of 1000 becomes 1000.
CFaultyServer::CFaultyServer(Fault fault, std::string body, size_t part)
    : m_fault(fault), m_body(std::move(body)), m_part(std::min(part, m_body.size()))
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, kLocalhost, &addr.sin_addr);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listen, 8) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        if (m_listen >= 0) {
            close(m_listen);
        }
        m_listen = -1;
        return;
    }
    m_port = ntohs(addr.sin_port);
    // Started last, since the thread uses the listening socket and the pipe without a lock.
    m_thread = std::thread([this] { Serve(); });
}

CFaultyServer::~CFaultyServer()
{
    if (m_thread.joinable()) {
        // Nobody reads this byte, so the pipe stays readable: it first breaks a wait inside
        // ServeConnection, then makes the next poll in Serve return.
        const char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    // No lock is needed, as the only thread that adds connections has been joined.
    for (const int fd : m_connections) {
        close(fd);
    }
    for (const int fd : {m_listen, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::string CFaultyServer::Url(const std::string& path) const
{
    return "http://" + std::string(kLocalhost) + ":" + std::to_string(m_port) + path;
}

bool CFaultyServer::WaitUntilServed(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate covers a signal sent before this wait began; m_bServed is never reset, so
    // later calls return at once.
    return m_served.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bServed; });
}

void CFaultyServer::Serve()
{
    bool bFirst = true;
    while (true) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) {
            return;
        }
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (!bFirst && m_fault == Fault::kPartThenCloses) {
            close(fd); // the connection that dropped cannot be had again
            continue;
        }
        ServeConnection(fd, bFirst);
        bFirst = false;
    }
}

void CFaultyServer::ServeConnection(int fd, bool bFirst)
{
    // The request head, up to its blank line.
    std::string request;
    char buffer[4096];
    // Searches all bytes gathered so far, so a blank line split between two reads is still found.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) {
            break;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        request.append(buffer, size_t(n));
    }
    if (m_fault != Fault::kNeverAnswers) {
        // No ranges: the client cannot ask for the rest elsewhere.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";
        // The head announces the whole body but only m_part bytes follow: with 1000 and 500, the
        // client is left expecting 500 more.
        const std::string out = head + m_body.substr(0, m_part);
        size_t sent = 0;
        while (sent < out.size()) {
            // MSG_NOSIGNAL turns a client that has gone into an error return; SIGPIPE would by
            // default kill the test process. A short send continues from the bytes already sent.
            const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += size_t(n);
        }
    }
    if (m_fault == Fault::kPartThenCloses) {
        close(fd);
    } else {
        // Kept open until the destructor, because closing it would show the client an end of
        // stream instead of silence.
        std::lock_guard<std::mutex> lock(m_lock);
        m_connections.push_back(fd);
    }
    if (bFirst) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bServed = true;
        m_served.notify_all();
    }
}

// A missing file and an empty one both give an empty string.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces earlier contents, so each nginx attempt can rewrite the same configuration with its new
// port.
bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}
