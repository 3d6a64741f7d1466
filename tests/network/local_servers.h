// Servers on localhost that the network tests start and stop themselves:
// nginx serving the fixtures and a folder of the test's own, a sender of a
// live MPEG-TS over UDP (ffmpeg -re), and a small HTTP server of our own for
// the failures that no real server shows on demand.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A folder under /tmp, removed with everything in it.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A localhost port that nothing listened on when asked (TCP or UDP).
int FreePort(bool bUdp);

// Debian's nginx (no daemon, one process that the object keeps) on a free
// port: the fixtures under /fixtures/, the folder `served` under /, with
// range requests; stopped with the object.
class CNginx {
public:
    explicit CNginx(const std::string& served);
    ~CNginx();
    CNginx(const CNginx&) = delete;
    CNginx& operator=(const CNginx&) = delete;

    // Whether it answers connections.
    bool Running() const { return m_port != 0; }
    std::string Url(const std::string& path) const;
    // What it has served so far, one request a line.
    std::string AccessLog() const;

private:
    CTempFolder m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A program of the test's own (ffmpeg): started with the object, killed
// and reaped with it.
class CChildProcess {
public:
    explicit CChildProcess(const std::vector<std::string>& command);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// An HTTP server that misbehaves as a dead or failing one does, on a free
// port, one thread for every connection it takes until it is destroyed.
class CFaultyServer {
public:
    enum class Fault {
        kNeverAnswers,   // takes the connection and the request, says nothing
        kPartThenHolds,  // the headers and the first part of the body, then nothing
        kPartThenCloses, // the same, then closes; refuses every later connection
    };
    // body: what the headers announce (its whole length); part: the bytes of
    // it sent before the fault.
    CFaultyServer(Fault fault, std::string body, size_t part);
    ~CFaultyServer();
    CFaultyServer(const CFaultyServer&) = delete;
    CFaultyServer& operator=(const CFaultyServer&) = delete;

    bool Listening() const { return m_listen >= 0; }
    std::string Url(const std::string& path) const;
    // Waits until the first connection has had all it will get (its request
    // read, the part sent); false when that has not happened within timeoutMs.
    bool WaitUntilServed(int timeoutMs);

private:
    void Serve();
    void ServeConnection(int fd, bool bFirst);

    const Fault m_fault;
    const std::string m_body;
    const size_t m_part;
    int m_listen = -1;
    int m_port = 0;
    // Written to end the thread's wait for connections.
    int m_wake[2] = {-1, -1};
    // Guards m_bServed and m_connections; the server thread and the test's take it.
    std::mutex m_lock;
    std::condition_variable m_served;
    bool m_bServed = false;
    std::vector<int> m_connections;
    std::thread m_thread;
};

// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
